#!/bin/sh
# Builds the statement and CSV reader fuzzers with clang and runs each for
# FUZZ_SECONDS (default 60). Findings land in build-fuzz-import/findings/.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-fuzz-import"
SECONDS_EACH="${FUZZ_SECONDS:-60}"
export CCACHE_BASEDIR="$ROOT"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKV_FUZZ=ON -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j2 --target fuzz_csv_reader fuzz_ofx_reader
mkdir -p "$BUILD/corpus/fuzz_csv_reader" "$BUILD/corpus/fuzz_ofx_reader"
# Seeds: the first bytes are the fuzzers' settings bytes.
printf '\000\000a,b\r\n"x,""y""\r\nz",2\n3,\r4\n' > "$BUILD/corpus/fuzz_csv_reader/seed1"
printf '\001\005h;i\n\303\251;\t\n\n' > "$BUILD/corpus/fuzz_csv_reader/seed2"
printf 'xOFXHEADER:100\r\n\r\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKACCTFROM><BANKID>1\r\n<ACCTID>2\r\n</BANKACCTFROM><BANKTRANLIST><DTSTART>20200101\r\n<STMTTRN><DTPOSTED>20200131[-3:BRT]\r\n<TRNAMT>-1.5\r\n<MEMO>A & B\r\n</STMTTRN></BANKTRANLIST><LEDGERBAL><BALAMT>1e2\r\n</LEDGERBAL></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>' > "$BUILD/corpus/fuzz_ofx_reader/seed1"
printf '\001<OFC><ACCTSTMT><ACCTFROM><BANKID>1</BANKID></ACCTFROM><STMTRS><DTEND>20200131</DTEND><STMTTRN><TRNAMT>2.5</TRNAMT></STMTTRN></STMTRS></ACCTSTMT></OFC>' > "$BUILD/corpus/fuzz_ofx_reader/seed2"
for f in fuzz_csv_reader fuzz_ofx_reader; do
  mkdir -p "$BUILD/findings/$f"
  echo "== $f (${SECONDS_EACH}s)"
  "$BUILD/bin/$f" -max_total_time="$SECONDS_EACH" -max_len=4096 -timeout=10 \
    -artifact_prefix="$BUILD/findings/$f/" "$BUILD/corpus/$f"
done
