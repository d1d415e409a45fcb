#!/bin/sh
# Builds a second tree with sanitizers and runs its tests: address,undefined (the default, into
# build-asan/) or thread (into build-tsan/). KV_SANITIZE_TARGETS names the test programs to
# build and run (default: all of them). Leaks fail the run; only the Firebird libraries' own
# frames are suppressed (scripts/sanitizers/).
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
KIND="${1:-address,undefined}"
case "$KIND" in
  thread) DEFAULT_DIR=build-tsan ;;
  address,undefined) DEFAULT_DIR=build-asan ;;
  *) echo "usage: $0 [address,undefined|thread]" >&2; exit 2 ;;
esac
BUILD="${KV_SANITIZE_BUILD_DIR:-$ROOT/$DEFAULT_DIR}"
SUPP="$ROOT/scripts/sanitizers"
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=1
# Test discovery runs the programs at build time: the options hold there too.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_init_order=1:detect_stack_use_after_return=0"
export LSAN_OPTIONS="suppressions=$SUPP/lsan-firebird.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="detect_deadlocks=0:suppressions=$SUPP/tsan-firebird.supp:halt_on_error=1"
start=$(date +%s)
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKV_SANITIZE="$KIND" -DKV_BUILD_BENCH=OFF >/dev/null
# shellcheck disable=SC2086
cmake --build "$BUILD" -j2 ${KV_SANITIZE_TARGETS:+--target $KV_SANITIZE_TARGETS}
built=$(date +%s)
cd "$BUILD"
status=0
if [ -n "${KV_SANITIZE_TARGETS:-}" ]; then
  # Only these programs were built: each runs its own tests.
  export KV_BIN_DIR="$BUILD/bin"
  export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
  for t in $KV_SANITIZE_TARGETS; do
    echo "== $t"
    "$BUILD/bin/$t" --gtest_brief=1 || status=$?
  done
else
  ctest --output-on-failure -j2 --timeout 900 || status=$?
fi
echo "sanitized ($KIND): build $((built - start)) s, tests $(($(date +%s) - built)) s"
exit $status
