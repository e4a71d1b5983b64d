#!/usr/bin/env bash
# Makes every file a person downloads, in dist/, from the last commit:
#
#   tools/release.sh [--allow-dirty] [--check]
#
# the Debian packages for amd64 and arm64, the static Linux programs for
# x86-64 and ARM64 in tarballs, the Windows zip, the source archive, the web
# page as a zip and as one HTML file, the Homebrew, Scoop and winget
# manifests, and SHA256SUMS over them all. Runs on Debian as root, and
# installs what it needs, as .ci/run does.
#
# Everything is built in a temporary folder from the commit's own files and
# moved to dist/ only once every step has passed: the first step that fails
# stops the run, naming it, and leaves dist/ as it was. The files are the
# same bytes whatever the clone's path and whatever the day: their dates are
# the commit's, and no build path is left in them.
#
#   --allow-dirty  build a tree with uncommitted changes (they are built and
#                  archived as they stand, dated as the last commit)
#   --check        build everything twice, at two different paths, and
#                  stop unless both give the same SHA256SUMS
#
# TROVANE_REPOSITORY (owner/name on GitHub, by default trovane/trovane)
# gives the download addresses written into the manifests.
set -Eeuo pipefail
umask 022
export LC_ALL=C TZ=UTC

allow_dirty=0 check=0
for arg in "$@"; do
    case "$arg" in
        --allow-dirty) allow_dirty=1 ;;
        --check) check=1 ;;
        *) echo "usage: tools/release.sh [--allow-dirty] [--check]" >&2; exit 2 ;;
    esac
done

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

step_name="starting"
step() {
    step_name=$1
    echo "== $step_name"
}
trap 'echo "release.sh: the step \"$step_name\" failed" >&2' ERR

step "checking the tree"
git rev-parse --verify -q HEAD >/dev/null || { echo "release.sh: not a git clone with a commit" >&2; exit 1; }
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    if [ $allow_dirty = 0 ]; then
        echo "release.sh: the tree has uncommitted changes; commit them, or give --allow-dirty" >&2
        git status --short --untracked-files=no >&2
        exit 1
    fi
    # A commit of the tree as it stands, made without touching the branch.
    commit=$(git stash create)
else
    commit=HEAD
fi

step "installing the packages it needs"
packages=(git g++ cmake make dpkg-dev lintian zip unzip gzip xz-utils python3 file
          g++-aarch64-linux-gnu qemu-user binutils-aarch64-linux-gnu
          g++-mingw-w64-x86-64-posix wine64 libz-mingw-w64-dev zlib1g-dev:amd64 zlib1g-dev:arm64 libstb-dev
          emscripten nodejs)
missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
    dpkg --print-foreign-architectures | grep -qx arm64 || dpkg --add-architecture arm64
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
export NODE_PATH=/usr/share/nodejs  # emcc's own Node modules, whichever Node runs it
export WINEDEBUG=-all

SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD)
export SOURCE_DATE_EPOCH
version=$(sed -n 's/^project(trovane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ]
repository=${TROVANE_REPOSITORY:-trovane/trovane}
downloads="https://github.com/$repository/releases/download/v$version"
maintainer="trovane maintainers <maintainers@trovane.org>"
summary="Converts Amiga LFL pictures into PCX images"
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))

