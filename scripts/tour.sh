#!/usr/bin/env bash
# The factory-bank tour: plays a short phrase through every designed program
# of the built plug-in and writes, for each, out/tour/NN-name.wav and a
# spectrogram out/tour/NN-name.png, then all of them one after another with
# short gaps into out/tour.wav, and prints a table of peak, RMS and length.
# Melodic programs play chords or a melody, leads a legato line, the
# sequences a held chord so that their pattern runs, drums and effects
# single hits.
#   bash scripts/tour.sh            after scripts/demo.sh has built into build/
#   BUILD=build-x bash scripts/tour.sh   with another build folder
# Needs sox (scripts/demo.sh installs it).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
PLUGIN="$BUILD/plugin/Tessarine x64.so"
HOST="$BUILD/tools/host/tessarine-host"
PHRASES="$BUILD/tools/golden/tessarine-phrases"
for f in "$PLUGIN" "$HOST" "$PHRASES"; do
  [ -e "$f" ] || { echo "tour: $f is missing; build first (bash scripts/demo.sh)" >&2; exit 1; }
done
command -v sox >/dev/null || { echo "tour: sox is not installed" >&2; exit 1; }

OUT=out/tour
mkdir -p "$OUT/phrases"
rm -f "$OUT"/*.wav "$OUT"/*.png
"$PHRASES" "$OUT/phrases"

# program  file name          phrase  seconds rendered after the last note
TOUR="
0  1-osc-basic        keys    2
1  2-osc-parallel     keys    2
2  3-osc-typical      keys    2
3  most-simple-patch  keys    1
4  module-catalog     keys    2
5  e-piano            keys    2
6  accordion          keys    1
7  wide-organ         keys    1
8  sitar              melody  3
9  marimba            melody  2
10 glocken            melody  3
11 strings            pad     2
12 strings2           pad     3
13 multi-saw          keys    2
14 fm-gong            boom    5
15 power-lead         lead    2
16 barking-lead       lead    2
17 sizzling-lead      lead    2
18 hpf-lead           lead    2
19 frizzy             keys    2
20 winds              pad     3
21 sync-growl         lead    2
22 artifacts          keys    2
23 antiphase          pad     2
24 undulation         pad     2
25 relaxed-tone       lead    3
26 tremolo-pad        pad     2
27 ascent-steps       held    2
28 pulsing            held    2
29 alien-heart        held    2
30 randomsequence     held    2
31 robotic-sequence   held    2
32 warm-beat          held    2
33 industry           held    2
34 gun-shot           hits    2
35 explosive-drum     hits    2
36 explosion          boom    5
37 helicopter         held    3
"

db() { awk -v x="$1" 'BEGIN { if (x <= 0) print "-inf"; else printf "%.1f", 20 * log(x) / log(10) }'; }

sox -V1 -n -r 44100 -c 2 -e floating-point -b 32 "$OUT/gap.wav" trim 0 0.6
printf '%-4s %-20s %10s %10s %8s\n' "prog" "name" "peak dBFS" "RMS dBFS" "length s"
parts=()
while read -r program name phrase tail; do
  [ -n "$program" ] || continue
  file=$(printf '%s/%02d-%s' "$OUT" "$program" "$name")
  "$HOST" render "$PLUGIN" "$file.wav" --program "$program" --midi "$OUT/phrases/$phrase.mid" \
    --tail "$tail" --quiet
  sox -V1 "$file.wav" -n spectrogram -o "$file.png" -t "$(printf '%02d %s' "$program" "$name")" -x 800 -y 257
  stats=$(sox -V1 "$file.wav" -n stat 2>&1)
  peak=$(awk '/Maximum amplitude/ { a = $3 } /Minimum amplitude/ { b = -$3 } END { print (a > b ? a : b) }' <<<"$stats")
  rms=$(awk '/RMS +amplitude/ { print $3 }' <<<"$stats")
  length=$(awk '/Length \(seconds\)/ { print $3 }' <<<"$stats")
  printf '%-4s %-20s %10s %10s %8.2f\n' "$program" "$name" "$(db "$peak")" "$(db "$rms")" "$length"
  parts+=("$file.wav" "$OUT/gap.wav")
done <<<"$TOUR"
sox -V1 "${parts[@]}" out/tour.wav
rm -f "$OUT/gap.wav"
echo "Wrote $OUT/NN-name.wav and .png for each program and out/tour.wav ($(sox --i -d out/tour.wav))"
