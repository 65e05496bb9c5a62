#!/usr/bin/env bash
# The test suite under the sanitizers, built with gcc (its sanitizer runtimes
# are shared libraries, so the plug-in module links with --no-undefined and
# loads into the sanitized test and host executables):
#   build-asan  AddressSanitizer + UndefinedBehaviorSanitizer (LeakSanitizer
#               included): the whole suite with the full numeric matrix, then
#               1,000 instance create/destroy cycles and the stress test;
#   build-tsan  ThreadSanitizer: the concurrency stress test for 15 s, sixteen
#               concurrent instances, and the suite's voice, block, plug-in
#               and corpus tests.
# Every phase runs even when an earlier one fails; the summary at the end
# lists the failures and the figures and ends with "N passed, M failed, K
# skipped": the tests that ran in the test phases, and one check for each
# build (which fails on a compiler warning too). The exit status is non-zero
# when any phase failed. STRESS_SECONDS and CYCLES change the two long runs;
# TESSARINE_EDITOR=OFF makes both builds without the editor (as the
# top-level CMake option does); TESSARINE_JOBS caps the parallel jobs
# (scripts/common.sh).
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
source scripts/common.sh
STRESS_SECONDS=${STRESS_SECONDS:-15}
CYCLES=${CYCLES:-1000}
EDITOR=${TESSARINE_EDITOR:-ON}
FAILED=()

# Optimised, with line tables only (-g1): enough for the file and line of
# every frame of a sanitizer's report, and a fifth quicker to compile than
# full debug information.
configure() {  # build-dir flags
  CC=gcc CXX=g++ cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARINE_TESTS=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DTESSARINE_EDITOR="$EDITOR" -DCMAKE_C_FLAGS="$2" -DCMAKE_CXX_FLAGS="$2" \
    -DCMAKE_EXE_LINKER_FLAGS="$2" -DCMAKE_SHARED_LINKER_FLAGS="$2" -DCMAKE_MODULE_LINKER_FLAGS="$2" >/dev/null
}

passed=0 failed=0 skipped=0
show_ctest_counts() {  # JUnit file
  local counts
  counts=$(ctest_counts "$1")
  [[ -n $counts ]] && echo "   tests: $(count_line $counts)"
}
add_counts() {  # "P F S"
  local p f s
  read -r p f s <<<"$1"
  passed=$((passed + p)) failed=$((failed + f)) skipped=$((skipped + s))
}

