#!/bin/sh
# What the files whose cost grows with a count they state (costly_files) cost to convert, one
# engine_bench run per file and target, with the machine's load. With ENGINE_BENCH_BEFORE set to
# an engine_bench built from an earlier commit, each conversion is timed with both, side by side.
#
# Usage: bench/engine/costly.sh [target...]   (default: BMP TIFF)
# Environment: BUILD (default build), ENGINE_BENCH, ENGINE_BENCH_BEFORE, WORK (default
# /tmp/vellotan-costly), STAGES (default 1000), LIMIT (seconds a conversion may take, default 600).
set -eu
BUILD=${BUILD:-build}
ENGINE_BENCH=${ENGINE_BENCH:-$BUILD/bench/engine/engine_bench}
WORK=${WORK:-/tmp/vellotan-costly}
STAGES=${STAGES:-1000}
LIMIT=${LIMIT:-600}
[ $# -gt 0 ] || set -- BMP TIFF
rm -rf "$WORK"
mkdir -p "$WORK/in" "$WORK/out"
"$BUILD/bench/engine/costly_files" "$WORK/in" "$STAGES"

seconds() { # engine_bench's best time, or what ended it
    line=$(timeout "$LIMIT" "$1" "$2" "$3" "$WORK/out" 1 2>&1 | grep '^best:' || true)
    if [ -z "$line" ]; then echo ">$LIMIT"; return; fi
    set -- $line
    [ "${16}" = 0 ] && echo "$4" || echo "$4 (refused)"
}

echo "load before: $(uptime)"
printf '%-24s %-6s %12s %12s\n' file target before after
for dir in "$WORK"/in/*/; do
    name=$(basename "$dir")
    for target in "$@"; do
        before=-
        [ -n "${ENGINE_BENCH_BEFORE:-}" ] && before=$(seconds "$ENGINE_BENCH_BEFORE" "$dir" "$target")
        after=$(seconds "$ENGINE_BENCH" "$dir" "$target")
        printf '%-24s %-6s %12s %12s\n' "$name" "$target" "$before" "$after"
    done
done
echo "load after: $(uptime)"
