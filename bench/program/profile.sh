#!/usr/bin/env bash
# Where a whole run's CPU time goes: records the program converting a folder (as run.sh does)
# under perf and prints the share of each of its threads (the UI thread is "bench_program",
# the worker "conversion run", the two preparing threads "preparer") and the leading symbols
# and libraries of each. Needs perf (apt-get install linux-perf) and the right to use it.
#   bench/program/profile.sh [build dir] [work folder] [target]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
work=${2:-/tmp/vellotan-program-bench}
target=${3:-bmp}
program=${BENCH_PROGRAM:-$build/bench/program/bench_program}
[[ -n ${BENCH_PROGRAM:-} ]] || cmake --build "$build" -j2 --target bench_program >/dev/null
[[ -d $work/small ]] || /usr/bin/python3 bench/program/make_inputs.py "$work/small" 500 640 480
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
rm -rf "$work/out" && mkdir -p "$work/out" && sync
uptime
perf record -q -e cpu-clock -F 2999 -g -o "$data/perf.data" "$program" "$work/small" "$target" "$work/out" 2>/dev/null
report() { perf report -i "$data/perf.data" --stdio --no-children -g none "$@" 2>/dev/null |
    grep -v -e '^#' -e '^$'; }
echo "== threads (share of all samples)"
report --sort comm
for thread in preparer 'conversion run' bench_program; do
    echo "== $thread: libraries"
    report --comm "$thread" --sort dso | head -6
    echo "== $thread: symbols"
    report --comm "$thread" --sort sym | head -12
done
