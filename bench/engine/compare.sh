#!/usr/bin/env bash
# Converts the same pictures with our engine (engine_bench), GraphicsMagick (gm mogrify),
# ImageMagick (mogrify), libvips (vips copy, one process per file) and Pillow (one Python
# process for the whole folder), one thread each, and prints a table per direction and a summary
# of the ratios.
#
# Usage: bench/engine/compare.sh [direction ...]
#   direction: <source set>:<target>, e.g. jpeg:png png:jpeg tiff:png (default: all below)
# Environment:
#   ENGINE_BENCH  the engine_bench binary (default: build-bench/bench/engine/engine_bench)
#   WORK          folder for inputs and outputs (default: /tmp/vellotan-engine-bench)
#   REPS          repetitions per tool; the best is kept (default: 3)
#   RECALIBRATE=1 choose the PNG compression levels again (they are kept in $WORK)
#
# Inputs come from Debian's wallpaper packages (mate-backgrounds, ukui-wallpapers,
# plasma-workspace-wallpapers); PNG and TIFF inputs are made from some of the photos with vips.
# Time is CPU time (user + system, all threads and child processes) because the machine is
# shared; the wall time is printed next to it. Rates count the input files.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bench=${ENGINE_BENCH:-$root/build-bench/bench/engine/engine_bench}
work=${WORK:-/tmp/vellotan-engine-bench}
reps=${REPS:-3}

# One thread for every tool.
export OMP_NUM_THREADS=1 MAGICK_THREAD_LIMIT=1 VIPS_CONCURRENCY=1
# The ImageMagick binaries themselves, not whatever else may be first on PATH.
im_mogrify=/usr/bin/mogrify-im6.q16
[[ -x $im_mogrify ]] || im_mogrify=/usr/bin/mogrify
python=/usr/bin/python3

for tool in "$bench" /usr/bin/gm "$im_mogrify" /usr/bin/vips "$python" /usr/bin/time; do
    [[ -x $tool ]] || { echo "missing: $tool" >&2; exit 2; }
done
"$python" -c 'import PIL' 2>/dev/null || { echo "missing: python3-pil" >&2; exit 2; }

all_directions=(jpeg:png tiff:png png:jpeg jpeg:tiff jpeg:bmp png:ppm jpeg:pgm jpeg:pbm
    jpeg:pcx jpeg:sgi jpeg:pics)
