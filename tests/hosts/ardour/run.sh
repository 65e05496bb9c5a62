#!/usr/bin/env bash
# The plug-in in a real host: Ardour 7 (Debian package "ardour"), headless,
# through its Lua session tool ardour7-lua on the "None (Dummy)" audio
# backend, with no display and no JACK.
#
#   tests/hosts/ardour/run.sh vst2 "PLUGIN.so" [OUT_DIR]
#   tests/hosts/ardour/run.sh lv2 BUNDLE.lv2 [OUT_DIR]
#
# The format's own step makes the plug-in known to Ardour (vst2: Ardour's VST
# scanner indexes a copy of the library in a private search folder); then,
# for any format:
#   save.lua    a new session, the plug-in instantiated on a MIDI track, a
#               program loaded and a parameter set through Ardour, a chord
#               from a MIDI generator exported offline, the session saved;
#   reload.lua  the session loaded again, every parameter compared with its
#               value before saving, the chord exported again;
# and the two exports are checked here: silent before the chord, sounding
# during it, as loud after loading as before saving.
# Ardour runs with its own private home, configuration and cache folders, so
# nothing of the user's Ardour set-up is read or changed.
#
# Prints "PASS name" or "FAIL name: why" for each check and ends with
# "N passed, M failed, K skipped"; the exit status is non-zero when a check
# failed. Adding a format takes a prepare_FORMAT and a saved_state_FORMAT
# function here and its plug-in type in common.lua. Renders, states and logs
# stay in OUT_DIR (a temporary folder that is removed at the end when none is
# given). Environment:
#   TESSARINE_HOST_NAME       the name Ardour must show (default "Tessarine x64") ...
#   TESSARINE_HOST_MAKER      ... and the maker (default "Nubrix")
#   TESSARINE_HOST_PROGRAM    program loaded before the render (default 1)
#   TESSARINE_HOST_PARAMETER  parameter set after it (default MasterVol) ...
#   TESSARINE_HOST_VALUE      ... to this value (default 0.2)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
usage="usage: $0 vst2 PLUGIN.so [OUT_DIR] | lv2 BUNDLE.lv2 [OUT_DIR]"
[ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
format=$1
source_plugin=$2
name=${TESSARINE_HOST_NAME:-Tessarine x64}
maker=${TESSARINE_HOST_MAKER:-Nubrix}
program=${TESSARINE_HOST_PROGRAM:-1}
parameter=${TESSARINE_HOST_PARAMETER:-MasterVol}
value=${TESSARINE_HOST_VALUE:-0.2}

work=$(mktemp -d "${TMPDIR:-/tmp}/tessarine-ardour.XXXXXX")
trap 'rm -rf "$work"' EXIT
out=${3:-$work/out}
mkdir -p "$out"
out=$(cd "$out" && pwd)

passed=0 failed=0 skipped=0
pass() { echo "PASS $1${2:+ ($2)}"; passed=$((passed + 1)); }
fail() { echo "FAIL $1: $2"; failed=$((failed + 1)); }
finish() {
    echo "$passed passed, $failed failed, $skipped skipped"
    [ "$failed" -eq 0 ]
    exit
}

for tool in ardour7-lua sox; do
    command -v "$tool" >/dev/null || { fail "set-up" "$tool is not installed (Debian packages ardour and sox)"; finish; }
done

# A private home for Ardour: its configuration (the test's Lua DSP script
# and export format), cache (the plug-in index) and data folders.
export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
unset DISPLAY WAYLAND_DISPLAY
config=$XDG_CONFIG_HOME/ardour7
mkdir -p "$config/scripts" "$config/export" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
cp "$here/chord.lua" "$config/scripts/tessarine_test_chord.lua"
cp "$here/export/tessarine-float.format" "$here/export/tessarine-float.preset" "$config/export/"

# ---- making the plug-in known to Ardour, one function per format; each
# sets id to what the session scripts look the plug-in up by ----

prepare_vst2() {
    [ -f "$source_plugin" ] || { fail "plug-in file" "no $source_plugin"; finish; }
    # Ardour searches LXVST_PATH; a folder holding only this library keeps
    # other plug-ins out. Its index entry counts as current only when the
    # library is older than the entry (in whole seconds), hence the
    # back-dated copy.
    local folder=$work/vst
    mkdir -p "$folder"
    id=$folder/$(basename "$source_plugin")
    cp "$source_plugin" "$id"
    touch -d "1 minute ago" "$id"
    export LXVST_PATH=$folder
    LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 /usr/lib/ardour7/ardour-vst-scanner -f "$id" \
        >"$out/scan.log" 2>&1
    local status=$?
    # The scanner's exit status does not tell whether the library loaded;
    # the index entry it writes does.
    local entry
    entry=$(find "$XDG_CACHE_HOME/ardour7/vst" -name '*.v2i' 2>/dev/null | head -n 1)
    if [ -n "$entry" ]; then
        pass "Ardour's VST scanner indexes the library" "scanner exit $status"
    else
        fail "Ardour's VST scanner indexes the library" "no index entry written (exit $status), see $out/scan.log"
        finish
    fi
}

# The saved session holds the plug-in's state chunk: the base64 text of the
# lxvst element, which decodes to the chunk's magic.
saved_state_vst2() {
    local file=$session/tessarine.ardour magic
    magic=$(sed -n 's/.*<chunk[^>]*>\([^<]*\)<\/chunk>.*/\1/p' "$file" 2>/dev/null | head -n 1 | base64 -d 2>/dev/null |
        head -c 4)
    if [ "$magic" = "1sh4" ]; then
        pass "the saved session holds the plug-in's chunk"
    else
        fail "the saved session holds the plug-in's chunk" "no chunk with the plug-in's magic in $file"
    fi
}

# lv2: Ardour finds bundles through LV2_PATH; a folder holding only a copy
# of this bundle, and the system's folder for LV2's own
# bundles (the plug-in classes).
prepare_lv2() {
    [ -f "$source_plugin/manifest.ttl" ] || { fail "bundle" "no $source_plugin/manifest.ttl"; finish; }
    local folder=$work/lv2
    mkdir -p "$folder"
    cp -r "$source_plugin" "$folder/"
    export LV2_PATH=$folder:/usr/lib/lv2
    id=$(sed -n 's/^<\(https:[^>#]*\)>$/\1/p' "$source_plugin/manifest.ttl" | head -n 1)
    if [ -n "$id" ]; then
        pass "the bundle's manifest names the plug-in" "$id"
    else
        fail "the bundle's manifest names the plug-in" "no plug-in URI in $source_plugin/manifest.ttl"
        finish
    fi
}

# The saved session holds the plug-in's state: a state file in the session's
# plug-in folder with the patch text (base64, beginning "MXNoN" for the
# magic "1sh4").
saved_state_lv2() {
    local file
    file=$(grep -l -r "tessarine#patch" "$session" --include='*.ttl' 2>/dev/null | head -n 1)
    if [ -n "$file" ] && grep -A1 "tessarine#patch" "$file" | grep -q "MXNoN"; then
        pass "the saved session holds the plug-in's patch text" "${file#"$session"/}"
    else
        fail "the saved session holds the plug-in's patch text" "no state file with the patch text under $session"
    fi
}

case $format in
    vst2) prepare_vst2 ;;
    lv2) prepare_lv2 ;;
    *) echo "$usage" >&2; exit 2 ;;
