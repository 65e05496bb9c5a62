#!/usr/bin/env bash
# The editor driven by real pointer events, end to end: a private Xvfb, the
# plug-in loaded by tessarine-host's play-editor (a top-level editor window
# idled every 10 ms while an audio thread plays in real time), and xdotool
# moving and pressing the pointer on the window as a person would:
#   0. the DelayTime knob (inaudible here: no delay level) dragged up 20
#      pixels, turned one wheel notch up, then reset with Ctrl+click;
#   1. slot 1's title arrow: press, move onto the VCO item of the type menu,
#      release: slot 1 becomes a VCO with its defaults (Mod 1 on the keyboard CV);
#   2. a click on the VCO's plugged Mod 1 jack unplugs it; a cable dragged from
#      the keyboard CV output back onto it patches it again;
#   3. a cable from the VCO's output to mixer input 1;
#   4. the Mono button, so that only lane 0 sounds;
#   5. key A2 (note 45) of the on-screen keyboard held for a second, and let
#      go while the pointer already moves on to C3.
# Then it checks the automation the host was told of, with the begin and end
# of every edit around it (once per parameter and gesture), the parameter
# values the host reads back, and the recording: silence until the mixer is patched, the
# reset pitch of lane 0 (C4, 261.63 Hz) before the key, A2 (110 Hz) from the
# key press to the end (the lane keeps its pitch after the release, and the
# move after it plays nothing), within 1 %.
#
# With ZOOM (125, 150, 175 or 200) the session first changes the editor's
# size from the name plate's menu (a right press, a move onto the item, the
# release), checks that the host was asked for the zoomed window size and
# that the window has it, and then does all of the above in window pixels at
# that zoom, expecting the same results. The plug-in is then a private copy,
# so that the zoom is remembered beside it and not beside the build's.
#
# usage: editor_xdotool.sh TESSARINE_HOST PLUGIN [ZOOM]
# Exits 0 on success (or, without Xvfb or xdotool, after printing "skipped"),
# 1 with a "FAIL:" line otherwise.
set -uo pipefail

if [ $# -ne 2 ] && [ $# -ne 3 ]; then
    echo "usage: $0 TESSARINE_HOST PLUGIN [ZOOM]" >&2
    exit 2
fi
HOST=$1
PLUGIN=$2
ZOOM=${3:-100}
case "$ZOOM" in
100 | 125 | 150 | 175 | 200) ;;
*) echo "ZOOM is 100, 125, 150, 175 or 200, not $ZOOM" >&2; exit 2 ;;
esac
HERE=$(cd "$(dirname "$0")" && pwd)

if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
    echo "skipped: no xdotool/Xvfb"
    exit 0
fi

readonly RATE=44100
readonly MEASURE=2205           # frames per pitch measurement (50 ms)
readonly SESSION_SECONDS=10     # length of the play-editor session
readonly MONO_TO_KEY=0.8        # seconds between the Mono click and the key press
readonly KEY_HOLD=1.0           # seconds the key is held
readonly C4_HZ=261.6256         # pitch value 0.5: 8.175799 Hz x 2^5
readonly A2_HZ=110.0000         # note 45: 8.175799 Hz x 2^3.75

WORK=$(mktemp -d "${TMPDIR:-/tmp}/editor-xdotool.XXXXXX")
XVFB_PID=""
EDITOR_PID=""
OK=0

cleanup() {
    if [ -n "$EDITOR_PID" ] && kill -0 "$EDITOR_PID" 2>/dev/null; then
        kill "$EDITOR_PID" 2>/dev/null
        wait "$EDITOR_PID" 2>/dev/null
    fi
    if [ -n "$XVFB_PID" ] && kill -0 "$XVFB_PID" 2>/dev/null; then
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
    fi
    if [ "$OK" = 1 ]; then
        rm -rf "$WORK"
    else
        echo "(files kept in $WORK)"
    fi
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    for f in "$WORK/editor.err" "$WORK/editor.out"; do
        if [ -s "$f" ]; then
            echo "---- $(basename "$f")"
            cat "$f"
        fi
    done
    exit 1
}

command -v sox >/dev/null || fail "sox is needed to read the recording (install sox)"
[ -x "$HOST" ] || fail "no tessarine-host at $HOST"
[ -f "$PLUGIN" ] || fail "no plug-in at $PLUGIN"

now() { date +%s.%N; }

