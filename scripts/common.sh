# Sourced by the scripts: how many jobs run at once, and the count lines
# every test stage ends with.
#
# TESSARINE_JOBS caps the jobs of every build, test run and fuzzing run (for
# a machine shared with others); by default every processor is used. CMake's
# and CTest's own variables follow it, so sub-builds and test runs that the
# scripts start without -j keep the cap too.
JOBS=${TESSARINE_JOBS:-$(nproc)}
if ! [[ $JOBS =~ ^[1-9][0-9]*$ ]]; then
    echo "TESSARINE_JOBS must be a whole number of 1 or more, not \"$JOBS\"" >&2
    exit 2
fi
export CMAKE_BUILD_PARALLEL_LEVEL=$JOBS CTEST_PARALLEL_LEVEL=$JOBS

# "P passed, F failed, S skipped": the last line of every stage.
count_line() {
    echo "$1 passed, $2 failed, $3 skipped"
}

# The counts of a count line in a file, as "P F S"; nothing when it has none.
counts_of() {
    grep -E '^[0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$' "$1" 2>/dev/null | tail -n 1 |
        awk '{ print $1, $3, $5 }'
}

# "P F S" of a CTest run from its JUnit file (ctest --output-junit): CTest's
# own summary counts skipped tests as passed.
ctest_counts() {
    [ -f "$1" ] || return 0
    local head
    head=$(sed -n '/<testsuite/,/>/p' "$1" | tr '\n' ' ')
    attribute() { grep -o -E "[[:space:]]$1=\"[0-9]+\"" <<<"$head" | head -n 1 | sed "s/.*=//" | tr -dc 0-9; }
    local tests failures skipped disabled
    tests=$(attribute tests) failures=$(attribute failures)
    skipped=$(attribute skipped) disabled=$(attribute disabled)
    [ -n "$tests" ] || return 0
    echo "$((tests - ${failures:-0} - ${skipped:-0} - ${disabled:-0})) ${failures:-0} $((${skipped:-0} + ${disabled:-0}))"
}

# "P F S" of a GoogleTest run from its output: its closing "[  PASSED  ]",
# "[  FAILED  ]" and "[  SKIPPED ]" lines.
gtest_counts() {
    awk '/^\[  PASSED  \] [0-9]+ test/ { p = $4 }
         /^\[  FAILED  \] [0-9]+ test/ { f = $4 }
         /^\[  SKIPPED \] [0-9]+ test/ { s = $4 }
         END { print p + 0, f + 0, s + 0 }' "$1"
}
