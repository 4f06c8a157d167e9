#!/usr/bin/env bash
# Writes the configuration of a demo run into a folder of its own:
#   demo/prepare.sh <run folder> <build folder> <port>
# appserver.conf, demo.ini, backoffice.ini and shop.ini for the application server,
# webhost.conf for the web host, whose virtual directories the demo's installer
# package makes (install.log); the demo ERP server erp/demo.db, which the
# back office reaches with QUELLON_ERP_DIR=<run folder>/erp; logs and blob
# files of the run stay in that folder too. The ERP server is built when it is
# missing, or afresh with QUELLON_FRESH_DATA=1; otherwise it keeps what earlier
# runs wrote into it.
set -euo pipefail
# A run folder is its owner's alone: the ERP server holds the web users'
# password records and every customer and order, the logs hold posted text,
# the initialization files the ERP password. What an earlier run left with
# wider modes is closed too.
umask 077
run="$(mkdir -p "$1" && cd "$1" && pwd)"
chmod -R go= "$run"
build="$(cd "$2" && pwd)"
port="$3"
src="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

mkdir -p "$run/Logs" "$run/blob"
sed -e "s|@APP@|$src/app|g" -e "s|@RUN@|$run|g" "$src/app/demo.ini.in" > "$run/demo.ini"

# The back office's ERP server and its initialization file, which holds the
# ERP password. The server is built beside its
# place and moved there, so a build cut short never passes for a whole one;
# a fresh one takes none of the old one's journal files.
mkdir -p "$run/erp"
erp="$run/erp/demo.db"
[ "${QUELLON_FRESH_DATA:-}" = 1 ] && rm -f "$erp" "$erp-journal" "$erp-wal" "$erp-shm"
if [ ! -f "$erp" ]; then
  rm -f "$erp.new" "$erp-journal" "$erp-wal" "$erp-shm"
  "$build/bin/erpstore" build "$src/erp/demo.manifest" "$erp.new" > "$run/erp/build.log"
  mv "$erp.new" "$erp"
fi
erp_password="$(awk '$1 == "user" && $2 == "QUELLON" { print $3 }' "$src/erp/demo.manifest")"
rm -f "$run/backoffice.ini"
sed -e "s|@APP@|$src/backoffice|g" -e "s|@RUN@|$run|g" -e "s|@ERPSERVER@|demo|g" \
  -e "s|@ERPPASSWORD@|$erp_password|g" "$src/backoffice/backoffice.ini.in" > "$run/backoffice.ini"

# The shop's initialization file: its connector pool sized for 64 shoppers at once.
rm -f "$run/shop.ini"
sed -e "s|@APP@|$src/shop|g" -e "s|@RUN@|$run|g" -e "s|@ERPSERVER@|demo|g" \
  -e "s|@ERPPASSWORD@|$erp_password|g" -e "s|@CONNECTORS@|${QUELLON_SHOP_CONNECTORS:-4}|g" \
  "$src/shop/shop.ini.in" > "$run/shop.ini"

cat > "$run/appserver.conf" <<CONF
[Applications]
Demo=$run/demo.ini
Backoffice=$run/backoffice.ini
Shop=$run/shop.ini
[Server]
ExpiryCheckSeconds=30
CONF

cat > "$run/webhost.conf" <<CONF
[Server]
Listen = 127.0.0.1:$port
WorkerThreads = 16
AllowDebugPage = ${QUELLON_ALLOW_DEBUG:-no}

[Extensions]
/quellon/qlscall.dll = $build/lib/libQLISAPI.so

[Redirects]
/ = /quellon/static/start.html
/demo = /quellon/qlscall.dll?AppKey=Demo
/backoffice = /quellon/qlscall.dll?AppKey=Backoffice
/shop = /quellon/qlscall.dll?AppKey=Shop
CONF

# The virtual directories come from the demo's installer package, as a
# product's installation would make them.
sed -e "s|@BUILD@|$build|g" "$src/setup/demo.package.in" > "$run/demo.package"
QUELLON_WEBHOST_CONFIG="$run/webhost.conf" \
  "$build/bin/quellon-installer" "$run/demo.package" install "APPDIR=$src/app" "RUNDIR=$run" "BACKOFFICEDIR=$src/backoffice" "SHOPDIR=$src/shop" > "$run/install.log" ||
  { cat "$run/install.log" >&2; exit 1; }
