#!/usr/bin/env bash
# Builds the fuzz programs of fuzz/ with clang (libFuzzer, ASan, UBSan) and runs
# each for a given time, a few at once. Each run grows a working corpus in the
# build folder, seeded from fuzz/corpus/<target>; what crashes lands in
# <build>/fuzz/artifacts/<target>/ (copy it to fuzz/crashes/<target>/ once fixed,
# so the replay test keeps it). The last status line of each run is printed.
#   bench/fuzz.sh [seconds per target] [target...]
#   FUZZ_BUILD (default build-fuzz), FUZZ_PARALLEL (3), FUZZ_RSS_MB (2048), FUZZ_TIMEOUT (10 s a run),
#   FUZZ_NO_BUILD=1 runs what is built
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FUZZ_BUILD:-$src/build-fuzz}"
seconds="${1:-600}"
shift || true
parallel="${FUZZ_PARALLEL:-3}"

mapfile -t all < <(sed -n 's/^quellon_fuzz(\([a-z0-9_]*\).*/\1/p' "$src/fuzz/CMakeLists.txt")
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

if [ "${FUZZ_NO_BUILD:-}" != 1 ]; then
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DQUELLON_FUZZ=ON -DQUELLON_TESTS=OFF -DQUELLON_BENCH=OFF >/dev/null
  cmake --build "$build" -j"${FUZZ_JOBS:-4}" --target "${targets[@]}"
fi

run_one() {
  local t="$1" work="$build/fuzz/corpus/$1" art="$build/fuzz/artifacts/$1/" run="$build/fuzz/run/$1"
  mkdir -p "$work" "$art" "$run"
  local extra=()
  [ -f "$src/fuzz/dict/$t.dict" ] && extra+=(-dict="$src/fuzz/dict/$t.dict")
  [ -d "$src/fuzz/corpus/$t" ] && extra+=("$src/fuzz/corpus/$t")
  [ -d "$src/fuzz/crashes/$t" ] && extra+=("$src/fuzz/crashes/$t")
  # One worker per target; libFuzzer writes its output to fuzz-0.log in the run folder.
  (cd "$run" && ASAN_OPTIONS=detect_leaks=1 "$build/fuzz/$t" "$work" "${extra[@]}" -max_total_time="$seconds" \
    -timeout="${FUZZ_TIMEOUT:-10}" -rss_limit_mb="${FUZZ_RSS_MB:-2048}" -jobs=1 -workers=1 -print_final_stats=1 \
    -artifact_prefix="$art" >"$build/fuzz/$t.log" 2>&1) || true
  cp "$run/fuzz-0.log" "$build/fuzz/$t.log" 2>/dev/null || true
  local last found
  last="$(grep -E '^#[0-9]+' "$build/fuzz/$t.log" | tail -1)"
  found="$(ls -A "$art" | wc -l)"
  echo "$t: $last; artifacts: $found"
}

running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait
