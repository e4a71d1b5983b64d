#!/bin/sh
# Remakes docs/sample.png, the README's picture: the shipped sample as the
# program converts it, drawn by netpbm at twice its size.
#
#   tools/make_sample_png.sh [BUILD]     (BUILD defaults to build)
#
# Needs the program built in BUILD and Debian's netpbm. The picture is
# written beside the old one and replaces it only once every step has
# succeeded, so a missing tool leaves the tracked picture as it was.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
for tool in pcxtoppm pamscale pnmtopng; do
    command -v "$tool" >/dev/null || { echo "make_sample_png.sh: $tool is missing (Debian: netpbm)" >&2; exit 1; }
done
[ -x "$build/trovane" ] || { echo "make_sample_png.sh: no program in $build/ (build it first)" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$build/trovane" examples/sample.lfl "$scratch/sample.pcx" >/dev/null
pcxtoppm "$scratch/sample.pcx" > "$scratch/sample.ppm"
pamscale 2 "$scratch/sample.ppm" > "$scratch/sample2.ppm"
pnmtopng "$scratch/sample2.ppm" > "$scratch/sample.png"
[ -s "$scratch/sample.png" ]
mv "$scratch/sample.png" docs/sample.png