esac

# ---- the sessions ----

# Runs a session script with its log in OUT_DIR and turns its CHECK lines
# into PASS and FAIL lines; a script that ends early fails as a whole.
#
# Ardour's session tool itself now and then dies of a corrupted heap while it
# saves a session after an export (glibc aborts it, or it ends by a
# segmentation fault), also with none of our code loaded (one of its own
# synthesizers in our place: 4 runs of 16, with or without a pause before
# the save). A script that dies of a signal runs again from a fresh start,
# up to three times more, and the output says so with the first log kept;
# dying every time, or any other failure, fails as before.
run_session() {  # log name, script, arguments...
    local log=$out/$1.log script=$2 attempt=1
    shift 2
    timeout 300 ardour7-lua "$here/$script" "$here" "$@" >"$log" 2>&1
    local status=$?
    while [ "$status" -gt 128 ] && [ "$attempt" -lt 4 ]; do
        echo "NOTE $script: Ardour's session tool died of signal $((status - 128)); it runs again (log: $log.$attempt)"
        mv "$log" "$log.$attempt"
        attempt=$((attempt + 1))
        [ "$script" = save.lua ] && rm -rf "$session"
        timeout 300 ardour7-lua "$here/$script" "$here" "$@" >"$log" 2>&1
        status=$?
    done
    local state name detail
    while IFS=$'\t' read -r _ state name detail; do
        if [ "$state" = ok ]; then pass "$name" "$detail"; else fail "$name" "$detail"; fi
    done < <(grep $'^CHECK\t' "$log")
    if [ "$status" -ne 0 ]; then
        fail "$script" "ended with status $status; the last lines of $log:"
        grep -v "call-slot" "$log" | tail -n 8 | sed 's/^/    /'
    fi
    return "$status"
}

session=$work/session
run_session save save.lua "$format" "$id" "$session" "$out" "$name" "$maker" "$program" \
    "$parameter" "$value"
"saved_state_$format"
run_session reload reload.lua "$session" "$out"

# ---- the exports ----

rms() {  # file, start, length (seconds): the RMS amplitude of both channels
    sox "$1" -n trim "$2" "$3" stat 2>&1 | awk '/^RMS +amplitude/ { print $3 }'
}
check_chord() {  # file, what
    local file=$out/$1.wav
    if [ ! -f "$file" ]; then
        fail "$2" "no $1.wav"
        return
    fi
    # The chord of chord.lua sounds from 0.5 s to 1.5 s.
    local before during
    before=$(rms "$file" 0 0.45)
    during=$(rms "$file" 0.6 0.8)
    if awk -v b="$before" -v d="$during" 'BEGIN { exit !(b < 1e-6 && d > 1e-3) }'; then
        pass "$2" "RMS ${before} before the chord, ${during} during it"
    else
        fail "$2" "RMS ${before} before the chord (must be below 1e-6), ${during} during it (must be above 1e-3)"
    fi
}
check_chord render-saved "the chord sounds in the export, after silence"
check_chord render-reloaded "the chord sounds in the export after reloading"
# The oscillators run freely, so their phases at the chord differ between
# two sessions and the samples do not compare; the level does, within the
# spread of those phases (well below the change that the parameter makes).
if [ -f "$out/render-saved.wav" ] && [ -f "$out/render-reloaded.wav" ]; then
    saved=$(rms "$out/render-saved.wav" 0.5 2)
    reloaded=$(rms "$out/render-reloaded.wav" 0.5 2)
    if awk -v a="$saved" -v b="$reloaded" 'BEGIN { exit !(a > 0 && b > 0 && (d = 20 * log(b / a) / log(10)) < 1.5 && d > -1.5) }'; then
        pass "the reloaded session sounds as loud as the saved one" "RMS $saved and $reloaded"
    else
        fail "the reloaded session sounds as loud as the saved one" "RMS $saved and $reloaded differ by 1.5 dB or more"
    fi
fi
finish
