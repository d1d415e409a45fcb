#!/bin/sh
# Builds and runs the main job.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/build.sh"
exec "${KV_BUILD_DIR:-$ROOT/build}/bin/kvtool" help
