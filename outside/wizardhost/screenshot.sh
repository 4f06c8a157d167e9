#!/usr/bin/env bash
# Runs the wizard in a real window under Xvfb, types its way to the company
# panel through a replay into the window, and saves a picture of the screen.
#   screenshot.sh BUILD_DIR OUT.png
# Needs xvfb, xauth and imagemagick (import).
set -euo pipefail
for tool in xvfb-run import; do
  command -v "$tool" >/dev/null || { echo "screenshot.sh: $tool is missing (apt-get install xvfb xauth imagemagick)" >&2; exit 2; }
done
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "$1" && pwd)"
out="$(realpath -m "$2")"
script="$(mktemp)"
log="$(mktemp)"
trap 'rm -f "$script" "$log"' EXIT
cat > "$script" <<'STEPS'
set vServerName demo
next
next
set vAdminName QUELLON
set vAdminPassword demo
next
STEPS
xvfb-run -a -s "-screen 0 640x420x24" bash -c '
  "$0" "$1" --replay "$2" --show > "$3" 2>&1 &
  wizard=$!
  for i in $(seq 300); do
    grep -q "^panel QPluginNFConnect.Connection 3$" "$3" && break
    kill -0 $wizard 2>/dev/null || break
    sleep 0.1
  done
  sleep 1
  import -window root "$4"
  kill -TERM $wizard 2>/dev/null || true
  wait $wizard 2>/dev/null || true
' "$here/run-demo.sh" "$build" "$script" "$log" "$out"
cat "$log"
grep -q "^panel QPluginNFConnect.Connection 3$" "$log"
echo "saved $out"
