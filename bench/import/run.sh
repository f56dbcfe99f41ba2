#!/usr/bin/env bash
# Builds the import benchmark, makes the 100,000-file tree once, and compares the import with
# `find` over the same tree.
#   bench/import/run.sh [build dir] [tree folder]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
tree=${2:-/tmp/vellotan-import-tree}
cmake --build "$build" -j2 --target bench_import >/dev/null
create=()
[ -d "$tree" ] || create=(--create)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

TIMEFORMAT='%3R s'
echo "tree: $tree"
# The first run also builds the tree and fills the page cache; the figures are from later runs.
"$build/bench/import/bench_import" "$tree" all "${create[@]}" >/dev/null
echo -n "find -type f (one walk, every file): "
{ time find "$tree" -type f >/dev/null; } 2>&1
echo -n "find, the 13 patterns as 13 walks:    "
{ time for e in jpg jpeg pbm pcx ppm pgm sgi png bmp pics pic tiff tif; do
    find "$tree" -type f -iname "*.$e" >/dev/null; done; } 2>&1
echo "--- import, all ten types"
"$build/bench/import/bench_import" "$tree" all
echo "--- import, JPEG only"
"$build/bench/import/bench_import" "$tree" jpeg
