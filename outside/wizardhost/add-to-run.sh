#!/usr/bin/env bash
# Adds the back office that the configuration wizard wrote to a demo run:
#   add-to-run.sh <run folder> <wizard folder> [<initialization file>]
# The wizard's file (default <wizard folder>/app.ini) becomes the run's
# application "Wizard", served at /wizard, on a copy of the wizard's ERP
# server (<wizard folder>/demo.db), the run's ERP server "wizard". The demo's
# templates add what no plug-in writes: their page controller listens to the
# broadcasts of the access levels (10 and 200).
set -euo pipefail
run="$(cd "$1" && pwd)"
wizard="$(cd "$2" && pwd)"
ini="${3:-$wizard/app.ini}"
[ -f "$ini" ] || { echo "add-to-run.sh: no initialization file $ini" >&2; exit 1; }
rm -f "$run/erp/wizard.db"
sqlite3 "$wizard/demo.db" ".backup '$run/erp/wizard.db'"
rm -f "$run/wizard.ini"
(umask 077 && { sed -e 's/^Server=demo\r$/Server=wizard\r/' "$ini"
  printf '\r\n[Listeners]\r\nBroadcastListener.10=ctl\r\nBroadcastListener.200=ctl\r\n'; } > "$run/wizard.ini")
sed -i "/^\[Applications\]/a Wizard=$run/wizard.ini" "$run/appserver.conf"
sed -i '/^\[Redirects\]/a /wizard = /quellon/qlscall.dll?AppKey=Wizard' "$run/webhost.conf"
