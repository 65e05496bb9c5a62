#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time, as many at
# once as there are jobs (TESSARINE_JOBS, see scripts/common.sh), each on one
# core, then prints the executions and executions per second of each target
# and "N passed, M failed, 0 skipped" (the factory bank's own check and one
# check per target).
#
#   bash scripts/fuzz.sh            60 s per target
#   bash scripts/fuzz.sh 1800       a longer run: half an hour per target
#
# TESSARINE_NATIVE_BUILD names a configured native build of this tree to take
# the factory bank and the embedding tool from (scripts/test.sh passes its
# own); by default build-fuzz/native is configured and used.
#
# Targets: chunk (the state-chunk reader, program and bank form), settings
# (the settings file and the controller map), actions (host action streams
# on one instance). Each keeps a growing corpus in build-fuzz/corpus/<target>
# across runs, seeded from fuzz/corpus/<target> and, for chunk and actions,
# from seeds made from the factory bank at run time.
# A failing input lands in build-fuzz/findings/<target>-crash-*; replay it
# with build-fuzz/fuzz/fuzz_<target> FILE (TESSARINE_FUZZ_FRESH=1 builds a
# new instance for the input, TESSARINE_FUZZ_TRACE=1 prints the actions),
# then keep it in fuzz/regressions/<target>/ so the test suite replays it.
# Exits non-zero when any target found a failing input.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
source scripts/common.sh
SECONDS_EACH=${1:-60}
OUT=$ROOT/build-fuzz

if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ is needed (Debian: apt-get install clang libclang-rt-14-dev)" >&2
  count_line 0 1 0
  exit 1
fi

# The factory bank and the embedding tool come from a plain native build.
NATIVE=${TESSARINE_NATIVE_BUILD:-$OUT/native}
mkdir -p "$OUT/logs"
if [[ -z ${TESSARINE_NATIVE_BUILD:-} ]]; then
  cmake -S . -B "$NATIVE" -DCMAKE_BUILD_TYPE=Release -DTESSARINE_TESTS=OFF >/dev/null
fi
echo "== building the fuzz targets in $OUT/fuzz (log in $OUT/logs/build.log)"
if ! { CC=clang CXX=clang++ cmake -S fuzz -B "$OUT/fuzz" -DTESSARINE_NATIVE_BUILD="$NATIVE" &&
       cmake --build "$OUT/fuzz" -j"$JOBS"; } >"$OUT/logs/build.log" 2>&1; then
  tail -n 20 "$OUT/logs/build.log"
  echo "fuzz.sh: the build failed, see $OUT/logs/build.log" >&2
  count_line 0 1 0
  exit 1
fi
if grep -q "warning:" "$OUT/logs/build.log"; then
  grep "warning:" "$OUT/logs/build.log" | head -n 10
  echo "fuzz.sh: the build gave compiler warnings, see $OUT/logs/build.log" >&2
  count_line 0 1 0
  exit 1
fi

TARGETS=(chunk settings actions)
mkdir -p "$OUT/findings"
for t in "${TARGETS[@]}"; do
  mkdir -p "$OUT/corpus/$t" "$OUT/seeds/$t"
  if [[ $t != settings ]]; then
    rm -f "$OUT/seeds/$t"/*
    TESSARINE_FUZZ_WRITE_SEEDS="$OUT/seeds/$t" "$OUT/fuzz/fuzz_$t" >/dev/null 2>&1
  fi
done

passed=0 failed=0
# The whole 656 KB factory bank once, with its full round trip.
if TESSARINE_FUZZ_FULL_ROUNDTRIP=1 "$OUT/fuzz/fuzz_chunk" -max_len=1000000 "$OUT/seeds/chunk/factory-bank" \
    >"$OUT/logs/factory-bank.log" 2>&1; then
  echo "PASS the factory bank passes the chunk checks with its full round trip"
  passed=$((passed + 1))
else
  echo "FAIL the factory bank itself fails the chunk checks, see $OUT/logs/factory-bank.log"
  failed=$((failed + 1))
fi

# Inputs stay small so that each run is fast: the bank seed is cut to its
# first programs for mutation, action streams to a few dozen actions.
declare -A MAXLEN=([chunk]=8192 [settings]=4096 [actions]=512)
declare -A PIDS
run_target() {  # target: runs it in the background, its pid in PIDS
  local t=$1
  # fuzz/regressions is replayed by the test suite, not used as seeds: an
  # input of a fault not yet fixed would stop the fuzzer at its start.
  local dirs=("$OUT/corpus/$t" "fuzz/corpus/$t" "$OUT/seeds/$t")
  "$OUT/fuzz/fuzz_$t" -max_total_time="$SECONDS_EACH" -max_len="${MAXLEN[$t]}" -print_final_stats=1 \
    -artifact_prefix="$OUT/findings/$t-" "${dirs[@]}" >"$OUT/logs/$t.log" 2>&1 &
  PIDS[$t]=$!
}
echo "== ${#TARGETS[@]} targets for $SECONDS_EACH s each, $(( JOBS < ${#TARGETS[@]} ? JOBS : ${#TARGETS[@]} )) at once"
printf '%-10s %12s %10s %10s  %s\n' target executions exec/s corpus result
running=()
for t in "${TARGETS[@]}"; do
  run_target "$t"
  running+=("$t")
  # At most JOBS at once: wait for the oldest before starting more.
  if (( ${#running[@]} >= JOBS )); then
    wait "${PIDS[${running[0]}]}" && PIDS[${running[0]}]=ok || PIDS[${running[0]}]=failed
    running=("${running[@]:1}")
  fi
done
for t in "${running[@]}"; do
  wait "${PIDS[$t]}" && PIDS[$t]=ok || PIDS[$t]=failed
done
for t in "${TARGETS[@]}"; do
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$OUT/logs/$t.log" | tail -1)
  rate=$(sed -n 's/.*exec\/s: \([0-9]*\).*/\1/p' "$OUT/logs/$t.log" | tail -1)
  corpus=$(find "$OUT/corpus/$t" -type f | wc -l)
  if [[ ${PIDS[$t]} == ok ]]; then
    result=ok
    passed=$((passed + 1))
  else
    result="FAILED, see $OUT/logs/$t.log"
    failed=$((failed + 1))
  fi
  printf '%-10s %12s %10s %10s  %s\n' "$t" "${execs:-?}" "${rate:-?}" "$corpus" "$result"
  grep -h -m1 -E "fails:|runtime error|ERROR: AddressSanitizer" "$OUT/logs/$t.log" | sed 's/^/    /' || true
done
count_line "$passed" "$failed" 0
[[ $failed -eq 0 ]]