work=$(mktemp -d "${TMPDIR:-/tmp}/trovane-release.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Files dated as the commit, readable by all, sorted, without owners.
normalise() {
    chmod -R u+rwX,go=rX "$1"
    find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}
make_tarball() {  # folder name output.tar.gz
    normalise "$1/$2"
    tar -C "$1" --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
        --format=gnu -cf - "$2" | gzip -9n > "$3"
}
make_zip() {  # folder name output.zip
    normalise "$1/$2"
    rm -f "$3"
    (cd "$1" && find "$2" -print | sort | zip -X -9 -q -@ "$3")
}
sha256() { sha256sum "$1" | cut -d' ' -f1; }

# The distribution's hardening flags (fortify, stack protector, relro,
# bind-now) for the architecture given, the build's own folder mapped away.
# CMake takes no CPPFLAGS: they join CXXFLAGS.
hardened_flags() {  # arch base
    local flags
    flags=$(DEB_HOST_ARCH=$1 DEB_BUILD_MAINT_OPTIONS="hardening=+all reproducible=+all" dpkg-buildflags --get CPPFLAGS)
    flags+=" $(DEB_HOST_ARCH=$1 DEB_BUILD_MAINT_OPTIONS="hardening=+all reproducible=+all" dpkg-buildflags --get CXXFLAGS)"
    flags=$(echo "$flags" | sed -e 's/-ffile-prefix-map=[^ ]*//g' -e 's/\(^\| \)-g\( \|$\)/ /g')
    echo "$flags -ffile-prefix-map=$2=."
}
hardened_ldflags() {
    DEB_HOST_ARCH=$1 DEB_BUILD_MAINT_OPTIONS="hardening=+all" dpkg-buildflags --get LDFLAGS
}
# Whether a build linked zlib in: its notices then include it. The link
# lines are in link.txt, or in response files (MinGW).
links_zlib() {
    grep -rqs -e '[/ ]libz\.a' -e '\(^\| \)-lz\b' -e 'libz\.so' "$1" --include=link.txt --include='*.rsp'
}

# The converter, built from SRC in BUILD for a system, its files installed in STAGE.
build_converter() {  # src build stage cxxflags ldflags [cmake options...]
    local src=$1 build=$2 stage=$3 cxxflags=$4 ldflags=$5
    shift 5
    CXXFLAGS="$cxxflags" LDFLAGS="$ldflags" cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_TESTING=OFF "$@" >"$build.log" 2>&1 || { cat "$build.log"; return 1; }
    cmake --build "$build" -j "$jobs" >>"$build.log" 2>&1 || { cat "$build.log"; return 1; }
    DESTDIR="$stage" cmake --install "$build" --strip >>"$build.log" 2>&1 || { cat "$build.log"; return 1; }
}
# What the strip of the install leaves that no one needs: the compilers' names.
strip_comments() {  # strip program
    "$1" --remove-section=.comment --remove-section=.note "$2"
}

# The hardening flags took: bind-now and relro, the stack protector and fortified calls.
check_hardened() {  # tool-prefix program
    local dynamic symbols
    dynamic=$("${1}readelf" -dW "$2")
    symbols=$("${1}objdump" -T "$2")
    grep -q 'BIND_NOW' <<<"$dynamic" && "${1}readelf" -lW "$2" | grep -q GNU_RELRO &&
        grep -q '__stack_chk_fail' <<<"$symbols" && grep -q '__[a-z]*_chk$' <<<"$symbols" ||
        { echo "release.sh: $2 lacks the hardening flags' marks" >&2; return 1; }
}

# The Depends field of a program, from the libraries and symbol versions it needs.
depends_of() {  # objdump program
    local needed glibc out=()
    needed=$("$1" -p "$2" | sed -n 's/^ *NEEDED *//p' | sort)
    for lib in $needed; do
        case "$lib" in
            libc.so.6)
                glibc=$("$1" -T "$2" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -1)
                out+=("libc6 (>= $glibc)") ;;
            libz.so.1) out+=("zlib1g (>= 1:1.2.3.4)") ;;
            libstdc++.so.6) out+=("libstdc++6 (>= 12)") ;;
            libgcc_s.so.1) out+=("libgcc-s1 (>= 3.0)") ;;
            libm.so.6 | ld-linux*.so.*) ;;  # parts of libc6
            *) echo "release.sh: no Debian package known for $lib" >&2; return 1 ;;
        esac
    done
    (IFS=,; echo "${out[*]}" | sed 's/,/, /g')
}

