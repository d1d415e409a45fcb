#!/bin/sh
# Builds the fuzzers (readers, formulas, what clients send the server) with clang into
# build-fuzz/ and runs each in turn, in one process, for KV_FUZZ_SECONDS (60) seconds;
# KV_FUZZ_TARGETS picks some (names without "fuzz_"). New inputs are kept in
# build-fuzz/corpus/; fuzz/corpus/ holds the seeds. A crash, hang or leak leaves its input in
# build-fuzz/findings/.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=1
BUILD="${KV_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
SECS="${KV_FUZZ_SECONDS:-60}"
# Leaks are findings too; the Firebird libraries' own frames are left out as in CI.
export LSAN_OPTIONS="suppressions=$ROOT/scripts/sanitizers/lsan-firebird.supp:print_suppressions=0"
ALL="xml_reader json_reader csv_reader ofx_reader formula condition unmarshal session"
TARGETS="${KV_FUZZ_TARGETS:-$ALL}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKV_FUZZ=ON -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j2 --target $(for t in $TARGETS; do printf 'fuzz_%s ' "$t"; done)
for t in $TARGETS; do
  f=${t%_reader}
  case "$t" in
    session) EXTRA="-dict=$ROOT/fuzz/session.dict" ;;
    *) EXTRA="" ;;
  esac
  mkdir -p "$BUILD/corpus/$f" "$BUILD/findings/$f"
  echo "== fuzz_$t for ${SECS}s"
  "$BUILD/bin/fuzz_$t" -max_total_time="$SECS" -rss_limit_mb=2048 -max_len=4096 -timeout=10 \
    $EXTRA -artifact_prefix="$BUILD/findings/$f/" "$BUILD/corpus/$f" "$ROOT/fuzz/corpus/$f"
done
