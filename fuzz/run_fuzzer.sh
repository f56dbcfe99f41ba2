#!/usr/bin/env bash
# run_fuzzer.sh <fuzzer> <corpus dir> <seconds> <format>...
# Seeds the fuzzer with the corpus files whose content is of the given formats (from the
# corpus manifest) and with the crafted files of the engine's tests, and runs it for the given
# time. Any crash, leak, sanitizer report, timeout or memory blow-up fails the run.
set -euo pipefail
fuzzer=$1 corpus=$2 seconds=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/seeds" "$work/new"
for format in "$@"; do
    awk -F'\t' -v f="$format" 'NR > 1 && $2 == f { print $1 }' "$corpus/manifest.tsv" |
        while IFS= read -r path; do
            cp "$corpus/$path" "$work/seeds/$(echo "$path" | tr / _)"
        done
done
# Crafted files from the engine's tests: HOSTILE_SEEDS holds their writer and the extensions
# of the files this fuzzer takes.
if [ -n "${HOSTILE_SEEDS:-}" ]; then
    read -r -a hostile <<<"$HOSTILE_SEEDS"
    "${hostile[0]}" "$work/seeds" "${hostile[@]:1}" >/dev/null
fi
cd "$work"
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=3072 -malloc_limit_mb=3072 \
    -print_final_stats=1 new seeds
