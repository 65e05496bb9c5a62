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
# lists the failures and the figures, and the exit status is non-zero when
# any phase failed. STRESS_SECONDS and CYCLES change the two long runs;
# TESSARINE_EDITOR=OFF makes both builds without the editor (as the
# top-level CMake option does).
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=$(nproc)
STRESS_SECONDS=${STRESS_SECONDS:-15}
CYCLES=${CYCLES:-1000}
EDITOR=${TESSARINE_EDITOR:-ON}
FAILED=()

configure() {  # build-dir flags
  CC=gcc CXX=g++ cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARINE_TESTS=ON \
    -DTESSARINE_EDITOR="$EDITOR" -DCMAKE_C_FLAGS="$2" -DCMAKE_CXX_FLAGS="$2" \
    -DCMAKE_EXE_LINKER_FLAGS="$2" -DCMAKE_SHARED_LINKER_FLAGS="$2" -DCMAKE_MODULE_LINKER_FLAGS="$2" >/dev/null
}

# phase NAME LOG COMMAND...: runs the command with its output in LOG and
# records a failure; the last lines of the log are shown then.
phase() {
  local name=$1 log=$2
  shift 2
  echo "-- $name"
  if ! "$@" >"$log" 2>&1; then
    FAILED+=("$name (see $log)")
    grep -E "FAILED|Failure|Which is|WARNING: ThreadSanitizer|ERROR: .*Sanitizer|runtime error|\(Failed\)|\(Timeout\)" "$log" \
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
phase "asan build" build-asan/build.log cmake --build build-asan -j"$JOBS"
configure build-tsan "-fsanitize=thread -fno-omit-frame-pointer"
(cmake --build build-tsan -j"$JOBS" >build-tsan/build.log 2>&1; echo $? >build-tsan/build.status) &
TSAN_BUILD=$!

run_asan_suite() { (cd build-asan && TESSARINE_MATRIX_FULL=1 ctest -j"$JOBS" --output-on-failure -E "^(Stress|Lifetime)\."); }
phase "whole suite with the full numeric matrix" build-asan/ctest.log run_asan_suite
grep -h -E "tests passed" build-asan/ctest.log | sed 's/^/   /'
run_asan_figures() {
  TESSARINE_LIFETIME_CYCLES=$CYCLES TESSARINE_LIFETIME_THREADS=$(( JOBS < 8 ? JOBS : 8 )) TESSARINE_STRESS_SECONDS=5 \
    build-asan/tests/tessarine_tests --gtest_filter="Stress.*:Lifetime.*"
}
phase "$CYCLES create/destroy cycles under LeakSanitizer, stress" build-asan/figures.log run_asan_figures

echo "== ThreadSanitizer (build-tsan)"
wait $TSAN_BUILD
if [[ $(cat build-tsan/build.status) != 0 ]]; then
  FAILED+=("tsan build (see build-tsan/build.log)")
  tail -20 build-tsan/build.log | sed 's/^/   /'
else
  run_tsan_stress() {
    TESSARINE_STRESS_SECONDS=$STRESS_SECONDS build-tsan/tests/tessarine_tests \
      --gtest_filter="Stress.*:Lifetime.SixteenInstances*"
  }
  phase "stress for $STRESS_SECONDS s and sixteen concurrent instances" build-tsan/figures.log run_tsan_stress
  run_tsan_suite() {
    (cd build-tsan && ctest -j"$JOBS" --output-on-failure -R "^(Voice|Block|Plugin|KeyEvent|HostInput|FuzzCorpus)" \
      -E "^(Stress|Lifetime)\.")
  }
  phase "voice, block, plug-in and corpus tests" build-tsan/ctest.log run_tsan_suite
  grep -h -E "tests passed" build-tsan/ctest.log | sed 's/^/   /'
fi

echo "== figures"
grep -h -E "^(stress|lifetime|realtime):" build-asan/figures.log 2>/dev/null | sed 's/^/   asan: /'
grep -h -E "^stress:" build-tsan/figures.log 2>/dev/null | sed 's/^/   tsan: /'
echo "   $(( $(date +%s) - start )) s in all"
if (( ${#FAILED[@]} )); then
  echo "sanitize.sh: failed:"
  printf '   %s\n' "${FAILED[@]}"
  exit 1
fi
echo "sanitize.sh: all clean"
