#!/usr/bin/env bash
# Adds the application that the configuration wizard wrote to a demo run:
#   add-to-run.sh <run folder> <wizard folder> [<initialization file> [<application key>]]
# The wizard's file (default <wizard folder>/app.ini) becomes the run's
# application of that key (default "Wizard"), served at /<key in lower case>,
# on a copy of the wizard's ERP server (<wizard folder>/demo.db), the run's ERP
# server of that name ("wizard"). The demo's
# templates add what no plug-in writes: their page controller listens to the
# broadcasts of the access levels (10 and 200). The stylesheet that the file
# names beside the page (href="QLTellmar.css") is named where the run serves
# it: the first of the run's virtual directories that holds the file.
set -euo pipefail
run="$(cd "$1" && pwd)"
wizard="$(cd "$2" && pwd)"
ini="${3:-$wizard/app.ini}"
key="${4:-Wizard}"
case "$key" in *[!A-Za-z0-9]*|"") echo "add-to-run.sh: the application key is letters and digits: $key" >&2; exit 1 ;; esac
name="$(printf '%s' "$key" | tr 'A-Z' 'a-z')"
[ -f "$ini" ] || { echo "add-to-run.sh: no initialization file $ini" >&2; exit 1; }
rm -f "$run/erp/$name.db"
sqlite3 "$wizard/demo.db" ".backup '$run/erp/$name.db'"
css="$(sed -n 's/^htmlheader=.*href="\([^"/:]*\.css\)".*/\1/p' "$ini" | head -n 1)"
served_css=""
if [ -n "$css" ]; then
  while IFS=$'\t' read -r vdir folder; do
    [ -f "$folder/$css" ] && { served_css="$vdir/$css"; break; }
  done < <(awk '/^\[/ { on = ($0 == "[VirtualDirectories]") ; next }
                on && /=/ { k = $0; sub(/ *=.*/, "", k); v = $0; sub(/^[^=]*= */, "", v); print k "\t" v }' "$run/webhost.conf")
fi
edits=(-e "s/^Server=demo\r\$/Server=$name\r/")
[ -n "$served_css" ] && edits+=(-e "/^htmlheader=/s|href=\"$css\"|href=\"$served_css\"|")
rm -f "$run/$name.ini"
(umask 077 && { sed "${edits[@]}" "$ini"
  printf '\r\n[Listeners]\r\nBroadcastListener.10=ctl\r\nBroadcastListener.200=ctl\r\n'; } > "$run/$name.ini")
sed -i "/^\[Applications\]/a $key=$run/$name.ini" "$run/appserver.conf"
sed -i "/^\[Redirects\]/a /$name = /quellon/qlscall.dll?AppKey=$key" "$run/webhost.conf"
