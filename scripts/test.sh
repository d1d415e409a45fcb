#!/bin/sh
# Builds and runs every test.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/build.sh"
cd "${KV_BUILD_DIR:-$ROOT/build}"
ctest --output-on-failure -j2 --timeout 600
