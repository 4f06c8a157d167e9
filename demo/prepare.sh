#!/usr/bin/env bash
# Writes the configuration of a demo run into a folder of its own:
#   demo/prepare.sh <run folder> <build folder> <port>
# appserver.conf and demo.ini for the application server, webhost.conf for the
# web host, whose virtual directories the demo's installer package makes
# (install.log); logs and blob files of the run stay in that folder too.
set -euo pipefail
run="$(mkdir -p "$1" && cd "$1" && pwd)"
build="$(cd "$2" && pwd)"
port="$3"
src="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

mkdir -p "$run/Logs" "$run/blob"
sed -e "s|@APP@|$src/app|g" -e "s|@RUN@|$run|g" "$src/app/demo.ini.in" > "$run/demo.ini"

cat > "$run/appserver.conf" <<CONF
[Applications]
Demo=$run/demo.ini
[Server]
ExpiryCheckSeconds=30
CONF

cat > "$run/webhost.conf" <<CONF
[Server]
Listen = 127.0.0.1:$port
WorkerThreads = 16
MaxConnections = 512
AllowDebugPage = ${QUELLON_ALLOW_DEBUG:-no}

[Extensions]
/quellon/qlscall.dll = $build/lib/libQLISAPI.so

[Redirects]
/ = /quellon/qlscall.dll?AppKey=Demo
CONF

# The virtual directories come from the demo's installer package, as a
# product's installation would make them.
sed -e "s|@BUILD@|$build|g" "$src/setup/demo.package.in" > "$run/demo.package"
QUELLON_WEBHOST_CONFIG="$run/webhost.conf" \
  "$build/bin/quellon-installer" "$run/demo.package" install "APPDIR=$src/app" "RUNDIR=$run" > "$run/install.log" ||
  { cat "$run/install.log" >&2; exit 1; }