if [ "$ZOOM" != 100 ]; then
    cp "$PLUGIN" "$WORK/" || fail "cannot copy the plug-in into $WORK"
    PLUGIN="$WORK/$(basename "$PLUGIN")"
fi

# ---- an X server of our own, on a display number it picks itself ----
# (large enough for the editor at 200 %)
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 100); do
    grep -q . "$WORK/display" 2>/dev/null && break
    kill -0 "$XVFB_PID" 2>/dev/null || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
    sleep 0.1
done
DISPLAY_NUMBER=$(tr -d ' \n' <"$WORK/display")
[ -n "$DISPLAY_NUMBER" ] || fail "Xvfb gave no display number"
export DISPLAY=":$DISPLAY_NUMBER"

# ---- the editor session ----
T_START=$(now)
"$HOST" play-editor "$PLUGIN" "$WORK/out.wav" --program 40 --seconds "$SESSION_SECONDS" --verbose \
    >"$WORK/editor.out" 2>"$WORK/editor.err" &
EDITOR_PID=$!

WINDOW_ID=$(timeout 20 xdotool search --sync --name '^Tessarine$' 2>/dev/null | head -n 1)
[ -n "$WINDOW_ID" ] || fail "no window titled Tessarine appeared"
eval "$(xdotool getwindowgeometry --shell "$WINDOW_ID")"
[ "${WIDTH:-0}" -ge 855 ] && [ "${HEIGHT:-0}" -ge 550 ] || fail "the editor window is ${WIDTH:-?} x ${HEIGHT:-?}"
WIN_X=$X
WIN_Y=$Y

# Pointer actions in editor coordinates (units: pixels at 100 %), taken to
# the window's pixels at the zoom it shows: unit u begins at pixel
# round(u x SCALE / 100). The editor reads its events when it is idled
# (every 10 ms), so each step leaves it time to see them.
SCALE=100
pixel() { echo $((($1 * SCALE * 2 + 100) / 200)); }
point() {
    xdotool mousemove --sync $((WIN_X + $(pixel "$1"))) $((WIN_Y + $(pixel "$2")))
    sleep 0.04
}
press() {
    xdotool mousedown 1
    sleep 0.1
}
release() {
    xdotool mouseup 1
    sleep 0.2
}
click() {
    point "$1" "$2"
    press
    release
}
# Press at the first point, move there in four steps, release at the second.
drag() {
    local x1=$1 y1=$2 x2=$3 y2=$4 k
    point "$x1" "$y1"
    press
    for k in 1 2 3 4; do
        point $((x1 + (x2 - x1) * k / 4)) $((y1 + (y2 - y1) * k / 4))
    done
    sleep 0.05
    release
}

# Screen positions (editor pixels; +7 is a jack's centre).
readonly DELAY_TIME_X=790 DELAY_TIME_Y=200    # the DelayTime knob (0.5 in program 40, its default)
readonly TITLE_ARROW_X=80 TITLE_ARROW_Y=10    # slot 1's title: the arrow is its rightmost 20 pixels
readonly MENU_VCO_X=40 MENU_VCO_Y=42          # first item of the type menu (y 35..49)
readonly VCO_MOD1_X=$((15 + 10 + 7)) VCO_MOD1_Y=$((435 + 7))
readonly VCO_OUT_X=$((15 + 50 + 7)) VCO_OUT_Y=$((55 + 7))
readonly KBD_CV_X=$((55 + 7)) KBD_CV_Y=$((490 + 7))
readonly MIX_IN1_X=$((775 + 7)) MIX_IN1_Y=$((50 + 7))
readonly MONO_X=$((620 + 7)) MONO_Y=$((515 + 7))
# Note 45 on the white-key row (dy > 32): 36 + 12 * (dx div 84) + w((dx div 12) mod 7),
# w = 0 2 4 5 7 9 11; dx 60..71 is the sixth white key of the first octave, A.
readonly KEY_A2_X=$((90 + 66)) KEY_A2_Y=$((495 + 45))
readonly KEY_C3_X=$((90 + 90)) KEY_C3_Y=$((495 + 45))   # note 48: first white key of the second octave

