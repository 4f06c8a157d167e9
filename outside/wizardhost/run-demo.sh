#!/usr/bin/env bash
# Opens the configuration wizard on the demo ERP server: a fresh copy of the
# demo server and the wizard's settings in <build>/wizard-run; the wizard
# writes the application's initialization file there as app.ini. With "shop"
# the e-shop set-up runs instead of the back office's, in <build>/wizard-shop-run.
#   run-demo.sh BUILD_DIR [shop] [quellon-wizard options...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "$1" && pwd)"; shift
app=backoffice settings=Wizard.ini objects=Objects.txt served=/wizard run="$build/wizard-run" kind="" user=jdoe
if [ "${1:-}" = shop ]; then
  shift
  app=shop settings=Shop.ini objects=Object.txt served=/wizardshop run="$build/wizard-shop-run" kind=shop user=bob
fi
rm -rf "$run"
mkdir -p -m 700 "$run" "$run/runtime"
# The demo company without its web tables: the set-up plug-ins define them.
"$build/bin/erpstore" build "$root/demo/erp/fresh.manifest" "$run/demo.db" >/dev/null
cp "$root/outside/wizardhost/demo/$settings" "$root/outside/wizardhost/demo/en.stx" "$run/"
# The application's folder (the settings plug-in's default): the demo application's templates and texts.
printf 'Folder=%s\n' "$root/demo/$app/templates" > "$run/Templates.txt"
cp "$root/demo/$app/texts.txt" "$run/Texts.txt"
export QUELLON_ERP_DIR="$run" QUELLON_RUNTIME_DIR="$run/runtime"
echo "Server demo, administrator QUELLON with password demo; localization file $run/en.stx" >&2
echo "At the import panel, import the written file into the ERP with" >&2
echo "  $build/bin/erpstore import $run/demo.db $run/$objects" >&2
echo "then ./quellon run serves the written application at $served." >&2
echo "The demo's web users are loaded when the wizard closes ($user, password Secret)." >&2
load_users=("$root/outside/wizardhost/load-web-users.sh" "$build" "$run" ${kind:+"$kind"})
# The connector pool and its connectors are started detached by the wizard;
# they are found by this run's runtime folder and ended with it.
bin="$(cd "$build/bin" && pwd -P)"
started_here() {
  local d
  for d in /proc/[0-9]*; do
    case "$(readlink "$d/exe" 2>/dev/null)" in "$bin"/*) ;; *) continue ;; esac
    [ "${d#/proc/}" = "$wizard" ] && continue
    tr '\0' '\n' < "$d/environ" 2>/dev/null | grep -qxF "QUELLON_RUNTIME_DIR=$QUELLON_RUNTIME_DIR" && echo "${d#/proc/}"
  done
  return 0
}
stop() {
  trap '' INT TERM
  kill -TERM "$wizard" 2>/dev/null || true
  wait "$wizard" 2>/dev/null || true
  local left
  left="$(started_here)"
  [ -n "$left" ] && kill -TERM $left 2>/dev/null || true
}
status=0
"$build/bin/quellon-wizard" --settings "$run/$settings" --out "$run/app.ini" "$@" &
wizard=$!
trap 'stop; exit 1' INT TERM
wait "$wizard" || status=$?
stop
# Web users go into the tables that the imported object file made.
if [ -f "$run/app.ini" ] && "${load_users[@]}" >/dev/null 2>&1; then
  echo "Loaded the demo's web users into $run/demo.db: $user logs in at $served with password Secret." >&2
else
  echo "No web users loaded: once the object file is imported, load them with" >&2
  echo "  ${load_users[*]@Q}" >&2
fi
exit "$status"