# A Debian package of the converter for one architecture.
make_deb() {  # src base arch triplet-prefix out
    local src=$1 base=$2 arch=$3 prefix=$4 out=$5
    local build="$base/build-deb-$arch" stage="$base/deb-$arch"
    local options=() triplet=x86_64-linux-gnu
    [ "$arch" = amd64 ] || { options=(-DCMAKE_TOOLCHAIN_FILE="$src/cmake/aarch64-linux.cmake"); triplet=aarch64-linux-gnu; }
    # zlib, for a build that takes it, from the architecture's multiarch
    # folder, which the cross-build's root does not search.
    options+=(-DZLIB_LIBRARY="/usr/lib/$triplet/libz.so" -DZLIB_INCLUDE_DIR=/usr/include)
    build_converter "$src" "$build" "$stage" "$(hardened_flags "$arch" "$base")" "$(hardened_ldflags "$arch")" \
        -DCMAKE_INSTALL_PREFIX=/usr "${options[@]}"
    strip_comments "${prefix}strip" "$stage/usr/bin/trovane"
    local doc="$stage/usr/share/doc/trovane"
    find "$stage/usr/share/man" -type f ! -name '*.gz' -exec gzip -9n {} +
    python3 "$src/tools/notices.py" deb --format debian > "$doc/copyright"
    {
        echo "trovane ($version) unstable; urgency=medium"
        echo
        echo "  * Release $version. The changes are listed in CHANGELOG.md in the source."
        echo
        echo " -- $maintainer  $(date -u -R -d "@$SOURCE_DATE_EPOCH")"
    } | gzip -9n > "$doc/changelog.gz"
    check_hardened "${prefix}" "$stage/usr/bin/trovane"
    local depends
    depends=$(depends_of "${prefix}objdump" "$stage/usr/bin/trovane")
    mkdir -p "$stage/DEBIAN"
    cat > "$stage/DEBIAN/control" <<EOF
Package: trovane
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -s -k --apparent-size "$stage/usr" | cut -f1)
Depends: $depends
Section: graphics
Priority: optional
Description: ${summary,}
 trovane reads the one picture stored in an Amiga LFL data file (a
 run-length coding of 16 colours, column by column) and writes it as an
 8-bit paletted PCX image that any picture program opens.
 .
 It reproduces the picture exactly as the file codes it, never changes the
 file it reads, replaces an existing output only once the whole picture
 has been decoded, and converts a picture in a few milliseconds.
EOF
    (cd "$stage" && find usr -type f | sort | xargs md5sum) > "$stage/DEBIAN/md5sums"
    normalise "$stage"
    dpkg-deb --root-owner-group -Zxz -z9 --threads-max=1 --build "$stage" "$out" >/dev/null
}

# A static program for Linux in a tarball with the README, manual page and licence.
make_static() {  # src base system-name objdump-prefix out [cmake options...]
    local src=$1 base=$2 name=$3 prefix=$4 out=$5
    shift 5
    local build="$base/build-$name" stage="$base/stage-$name" folder="$base/tar-$name"
    build_converter "$src" "$build" "$stage" "-O2 -fstack-protector-strong -D_FORTIFY_SOURCE=2 -ffile-prefix-map=$base=." \
        "-static -Wl,-z,relro -Wl,-z,now" -DCMAKE_INSTALL_PREFIX=/usr "$@"
    local dir="$folder/trovane-$version-$name"
    mkdir -p "$dir"
    cp "$stage/usr/bin/trovane" "$dir/"
    strip_comments "${prefix}strip" "$dir/trovane"
    cp "$src/README.md" "$src/docs/trovane.1" "$src/LICENSE" "$dir/"
    local zlib=()
    links_zlib "$build" && zlib=(--zlib)
    python3 "$src/tools/notices.py" linux-static "${zlib[@]}" > "$dir/THIRD-PARTY-NOTICES.txt"
    # Static: no program interpreter, no shared library.
    if "${prefix}readelf" -l "$dir/trovane" | grep -q 'interpreter' ||
       "${prefix}readelf" -d "$dir/trovane" | grep -q NEEDED; then
        echo "release.sh: $name/trovane is not static" >&2
        return 1
    fi
    make_tarball "$folder" "trovane-$version-$name" "$out"
}

