#!/usr/bin/env bash
# What a new session costs, the e-shop's beside the back office's: N requests
# without a cookie (QUELLON_BENCH_REQUESTS, default 60) to each application's
# start address, each the first request of a session of its own, alternately;
# then the same GET in one existing shop session. Prints the median, the 10th
# and the 90th percentile of each, in milliseconds, and the shop's median as a
# multiple of the back office's.
#   bench/web/new_session.sh [build folder]
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$src/build}" && pwd)"
requests="${QUELLON_BENCH_REQUESTS:-60}"
# shellcheck source=bench/web/servers.sh
source "$src/bench/web/servers.sh"

run="$(mktemp -d /tmp/quellon-new-session.XXXXXX)"
"$src/demo/prepare.sh" "$run" "$build" 0 >/dev/null
# Every request here opens a session: the caps let none of them push another out.
for ini in "$run/backoffice.ini" "$run/shop.ini"; do
  cap=$(sed -n 's/^MaxSessionCount=//p' "$ini")
  [ -n "$cap" ] && [ "$cap" -le "$((requests + 10))" ] && sed -i "s/^MaxSessionCount=.*/MaxSessionCount=$((requests + 10))/" "$ini"
done
mkdir -p -m 700 "$run/runtime"
export QUELLON_RUNTIME_DIR="$run/runtime"
export QUELLON_ERP_DIR="$run/erp"
export QUELLON_REGISTRY="$build/quellon.reg"
start_servers "$run" "$build"

page="http://127.0.0.1:$port/quellon/qlscall.dll"
# The first session of each application builds what the application builds once.
for key in Backoffice Shop; do wait_for_application "$page?AppKey=$key"; done

timed() { curl -s -o /dev/null -w '%{time_total}\n' "$@"; }
shop="$run/shop.times" office="$run/office.times" again="$run/again.times"
for _ in $(seq "$requests"); do
  timed "$page?AppKey=Shop" >>"$shop"
  timed "$page?AppKey=Backoffice" >>"$office"
done
jar="$run/cookies"
curl -s -o /dev/null -c "$jar" "$page?AppKey=Shop"
for _ in $(seq "$requests"); do timed -b "$jar" "$page?AppKey=Shop" >>"$again"; done

median() { sort -n "$1" | awk '{v[NR] = $1 * 1000} END {print v[int((NR + 1) / 2)]}'; }
summary() {
  sort -n "$2" | awk -v what="$1" '{v[NR] = $1 * 1000}
    END {printf "%-32s median %6.2f ms   p10 %6.2f   p90 %6.2f\n", what, v[int((NR + 1) / 2)], v[int(NR / 10) + 1], v[int(NR * 9 / 10)]}'
}
summary "new back-office session" "$office"
summary "new shop session" "$shop"
summary "shop page, existing session" "$again"
awk -v s="$(median "$shop")" -v o="$(median "$office")" 'BEGIN {printf "a new shop session costs %.1f times a new back-office session\n", s / o}'
