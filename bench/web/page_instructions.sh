#!/usr/bin/env bash
# Instructions the application server spends per page, under callgrind: the
# component demo's form page (posted, as road.sh posts it) and the back
# office's next page of 20 items on a company of 100 items (as
# backoffice_bench pages them). Counting starts after a warm-up.
#   bench/web/page_instructions.sh [build folder]   (default: build; QUELLON_PAGES=40 per kind;
#   QUELLON_KEEP_RUN=1 keeps the run folder, its logs and the dumps)
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$src/build}" && pwd)"
pages="${QUELLON_PAGES:-40}"
# shellcheck source=bench/web/servers.sh
source "$src/bench/web/servers.sh"

run="$(mktemp -d /tmp/quellon-instr.XXXXXX)"
"$src/demo/prepare.sh" "$run" "$build" 0 >/dev/null
mkdir -p -m 700 "$run/runtime"

# The bench company: the demo's web tables and 100 items; the item list paged by 20.
company="$run/company"
mkdir -p "$company/data"
for t in 50000-quellon-users.tsv 50001-quellon-permissions.tsv 50002-quellon-components.tsv \
         50004-quellon-inventory-locations.tsv 14-location.tsv; do
  cp "$src/demo/erp/data/$t" "$company/data/"
done
{ printf '# 27 Item\n1\t3\t8\n'; for n in $(seq 1 100); do printf '%s\tItem number %s\tPCS\n' $((10000 + n)) "$n"; done; } \
  > "$company/data/27-item.tsv"
printf 'schema %s/outside/erp/schema/erp.schema\nuser QUELLON demo\ncompany "Demo Company" data\n' "$src" > "$company/bench.manifest"
rm -f "$run/erp/demo.db"
"$build/bin/erpstore" build "$company/bench.manifest" "$run/erp/demo.db" >/dev/null
cp -r "$src/demo/backoffice/templates" "$run/templates"
sed -i 's/pageSize=3/pageSize=20/' "$run/templates/items.html"
sed -i "s|param1=[^;]*/templates;|param1=$run/templates;|" "$run/backoffice.ini"

export QUELLON_RUNTIME_DIR="$run/runtime" QUELLON_REGISTRY="$build/quellon.reg" QUELLON_ERP_DIR="$run/erp"
# Set beforehand, so that the server does not start itself again to set it, out of callgrind's sight.
export GLIBC_TUNABLES="glibc.malloc.hugetlb=1"
start_servers "$run" "$build" valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$run/callgrind.%p"
base="http://127.0.0.1:$port/quellon/qlscall.dll"

open() {  # a session of its own once the application has loaded: the cookie jar
  local jar="$run/jar.$1"
  for _ in $(seq 600); do
    body=$(curl -s -c "$jar" "$base?AppKey=$1" | tr -d "\\0" || true)
    [ -n "$body" ] && ! grep -q "Wait please\|temporarily unavailable" <<<"$body" && break
    sleep 0.2
  done
  echo "$jar"
}
# The instructions of the posts of the bodies, in turn, until n pages: counted
# from zero, then dumped and read from the dump's summary.
measure() {
  local label="$1" jar="$2"; shift 2
  local i=0 ir
  callgrind_control -i on "$appserver" >>"$run/control.log" 2>&1
  callgrind_control -z "$appserver" >>"$run/control.log" 2>&1
  while [ $i -lt "$pages" ]; do
    for body in "$@"; do curl -s -b "$jar" -c "$jar" -d "$body" "$base" >/dev/null; done
    i=$((i + $#))
  done
  callgrind_control --dump="$label" "$appserver" >>"$run/control.log" 2>&1
  callgrind_control -i off "$appserver" >>"$run/control.log" 2>&1
  sleep 0.5
  ir=$(grep -lx "desc: Trigger: dump $label" "$run"/callgrind.* | xargs awk '/^summary:/ {print $2}')
  printf "%-22s %12d instructions per page\n" "$label" $((ir / i))
}

demo=$(open Demo)
curl -s -b "$demo" -c "$demo" -d "panLinkmain_main=form.form" "$base" >/dev/null
for _ in 1 2 3 4 5; do curl -s -b "$demo" -c "$demo" -d "name=Ann&note=hello&colour=blue" "$base" >/dev/null; done
office=$(open Backoffice)
# A login answers with a 303 to a GET of its page, as a browser follows it.
curl -s -L -b "$office" -c "$office" -d "loginName=admin&password=Secret&bLogin=Log+in" "$base" | tr -d "\\0" >"$run/login.html"
grep -q "<tr class=data>" "$run/login.html" \
  || { echo "the back office's items did not come ($run)" >&2; exit 1; }
for _ in 1 2 3; do
  curl -s -b "$office" -c "$office" -d "NEXTitemsNav.nav.x=3&NEXTitemsNav.nav.y=3" "$base" >/dev/null
  curl -s -b "$office" -c "$office" -d "PREVitemsNav.nav.x=3&PREVitemsNav.nav.y=3" "$base" >/dev/null
done
measure form_page "$demo" "name=Ann&note=hello&colour=blue"
measure backoffice_next "$office" "NEXTitemsNav.nav.x=3&NEXTitemsNav.nav.y=3" "PREVitemsNav.nav.x=3&PREVitemsNav.nav.y=3"
