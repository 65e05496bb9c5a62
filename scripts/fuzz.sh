#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time, all three at
# once, then prints the executions per target.
#
#   bash scripts/fuzz.sh            60 s per target (the CI setting)
#   bash scripts/fuzz.sh 1800       a longer run: half an hour per target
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
SECONDS_EACH=${1:-60}
OUT=$ROOT/build-fuzz
JOBS=$(nproc)

if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ is needed (Debian: apt-get install clang libclang-rt-14-dev)" >&2
  exit 1
fi

# The factory bank and the embedding tool come from a plain native build.
cmake -S . -B "$OUT/native" -DCMAKE_BUILD_TYPE=Release -DTESSARINE_TESTS=OFF >/dev/null
CC=clang CXX=clang++ cmake -S fuzz -B "$OUT/fuzz" -DTESSARINE_NATIVE_BUILD="$OUT/native" >/dev/null
cmake --build "$OUT/fuzz" -j"$JOBS" >/dev/null

TARGETS=(chunk settings actions)
mkdir -p "$OUT/findings" "$OUT/logs"
for t in "${TARGETS[@]}"; do
  mkdir -p "$OUT/corpus/$t" "$OUT/seeds/$t"
  if [[ $t != settings ]]; then
    rm -f "$OUT/seeds/$t"/*
    TESSARINE_FUZZ_WRITE_SEEDS="$OUT/seeds/$t" "$OUT/fuzz/fuzz_$t" >/dev/null 2>&1
  fi
done

# The whole 656 KB factory bank once, with its full round trip.
if ! TESSARINE_FUZZ_FULL_ROUNDTRIP=1 "$OUT/fuzz/fuzz_chunk" -max_len=1000000 "$OUT/seeds/chunk/factory-bank" \
    >"$OUT/logs/factory-bank.log" 2>&1; then
  echo "fuzz.sh: the factory bank itself fails the chunk checks, see $OUT/logs/factory-bank.log" >&2
  exit 1
fi

# Inputs stay small so that each run is fast: the bank seed is cut to its
# first programs for mutation.
declare -A MAXLEN=([chunk]=16384 [settings]=4096 [actions]=4096)
declare -A PIDS
for t in "${TARGETS[@]}"; do
  # fuzz/regressions is replayed by the test suite, not used as seeds: an
  # input of a fault not yet fixed would stop the fuzzer at its start.
  dirs=("$OUT/corpus/$t" "fuzz/corpus/$t" "$OUT/seeds/$t")
  "$OUT/fuzz/fuzz_$t" -max_total_time="$SECONDS_EACH" -max_len="${MAXLEN[$t]}" -print_final_stats=1 \
    -artifact_prefix="$OUT/findings/$t-" "${dirs[@]}" >"$OUT/logs/$t.log" 2>&1 &
  PIDS[$t]=$!
done

status=0
printf '%-10s %12s %10s %10s  %s\n' target executions exec/s corpus result
for t in "${TARGETS[@]}"; do
  result=ok
  wait "${PIDS[$t]}" || { result="FAILED, see $OUT/logs/$t.log"; status=1; }
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$OUT/logs/$t.log" | tail -1)
  rate=$(sed -n 's/.*exec\/s: \([0-9]*\).*/\1/p' "$OUT/logs/$t.log" | tail -1)
  corpus=$(find "$OUT/corpus/$t" -type f | wc -l)
  printf '%-10s %12s %10s %10s  %s\n' "$t" "${execs:-?}" "${rate:-?}" "$corpus" "$result"
  grep -h -m1 -E "fails:|runtime error|ERROR: AddressSanitizer" "$OUT/logs/$t.log" | sed 's/^/    /' || true
done
exit $status