# phase NAME LOG KIND COMMAND...: runs the command with its output in LOG,
# counts what ran and records a failure; the last lines of the log are shown
# then. KIND says how to count: "build" (one check, failed also by a compiler
# warning), "ctest" (the JUnit file LOG.xml that the command writes) or
# "gtest" (the test program's closing lines).
phase() {
  local name=$1 log=$2 kind=$3 counts began
  shift 3
  began=$(date +%s)
  echo "-- $name"
  "$@" >"$log" 2>&1
  local status=$?
  echo "   $(( $(date +%s) - began )) s"
  case $kind in
    build)
      if [[ $status -eq 0 ]] && grep -q "warning:" "$log"; then
        grep "warning:" "$log" | head -10 | sed 's/^/   /'
        status=1
      fi
      counts=$([[ $status -eq 0 ]] && echo "1 0 0" || echo "0 1 0") ;;
    ctest) counts=$(ctest_counts "$log.xml") ;;
    gtest) counts=$(gtest_counts "$log") ;;
  esac
  # A run that failed without a failing test to show for it (a crash, a
  # timeout) counts as one failure.
  if [[ $status -ne 0 && ( -z $counts || ${counts#* } == 0* ) ]]; then
    read -r p f s <<<"${counts:-0 0 0}"
    counts="$p $((f + 1)) $s"
  fi
  add_counts "${counts:-0 1 0}"
  if [[ $status -ne 0 ]]; then
    FAILED+=("$name (see $log)")
    grep -E "FAILED|Failure|Which is|WARNING: ThreadSanitizer|ERROR: .*Sanitizer|runtime error|\(Failed\)|\(Timeout\)|warning:" "$log" \
      | head -25 | sed 's/^/   /'
  fi
}

# Every report is fatal. fontconfig keeps its caches until exit;
# LeakSanitizer is told so.
mkdir -p build-asan build-tsan
: >build-asan/ubsan.supp
printf 'leak:libfontconfig.so\n' >build-asan/lsan.supp
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$ROOT/build-asan/ubsan.supp"
export LSAN_OPTIONS="suppressions=$ROOT/build-asan/lsan.supp"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

start=$(date +%s)
echo "== AddressSanitizer + UndefinedBehaviorSanitizer (build-asan)"
configure build-asan "-fsanitize=address,undefined -fno-sanitize-recover=all -fsanitize-recover=bounds -fno-omit-frame-pointer"
phase "asan build" build-asan/build.log build cmake --build build-asan -j"$JOBS"

# Under a virtual X server where there is one, so that the editor's window
# tests run instrumented too instead of skipping.
XVFB=()
command -v xvfb-run >/dev/null && XVFB=(xvfb-run -a -s "-screen 0 1280x1024x24")
run_asan_suite() {
  (cd build-asan && TESSARINE_MATRIX_FULL=1 "${XVFB[@]}" ctest -j"$JOBS" --output-on-failure --output-junit ctest.log.xml \
    -E "^(Stress|Lifetime)\.")
}
rm -f build-asan/ctest.log.xml build-tsan/ctest.log.xml
phase "whole suite with the full numeric matrix" build-asan/ctest.log ctest run_asan_suite
show_ctest_counts build-asan/ctest.log.xml
run_asan_figures() {
  TESSARINE_LIFETIME_CYCLES=$CYCLES TESSARINE_LIFETIME_THREADS=$(( JOBS < 8 ? JOBS : 8 )) TESSARINE_STRESS_SECONDS=5 \
    build-asan/tests/tessarine_tests --gtest_filter="Stress.*:Lifetime.*"
}
phase "$CYCLES create/destroy cycles under LeakSanitizer, stress" build-asan/figures.log gtest run_asan_figures

echo "== ThreadSanitizer (build-tsan)"
configure build-tsan "-fsanitize=thread -fno-omit-frame-pointer"
# Only what its test phases run: the test program and the plug-in.
phase "tsan build" build-tsan/build.log build cmake --build build-tsan -j"$JOBS" --target tessarine_tests
if [[ ! -x build-tsan/tests/tessarine_tests ]]; then
  echo "   (no ThreadSanitizer test program: its phases do not run)"
else
  run_tsan_stress() {
    TESSARINE_STRESS_SECONDS=$STRESS_SECONDS build-tsan/tests/tessarine_tests \
      --gtest_filter="Stress.*:Lifetime.SixteenInstances*"
  }
  phase "stress for $STRESS_SECONDS s and sixteen concurrent instances" build-tsan/figures.log gtest run_tsan_stress
  run_tsan_suite() {
    (cd build-tsan && ctest -j"$JOBS" --output-on-failure --output-junit ctest.log.xml \
      -R "^(Voice|Block|Plugin|KeyEvent|HostInput|FuzzCorpus)" -E "^(Stress|Lifetime)\.")
  }
  phase "voice, block, plug-in and corpus tests" build-tsan/ctest.log ctest run_tsan_suite
  show_ctest_counts build-tsan/ctest.log.xml
fi

echo "== figures"
grep -h -E "^(stress|lifetime|realtime):" build-asan/figures.log 2>/dev/null | sed 's/^/   asan: /'
grep -h -E "^stress:" build-tsan/figures.log 2>/dev/null | sed 's/^/   tsan: /'
echo "   $(( $(date +%s) - start )) s in all"
if (( ${#FAILED[@]} )); then
  echo "sanitize.sh: failed:"
  printf '   %s\n' "${FAILED[@]}"
else
  echo "sanitize.sh: all clean"
fi
count_line "$passed" "$failed" "$skipped"
(( ${#FAILED[@]} == 0 ))
