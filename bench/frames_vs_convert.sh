#!/bin/sh
# CPU time (user + system, all threads) of `scribbet-gif frames --composed`
# beside ImageMagick's `convert FILE -coalesce DIR/f-%03d.png` on the same
# GIF, each writing one PNG per composed frame into an empty folder.
#
#   bench/frames_vs_convert.sh SCRIBBET_GIF [GIF] [RUNS]
#
# GIF defaults to the 60-frame drawing animation of the shared workloads,
# RUNS to 5. ImageMagick runs twice: as installed (OpenMP threads) and with
# MAGICK_THREAD_LIMIT=1. Prints every run and the median of each.
set -eu

tool=${1:?usage: frames_vs_convert.sh SCRIBBET_GIF [GIF] [RUNS]}
here=$(cd "$(dirname "$0")" && pwd)
gif=${2:-$here/../../shared/workloads/anim_full_im.gif}
runs=${3:-5}
[ -x "$tool" ] || { echo "error: $tool is not an executable" >&2; exit 2; }
[ -r "$gif" ] || { echo "error: cannot read $gif" >&2; exit 2; }
command -v convert >/dev/null || { echo "error: ImageMagick's convert is not installed" >&2; exit 2; }
command -v /usr/bin/time >/dev/null || { echo "error: /usr/bin/time is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run KIND: one run into the empty folder $out.
run() {
    case $1 in
    ours) /usr/bin/time -f '%U %S' -o "$work/one" "$tool" frames --composed "$gif" "$out" ;;
    convert) /usr/bin/time -f '%U %S' -o "$work/one" convert "$gif" -coalesce "$out/f-%03d.png" ;;
    convert1) /usr/bin/time -f '%U %S' -o "$work/one" env MAGICK_THREAD_LIMIT=1 \
        convert "$gif" -coalesce "$out/f-%03d.png" ;;
    esac
}

# measure NAME KIND: $runs runs, each into a fresh folder; prints the CPU
# seconds of each run and their median.
measure() {
    out=$work/out
    : >"$work/times"
    i=0
    while [ "$i" -lt "$runs" ]; do
        rm -rf "$out"
        mkdir "$out"
        run "$2" >/dev/null
        awk '{ printf "%.2f\n", $1 + $2 }' "$work/one" >>"$work/times"
        i=$((i + 1))
    done
    files=$(find "$out" -type f | wc -l)
    median=$(sort -n "$work/times" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
    printf '%-32s %3s files, CPU s: %s; median %s\n' "$1" "$files" "$(tr '\n' ' ' <"$work/times")" "$median"
}

echo "input: $gif ($(wc -c <"$gif") bytes), $runs runs each"
measure "scribbet-gif frames --composed" ours
measure "convert -coalesce" convert
measure "convert -coalesce (1 thread)" convert1
