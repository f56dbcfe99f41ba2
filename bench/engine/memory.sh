#!/usr/bin/env bash
# Peak memory and CPU time of one conversion of a 100-megapixel picture, for every reader and
# every writer of the engine, next to libvips (`vips copy`) and GraphicsMagick (`gm convert`),
# and optionally next to an earlier build of the engine, all in the same run.
#
#   bench/engine/memory.sh
#
# Environment: ENGINE_BENCH (this build's engine_bench), BEFORE (an earlier engine_bench to
# compare with; left out when unset), WORK (default /tmp/vellotan-memory-bench), SIDE (the
# picture is SIDE x SIDE, default 10000), REPS (runs of each; the least memory and time count,
# default 1).
#
# Readers: each file is converted to PPM, whose writer streams rows and adds nothing.
# Writers: one binary PPM is converted to each type; our PPM reader holds only the picture.
# The memory figure is the process's peak resident set over the picture as 8-bit RGB
# (SIDE x SIDE x 3 bytes): 1.00 means the picture itself and nothing more.
set -euo pipefail
cd "$(dirname "$0")/../.."
bench=${ENGINE_BENCH:-build-bench/bench/engine/engine_bench}
before=${BEFORE:-}
work=${WORK:-/tmp/vellotan-memory-bench}
side=${SIDE:-10000}
reps=${REPS:-1}
export OMP_NUM_THREADS=1 MAGICK_THREAD_LIMIT=1 VIPS_CONCURRENCY=1
for tool in vips gm /usr/bin/time bc; do
    command -v "$tool" >/dev/null || {
        echo "missing $tool: apt-get install libvips-tools graphicsmagick time bc" >&2
        exit 2
    }
done
[[ -x $bench ]] || { echo "no engine_bench at $bench (set ENGINE_BENCH)" >&2; exit 2; }

types=(jpeg png tiff bmp ppm pgm pbm pcx sgi pics)
ext_of() { case $1 in jpeg) echo jpg ;; tiff) echo tif ;; pics) echo pic ;; *) echo "$1" ;; esac; }

# The inputs: a photo-like picture (a corpus portrait scaled up) as binary PPM, and that
# picture written by the engine in every type.
mkdir -p "$work/in" "$work/out"
if [[ ! -f $work/in/.complete-$side ]]; then
    rm -rf "${work:?}/in"/*
    mkdir -p "$work/in/ppm"
    vips resize tests/corpus/pillow/hopper.ppm "$work/in/big.v" "$(echo "scale=6; $side / 128" | bc)" \
        --kernel linear
    vips extract_area "$work/in/big.v" "$work/in/ppm/picture.ppm" 0 0 "$side" "$side"
    rm -f "$work/in/big.v"
    for t in "${types[@]}"; do
        [[ $t == ppm ]] && continue
        mkdir -p "$work/in/$t"
        "$bench" "$work/in/ppm" "${t^^}" "$work/in/$t" 1 --keep >/dev/null
    done
    touch "$work/in/.complete-$side"
fi
decoded=$((side * side * 3))

# Runs a command REPS times; prints "peak_kb cpu_s" (the least of each).
measure() {
    local best_kb="" best_cpu="" tf kb user sys cpu
    tf=$(mktemp)
    for ((r = 0; r < reps; r++)); do
        rm -rf "$work/out"/*
        if ! /usr/bin/time -f '%M %U %S' -o "$tf" "$@" >/dev/null 2>&1; then
            echo "failed -"
            rm -f "$tf"
            return
        fi
        read -r kb user sys < <(tail -n 1 "$tf")
        cpu=$(echo "$user + $sys" | bc)
        if [[ -z $best_kb ]] || ((kb < best_kb)); then best_kb=$kb; fi
        if [[ -z $best_cpu ]] || (($(echo "$cpu < $best_cpu" | bc))); then best_cpu=$cpu; fi
    done
    rm -f "$tf"
    echo "$best_kb $best_cpu"
}

ratio() { [[ $1 == failed ]] && echo "-" || echo "scale=2; $1 * 1024 / $decoded" | bc; }

row() { # $1 label, then "tool command..." groups separated by ::
    local label=$1 line
    shift
    line=$(printf '%-12s' "$label")
    local cmd=()
    for arg in "$@" ::; do
        if [[ $arg == :: ]]; then
            if ((${#cmd[@]})); then
                if [[ ${cmd[0]} == - ]]; then
                    line+=$(printf ' %6s %7s' - -)
                else
                    read -r kb cpu < <(measure "${cmd[@]}")
                    line+=$(printf ' %6s %7s' "$(ratio "$kb")" "$cpu")
                fi
            fi
            cmd=()
        else
            cmd+=("$arg")
        fi
    done
    echo "$line"
}

header() {
    local h
    h=$(printf '%-12s' "$1")
    [[ -n $before ]] && h+=$(printf ' %6s %7s' before cpu_s)
    h+=$(printf ' %6s %7s %6s %7s %6s %7s' ours cpu_s vips cpu_s gm cpu_s)
    echo "$h"
}

echo "picture: ${side}x${side} ($((side * side / 1000000)) MP), decoded RGB8 $((decoded / 1000000)) MB;" \
    "memory = peak RSS / decoded size, cpu = user+sys seconds"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "== readers (each file to PPM)"
header reader
for t in "${types[@]}"; do
    in=$work/in/$t
    f=$(find "$in" -type f | head -n 1)
    cols=()
    [[ -n $before ]] && cols+=("$before" "$in" PPM "$work/out" 1 ::)
    cols+=("$bench" "$in" PPM "$work/out" 1 :: vips copy "$f" "$work/out/o.ppm" ::)
    if [[ $t == pics ]]; then cols+=(- ::); else cols+=(gm convert "$f" "$work/out/o.ppm" ::); fi
    row "$t" "${cols[@]}"
done
echo
echo "== writers (binary PPM to each type)"
header writer
src=$work/in/ppm/picture.ppm
for t in "${types[@]}"; do
    e=$(ext_of "$t")
    cols=()
    [[ -n $before ]] && cols+=("$before" "$work/in/ppm" "${t^^}" "$work/out" 1 ::)
    cols+=("$bench" "$work/in/ppm" "${t^^}" "$work/out" 1 ::)
    case $t in
    pcx | sgi | pics) cols+=(vips magicksave "$src" "$work/out/o.$e" --format "$e" ::) ;;
    pbm) cols+=(- ::) ;;
    *) cols+=(vips copy "$src" "$work/out/o.$e" ::) ;;
    esac
    if [[ $t == pics ]]; then cols+=(- ::); else cols+=(gm convert "$src" "$work/out/o.$e" ::); fi
    row "$t" "${cols[@]}"
done
echo
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