# The zoom, from the name plate's menu: it opens upward from the point, 5
# items of 15 units below a 5-unit margin; the item of ZOOM is number
# (ZOOM - 100) / 25.
EXPECT_WIDTH=855 EXPECT_HEIGHT=550
if [ "$ZOOM" != 100 ]; then
    EXPECT_WIDTH=$(((855 * ZOOM * 2 + 100) / 200))
    EXPECT_HEIGHT=$(((550 * ZOOM * 2 + 100) / 200))
    readonly PLATE_X=700 PLATE_Y=530
    ITEM_Y=$((PLATE_Y - (5 + 5 * 15 + 5 + 2) + 5 + 15 * ((ZOOM - 100) / 25) + 7))
    point "$PLATE_X" "$PLATE_Y"
    xdotool mousedown 3
    sleep 0.1
    point $((PLATE_X + 10)) $((ITEM_Y + 3))
    point $((PLATE_X + 20)) "$ITEM_Y"
    xdotool mouseup 3
    for _ in $(seq 50); do
        sleep 0.1
        eval "$(xdotool getwindowgeometry --shell "$WINDOW_ID")"
        [ "$WIDTH" -eq "$EXPECT_WIDTH" ] && [ "$HEIGHT" -eq "$EXPECT_HEIGHT" ] && break
    done
    [ "$WIDTH" -eq "$EXPECT_WIDTH" ] && [ "$HEIGHT" -eq "$EXPECT_HEIGHT" ] ||
        fail "at $ZOOM % the editor window is $WIDTH x $HEIGHT, not $EXPECT_WIDTH x $EXPECT_HEIGHT"
    WIN_X=$X
    WIN_Y=$Y
    SCALE=$ZOOM
fi

# 0. DelayTime: 20 units up in two moves (0.7), a wheel notch up (0.8),
#    Ctrl+click (0.5)
point "$DELAY_TIME_X" "$DELAY_TIME_Y"
press
point "$DELAY_TIME_X" $((DELAY_TIME_Y - 10))
point "$DELAY_TIME_X" $((DELAY_TIME_Y - 20))
release
point "$DELAY_TIME_X" "$DELAY_TIME_Y"
xdotool click 4
sleep 0.1
xdotool keydown ctrl
sleep 0.05
press
release
xdotool keyup ctrl
# 1. the type menu of slot 1: press on the arrow, move onto VCO, release
point "$TITLE_ARROW_X" "$TITLE_ARROW_Y"
press
point 60 25
point "$MENU_VCO_X" "$MENU_VCO_Y"
sleep 0.05
release
# 2. unplug Mod 1 with a click, then patch it again from the keyboard CV
click "$VCO_MOD1_X" "$VCO_MOD1_Y"
drag "$KBD_CV_X" "$KBD_CV_Y" "$VCO_MOD1_X" "$VCO_MOD1_Y"
# 3. the VCO's output to mixer input 1
drag "$VCO_OUT_X" "$VCO_OUT_Y" "$MIX_IN1_X" "$MIX_IN1_Y"
# 4. Mono
point "$MONO_X" "$MONO_Y"
T_MONO=$(now)
press
release
sleep "$MONO_TO_KEY"
# 5. hold A2, then let go while already moving on to C3 (one xdotool call, so
#    that the release and the move after it reach the editor together): only
#    A2 may sound, the lane keeps its pitch after the release.
point "$KEY_A2_X" "$KEY_A2_Y"
T_KEY=$(now)
xdotool mousedown 1
sleep "$KEY_HOLD"
xdotool mousemove $((WIN_X + $(pixel $((KEY_A2_X + 1))))) $((WIN_Y + $(pixel "$KEY_A2_Y"))) mouseup 1 \
    mousemove $((WIN_X + $(pixel "$KEY_C3_X"))) $((WIN_Y + $(pixel "$KEY_C3_Y")))
T_DONE=$(now)
kill -0 "$EDITOR_PID" 2>/dev/null ||
    fail "the play-editor session ended before the gestures were done (they took too long)"

wait "$EDITOR_PID"
RC=$?
EDITOR_PID=""
[ "$RC" -eq 0 ] || fail "tessarine-host play-editor exited with $RC"

# ---- what the host was told ----
# The size: one request, for the zoomed window, granted; none at 100 %.
awk -v zoom="$ZOOM" -v w="$EXPECT_WIDTH" -v h="$EXPECT_HEIGHT" '
    $1 == "size-window" { n++; if ($2 != w || $3 != h || $4 != "granted") bad = $0 }
    END { if (zoom == 100 && n != 0) { print "FAIL: a size-window request at 100 %"; exit 1 }
          if (zoom != 100 && n != 1) { printf "FAIL: %d size-window requests, not 1\n", n; exit 1 }
          if (bad != "") { print "FAIL: " bad ", not " w " " h " granted"; exit 1 }
          if (zoom != 100) printf "the host was asked for %d x %d at %d %%\n", w, h, zoom }' "$WORK/editor.out" ||
    fail "the host was not asked for the zoomed window size"
