#!/usr/bin/env bash
# The whole program against GraphicsMagick (gm mogrify) and Pillow, each alone and on two cores
# (gm on the two halves of the files at once, a Pillow pool of two processes), and against the
# limit no program built on this engine can beat, on the same pictures in the same run: 500
# small JPEGs (640x480, 0.3 MP) to BMP and to PNG, 11 photos (1920x1200) to PNG and, when
# asked for, 20 large photos (4000x3000, 12 MP) to PNG. Every peer is timed until its outputs
# are on the disk (a sync after it); the program's run ends with its outputs durable.
# The limit is the longer of the engine's own CPU time for the same files on one thread
# (engine_bench, user + system) over the machine's cores, and the time the disk takes to make
# as many bytes as the program wrote durable (dd with conv=fdatasync into the same folder).
# Prints wall times, the program's CPU time and minor page faults, its time over the limit and
# the ratio of the fastest peer's time to the program's (above 1: the program is faster), with
# the machine's load before each line.
#   bench/program/run.sh [build dir] [work folder] [repetitions]
# BENCH_PROGRAM names another bench_program binary (an older build, say) to measure instead;
# DIRECTIONS picks some of "small:bmp small:png photo:png large:png"; PEERS=0 leaves the peers
# out (the program and its limit only).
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
engine_bench=${ENGINE_BENCH:-$build/bench/engine/engine_bench}
[[ -n ${ENGINE_BENCH:-} ]] || cmake --build "$build" -j2 --target engine_bench >/dev/null
peers=${PEERS:-1}
cores=$(nproc)
for tool in /usr/bin/gm /usr/bin/python3 /usr/bin/time; do
    [[ -x $tool ]] || { echo "missing $tool: apt-get install graphicsmagick python3-pil" >&2; exit 2; }
done
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} OMP_NUM_THREADS=1 MAGICK_THREAD_LIMIT=1
bench=bench/program
[[ -d $work/small ]] || /usr/bin/python3 $bench/make_inputs.py "$work/small" 500 640 480
[[ -d $work/photo ]] || /usr/bin/python3 $bench/make_inputs.py "$work/photo" 11 1920 1200
[[ -d $work/large || ${DIRECTIONS:-} != *large* ]] || /usr/bin/python3 $bench/make_inputs.py "$work/large" 20 4000 3000

now() { date +%s.%N; }
# Wall time of a command until its outputs are on the disk, in seconds, with a fresh, empty
# output folder; what earlier runs left to write back is written before the clock starts.
timed() {
    local out=$1; shift
    rm -rf "$out" && mkdir -p "$out" && sync
    local t0; t0=$(now)
    "$@" >/dev/null
    sync
    echo "$(now) - $t0" | bc
}

# gm mogrify writes below -output-directory the path it was given: give it bare names.
gm_mogrify() {
    local quality=()
    [[ $2 == png ]] && quality=(-quality 45) # zlib level 4 with adaptive filters
    (cd "$1" && /usr/bin/gm mogrify -output-directory "$3" -format "$2" "${quality[@]}" '*.jpg')
}

