#!/usr/bin/env bash
# Speed of the instrument, for comparing commits and for the README:
#   bash scripts/bench.sh            benchmarks and the side-by-side render
#   bash scripts/bench.sh --quick    shorter benchmark runs
# Builds two Release trees: build-bench (the AVX2 loops where the processor
# has AVX2) and build-bench-sse2 (the SSE2 baseline only), runs the
# benchmarks of both on one core, then renders the same 10 s of eight held
# notes through Tessarine (program 0, "1 Osc Basic") and through another
# VST 2.4 instrument (amsynth from Debian) with the command-line host, and
# prints the real-time factors and their ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
source scripts/common.sh
ensure_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev amsynth

MIN_TIME=0.5
REPETITIONS=5
[ "${1:-}" = "--quick" ] && { MIN_TIME=0.1; REPETITIONS=3; }
CORE=${BENCH_CORE:-$(( $(nproc) - 1 ))}  # one core, the same for every run
PEER=${PEER_PLUGIN:-/usr/lib/vst/amsynth_vst.so}

build() {  # build dir, extra compiler flags
    local tests=()
    [ -f "$1/CMakeCache.txt" ] || tests=(-DTESSARINE_TESTS=OFF)  # an existing tree keeps its choice
    cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=Release -DTESSARINE_BENCHMARKS=ON "${tests[@]}" \
        -DCMAKE_CXX_FLAGS="$2" >/dev/null
    cmake --build "$1" -j"$JOBS" --target tessarine-bench tessarine_plugin tessarine-host >/dev/null
}
build build-bench ""
build build-bench-sse2 "-DTESSARINE_NO_AVX2"

# Each benchmark's best repetition; audio_seconds is the real-time factor
# (seconds of audio rendered per second of processor time).
run_benchmarks() {  # build dir, title
    echo "== $2"
    taskset -c "$CORE" "$1/bench/tessarine-bench" --benchmark_min_time="$MIN_TIME" \
        --benchmark_repetitions="$REPETITIONS" --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
best = {}
for b in json.load(sys.stdin)["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    n = b["run_name"]
    if n not in best or b["cpu_time"] < best[n]["cpu_time"]:
        best[n] = b
for n, b in best.items():
    extra = ""
    if "audio_seconds" in b:
        extra = "%10.0fx real time" % b["audio_seconds"]
    if "resident_MiB" in b:
        extra = "%10.2f MiB resident per instance" % b["resident_MiB"]
    print("  %-36s %10.4g %-2s %s" % (n, b["cpu_time"], b["time_unit"], extra))
'
}
run_benchmarks build-bench "Benchmarks, AVX2 where available ($(grep -q avx2 /proc/cpuinfo && echo yes || echo no) here)"
run_benchmarks build-bench-sse2 "Benchmarks, SSE2 baseline"

# Side by side: the same notes through both instruments, best of three runs
# each, in this one run of the script.
HOST=build-bench/tools/host/tessarine-host
NOTES=()
for key in 36 43 48 55 60 64 67 72; do NOTES+=(--note "$key:100:10"); done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The host reads the process's CPU clock before and after every call into
# the plug-in; on some machines that read is a system call of about 1 us,
# which at 512-frame calls is a good part of Tessarine's own time. Calls of
# 4096 frames keep the clock out of the figures for both instruments.
BLOCK=${BENCH_BLOCK:-4096}
factor() {  # plug-in, extra options...: best real-time factor of three renders
    local plugin=$1 best=0 line x
    shift
    for _ in 1 2 3; do
        line=$(taskset -c "$CORE" "$HOST" render "$plugin" "$work/out.wav" "${NOTES[@]}" --tail 0 --block "$BLOCK" "$@")
        x=$(sed -n 's/.* \([0-9][0-9]*\)x real time.*/\1/p' <<< "$line")
        [ -n "$x" ] && [ "$x" -gt "$best" ] && best=$x
    done
    echo "$best"
}
echo "== 10 s of eight held notes through the command-line host (block $BLOCK, 44.1 kHz, one core)"
avx2=$(factor "build-bench/plugin/Tessarine x64.so" --program 0)
sse2=$(factor "build-bench-sse2/plugin/Tessarine x64.so" --program 0)
echo "  Tessarine, program 0 \"1 Osc Basic\": ${avx2}x real time (${sse2}x with the SSE2 baseline)"
if [ -f "$PEER" ]; then
    peer=$(factor "$PEER")
    echo "  $(basename "$PEER"), its program 0: ${peer}x real time"
    python3 -c "print('  ratio: Tessarine %.1fx the speed of the peer (%.1fx with the SSE2 baseline)' % ($avx2 / $peer, $sse2 / $peer))"
else
    echo "  (no $PEER: install amsynth for the side-by-side figure)"
fi
