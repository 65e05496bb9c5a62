#!/usr/bin/env bash
# The guide's check (tessarine-guide --check) on the committed guide, which
# must pass, and on copies of it that it must refuse or accept: a control's
# label changed in a generated table (refused, naming the part), a picture
# missing (refused), the hand-written prose changed (accepted), and a stale
# copy regenerated (then accepted, with the prose kept as it was). The
# pictures themselves are not compared here: the check reads text only.
#   check_guide.sh TOOL SOURCE_DIR
set -uo pipefail
tool=$1
root=$2
failed=0

if ! "$tool" "$root/docs/guide.md" --check; then
    echo "FAIL: the committed guide does not match the code; run bash scripts/guide.sh"
    failed=1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy() {
    rm -rf "$work/docs"
    cp -r "$root/docs" "$work/docs"
}
expect() {  # accepted|refused, what, the text a refusal must contain
    local out status=0
    out=$("$tool" "$work/docs/guide.md" --check 2>&1) || status=$?
    if [ "$1" = accepted ] && [ $status -ne 0 ]; then
        echo "FAIL: $2 was refused: $out"
        failed=1
    elif [ "$1" = refused ] && [ $status -eq 0 ]; then
        echo "FAIL: $2 passed the check"
        failed=1
    elif [ "$1" = refused ] && ! grep -q -- "$3" <<< "$out"; then
        echo "FAIL: $2: the report does not say \"$3\": $out"
        failed=1
    else
        echo "ok: $2 $1"
    fi
}

copy
sed -i 's/| Knb2 | Reso |/| Knb2 | Resonance |/' "$work/docs/guide.md"
grep -q "| Knb2 | Resonance |" "$work/docs/guide.md" || { echo "FAIL: the VCF's Reso row is not in the guide"; failed=1; }
expect refused "a changed label in the VCF's table" 'the generated part "controls VCF" differs'

copy
rm "$work/docs/images/panel-lfo.png"
expect refused "a missing panel picture" "images/panel-lfo.png is missing"

copy
sed -i 's/^Tessarine is a polyphonic modular synthesizer\./Tessarine is a modular synthesizer./' "$work/docs/guide.md"
expect accepted "changed hand-written prose"

copy
sed -i 's/| Sw3 | FM in |/| Sw3 | FM |/' "$work/docs/guide.md"
echo "A note of our own at the end." >> "$work/docs/guide.md"
"$tool" "$work/docs/guide.md" >/dev/null
expect accepted "a stale copy after regenerating"
if ! tail -n 1 "$work/docs/guide.md" | grep -q "A note of our own at the end."; then
    echo "FAIL: regenerating lost the hand-written prose"
    failed=1
fi

exit $failed
