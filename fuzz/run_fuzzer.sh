#!/usr/bin/env bash
# run_fuzzer.sh replay <fuzzer> <corpus dir> <findings dir> <runs> <format>...
# run_fuzzer.sh explore <fuzzer> <corpus dir> <findings dir> <seconds> <format>...
#
# The seeds of a reader: the corpus files whose content is of the given formats (from the
# corpus manifest), the crafted files of the engine's tests (HOSTILE_SEEDS: their writer and
# the extensions this fuzzer takes) and every finding kept in the findings folder.
#
# replay (the test gate): runs every seed once, then a mutation run of a fixed count from a
# fixed random seed over the seeds in a fixed order, so that the same tree gives the same
# result on every run. Any crash, leak, sanitizer report, hang or memory blow-up fails it.
#
# explore (./build.sh fuzz): random fuzzing for the given time, building on the working corpus
# kept in FUZZ_WORK (default: a folder next to the fuzzer). Every finding is written into the
# findings folder, where it becomes a seed of the gate; after a finding the fuzzer goes on
# until the time is up. An input that is only slow is no finding (see below). libFuzzer's
# output goes to <working corpus>.log; the one line printed (and kept in
# <working corpus>.summary) is "<fuzzer>: <executions> executions, <n> findings, <m> slow
# inputs set aside".
# FUZZ_TIMEOUT (default 30) is the seconds an input may take before it is looked at again.
set -euo pipefail
mode=$1 fuzzer=$2 corpus=$3 findings=$4 amount=$5
shift 5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/seeds" "$work/new"
for format in "$@"; do
    awk -F'\t' -v f="$format" 'NR > 1 && $2 == f { print $1 }' "$corpus/manifest.tsv" |
        while IFS= read -r path; do
            cp "$corpus/$path" "$work/seeds/$(echo "$path" | tr / _)"
        done
done
if [ -n "${HOSTILE_SEEDS:-}" ]; then
    read -r -a hostile <<<"$HOSTILE_SEEDS"
    "${hostile[0]}" "$work/seeds" "${hostile[@]:1}" >/dev/null
fi
if [ -d "$findings" ]; then
    find "$findings" -maxdepth 1 -type f ! -name '*.md' -exec cp {} "$work/seeds/" \;
fi
# The seeds in a fixed order (a folder's listing order is the file system's).
find "$work/seeds" -type f | LC_ALL=C sort | paste -sd, >"$work/seed-list"
limits=(-rss_limit_mb=3072 -malloc_limit_mb=3072 -print_final_stats=1)

case "$mode" in
replay)
    cd "$work"
    # No time limit per input here: how long one takes depends on the machine's load, and the
    # gate must not. A hang still fails, at ctest's time limit for the whole run.
    # Every seed once, each on its own: a finding that is mended stays mended.
    find seeds -type f | LC_ALL=C sort | xargs -r "$fuzzer" -timeout=0 "${limits[@]}" \
        >replay.log 2>&1 || { cat replay.log; exit 1; }
    echo "$(find seeds -type f | wc -l) seeds replayed"
    # Mutations of inputs of up to 16 KiB: large seeds are slow to mutate and run. Without
    # address space randomisation, where the system allows turning it off: the sanitizers'
    # allocations at other addresses from run to run take the mutations other ways.
    fixed=()
    if setarch "$(uname -m)" -R true 2>/dev/null; then
        fixed=(setarch "$(uname -m)" -R)
    fi
    exec "${fixed[@]}" "$fuzzer" -seed=1 -runs="$amount" -max_len=16384 -timeout=0 "${limits[@]}" \
        -seed_inputs=@"$work/seed-list" new
    ;;
explore)
    amount=${FUZZ_SECONDS:-$amount}
    name=$(basename "$fuzzer")
    corpusWork=${FUZZ_WORK:-$(dirname "$fuzzer")/corpus}/$name
    mkdir -p "$corpusWork" "$findings" "$corpusWork.slow"
    : >"$corpusWork.log"
    before=$(find "$findings" -maxdepth 1 -type f ! -name '*.md' | wc -l)
    end=$((SECONDS + amount))
    executions=0
    slowTotal=0
    timeout=${FUZZ_TIMEOUT:-30} # seconds an input may take before it is looked at again
    while ((SECONDS < end)); do
        status=0
        "$fuzzer" -max_total_time=$((end - SECONDS)) -max_len=65536 -timeout=$timeout -report_slow_units=60 "${limits[@]}" \
            -artifact_prefix="$findings/" -seed_inputs=@"$work/seed-list" "$corpusWork" \
            >"$work/run.log" 2>&1 || status=$?
        cat "$work/run.log" >>"$corpusWork.log"
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/run.log" | tail -1)
        executions=$((executions + ${runs:-0}))
        # An input that ran past the time limit is run again alone with ten times the limit. One
        # that then finishes is only slow (a large seed under the sanitizers on a loaded
        # machine): it is no finding, it is set aside in <working corpus>.slow, taken out of
        # the seeds and the working corpus, and the exploration goes on without it. One that
        # still does not finish is a hang, and stays a finding.
        slow=0
        for unit in $(sed -n 's/.*Test unit written to \(.*timeout-[0-9a-f]*\)$/\1/p' "$work/run.log"); do
            [ -f "$unit" ] || continue
            if "$fuzzer" -timeout=$((timeout * 10)) "${limits[@]}" "$unit" >>"$corpusWork.log" 2>&1; then
                for copy in "$work"/seeds/* "$corpusWork"/*; do
                    if [ -f "$copy" ] && cmp -s "$copy" "$unit"; then rm -f "$copy"; fi
                done
                mv "$unit" "$corpusWork.slow/"
                slow=$((slow + 1))
            fi
        done
        if ((slow > 0)); then
            slowTotal=$((slowTotal + slow))
            find "$work/seeds" -type f | LC_ALL=C sort | paste -sd, >"$work/seed-list"
            echo "$name: $slow slow input(s) set aside in $corpusWork.slow" >>"$corpusWork.log"
            continue
        fi
        # Stopped without a finding (time up, or something else went wrong), or at once on one
        # of the seeds (which the gate replays): done.
        if ((status == 0 || ${runs:-0} < 1000)) ||
            ! grep -q 'Test unit written' "$work/run.log"; then
            break
        fi
    done
    after=$(find "$findings" -maxdepth 1 -type f ! -name '*.md' | wc -l)
    echo "$name: $executions executions, $((after - before)) findings, $slowTotal slow inputs set aside" |
        tee "$corpusWork.summary"
    ;;
*)
    echo "usage: $0 replay|explore <fuzzer> <corpus dir> <findings dir> <runs|seconds> <format>..." >&2
    exit 2
    ;;
esac
