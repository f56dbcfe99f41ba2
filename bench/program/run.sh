#!/usr/bin/env bash
# The whole program against GraphicsMagick (gm mogrify) and one Pillow process, on the same
# pictures in the same run: 500 small JPEGs (640x480, 0.3 MP) to BMP and to PNG, and 20 large
# photos (4000x3000, 12 MP) to PNG. Prints wall times, the program's minor page faults and the
# ratio of the fastest peer's time to the program's (above 1: the program is faster).
#   bench/program/run.sh [build dir] [work folder] [repetitions]
# BENCH_PROGRAM names another bench_program binary (an older build, say) to measure instead.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
work=${2:-/tmp/vellotan-program-bench}
reps=${3:-3}
program=${BENCH_PROGRAM:-}
if [[ -z $program ]]; then
    cmake --build "$build" -j2 --target bench_program >/dev/null
    program=$build/bench/program/bench_program
fi
for tool in /usr/bin/gm /usr/bin/python3; do
    [[ -x $tool ]] || { echo "missing $tool: apt-get install graphicsmagick python3-pil" >&2; exit 2; }
done
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} OMP_NUM_THREADS=1 MAGICK_THREAD_LIMIT=1
bench=bench/program
[[ -d $work/small ]] || /usr/bin/python3 $bench/make_inputs.py "$work/small" 500 640 480
[[ -d $work/large ]] || /usr/bin/python3 $bench/make_inputs.py "$work/large" 20 4000 3000

now() { date +%s.%N; }
# Wall time of a command, in seconds, with a fresh, empty output folder.
timed() {
    local out=$1; shift
    rm -rf "$out" && mkdir -p "$out"
    local t0; t0=$(now)
    "$@" >/dev/null
    echo "$(now) - $t0" | bc
}

# gm mogrify writes below -output-directory the path it was given: give it bare names.
gm_mogrify() {
    local quality=()
    [[ $2 == png ]] && quality=(-quality 45) # zlib level 4 with adaptive filters
    (cd "$1" && /usr/bin/gm mogrify -output-directory "$3" -format "$2" "${quality[@]}" '*.jpg')
}

uptime
for set_target in small:bmp small:png large:png; do
    set=${set_target%%:*} target=${set_target##*:}
    upper=${target^^}
    for ((r = 1; r <= reps; r++)); do
        rm -rf "$work/out" && mkdir -p "$work/out"
        line=$("$program" "$work/$set" "$target" "$work/out")
        prog=$(awk '{print $6}' <<<"$line")
        faults=$(awk '{print $8}' <<<"$line")
        written=$(awk '{print $4}' <<<"$line")
        gm=$(timed "$work/out" gm_mogrify "$work/$set" "$target" "$work/out")
        pil=$(timed "$work/out" /usr/bin/python3 $bench/pillow_convert.py "$work/$set" "$upper" "$work/out")
        best=$(echo "if ($gm < $pil) $gm else $pil" | bc)
        printf '%-10s program %6.2f s (%s written, %s minor faults)  gm %6.2f s  pillow %6.2f s  fastest peer / program %.2f\n' \
            "$set:$target" "$prog" "$written" "$faults" "$gm" "$pil" "$(echo "$best / $prog" | bc -l)"
    done
done
uptime
