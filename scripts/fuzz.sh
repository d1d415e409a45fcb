#!/bin/sh
# Builds the fuzzers (readers, formulas) with clang into build-fuzz/ and runs each for
# KV_FUZZ_SECONDS (60) seconds. New inputs are kept in build-fuzz/corpus/;
# fuzz/corpus/ holds the seeds. A crash leaves its input in build-fuzz/findings/.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export CCACHE_BASEDIR="$ROOT"
BUILD="${KV_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
SECS="${KV_FUZZ_SECONDS:-60}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKV_FUZZ=ON -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j2 --target fuzz_xml_reader fuzz_json_reader fuzz_csv_reader fuzz_ofx_reader fuzz_formula
for exe in fuzz_xml_reader fuzz_json_reader fuzz_csv_reader fuzz_ofx_reader fuzz_formula; do
  f=${exe#fuzz_}
  f=${f%_reader}
  mkdir -p "$BUILD/corpus/$f" "$BUILD/findings/$f"
  echo "== $exe for ${SECS}s"
  "$BUILD/bin/$exe" -max_total_time="$SECS" -rss_limit_mb=2048 -max_len=4096 -timeout=10 \
    -artifact_prefix="$BUILD/findings/$f/" "$BUILD/corpus/$f" "$ROOT/fuzz/corpus/$f"
done