# Every artifact, built from the commit's files unpacked in BASE/src, into BASE/dist.
build_all() {  # base
    local base=$1 src="$1/src" dist="$1/dist"
    mkdir -p "$src" "$dist"

    step "source archive"
    git archive --format=tar --prefix="trovane-$version/" "$commit" | gzip -9n > "$dist/trovane-$version.tar.gz"
    tar -xzf "$dist/trovane-$version.tar.gz" -C "$src" --strip-components=1

    step "reference conversion (native build)"
    local reference="$base/reference"
    build_converter "$src" "$base/build-reference" "$base/stage-reference" "-O2" "" -DCMAKE_INSTALL_PREFIX=/usr
    mkdir -p "$reference"
    "$base/stage-reference/usr/bin/trovane" "$src/examples/sample.lfl" "$reference/sample.pcx" >/dev/null

    step "Debian package, amd64"
    local deb_amd64="$dist/trovane_${version}_amd64.deb"
    make_deb "$src" "$base" amd64 "" "$deb_amd64"
    dpkg-deb -x "$deb_amd64" "$base/unpacked-amd64"
    "$base/unpacked-amd64/usr/bin/trovane" "$src/examples/sample.lfl" "$base/deb-amd64.pcx" >/dev/null
    cmp "$reference/sample.pcx" "$base/deb-amd64.pcx"

    step "Debian package, arm64 (run under QEMU)"
    local deb_arm64="$dist/trovane_${version}_arm64.deb"
    make_deb "$src" "$base" arm64 aarch64-linux-gnu- "$deb_arm64"
    dpkg-deb -x "$deb_arm64" "$base/unpacked-arm64"
    qemu-aarch64 -L /usr/aarch64-linux-gnu -E LD_LIBRARY_PATH=/usr/lib/aarch64-linux-gnu \
        "$base/unpacked-arm64/usr/bin/trovane" \
        "$src/examples/sample.lfl" "$base/deb-arm64.pcx" >/dev/null
    cmp "$reference/sample.pcx" "$base/deb-arm64.pcx"

    step "lintian on the Debian packages"
    # Errors and warnings fail; the profile's informational tags are shown.
    lintian --fail-on error,warning --tag-display-limit 0 "$deb_amd64" "$deb_arm64"

    step "static Linux program, x86-64 (run with an empty root)"
    local tar_x86_64="$dist/trovane-$version-linux-x86_64.tar.gz"
    make_static "$src" "$base" linux-x86_64 "" "$tar_x86_64" \
        -DZLIB_LIBRARY=/usr/lib/x86_64-linux-gnu/libz.a -DZLIB_INCLUDE_DIR=/usr/include
    local empty="$base/empty-root"
    mkdir -p "$empty"
    cp "$base/tar-linux-x86_64/trovane-$version-linux-x86_64/trovane" "$src/examples/sample.lfl" "$empty/"
    if [ "$(id -u)" = 0 ]; then
        chroot "$empty" /trovane /sample.lfl /sample.pcx >/dev/null
    else
        unshare --map-root-user --root="$empty" /trovane /sample.lfl /sample.pcx >/dev/null
    fi
    cmp "$reference/sample.pcx" "$empty/sample.pcx"

    step "static Linux program, ARM64 (run under QEMU)"
    local tar_arm64="$dist/trovane-$version-linux-arm64.tar.gz"
    make_static "$src" "$base" linux-arm64 aarch64-linux-gnu- "$tar_arm64" \
        -DCMAKE_TOOLCHAIN_FILE="$src/cmake/aarch64-linux.cmake" -DZLIB_LIBRARY=/usr/lib/aarch64-linux-gnu/libz.a -DZLIB_INCLUDE_DIR=/usr/include
    # No -L: the program needs no file of a system.
    qemu-aarch64 "$base/tar-linux-arm64/trovane-$version-linux-arm64/trovane" \
        "$src/examples/sample.lfl" "$base/static-arm64.pcx" >/dev/null
    cmp "$reference/sample.pcx" "$base/static-arm64.pcx"

    step "Windows zip (run under Wine)"
    local win="$base/zip-win64/trovane-$version-win64"
    # No time stamp in the program's header, so that two builds are the same bytes.
    build_converter "$src" "$base/build-win64" "$base/stage-win64" \
        "-O2 -ffile-prefix-map=$base=." "-Wl,--no-insert-timestamp" \
        -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64.cmake" -DCMAKE_INSTALL_PREFIX=/ \
        -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a
    mkdir -p "$win"
    cp -R "$base/stage-win64/." "$win/"
    local zlib=()
    links_zlib "$base/build-win64" && zlib=(--zlib)
    python3 "$src/tools/notices.py" windows "${zlib[@]}" | sed 's/$/\r/' > "$win/THIRD-PARTY-NOTICES.txt"
    # Only Windows' own DLLs: nothing to install beside the program.
    local dlls
    dlls=$(x86_64-w64-mingw32-objdump -p "$win/trovane.exe" | sed -n 's/.*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
    [ "$dlls" = "kernel32.dll msvcrt.dll shell32.dll " ] || { echo "release.sh: trovane.exe needs $dlls" >&2; return 1; }
    WINEPREFIX="$base/wine" /usr/lib/wine/wine64 "$win/trovane.exe" "$src/examples/sample.lfl" "$base/windows.pcx" >/dev/null
    cmp "$reference/sample.pcx" "$base/windows.pcx"
    local zip="$dist/trovane-$version-win64.zip"
    make_zip "$base/zip-win64" "trovane-$version-win64" "$zip"

    step "web page"
    (cd "$src/web" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    CXXFLAGS="-ffile-prefix-map=$base=." emcmake cmake -S "$src" -B "$base/build-web" -DBUILD_TESTING=OFF \
        >"$base/build-web.log" 2>&1 || { cat "$base/build-web.log"; return 1; }
    cmake --build "$base/build-web" -j "$jobs" >>"$base/build-web.log" 2>&1 || { cat "$base/build-web.log"; return 1; }
    local page="$base/zip-web/trovane-$version-web"
    mkdir -p "$page"
    cp -R "$base/build-web/page/." "$page/"
    python3 "$src/tools/notices.py" web > "$page/THIRD-PARTY-NOTICES.txt"
    make_zip "$base/zip-web" "trovane-$version-web" "$dist/trovane-$version-web.zip"
    python3 "$src/tools/onefile_page.py" "$base/build-web/page" "$dist/trovane-$version.html" \
        --notices "$page/THIRD-PARTY-NOTICES.txt"

    step "package manifests"
    local source_hash zip_hash
    source_hash=$(sha256 "$dist/trovane-$version.tar.gz")
    zip_hash=$(sha256 "$zip")
    cat > "$dist/trovane.rb" <<EOF
# Homebrew formula of trovane $version, for a tap: builds from the source archive.
class Trovane < Formula
  desc "$summary"
  homepage "https://github.com/$repository"
  url "$downloads/trovane-$version.tar.gz"
  sha256 "$source_hash"
  license "MIT"

  depends_on "cmake" => :build

  def install
    system "cmake", "-S", ".", "-B", "build", "-DBUILD_TESTING=OFF", *std_cmake_args
    system "cmake", "--build", "build"
    system "cmake", "--install", "build"
  end

  test do
    assert_match "TROVANE v$version", shell_output("#{bin}/trovane")
  end
end
EOF
    cat > "$dist/trovane.json" <<EOF
{
    "version": "$version",
    "description": "$summary",
    "homepage": "https://github.com/$repository",
    "license": "MIT",
    "architecture": {
        "64bit": {
            "url": "$downloads/trovane-$version-win64.zip",
            "hash": "$zip_hash"
        }
    },
    "extract_dir": "trovane-$version-win64",
    "bin": "trovane.exe"
}
EOF
    local id=Trovane.Trovane manifest="ManifestVersion: 1.6.0"
    cat > "$dist/$id.yaml" <<EOF
PackageIdentifier: $id
PackageVersion: "$version"
DefaultLocale: en-US
ManifestType: version
$manifest
EOF
    cat > "$dist/$id.installer.yaml" <<EOF
PackageIdentifier: $id
PackageVersion: "$version"
InstallerType: zip
NestedInstallerType: portable
NestedInstallerFiles:
  - RelativeFilePath: trovane-$version-win64\\trovane.exe
    PortableCommandAlias: trovane
Installers:
  - Architecture: x64
    InstallerUrl: $downloads/trovane-$version-win64.zip
    InstallerSha256: ${zip_hash^^}
ManifestType: installer
$manifest
EOF
    cat > "$dist/$id.locale.en-US.yaml" <<EOF
PackageIdentifier: $id
PackageVersion: "$version"
PackageLocale: en-US
Publisher: trovane
PackageName: trovane
License: MIT
ShortDescription: $summary
Moniker: trovane
ManifestType: defaultLocale
$manifest
EOF

    step "checksums"
    (cd "$dist" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n' | sort | xargs sha256sum > SHA256SUMS &&
        sha256sum --quiet -c SHA256SUMS)
    normalise "$dist"
}

build_all "$work/first"
if [ $check = 1 ]; then
    # Another path, of another length, as another clone would have.
    build_all "$work/a-second-build-at-another-path"
    step "comparing the two builds"
    diff "$work/first/dist/SHA256SUMS" "$work/a-second-build-at-another-path/dist/SHA256SUMS"
    echo "Both builds gave the same files."
fi

step "moving the files to dist/"
rm -rf "$root/.dist.new"
cp -R "$work/first/dist" "$root/.dist.new"
rm -rf "$root/dist"
mv "$root/.dist.new" "$root/dist"
(cd "$root/dist" && ls -l)
echo "The release files are in dist/."
