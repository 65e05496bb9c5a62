#!/usr/bin/env bash
# The musician's guide, docs/guide.md: its generated parts (the module
# types' control tables from their panel tables, the panel pictures, the
# factory program list with a spectrogram per program) written from the
# code; the prose around them is kept.
#   bash scripts/guide.sh           builds tessarine-guide (in build/, or
#                                   BUILD=dir) and rewrites the generated
#                                   text, the panel pictures in docs/images/
#                                   and the spectrograms in
#                                   docs/images/programs/ (from the factory
#                                   tour's renders, out/tour, made with
#                                   scripts/tour.sh when they are missing)
#   bash scripts/guide.sh --check   writes nothing: fails when the committed
#                                   guide's generated text differs from the
#                                   code's, or a picture is missing, or the
#                                   editor pictures rendered now differ byte
#                                   for byte from the committed ones
# The test suite runs the text check (Guide.GeneratedPartsMatchTheCode).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
BUILD=${BUILD:-build}
GUIDE=docs/guide.md
TOOL="$BUILD/tools/guide/tessarine-guide"

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$BUILD" -j"$JOBS" --target tessarine-guide >/dev/null

if [ "${1:-}" = "--check" ]; then
    "$TOOL" "$GUIDE" --check
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    cp "$GUIDE" "$work/guide.md"
    "$TOOL" "$work/guide.md" --images "$work" >/dev/null
    for f in "$work"/*.png; do
        cmp -s "$f" "docs/images/$(basename "$f")" || { echo "guide: docs/images/$(basename "$f") differs from the rendering" >&2; exit 1; }
    done
    echo "guide: the generated parts and the panel pictures match the code"
    exit 0
fi

mkdir -p docs/images/programs
"$TOOL" "$GUIDE" --images docs/images

# A small spectrogram per designed program (0 to 8 kHz, both channels mixed,
# a few colours), from the tour's render of its phrase.
if ! ls out/tour/00-*.wav >/dev/null 2>&1; then
    command -v sox >/dev/null || { echo "guide: sox is needed for the spectrograms" >&2; exit 1; }
    BUILD="$BUILD" bash scripts/tour.sh >/dev/null
fi
rm -f docs/images/programs/*.png
"$TOOL" --programs | while IFS=$'\t' read -r number file; do
    wav=$(ls out/tour/"$(printf '%02d' "$number")"-*.wav)
    sox -V1 "$wav" -n rate 16k remix - spectrogram -x 320 -y 129 -r -q 24 -o "docs/images/programs/$file"
done
echo "guide: $(ls docs/images/programs | wc -l) spectrograms, $(du -sh docs/images | cut -f1) of pictures"
