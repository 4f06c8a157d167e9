# Sourced by the web benchmarks: starts the application server and the web
# host of a run folder that demo/prepare.sh wrote, each in the background,
# and stops both (and removes the folder, unless QUELLON_KEEP_RUN is set) at
# exit. Words after the two folders go before the application server's
# command (a profiler). Sets appserver, webhost and port.
#   start_servers <run folder> <build folder> [command ...]
start_servers() {
  local run="$1" build="$2"
  shift 2
  "$@" "$build/bin/quellon-appserver" "$run/appserver.conf" 2>"$run/appserver.err" &
  appserver=$!
  "$build/bin/quellon-webhost" --config "$run/webhost.conf" >"$run/webhost.out" 2>"$run/webhost.err" &
  webhost=$!
  # shellcheck disable=SC2064  # the folder is the one of this call
  trap "kill -TERM \$webhost \$appserver 2>/dev/null; wait \$webhost \$appserver 2>/dev/null; [ -n \"\${QUELLON_KEEP_RUN:-}\" ] || rm -rf '$run'" EXIT
  port=""
  for _ in $(seq 100); do
    port=$(sed -n 's|.*listening on http://[^ ]*:\([0-9]*\)/.*|\1|p' "$run/webhost.out")
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { cat "$run/webhost.err" >&2; exit 1; }
}

# Waits until the application answers its start address with a page of its own,
# not the one that asks to wait while it loads (up to 30 s).
#   wait_for_application <start address>
wait_for_application() {
  local body
  for _ in $(seq 300); do
    body=$(curl -s "$1" | tr -d "\\0" || true)
    [ -n "$body" ] && ! grep -q "Wait please" <<<"$body" && return 0
    sleep 0.1
  done
}
