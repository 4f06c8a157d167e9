#!/usr/bin/env bash
# The whole web road under load, beside a static file of the same size from
# the same web host, in one run: wrk with 8 connections (one session each)
# against a static file, the demo's form page by GET and by POST. Prints
# requests per second and the CPU each process spent per request.
#   bench/web/road.sh [build folder]      (default: build; QUELLON_BENCH_SECONDS=10)
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$src/build}" && pwd)"
seconds="${QUELLON_BENCH_SECONDS:-10}"
connections=8
# shellcheck source=bench/web/servers.sh
source "$src/bench/web/servers.sh"

for tool in wrk curl bc; do
  command -v "$tool" >/dev/null || {
    sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$tool" >/dev/null
  }
done

run="$(mktemp -d /tmp/quellon-road.XXXXXX)"
"$src/demo/prepare.sh" "$run" "$build" 0
mkdir -p -m 700 "$run/runtime" "$run/files"
sed -i "s|^\[VirtualDirectories\]|[VirtualDirectories]\n/quellon/files = $run/files|" "$run/webhost.conf"
export QUELLON_RUNTIME_DIR="$run/runtime"
export QUELLON_REGISTRY="$build/quellon.reg"

start_servers "$run" "$build"

base="http://127.0.0.1:$port"
page="/quellon/qlscall.dll"
wait_for_application "$base$page?AppKey=Demo"

# One session per connection, each focused on the form.
jars=()
for i in $(seq $connections); do
  jar="$run/jar$i"
  curl -s -c "$jar" "$base$page?AppKey=Demo" >/dev/null
  curl -s -b "$jar" -c "$jar" -d "panLinkmain_main=form.form" "$base$page" >/dev/null
  # HttpOnly cookies stand in curl's jar behind "#HttpOnly_".
  jars+=("$(awk '(!/^#/ || /^#HttpOnly_/) && NF >= 7 {printf "%s%s=%s", sep, $6, $7; sep="; "}' "$jar")")
done
export QUELLON_BENCH_COOKIES="$(IFS='|'; echo "${jars[*]}")"
curl -s -H "Cookie: ${jars[0]}" "$base$page" > "$run/files/page.html"
size=$(stat -c %s "$run/files/page.html")
grep -q "qlform" "$run/files/page.html" || { echo "the form page did not come" >&2; exit 1; }

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
printf "%-22s %12s %10s %16s %16s\n" "what" "requests/s" "bytes" "web host µs/req" "app server µs/req"
measure() {
  local label="$1" method="$2" path="$3" body="${4:-}"
  local w0 a0 out requests rps w1 a1
  w0=$(ticks $webhost); a0=$(ticks $appserver)
  out=$(QUELLON_BENCH_METHOD="$method" QUELLON_BENCH_PATH="$path" QUELLON_BENCH_BODY="$body" \
        wrk -t$connections -c$connections -d"${seconds}s" -s "$src/bench/web/road.lua" "$base")
  w1=$(ticks $webhost); a1=$(ticks $appserver)
  requests=$(echo "$out" | awk '/requests in/ {print $1}')
  rps=$(echo "$out" | awk '/Requests\/sec/ {print $2}')
  if echo "$out" | grep -q "Non-2xx"; then echo "$out" >&2; echo "$label: some requests failed" >&2; fi
  printf "%-22s %12s %10s %16.1f %16.1f\n" "$label" "$rps" "$size" \
    "$(echo "($w1 - $w0) * 1000000 / $hz / $requests" | bc -l)" "$(echo "($a1 - $a0) * 1000000 / $hz / $requests" | bc -l)"
  eval "rps_$label=\$rps"
}
measure static GET "/quellon/files/page.html"
measure page_get GET "$page"
measure page_post POST "$page" "name=Ann&note=hello&colour=blue"
printf "page GET / static: %.2f   page POST / static: %.2f\n" \
  "$(echo "$rps_page_get / $rps_static" | bc -l)" "$(echo "$rps_page_post / $rps_static" | bc -l)"