# Every automation inside the begin and end of its parameter's edit, each
# parameter begun once per gesture (never again while its edit runs), every
# edit ended: one edit per parameter and gesture, 32 in all (DelayTime three
# times, the VCO's 25 parameters, Mod 1 twice, the mixer input, Mono).
awk '
    $1 == "begin-edit" { if ($2 in open) { print "FAIL: " $3 " begun again during its edit"; exit 1 }
                         open[$2] = 1; begun++ }
    $1 == "automate" && !($2 in open) { print "FAIL: " $4 " changed outside an edit"; exit 1 }
    $1 == "end-edit" { if (!($2 in open)) { print "FAIL: " $3 " ended without a begin"; exit 1 }
                       delete open[$2]; ended++ }
    END { for (p in open) { print "FAIL: the edit of parameter " p " never ended"; exit 1 }
          if (begun != 32 || ended != 32) { printf "FAIL: %d edits begun, %d ended, not 32\n", begun, ended; exit 1 }
          printf "%d edits begun and ended around the automation\n", begun }' "$WORK/editor.out" ||
    fail "the host was not told when the gestures began and ended their edits"
# DelayTime: the drag's moves (the editor takes the last of a burst of
# motions, so how many it sees varies), ending at 0.7, then 0.8 and 0.5.
awk '$1 == "automate" && $4 == "DelayTime" { v[n++] = $3 }
     END { if (n < 3 || v[n - 3] != 0.7 || v[n - 2] != 0.8 || v[n - 1] != 0.5) exit 1 }' "$WORK/editor.out" ||
    fail "DelayTime was not dragged to 0.7, turned to 0.8 and reset to 0.5"
# "NAME VALUE" of every other automation, in order.
awk '$1 == "automate" && $4 != "DelayTime" { print $4, $3 }' "$WORK/editor.out" >"$WORK/automation.txt"
{
    # The VCO's 25 parameters at their defaults, in parameter order.
    printf '%s\n' "M1Type 0.01" "M1Sli1 1" "M1Sli2 0" "M1Sli3 0" "M1Sli4 1" "M1Sli5 0" "M1Sli6 0" \
        "M1Knb1 0.5" "M1Knb2 0.5" "M1Knb3 0" "M1Knb4 0" "M1Knb5 0" "M1Knb6 0" "M1Knb7 0" "M1Knb8 0" \
        "M1Sw1 0.5" "M1Sw2 1" "M1Sw3 0" "M1Sw4 0" \
        "M1Jk1 0" "M1Jk2 0" "M1Jk3 0" "M1Jk4 0.41" "M1Jk5 0" "M1Jk6 0"
    # The click that unplugged Mod 1, the cable that patched it again, the
    # cable to the mixer, the Mono button.
    printf '%s\n' "M1Jk4 0" "M1Jk4 0.41" "OMJk1 0.01" "Mono 1"
} >"$WORK/expected.txt"
if ! diff -u "$WORK/expected.txt" "$WORK/automation.txt" >"$WORK/automation.diff"; then
    echo "automation reported to the host (expected - / got +):"
    cat "$WORK/automation.diff"
    fail "the host was not told the changes the gestures make"
fi
for expected in "M1Type 0.01" "M1Jk4 0.41" "OMJk1 0.01" "Mono 1"; do
    awk -v name="${expected% *}" -v value="${expected#* }" \
        '$1 == "final" && $3 == name && $4 == value { found = 1 } END { exit !found }' "$WORK/editor.out" ||
        fail "the host does not read back $expected at the end"
done
frame_of() { awk -v name="$1" '$1 == "automate" && $4 == name { sub("frame=", "", $5); f = $5 } END { print f }' \
    "$WORK/editor.out"; }
F_MIX=$(frame_of OMJk1)
F_MONO=$(frame_of Mono)

# ---- what was heard ----
sox -V1 "$WORK/out.wav" -t dat - |
    awk -v rate=$RATE -v window=$MEASURE -f "$HERE/pitch_track.awk" >"$WORK/pitch.txt" ||
    fail "cannot read the recording"
[ -s "$WORK/pitch.txt" ] || fail "the recording is empty"

