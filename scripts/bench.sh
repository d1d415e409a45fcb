#!/bin/bash
# Builds the benchmarks in Release (into build-bench/, or KV_BENCH_DIR), runs them and
# prints one table of every goal: measure, ours, baseline, ratio, goal, met, with the
# machine and the commit. --quick runs a subset (under three minutes once built).
#   ./scripts/bench.sh [--quick] [--no-build] [BENCHMARK...]
# Naming benchmarks (e.g. bench_server_persistence) runs only those. Each benchmark's
# full output goes to build-bench/bench-logs/NAME.log.
#
# Goal rows. A benchmark states each goal as one line on its standard output:
#   KVBENCH<TAB>measure<TAB>ours<TAB>baseline<TAB>ratio<TAB>goal<TAB>met
#   measure   what is measured, e.g. "DAO insert 10k graphs, 1 txn"
#   ours      our figure with its unit, e.g. "812 ms", "1.02 GB/s", "5210 Get/s"
#   baseline  the baseline's name and figure in the same unit, e.g. "raw loop 640 ms";
#             "-" when the goal is a fixed bound
#   ratio     ours / baseline as "1.27x"; "-" when the goal is a fixed bound
#   goal      "<= 1.05x", ">= 1.00x" (on the ratio) or "<= 50.0 ms", ">= 1000 MB/s" (on ours)
#   met       yes | no
# No field holds a tab. bench/BenchReport.hpp prints these rows (kvbench::RatioRow for
# a ratio to a baseline of the same run, kvbench::LimitRow for a fixed bound); a
# benchmark in another language prints the same line. Lines not starting with
# "KVBENCH<TAB>" are ignored here, so a benchmark keeps its own report as well.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="${KV_BENCH_DIR:-$ROOT/build-bench}"
LOGS="$BUILD/bench-logs"

quick=0
build=1
only=()
for a in "$@"; do
    case "$a" in
    --quick) quick=1 ;;
    --no-build) build=0 ;;
    -h | --help) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown option: $a" >&2; exit 2 ;;
    *) only+=("$a") ;;
    esac
done

# One benchmark a line: NAME|ARGUMENTS OF THE FULL RUN|ARGUMENTS OF --quick ("-": left out).
# Arguments may start with VAR=value words, set in the benchmark's environment; only the last
# field may hold a "|" (a filter's alternatives). --quick leaves out the 50-session load.
BENCHMARKS='
bench_server_persistence||--benchmark_filter=^(Dao|Raw)(Insert|ReadAll|Get)/
bench_dbmaint_metadata||--benchmark_filter=300
BenchRemoteLoad|KV_LOAD_MS=5000 --benchmark_repetitions=3|KV_LOAD_MS=3000 --benchmark_filter=Get/iterations:1/real_time/threads:1$
bench_import_csv||-
bench_serializer||-
bench_updater||-
bench_import_ofx||-
bench_spreadsheet||-
bench_core_rtti||-
bench_core_sha||-
bench_dbmaint_backup||-
bench_clientlauncher||-
'

selected() {
    local name=$1
    [ ${#only[@]} -eq 0 ] && return 0
    local o
    for o in "${only[@]}"; do [ "$o" = "$name" ] && return 0; done
    return 1
}

runs=()
while IFS='|' read -r name full short; do
    [ -n "$name" ] || continue
    selected "$name" || continue
    args=$full
    if [ $quick -eq 1 ] && [ ${#only[@]} -eq 0 ]; then
        [ "$short" = "-" ] && continue
        args=$short
    fi
    runs+=("$name|$args")
done <<<"$BENCHMARKS"
[ ${#runs[@]} -gt 0 ] || { echo "no benchmark chosen" >&2; exit 2; }

if [ $build -eq 1 ]; then
    export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    targets=()
    for r in "${runs[@]}"; do targets+=("${r%%|*}"); done
    cmake --build "$BUILD" -j"${KV_BENCH_JOBS:-2}" --target "${targets[@]}"
fi

mkdir -p "$LOGS"
rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
export KV_BIN_DIR="$BUILD/bin"
for r in "${runs[@]}"; do
    name=${r%%|*}
    read -r -a words <<<"${r#*|}"
    envs=()
    args=()
    for w in "${words[@]}"; do
        if [ ${#args[@]} -eq 0 ] && [[ "$w" =~ ^[A-Z_][A-Z0-9_]*= ]]; then envs+=("$w"); else args+=("$w"); fi
    done
    echo "== $name ${r#*|}" >&2
    start=$(date +%s)
    if (cd "$BUILD/bin" && env "${envs[@]}" "./$name" "${args[@]}") >"$LOGS/$name.log" 2>&1; then status=""; else status="failed (exit $?)"; fi
    n=$(grep -c "^KVBENCH	" "$LOGS/$name.log" || true)
    grep "^KVBENCH	" "$LOGS/$name.log" >>"$rows" || true
    if [ -n "$status" ]; then
        printf 'KVBENCH\t%s\t%s\t-\t-\t-\tno\n' "$name" "$status, see $LOGS/$name.log" >>"$rows"
    elif [ "$n" -eq 0 ]; then
        printf 'KVBENCH\t%s\t%s\t-\t-\t-\t-\n' "$name" "prints no goal row" >>"$rows"
    fi
    echo "   $(( $(date +%s) - start )) s, $n row(s)" >&2
done

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
commit=$(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo "?")
git -C "$ROOT" diff --quiet HEAD 2>/dev/null || commit="$commit+changes"
echo
echo "Machine: $(uname -n), $cpu, $(nproc) cores; commit $commit; $(date -u '+%Y-%m-%d %H:%M UTC')$([ $quick -eq 1 ] && echo '; --quick')"
awk -F'\t' '
    { for (i = 2; i <= 7; ++i) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } }
    END {
        split("measure|ours|baseline|ratio|goal|met", h, "|")
        for (i = 2; i <= 7; ++i) if (length(h[i - 1]) > w[i]) w[i] = length(h[i - 1])
        line = ""; sep = ""
        for (i = 2; i <= 7; ++i) { line = line sprintf("| %-" w[i] "s ", h[i - 1]); sep = sep "|" sprintf("%" (w[i] + 2) "s", "") }
        gsub(/ /, "-", sep)
        print line "|"; print sep "|"
        for (r = 1; r <= NR; ++r) {
            line = ""
            for (i = 2; i <= 7; ++i) line = line sprintf("| %-" w[i] "s ", cell[r, i])
            print line "|"
        }
    }' "$rows"