# The same on two cores: one gm mogrify on each half of the files, at once.
gm_mogrify_halves() {
    local quality=()
    [[ $2 == png ]] && quality=(-quality 45)
    (
        cd "$1"
        local files=(*.jpg) half
        half=$(((${#files[@]} + 1) / 2))
        /usr/bin/gm mogrify -output-directory "$3" -format "$2" "${quality[@]}" "${files[@]:0:half}" &
        /usr/bin/gm mogrify -output-directory "$3" -format "$2" "${quality[@]}" "${files[@]:half}" &
        wait
    )
}

load() { cut -d' ' -f1 /proc/loadavg; }

# The engine's CPU seconds (user + system) for converting folder $1 to type $2 on one thread,
# outputs into folder $3.
engine_cpu() {
    rm -rf "$3" && mkdir -p "$3" && sync
    /usr/bin/time -f '%U %S' -o "$work/engine-time" "$engine_bench" "$1" "$2" "$3" 1 >/dev/null
    awk '{ print $1 + $2 }' "$work/engine-time"
}

# The engine alone on two cores: one engine_bench on each half of folder $1 at once, to type
# $2, outputs into folder $3. Under a load from elsewhere this is the limit side by side: the
# same share of the machine as the program has, and no cost of running a window.
engine_halves() {
    local half=$work/halves-$(basename "$1")
    if [[ ! -d $half ]]; then
        mkdir -p "$half.tmp/1" "$half.tmp/2"
        local files=("$1"/*) n
        n=$(((${#files[@]} + 1) / 2))
        ln "${files[@]:0:n}" "$half.tmp/1/" && ln "${files[@]:n}" "$half.tmp/2/"
        mv "$half.tmp" "$half"
    fi
    mkdir -p "$3/1" "$3/2"
    "$engine_bench" "$half/1" "$2" "$3/1" 1 --keep >/dev/null &
    "$engine_bench" "$half/2" "$2" "$3/2" 1 --keep >/dev/null &
    wait
}

# The seconds the disk takes to make $2 bytes durable in folder $1: the shorter of two tries,
# since the disk is shared with whatever else runs.
disk_time() {
    local t0 t megabytes=$((($2 + 1048575) / 1048576)) best=
    for _ in 1 2; do
        sync
        t0=$(now)
        dd if=/dev/zero of="$1/durable-bytes" bs=1M count="$megabytes" conv=fdatasync status=none
        t=$(echo "$(now) - $t0" | bc)
        rm -f "$1/durable-bytes"
        [[ -n $best ]] && (($(echo "$best < $t" | bc))) || best=$t
    done
    echo "$best"
}

uptime
printf '%-10s %8s %6s %6s %6s %6s %8s %6s %8s %8s %8s %8s %8s  %s\n' direction program cpu \
    'eng/2' disk limit 'p/limit' 'eng x2' 'p/eng2' gm 'gm x2' pillow 'pil x2' \
    'fastest peer / program (load)'
for set_target in ${DIRECTIONS:-small:bmp small:png photo:png}; do
    set=${set_target%%:*} target=${set_target##*:}
    upper=${target^^}
    for ((r = 1; r <= reps; r++)); do
        before=$(load)
        rm -rf "$work/out" && mkdir -p "$work/out" && sync
        line=$("$program" "$work/$set" "$target" "$work/out")
        prog=$(awk '{print $6}' <<<"$line")
        cpu=$(awk '{print $10}' <<<"$line")
        awk '$2 != $4 { print "the program wrote " $4 " of " $2 " files: " $0 > "/dev/stderr" }' <<<"$line"
        bytes=$(du -sb "$work/out" | cut -f1)
        disk=$(disk_time "$work/out" "$bytes")
        eng=$(echo "$(engine_cpu "$work/$set" "$upper" "$work/out") / $cores" | bc -l)
        limit=$(printf '%s\n' "$eng" "$disk" | sort -g | tail -1)
        eng2=$(timed "$work/out" engine_halves "$work/$set" "$upper" "$work/out")
        gm=- gm2=- pil=- pil2=- versus=-
        if [[ $peers != 0 ]]; then
            gm=$(timed "$work/out" gm_mogrify "$work/$set" "$target" "$work/out")
            gm2=$(timed "$work/out" gm_mogrify_halves "$work/$set" "$target" "$work/out")
            pil=$(timed "$work/out" /usr/bin/python3 $bench/pillow_convert.py "$work/$set" "$upper" "$work/out")
            pil2=$(timed "$work/out" /usr/bin/python3 $bench/pillow_convert.py --processes 2 "$work/$set" "$upper" "$work/out")
            best=$(printf '%s\n' "$gm" "$gm2" "$pil" "$pil2" | sort -g | head -1)
            versus=$(printf '%.2f' "$(echo "$best / $prog" | bc -l)")
            printf -v gm '%.2f' "$gm"
            printf -v gm2 '%.2f' "$gm2"
            printf -v pil '%.2f' "$pil"
            printf -v pil2 '%.2f' "$pil2"
        fi
        printf '%-10s %8.2f %6.2f %6.2f %6.2f %6.2f %8.2f %6.2f %8.2f %8s %8s %8s %8s  %s (load %s)\n' \
            "$set:$target" "$prog" "$cpu" "$eng" "$disk" "$limit" "$(echo "$prog / $limit" | bc -l)" \
            "$eng2" "$(echo "$prog / $eng2" | bc -l)" "$gm" "$gm2" "$pil" "$pil2" "$versus" "$before"
    done
done
uptime
