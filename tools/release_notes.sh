#!/bin/sh
# Prints the notes of one release from CHANGELOG.md: tools/release_notes.sh v1.0
# Fails if the tag is not the program's version or the changelog has no
# section for it, so that no release goes out with the wrong notes.
set -eu
cd "$(dirname "$0")/.."
tag=${1:?usage: tools/release_notes.sh TAG}
version=${tag#v}
program=$(sed -n 's/^project(trovane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
if [ "$version" != "$program" ]; then
    echo "release_notes.sh: the tag $tag is not the program's version, $program" >&2
    exit 1
fi
notes=$(awk -v heading="## [$version]" '
    index($0, heading) == 1 { inside = 1; next }
    inside && /^## / { exit }
    inside { print }' CHANGELOG.md | sed '/./,$!d')
if [ -z "$notes" ]; then
    echo "release_notes.sh: CHANGELOG.md has no section for $version" >&2
    exit 1
fi
printf '%s\n' "$notes"
