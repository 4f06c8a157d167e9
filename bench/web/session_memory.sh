#!/usr/bin/env bash
# What one session costs the application server, for the back office and the
# component demo side by side in one run: N browsers (QUELLON_BENCH_SESSIONS,
# default 50) each log into the back office through the web host (the login
# page, then the login form posted), N more each open the component demo; the
# application server's resident memory is read before and after each batch.
# One session of each goes first, so what an application builds once (its
# shared tree, its modules, its connectors) is not counted against a session.
# Every back-office browser must see its own user's name after the login.
#   bench/web/session_memory.sh [build folder]
# Words in QUELLON_BENCH_PROFILER go before the application server's command
# (heaptrack -o <file>, say).
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$src/build}" && pwd)"
sessions="${QUELLON_BENCH_SESSIONS:-50}"
# shellcheck source=bench/web/servers.sh
source "$src/bench/web/servers.sh"

run="$(mktemp -d /tmp/quellon-memory.XXXXXX)"
"$src/demo/prepare.sh" "$run" "$build" 0 >/dev/null
# The demo applications cap their sessions (the back office at 1000): this run's
# copies allow every session it opens, the warm-up's included.
for ini in "$run/backoffice.ini" "$run/demo.ini"; do
  cap=$(sed -n 's/^MaxSessionCount=//p' "$ini")
  [ -n "$cap" ] && [ "$cap" -le "$sessions" ] && sed -i "s/^MaxSessionCount=.*/MaxSessionCount=$((sessions + 1))/" "$ini"
  # Each login of a user would end his idlest session beyond a few: here every one is kept.
  sed -i "s/^MaxSessionCount=.*/&\nSessionsPerUser=$((sessions + 1))/" "$ini"
done
mkdir -p -m 700 "$run/runtime"
export QUELLON_RUNTIME_DIR="$run/runtime"
export QUELLON_ERP_DIR="$run/erp"
export QUELLON_REGISTRY="$build/quellon.reg"
# shellcheck disable=SC2086  # the profiler's words, split on purpose
start_servers "$run" "$build" ${QUELLON_BENCH_PROFILER:-}

base="http://127.0.0.1:$port"
page="/quellon/qlscall.dll"
# The application server is the profiler's child when there is one.
server="$appserver"
if [ -n "${QUELLON_BENCH_PROFILER:-}" ]; then
  for _ in $(seq 100); do
    server="$(pgrep -P "$appserver" -x quellon-appserv || true)"
    [ -n "$server" ] && break
    sleep 0.1
  done
fi
for key in Backoffice Demo; do wait_for_application "$base$page?AppKey=$key"; done

rss() { awk '/^VmRSS:/ {print $2}' "/proc/$server/status"; }
users=(jdoe admin)
names=("John Doe" "Ada Admin")

# One browser logs into the back office as the i-th user of the list.
backoffice() {
  local i="$1" jar="$run/jar" u=$(($1 % 2))
  curl -s -c "$jar" "$base$page?AppKey=Backoffice" >/dev/null
  # A login answers with a 303 to a GET of its page, as a browser follows it.
  curl -s -L -b "$jar" -c "$jar" --data "loginName=${users[$u]}&password=Secret&bLogin=Log+in" "$base$page" > "$run/page"
  grep -q "${names[$u]}" "$run/page" || { echo "browser $i did not see ${names[$u]} after the login" >&2; exit 1; }
  rm -f "$jar"
}
demo() { curl -s "$base$page?AppKey=Demo" >/dev/null; }

# The first login may outlast the connector's timeout while the ERP side starts (slower under a profiler).
for _ in $(seq 20); do (backoffice 0) 2>/dev/null && break; sleep 1; done
demo
sleep 0.5
before=$(rss)
for i in $(seq "$sessions"); do backoffice "$i"; done
sleep 0.5
middle=$(rss)
for _ in $(seq "$sessions"); do demo; done
sleep 0.5
after=$(rss)

printf "%-14s %10s %14s %14s %16s\n" "application" "sessions" "RSS before kB" "RSS after kB" "kB per session"
printf "%-14s %10d %14d %14d %16d\n" back-office "$sessions" "$before" "$middle" $(((middle - before) / sessions))
printf "%-14s %10d %14d %14d %16d\n" component-demo "$sessions" "$middle" "$after" $(((after - middle) / sessions))
# The profiler writes its file when the server ends; the wrapper's end does not end it.
if [ -n "${QUELLON_BENCH_PROFILER:-}" ]; then
  kill -TERM "$server"
  while kill -0 "$server" 2>/dev/null; do sleep 0.1; done
fi
