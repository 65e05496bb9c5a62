#!/usr/bin/env bash
# The factory-bank tour: plays a short phrase through every designed program
# of the built plug-in and shows, for each, how it sounds, how loud and how
# wide it is:
#   out/tour/NN-name.wav    the program's phrase (melodic programs play chords
#                           or a melody, leads a legato line, the sequences a
#                           held chord so that their pattern runs, drums and
#                           effects single hits)
#   out/tour/NN-name.png    its spectrogram up to 8 kHz, left above right (sox)
#   out/tour.wav            every phrase one after another, with short gaps
#   out/tour-chords.wav     the same C-E-G-C chord through every program, one
#                           after another: the bank's levels side by side
#   out/tour/loudness.txt   the measured loudness and width of every program
#   out/tour/index.html     all of it on one page: figures, spectrogram and a
#                           player per program
# and prints the table: the loudness (ITU-R BS.1770 with libebur128: the
# momentary maximum, loudest 400 ms, of the C4-E4-G4-C5 chord, of the
# single-note phrase C2, C4, C6 and of each of its notes), the left/right
# correlation of the chord (1 is mono, below 0.9 wide) and what the chord
# loses summed to mono, then the momentary maximum of the program's own tour
# phrase.
#   bash scripts/tour.sh            after scripts/demo.sh has built into build/
#   BUILD=build-x bash scripts/tour.sh   with another build folder
# Needs sox (scripts/demo.sh installs it).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
PLUGIN="$BUILD/plugin/Tessarine x64.so"
HOST="$BUILD/tools/host/tessarine-host"
PHRASES="$BUILD/tools/golden/tessarine-phrases"
LOUDNESS="$BUILD/tools/loudness/tessarine-loudness"
for f in "$PLUGIN" "$HOST" "$PHRASES" "$LOUDNESS"; do
  [ -e "$f" ] || { echo "tour: $f is missing; build first (bash scripts/demo.sh)" >&2; exit 1; }
done
command -v sox >/dev/null || { echo "tour: sox is not installed" >&2; exit 1; }

OUT=out/tour
mkdir -p "$OUT/phrases" "$OUT/measured"
rm -f "$OUT"/*.wav "$OUT"/*.png "$OUT"/measured/*.wav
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

# The standard measurement: the chord and single-note phrases of every
# program, rendered and measured by tessarine-loudness (one line each).
"$LOUDNESS" programs "$PLUGIN" --programs 0-37 --wav "$OUT/measured" >"$OUT/loudness.txt"
declare -A FIGURES
while read -r line; do
  set -- $line
  [[ "${1:-}" =~ ^[0-9]+$ ]] || continue
  # program, then the name (which may hold spaces), then nine figures
  fields=("$@")
  n=${#fields[@]}
  FIGURES[$1]="${fields[$((n - 9))]} ${fields[$((n - 7))]} ${fields[$((n - 5))]} ${fields[$((n - 4))]} ${fields[$((n - 3))]} ${fields[$((n - 2))]} ${fields[$((n - 1))]}"
done <"$OUT/loudness.txt"

sox -V1 -n -r 44100 -c 2 -e floating-point -b 32 "$OUT/gap.wav" trim 0 0.6
printf '%-4s %-18s %6s %6s %6s %6s %6s %6s %6s %6s\n' "" "" "chord" "notes" "C2" "C4" "C6" "L/R" "mono" "phrase"
printf '%-4s %-18s %6s %6s %6s %6s %6s %6s %6s %6s\n' "prog" "name" "LUFS" "LUFS" "LUFS" "LUFS" "LUFS" "corr" "loss" "LUFS"
parts=()
chords=()
rows=""
while read -r program name phrase tail; do
  [ -n "$program" ] || continue
  base=$(printf '%02d-%s' "$program" "$name")
  file="$OUT/$base"
  "$HOST" render "$PLUGIN" "$file.wav" --program "$program" --midi "$OUT/phrases/$phrase.mid" \
    --tail "$tail" --quiet
  # Up to 8 kHz (resampled to 16 kHz first), where the notes and their
  # partials are; both channels, so that a wide program shows two pictures.
  sox -V1 "$file.wav" -n rate 16k spectrogram -o "$file.png" -t "$(printf '%02d %s' "$program" "$name")" -x 800 -y 257
  own=$("$LOUDNESS" files "$file.wav" | awk 'NR == 2 { print $1 }')
  read -r chord notes c2 c4 c6 corr loss <<<"${FIGURES[$program]}"
  printf '%-4s %-18s %6s %6s %6s %6s %6s %6s %6s %6s\n' "$program" "$name" "$chord" "$notes" "$c2" "$c4" "$c6" "$corr" \
    "$loss" "$own"
  rows+="<tr><td>$program</td><td>$name</td><td>$phrase</td><td>$chord</td><td>$notes</td><td>$c2</td><td>$c4</td><td>$c6</td>"
  rows+="<td>$corr</td><td>$loss</td><td>$own</td><td><audio controls preload=\"none\" src=\"$base.wav\"></audio></td>"
  rows+="<td><a href=\"$base.png\"><img src=\"$base.png\" width=\"400\" alt=\"spectrogram of $name\"></a></td></tr>"$'\n'
  parts+=("$file.wav" "$OUT/gap.wav")
  chords+=("$(printf '%s/measured/%02d-chord.wav' "$OUT" "$program")" "$OUT/gap.wav")
done <<<"$TOUR"
sox -V1 "${parts[@]}" out/tour.wav
sox -V1 "${chords[@]}" out/tour-chords.wav
rm -f "$OUT/gap.wav"

cat >"$OUT/index.html" <<EOF
<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Tessarine factory bank tour</title>
<style>body{font-family:sans-serif}table{border-collapse:collapse}td,th{padding:2px 8px;border-bottom:1px solid #ccc;text-align:right}td:nth-child(2),td:nth-child(3){text-align:left}</style>
</head><body>
<h1>Tessarine factory bank tour</h1>
<p>Each program plays its tour phrase (player and spectrogram). Loudness per ITU-R BS.1770 (libebur128):
the momentary maximum (loudest 400 ms) of the C4-E4-G4-C5 chord, of the single-note phrase C2, C4, C6 (notes)
and of each of its notes, all at velocity 100; the bank keeps the chord at -16 &plusmn; 2 LUFS and the
single-note phrase at -19 &plusmn; 2 LUFS.
L/R corr is the correlation of the two sides over the chord (1 is mono, below 0.9 wide); mono loss is what
the chord loses summed to mono (LU). The last figure is the momentary maximum of the program's own phrase.
<a href="../tour-chords.wav">tour-chords.wav</a> plays the chord through every program in turn,
<a href="../tour.wav">tour.wav</a> all the phrases.</p>
<table>
<tr><th>prog</th><th>name</th><th>phrase</th><th>chord</th><th>notes</th><th>C2</th><th>C4</th><th>C6</th><th>L/R corr</th><th>mono loss</th><th>phrase</th><th>listen</th><th>spectrogram</th></tr>
$rows</table>
</body></html>
EOF
echo "Wrote $OUT/NN-name.wav and .png for each program, $OUT/loudness.txt, $OUT/index.html,"
echo "out/tour.wav ($(sox --i -d out/tour.wav)) and out/tour-chords.wav ($(sox --i -d out/tour-chords.wav))"
