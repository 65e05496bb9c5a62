#!/usr/bin/env bash
# Builds everything and runs every test, in stages:
#   suite      the unit and integration tests (CTest, under a virtual X server
#              so that the editor's window tests run too)
#   host       the plug-in in a real host: Ardour 7, headless (scripts/host-tests.sh)
#   windows    the 64-bit Windows plug-in, cross-built and checked under Wine
#              (scripts/windows.sh)
#   sanitizers the suite under AddressSanitizer + UndefinedBehaviorSanitizer
#              and ThreadSanitizer (scripts/sanitize.sh)
#   fuzzing    the libFuzzer targets for a bounded time each (scripts/fuzz.sh;
#              TESSARINE_FUZZ_SECONDS, 30 by default)
# Every stage runs even when an earlier one failed. The end shows for each
# stage, and in all, how many tests or checks passed, failed and were
# skipped, counted from what actually ran; the exit status is non-zero when
# anything failed or a stage did not finish. Logs: build/test-logs/.
# TESSARINE_JOBS caps the parallel jobs (see scripts/common.sh).
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
source scripts/common.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" || exit 1
start=$(date +%s)
stage_start=$start
LOGS=build/test-logs
mkdir -p "$LOGS"

STAGES=()
total_passed=0 total_failed=0 total_skipped=0
# Adds a stage's counts ("P F S") to the summary. A stage that ended without
# a count, or that failed while counting no failure, counts one failure more.
record() {  # name, counts, what is counted[, exit status]
    local name=$1 counts=$2 unit=$3 status=${4:-0} p f s note=""
    if [ -z "$counts" ]; then
        counts="0 1 0"
        note=" (ended without a result)"
    fi
    read -r p f s <<<"$counts"
    if [ "$status" -ne 0 ] && [ "$f" -eq 0 ]; then
        f=1
        note=" (ended with status $status)"
    fi
    total_passed=$((total_passed + p)) total_failed=$((total_failed + f)) total_skipped=$((total_skipped + s))
    local now
    now=$(date +%s)
    STAGES+=("$(printf '  %-11s %6d passed, %4d failed, %4d skipped  %4d s  %s%s' "$name" "$p" "$f" "$s" \
        $((now - stage_start)) "$unit" "$note")")
    stage_start=$now
}
# Runs a stage script with its output on the screen and in its log, and
# records the count line it ends with.
stage() {  # name, what is counted, command...
    local name=$1 unit=$2 log=$LOGS/$1.log
    shift 2
    echo
    echo "======== $name"
    "$@" 2>&1 | tee "$log"
    local status=${PIPESTATUS[0]}
    record "$name" "$(counts_of "$log")" "$unit" "$status"
}

# ---- the build and the suite ----
echo "======== build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTESSARINE_TESTS=ON 2>&1 | tee "$LOGS/build.log" | grep -v "^--"
built=${PIPESTATUS[0]}
if [ "$built" -eq 0 ]; then
    cmake --build build -j"$JOBS" 2>&1 | tee -a "$LOGS/build.log"
    built=${PIPESTATUS[0]}
fi
warnings=$(grep -c -E "warning:" "$LOGS/build.log")
if [ "$built" -ne 0 ]; then
    record build "0 1 0" "build of the plug-in, tools and tests failed (see $LOGS/build.log)"
elif [ "$warnings" -ne 0 ]; then
    record build "0 1 0" "build of the plug-in, tools and tests: $warnings compiler warnings"
else
    record build "1 0 0" "build of the plug-in, tools and tests, without compiler warnings"
fi
if [ "$built" -eq 0 ]; then
    echo
    echo "======== suite"
    rm -f build/ctest-junit.xml
    (cd build && xvfb-run -a -s "-screen 0 1280x1024x24" \
        ctest --output-on-failure -j"$JOBS" --output-junit ctest-junit.xml) 2>&1 | tee "$LOGS/suite.log"
    record suite "$(ctest_counts build/ctest-junit.xml)" "tests (CTest)" "${PIPESTATUS[0]}"
fi

# ---- the other stages ----
stage host "checks" bash scripts/host-tests.sh
# The Windows build takes its resource tools and the Linux renders to
# compare with from the build above.
stage windows "checks" env TESSARINE_NATIVE_BUILD="$PWD/build" bash scripts/windows.sh
stage sanitizers "tests and checks" bash scripts/sanitize.sh
stage fuzzing "checks" env TESSARINE_NATIVE_BUILD="$PWD/build" bash scripts/fuzz.sh "${TESSARINE_FUZZ_SECONDS:-30}"

echo
echo "======== summary ($(( $(date +%s) - start )) s)"
printf '%s\n' "${STAGES[@]}"
result="$total_passed passed, $total_failed failed, $total_skipped skipped"
if [ "$total_failed" -eq 0 ]; then
    echo "All ${#STAGES[@]} stages passed: $result"
else
    echo "FAILED: $result"
fi
[ "$total_failed" -eq 0 ]
