#!/usr/bin/env bash
# System calls per file of the Linux program's run, counted with strace -f -c: the whole
# bench_program process on N files minus the same on one file, over N - 1 (start-up and
# shut-down cancel out). The counterpart of wine_run.py --strace.
#   bench/program/linux_calls.sh BENCH_PROGRAM SOURCE_FOLDER TARGET [WORK]
set -euo pipefail
program=$1 source=$2 target=$3 work=${4:-/tmp/vellotan-calls}
rm -rf "$work" && mkdir -p "$work/one"
cp "$(find "$source" -maxdepth 1 -type f | sort | head -1)" "$work/one/"
files=$(find "$source" -maxdepth 1 -type f | wc -l)
count() { # folder -> "name count" lines, and "total N"
    rm -rf "$work/out" && mkdir -p "$work/out"
    QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} strace -f -c -o "$work/trace" \
        "$program" "$1" "$target" "$work/out" >/dev/null
    awk '$1 ~ /^[0-9.]+$/ && NF >= 5 && $NF != "total" { print $NF, $4 }' "$work/trace"
}
count "$source" | sort >"$work/many"
count "$work/one" | sort >"$work/single"
join -a1 -e0 -o 0,1.2,2.2 "$work/many" "$work/single" |
    awk -v n="$files" '{ d = ($2 - $3) / (n - 1); t += d; if (d >= 0.5) print $1, d }
        END { printf "total %.1f per file\n", t }' | sort -k2 -g -r | head -12
