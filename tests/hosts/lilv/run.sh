#!/usr/bin/env bash
# The LV2 bundle as Debian's LV2 tools read it (packages lilv-utils and
# serdi): every Turtle file parses, lv2ls lists the plug-in, and lv2info
# shows its class, a control port per parameter, the MIDI input, the two
# audio outputs, the UI and the presets.
#
#   tests/hosts/lilv/run.sh BUNDLE.lv2 [OUT_DIR]
#
# Prints "PASS name" or "FAIL name: why" for each check and ends with
# "N passed, M failed, K skipped"; the exit status is non-zero when a check
# failed. lv2info's report stays in OUT_DIR.
set -uo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUNDLE.lv2 [OUT_DIR]" >&2; exit 2; }
bundle=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/tessarine-lilv.XXXXXX")
trap 'rm -rf "$work"' EXIT
out=${2:-$work/out}
mkdir -p "$out"

passed=0 failed=0 skipped=0
pass() { echo "PASS $1${2:+ ($2)}"; passed=$((passed + 1)); }
fail() { echo "FAIL $1: $2"; failed=$((failed + 1)); }
finish() {
    echo "$passed passed, $failed failed, $skipped skipped"
    [ "$failed" -eq 0 ]
    exit
}
check() {  # name, detail, condition...
    local name=$1 detail=$2
    shift 2
    if "$@"; then pass "$name" "$detail"; else fail "$name" "$detail"; fi
}

for tool in serdi lv2ls lv2info; do
    command -v "$tool" >/dev/null || { fail "set-up" "$tool is not installed (Debian packages serdi and lilv-utils)"; finish; }
done
[ -f "$bundle/manifest.ttl" ] || { fail "bundle" "no $bundle/manifest.ttl"; finish; }

for ttl in "$bundle"/*.ttl; do
    serdi -i turtle -o ntriples "$ttl" >"$out/triples.nt" 2>"$out/serdi.log"
    status=$?
    triples=$(wc -l <"$out/triples.nt")
    check "serdi parses $(basename "$ttl")" "$triples triples" test "$status" -eq 0 -a "$triples" -gt 0
done

# A search path of only this bundle and the LV2 standard's own bundles.
mkdir -p "$work/lv2"
cp -r "$bundle" "$work/lv2/"
export LV2_PATH=$work/lv2:/usr/lib/lv2
uri=https://nubrix.org/plugins/tessarine
check "lv2ls lists the plug-in" "$uri" bash -c "lv2ls | grep -qx '$uri'"

lv2info "$uri" >"$out/lv2info.txt" 2>"$out/lv2info.log"
info=$out/lv2info.txt
# The ports that have every one of the given words in their section of the
# report.
ports_with() {
    awk -v words="$*" '
        function done() { if (inport) { ok = 1; for (w in want) if (!(w in seen)) ok = 0; n += ok } }
        BEGIN { split(words, list, " "); for (i in list) want[list[i]] = 1 }
        /^\tPort [0-9]+:/ { done(); inport = 1; delete seen; next }
        inport { for (w in want) if (index($0, w)) seen[w] = 1 }
        END { done(); print n + 0 }' "$info"
}
controls=$(ports_with "lv2core#ControlPort" "lv2core#InputPort")
check "an instrument plug-in" "$(grep -m1 'Class:' "$info" | sed 's/^[[:space:]]*//')" grep -q 'Class: *Instrument Plugin' "$info"
check "270 control input ports" "$controls" test "$controls" -eq 270
# lv2info shows the atom input; that it takes MIDI events is in the
# description's triples.
midi=$(ports_with "atom#AtomPort" "lv2core#InputPort" "MIDI in")
serdi -i turtle -o ntriples "$bundle/Tessarine.ttl" >"$out/description.nt" 2>/dev/null
check "the MIDI input" "$midi atom input \"MIDI in\", supporting midi:MidiEvent" \
    bash -c "test '$midi' -eq 1 && grep -q 'atom#supports> <http://lv2plug.in/ns/ext/midi#MidiEvent>' '$out/description.nt'"
audio=$(ports_with "lv2core#AudioPort" "lv2core#OutputPort")
check "two audio outputs" "$audio" test "$audio" -eq 2
check "the X11 UI" "$uri#ui" grep -q 'ui#X11UI' "$info"
presets=$(awk '/Presets:/ { p = 1; sub(/.*Presets:/, "") } /^\tPort / { p = 0 } p && NF { n++ } END { print n + 0 }' "$info")
check "38 presets" "$presets" test "$presets" -eq 38
check "the state extension" "state:interface" grep -q 'state#interface' "$info"
finish
