#!/bin/sh
# Builds the web page into build-web/page: web/build.sh
# Needs Debian's emscripten, and Node.js with npm; the page's libraries come
# from the npm registry as web/package-lock.json pins them.
set -e
cd "$(dirname "$0")/.."
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"  # emcc's own Node modules
(cd web && npm ci --no-audit --no-fund)
emcmake cmake -S . -B build-web -DBUILD_TESTING=OFF
cmake --build build-web -j
echo "The page: build-web/page/index.html"
