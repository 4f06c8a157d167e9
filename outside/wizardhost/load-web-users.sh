#!/usr/bin/env bash
# Loads the demo's web users into the ERP server that the configuration wizard
# set up, once its text-object file is imported:
#   load-web-users.sh <build folder> <wizard folder> [shop]
# The back office's users (50000), their permissions (50001) and locations
# (50004), or with "shop" the e-shop's users (50005), from demo/erp/data. The
# anonymous user is left out: the set-up's work writes it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "$1" && pwd)"
wizard="$(cd "$2" && pwd)"
files=(50000-quellon-users.tsv 50001-quellon-permissions.tsv 50004-quellon-inventory-locations.tsv)
[ "${3:-}" = shop ] && files=(50005-quellon-pavesco-users.tsv)
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
for f in "${files[@]}"; do
  awk -F '\t' '!/^#/ && $1 != "anonymous"' "$root/demo/erp/data/$f" > "$tmp/$f"
done
"$build/bin/erpstore" load "$wizard/demo.db" "Demo Company" "${files[@]/#/$tmp/}"
