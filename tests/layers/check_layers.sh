#!/usr/bin/env bash
# The layer check (scripts/layers.py) on the source tree, which must pass,
# and on copies of the tree's layer folders with one wrong include each, which
# it must refuse naming the two folders: the ABI layer that includes the
# engine (against the order), a module type and the modular section
# that include each other (a cycle), a relative include into the shell, and
# a new folder with no place in the order.
#   check_layers.sh PYTHON SOURCE_DIR
set -uo pipefail
python=$1
root=$2
check="$root/scripts/layers.py"
failed=0

if ! "$python" "$check" --root "$root" >/dev/null; then
    echo "FAIL: the tree itself breaks the layer order:"
    "$python" "$check" --root "$root" >/dev/null
    failed=1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy() {  # a fresh copy of the layer folders' sources
    rm -rf "$work/tree"
    mkdir -p "$work/tree"
    for d in core vst platform modules effects modular engine shell lv2 kit editor plugin lv2ui; do
        cp -r "$root/$d" "$work/tree/$d"
    done
}
expect_refused() {  # what, the text the report must contain
    local out
    if out=$("$python" "$check" --root "$work/tree" 2>&1 >/dev/null); then
        echo "FAIL: $1 passed the check"
        failed=1
    elif ! grep -q -- "$2" <<< "$out"; then
        echo "FAIL: $1: the report does not say \"$2\": $out"
        failed=1
    else
        echo "ok: $1 refused ($out)"
    fi
}

copy
echo '#include "engine/SynthEngine.h"' >> "$work/tree/vst/AudioEffect.h"
expect_refused "the ABI layer including the engine" "vst -> engine against the layer order"

copy
echo '#include "modular/Jacks.h"' >> "$work/tree/modules/Vco.h"
expect_refused "modules and modular including each other" "modules -> modular cycle"

copy
echo '#include "../shell/SynthCore.h"' >> "$work/tree/engine/SynthEngine.cpp"
expect_refused "a relative include from engine into shell" "engine -> shell"

copy
mkdir -p "$work/tree/standalone"
echo '#include "engine/SynthEngine.h"' > "$work/tree/standalone/Main.cpp"
expect_refused "a folder with no place in the order" "folder standalone/ has sources but no place"

exit $failed