awk -v rate=$RATE -v w=$MEASURE -v fmix="$F_MIX" -v fmono="$F_MONO" \
    -v gap="$(awk -v a="$T_MONO" -v b="$T_KEY" 'BEGIN { print b - a }')" -v hold="$KEY_HOLD" \
    -v c4="$C4_HZ" -v a2="$A2_HZ" '
    function near(f, target) { return f > target * 0.99 && f < target * 1.01 }
    function bad(why) { print "FAIL: " why; failed = 1; exit 1 }
    { start[n] = $1; peak[n] = $2; freq[n] = $3; n++ }
    END {
        if (failed) exit 1
        # Silence until mixer input 1 is patched (one window of margin for
        # the time the change takes to reach the audio thread).
        for (i = 0; i < n && start[i] + 2 * w <= fmix; i++)
            if (peak[i] >= 1e-4)
                bad(sprintf("sound at %.2f s, before the mixer input was patched", start[i] / rate))
        # Poly mode after patching: all eight lanes at the reset pitch.
        polyPeak = 0; polyCount = 0
        for (i = 0; i < n; i++) {
            if (start[i] < fmix + w || start[i] + 2 * w > fmono) continue
            if (!near(freq[i], c4))
                bad(sprintf("%.2f Hz at %.2f s before Mono, not C4", freq[i], start[i] / rate))
            if (peak[i] > polyPeak) polyPeak = peak[i]
            polyCount++
        }
        if (polyCount < 2) bad("too little sound between patching the mixer and Mono to measure")
        # The key: the first A2 window after Mono.
        onset = -1
        for (i = 0; i < n; i++) if (start[i] >= fmono && near(freq[i], a2)) { onset = i; break }
        if (onset < 0) bad("A2 (110 Hz) is never heard")
        expected = fmono + gap * rate
        if (start[onset] < expected - 0.3 * rate || start[onset] > expected + 0.3 * rate)
            bad(sprintf("A2 starts at %.2f s, but the key was pressed at about %.2f s",
                        start[onset] / rate, expected / rate))
        # Lane 0 alone at its reset pitch between Mono and the key press.
        sum = 0; count = 0; monoPeak = 0
        for (i = 0; i < onset - 1; i++) {
            if (start[i] < fmono + w) continue
            if (!near(freq[i], c4))
                bad(sprintf("%.2f Hz at %.2f s, before the key, not C4 %.2f Hz", freq[i], start[i] / rate, c4))
            if (peak[i] > monoPeak) monoPeak = peak[i]
            sum += freq[i]; count++
        }
        if (count < 4) bad("less than 0.2 s of sound between Mono and the key press to measure")
        if (monoPeak > 0.6 * polyPeak)
            bad(sprintf("Mono did not leave lane 0 alone: peak %.3f after, %.3f before", monoPeak, polyPeak))
        printf "before the key: %.3f Hz over %.2f s (C4 %.3f Hz), peak %.3f (%.3f with all lanes)\n",
               sum / count, count * w / rate, c4, monoPeak, polyPeak
        # While the key is held, and after the release: the lane keeps its
        # pitch, and the move on to C3 after the release plays nothing.
        sum = 0; count = 0; after = 0
        for (i = onset; i < n; i++) {
            held = start[i] + w <= start[onset] + hold * rate
            if (!near(freq[i], a2))
                bad(sprintf("%.2f Hz at %.2f s %s, not A2 %.2f Hz", freq[i], start[i] / rate,
                            held ? "while the key is held" : "after the key was released", a2))
            if (held) { sum += freq[i]; count++ } else after++
        }
        if (count < 0.8 * hold * rate / w) bad("the recording ends before the key was released")
        if (after * w < 0.5 * rate) bad("less than 0.5 s of the recording follows the key release")
        printf "while the key is held: %.3f Hz over %.2f s (A2 %.3f Hz); still A2 for the %.2f s after the release\n",
               sum / count, count * w / rate, a2, after * w / rate
    }' "$WORK/pitch.txt" ||
    fail "the recording does not play what the keyboard asked for (pitch track in $WORK/pitch.txt)"

OK=1
awk -v a="$T_START" -v b="$T_DONE" -v s="$SESSION_SECONDS" \
    'BEGIN { printf "gestures done %.2f s after the start of the %d s session\n", b - a, s }'
echo "editor driven by pointer events at $ZOOM %: DelayTime dragged, turned and reset, VCO created," \
    "Mod 1 unplugged and patched, output to the mixer, Mono, A2 played; every edit begun and ended"
