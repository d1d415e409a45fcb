#!/bin/sh
# Configures and builds everything into build/ (ccache reuses earlier builds).
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export CCACHE_BASEDIR="$ROOT"
# Debug info names paths relative to the source root, so another clone hits the cache too.
export CCACHE_NOHASHDIR=1
BUILD="${KV_BUILD_DIR:-$ROOT/build}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD"