directions=("$@")
[[ ${#directions[@]} -gt 0 ]] || directions=("${all_directions[@]}")

# ---------------------------------------------------------------------------------------------
# Inputs: a fixed subset so that a run takes minutes, not hours.
bg=/usr/share/backgrounds
wp=/usr/share/wallpapers
jpeg_inputs=(
    "$bg"/mate/nature/{Aqua,Blinds,Dune,FreshFlower,Garden,GreenMeadow,LadyBird,RainDrops}.jpg
    "$bg"/mate/nature/{Storm,TwoWings,Wood,YellowFlower}.jpg
    "$wp"/{Autumn,BytheWater,ColdRipple,ColorfulCups,EveningGlow,FallenLeaf,Path,Grey}/contents/images/2560x1600.jpg
)
# Wallpapers as shipped: RGB, RGBA and gray+alpha, drawn and rendered pictures.
png_inputs=(
    "$bg"/{calla,goldfish}.png
    "$bg"/mate/abstract/Gulp.png
    "$bg"/mate/desktop/{Stripes,Ubuntu-Mate-Cold-no-logo,Float-into-MATE}.png
    "$wp"/Altai/contents/images/1080x1920.png
    "$wp"/Canopee/contents/images/3840x2160.png
    "$wp"/Elarun/contents/images/2560x1600.png
    "$wp"/MilkyWay/contents/images/1080x1920.png
)
# Photos that also go into the PNG set and make the TIFF set.
photo_names=(Autumn BytheWater ColdRipple ColorfulCups EveningGlow FallenLeaf Path Blinds Storm Wood)

name_of() { # a unique file name for a wallpaper path: Autumn.jpg for .../Autumn/.../2560x1600.jpg
    local p=$1
    case $p in
    "$wp"/*) p=${p#"$wp"/} && echo "${p%%/*}.${p##*.}" ;;
    *) basename "$p" ;;
    esac
}

prepare_inputs() {
    [[ -f $work/in/.complete ]] && return
    for p in "${jpeg_inputs[@]}" "${png_inputs[@]}"; do
        [[ -f $p ]] || {
            echo "missing $p: apt-get install mate-backgrounds ukui-wallpapers plasma-workspace-wallpapers" >&2
            exit 2
        }
    done
    echo "preparing inputs in $work/in ..." >&2
    rm -rf "$work/in"
    mkdir -p "$work/in/jpeg" "$work/in/png" "$work/in/tiff"
    for p in "${jpeg_inputs[@]}"; do cp "$p" "$work/in/jpeg/$(name_of "$p")"; done
    for p in "${png_inputs[@]}"; do cp "$p" "$work/in/png/$(name_of "$p")"; done
    for n in "${photo_names[@]}"; do
        vips copy "$work/in/jpeg/$n.jpg" "$work/in/png/$n.png[compression=6,filter=all]" 2>/dev/null
        vips copy "$work/in/jpeg/$n.jpg" "$work/in/tiff/$n.tif[compression=lzw,predictor=horizontal]" 2>/dev/null
    done
    # A quarter of each set chooses the PNG compression levels.
    for set in jpeg png tiff; do
        mkdir -p "$work/in/calib-$set"
        local i=0
        for f in "$work/in/$set"/*; do
            if ((i % 4 == 0)); then ln -s "$f" "$work/in/calib-$set/"; fi
            i=$((i + 1))
        done
    done
    touch "$work/in/.complete"
}

# ---------------------------------------------------------------------------------------------
# The tools. Each converts every file of folder $2 into folder $3 as target $1; $4 is the PNG
# compression level (1-9) where the target is PNG. `settings` prints what the command uses.

ext_of() {
    case $1 in jpeg) echo jpg ;; tiff) echo tif ;; pics) echo pict ;; *) echo "$1" ;; esac
}

# Pictures with alpha go onto white for types without alpha, as ours does (only the PNG set has
# alpha).
has_alpha_target() { [[ $1 == png || $1 == tiff || $1 == sgi ]]; }

magick_options() { # $1 gm|im, $2 target, $3 level, $4 source set
    local opts=()
    case $2 in
    png) opts=(-quality "$(($3 * 10 + 5))") ;;
    jpeg) opts=(-quality 75 -sampling-factor 2x2 -define jpeg:optimize-coding=true) ;;
    tiff) opts=(-compress Zip -define tiff:predictor=2) ;;
    sgi) opts=(-compress RLE) ;;
    pbm) [[ $1 == im ]] && opts=(-dither FloydSteinberg -monochrome) || opts=(-dither -monochrome) ;;
    esac
    if [[ $4 == png ]] && ! has_alpha_target "$2"; then
        [[ $1 == im ]] && opts+=(-background white -alpha remove) ||
            opts+=(-background white -extent 0x0)
    fi
    echo "${opts[@]}"
}

vips_spec() { # $1 target, $2 level, $3 source set: prints "operation|file suffix|arguments"
    local bgopt=""
    [[ $3 == png ]] && ! has_alpha_target "$1" && bgopt="background=255"
    case $1 in
    png) echo "copy|[compression=$2,filter=all]|" ;;
    jpeg) echo "copy|[Q=75,optimize_coding,subsample_mode=on${bgopt:+,$bgopt}]|" ;;
    tiff) echo "copy|[compression=deflate,predictor=horizontal]|" ;;
    ppm) echo "copy|${bgopt:+[$bgopt]}|" ;;
    pgm) echo "colourspace||b-w" ;;
    bmp | pcx | pics) echo "magicksave||--format $(ext_of "$1")" ;;
    *) echo "" ;; # see unsupported()
    esac
}

read -r -d '' pillow_script <<'EOF' || true
import os, sys
from PIL import Image
target, level, outdir = sys.argv[1], int(sys.argv[2]), sys.argv[3]
ext = {"jpeg": "jpg", "tiff": "tif"}.get(target, target)
for src in sys.argv[4:]:
    im = Image.open(src)
    out = os.path.join(outdir, os.path.splitext(os.path.basename(src))[0] + "." + ext)
    if target not in ("png", "tiff", "sgi") and ("A" in im.mode or im.mode == "P"):
        im = im.convert("RGBA")
        flat = Image.new("RGB", im.size, "white")
        flat.paste(im, mask=im.getchannel("A"))
        im = flat
    if target == "png":
        im.save(out, compress_level=level)
    elif target == "jpeg":
        im.save(out, quality=75, optimize=True, subsampling=2)
    elif target == "tiff":
        im.save(out, compression="tiff_adobe_deflate", tiffinfo={317: 2})
    elif target == "pgm":
        im.convert("L").save(out, format="PPM")
    elif target == "pbm":
        im.convert("L").convert("1").save(out, format="PPM")  # Floyd-Steinberg
    elif target == "ppm":
        im.convert("RGB").save(out, format="PPM")
    else:
        im.save(out)
EOF

settings() { # $1 tool, $2 target, $3 level, $4 source set
    case $1 in
    ours)
        case $2 in
        jpeg) echo "convertToJpeg(src, out, false, 75, true, 0)" ;;
        tiff) echo "convertToTiff(src, out, false)" ;;
        png) echo "convertToPng(src, out, 24)" ;;
        ppm | pgm) echo "convertTo${2^}(src, out, true)" ;;
        pics) echo "convertToPic(src, out)" ;;
        *) echo "convertTo${2^}(src, out)" ;;
        esac
        ;;
    gm | im) local o; o=$(magick_options "$1" "$2" "$3" "$4"); echo "${o:--}" ;;
    vips) vips_spec "$2" "$3" "$4" | tr '|' ' ' ;;
    pillow)
        case $2 in
        png) echo "compress_level=$3" ;;
        jpeg) echo "quality=75 optimize subsampling=4:2:0" ;;
        tiff) echo "adobe_deflate predictor=2" ;;
        sgi) echo "uncompressed (no RLE writer)" ;;
        pbm) echo "convert('1') Floyd-Steinberg" ;;
        pics) echo "n/a" ;;
        *) echo "-" ;;
        esac
        ;;
    esac
}

unsupported() { # $1 tool, $2 target: prints why the tool is left out of this direction
    case $1:$2 in
    vips:pbm) echo "no dithering to 1 bit" ;;
    vips:sgi) echo "SGI only through magicksave, which has no RLE option" ;;
    pillow:pics) echo "no PICT writer" ;;
    gm:pics) echo "GraphicsMagick 1.3.40's PICT writer crashes (SIGSEGV/assertion) on these photos" ;;
    esac
}

# Builds the command line that converts folder $3 into folder $4.
command_for() { # $1 tool, $2 target, $3 in, $4 out, $5 level, $6 source set
    local tool=$1 target=$2 in=$3 out=$4 level=$5 set=$6 ext
    ext=$(ext_of "$target")
    case $tool in
    ours) printf '%q %q %q %q 1 --keep >/dev/null' "$bench" "$in" "${target^^}" "$out" ;;
    gm) printf 'cd %q && gm mogrify -output-directory %q -format %s %s *' "$in" "$out" "$ext" \
        "$(magick_options gm "$target" "$level" "$set")" ;;
    im) printf 'cd %q && %q -path %q -format %s %s *' "$in" "$im_mogrify" "$out" "$ext" \
        "$(magick_options im "$target" "$level" "$set")" ;;
    vips)
        local op suffix args
        IFS='|' read -r op suffix args <<<"$(vips_spec "$target" "$level" "$set")"
        # shellcheck disable=SC2016 # $f is expanded by the shell that runs the command
        printf 'cd %q && for f in *; do vips %s "$f" %q"${f%%.*}"%q %s 2>/dev/null; done' \
            "$in" "$op" "$out/" ".$ext$suffix" "$args"
        ;;
    pillow) printf 'cd %q && %q -c %q %s %s %q *' "$in" "$python" "$pillow_script" "$target" \
        "$level" "$out" ;;
    esac
}

# Runs a command once; prints "wall cpu bytes files".
run_once() { # $1 command, $2 output folder
    local cmd=$1 out=$2 tf
    rm -rf "$out"
    mkdir -p "$out"
    tf=$(mktemp)
    /usr/bin/time -f '%e %U %S' -o "$tf" bash -c "$cmd" >/dev/null 2>&1 || true
    local wall user sys bytes files
    # the last line: GNU time puts a line about a non-zero exit status before it
    read -r wall user sys < <(tail -n 1 "$tf")
    rm -f "$tf"
    files=$(find "$out" -type f | wc -l)
    bytes=$(find "$out" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')
    echo "$wall $(echo "$user + $sys" | bc) $bytes $files"
}

# ---------------------------------------------------------------------------------------------
# PNG levels: for each tool the lowest (fastest) level whose output on the calibration subset is
# no larger than ours + 1 %; where no level gets there, the level with the smallest output.

choose_levels() { # $1 source set
    local set=$1 file=$work/levels-$1
    if [[ -f $file && ${RECALIBRATE:-0} != 1 ]]; then
        cat "$file"
        return
    fi
    local in=$work/in/calib-$set out=$work/out/calib
    local ours_bytes
    read -r _ _ ours_bytes _ < <(run_once "$(command_for ours png "$in" "$out" 0 "$set")" "$out")
    {
        echo "# $set -> PNG calibration on $(find "$in" -mindepth 1 | wc -l) files: ours $ours_bytes bytes"
        for tool in gm im vips pillow; do
            local chosen="" smallest="" smallest_level="" sizes=""
            for level in 1 2 3 4 5 6 7 8 9; do
                local bytes
                read -r _ _ bytes _ < <(run_once "$(command_for "$tool" png "$in" "$out" "$level" "$set")" "$out")
                sizes+=" $level:$(echo "scale=3; $bytes / $ours_bytes" | bc)"
                if [[ -z $smallest || $bytes -lt $smallest ]]; then smallest=$bytes smallest_level=$level; fi
                if [[ -z $chosen ]] && ((bytes * 100 <= ours_bytes * 101)); then chosen=$level; fi
            done
            echo "# $tool size/ours by level:$sizes"
            echo "$tool ${chosen:-$smallest_level}"
        done
    } | tee "$file"
    rm -rf "$out"
}

level_of() { # $1 tool, $2 levels text
    awk -v t="$1" '$1 == t {print $2}' <<<"$2"
}

# ---------------------------------------------------------------------------------------------

prepare_inputs
mkdir -p "$work/out"
summary=()

echo "engine_bench: $bench"
echo "threads: OMP_NUM_THREADS=1 MAGICK_THREAD_LIMIT=1 VIPS_CONCURRENCY=1; best of $reps; time = CPU (user+sys)"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

for direction in "${directions[@]}"; do
    set=${direction%%:*} target=${direction#*:}
    in=$work/in/$set
    [[ -d $in ]] || { echo "unknown source set: $set" >&2; exit 2; }
    read -r nfiles inmb inmp < <("$bench" "$in" "${target^^}" "$work/out/probe" --count |
        sed -E 's/.*: ([0-9]+) files, ([0-9.]+) MB, ([0-9.]+) MP/\1 \2 \3/')

    levels=""
    if [[ $target == png ]]; then
        levels=$(choose_levels "$set")
        grep '^#' <<<"$levels" | sed 's/^# /  /'
    fi

    tools=() skipped=()
    for tool in ours gm im vips pillow; do
        why=$(unsupported "$tool" "$target")
        if [[ -z $why ]]; then tools+=("$tool"); else skipped+=("$tool: $why"); fi
    done

    # Repetitions alternate between the tools so that a change of load hits all of them. A tool
    # more than three times as slow as the quickest after the first round cannot change the
    # result and is not repeated (the "runs" column).
    declare -A best_wall=() best_cpu=() out_bytes=() out_files=() runs=() round_cpu=()
    for ((r = 0; r < reps; r++)); do
        quickest=""
        if ((r > 0)); then
            quickest=$(printf '%s\n' "${best_cpu[@]}" | sort -g | head -n 1)
        fi
        for tool in "${tools[@]}"; do
            if [[ -n $quickest ]] && (($(echo "${best_cpu[$tool]} > 3 * $quickest" | bc))); then
                continue
            fi
            level=$(level_of "$tool" "$levels")
            out=$work/out/$tool
            read -r wall cpu bytes files < <(run_once "$(command_for "$tool" "$target" "$in" "$out" \
                "${level:-6}" "$set")" "$out")
            if [[ -z ${best_cpu[$tool]:-} ]] || (($(echo "$cpu < ${best_cpu[$tool]}" | bc))); then
                best_cpu[$tool]=$cpu
            fi
            if [[ -z ${best_wall[$tool]:-} ]] || (($(echo "$wall < ${best_wall[$tool]}" | bc))); then
                best_wall[$tool]=$wall
            fi
            out_bytes[$tool]=$bytes out_files[$tool]=$files runs[$tool]=$((${runs[$tool]:-0} + 1))
            round_cpu[$tool:$r]=$cpu
        done
    done
    rm -rf "$work/out"/{ours,gm,im,vips,pillow}

    echo
    echo "== ${set^^} -> ${target^^}: $nfiles files, $inmb MB, $inmp MP in"
    printf '%-7s %-52s %6s %4s %7s %7s %7s %7s %7s %8s %7s %7s %7s\n' tool settings ok runs \
        cpu_s wall_s img/s MB/s MP/s out_MB size/us cpu/us wall/us
    fastest="" fastest_cpu="" fastest_wall=""
    for tool in "${tools[@]}"; do
        cpu=${best_cpu[$tool]} wall=${best_wall[$tool]}
        level=$(level_of "$tool" "$levels")
        printf '%-7s %-52.52s %3s/%-2s %4s %7.2f %7.2f %7.2f %7.1f %7.1f %8.1f %7.2f %7.2f %7.2f\n' \
            "$tool" "$(settings "$tool" "$target" "${level:-6}" "$set")" "${out_files[$tool]}" \
            "$nfiles" "${runs[$tool]}" "$cpu" "$wall" "$(echo "$nfiles / $cpu" | bc -l)" \
            "$(echo "$inmb / $cpu" | bc -l)" "$(echo "$inmp / $cpu" | bc -l)" \
            "$(echo "${out_bytes[$tool]} / 1000000" | bc -l)" \
            "$(echo "${out_bytes[$tool]} / ${out_bytes[ours]}" | bc -l)" \
            "$(echo "$cpu / ${best_cpu[ours]}" | bc -l)" "$(echo "$wall / ${best_wall[ours]}" | bc -l)"
        if [[ $tool != ours && ${out_files[$tool]} -eq $nfiles ]]; then
            if [[ -z $fastest ]] || (($(echo "$cpu < $fastest_cpu" | bc))); then
                fastest=$tool fastest_cpu=$cpu fastest_wall=$wall
            fi
        fi
    done
    for line in "${skipped[@]}"; do echo "  left out: $line"; done
    goal=1.0
    [[ $direction == jpeg:png ]] && goal=1.8
    ratio=$(echo "$fastest_cpu / ${best_cpu[ours]}" | bc -l)
    # The same ratio from the runs of each round (neighbours in time, so under the same load):
    # the median of the rounds in which both ran.
    paired=$(for ((r = 0; r < reps; r++)); do
        if [[ -n ${round_cpu[$fastest:$r]:-} && -n ${round_cpu[ours:$r]:-} ]]; then
            echo "${round_cpu[$fastest:$r]} / ${round_cpu[ours:$r]}" | bc -l
        fi
    done | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}')
    wall_ratio=$(echo "$fastest_wall / ${best_wall[ours]}" | bc -l)
    met=no
    (($(echo "$ratio >= $goal" | bc))) && met=yes
    [[ ${out_files[ours]} -eq $nfiles ]] || met="no (failures)"
    summary+=("$(printf '%-10s %7.2f %7.1f %7.2f | %-7s %7.2f %7.2f | %6.2f %6.2f %6.2f %5.1f  %s' \
        "$direction" "${best_cpu[ours]}" "$(echo "$inmp / ${best_cpu[ours]}" | bc -l)" \
        "${best_wall[ours]}" "$fastest" "$fastest_cpu" "$fastest_wall" "$ratio" "$paired" \
        "$wall_ratio" "$goal" "$met")")
    unset best_wall best_cpu out_bytes out_files runs round_cpu
done

echo
echo "== summary: ratio = time of the fastest other tool / ours: best CPU over best CPU;"
echo "   paired = median of the per-round CPU ratios; wall_r = best wall over best wall."
echo "   goal = the least ratio the engine should reach; met is judged on the best CPU times"
printf '%-10s %7s %7s %7s | %-7s %7s %7s | %6s %6s %6s %5s  %s\n' direction cpu_s MP/s wall_s \
    fastest cpu_s wall_s ratio paired wall_r goal met
printf '%s\n' "${summary[@]}"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
