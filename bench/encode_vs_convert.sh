#!/bin/sh
# CPU time (user + system, all threads) of `scribbet-gif encode --animate`
# beside ImageMagick's `convert -delay 40 -loop 0` on the same PNG pictures,
# each writing one animated GIF. The runs alternate (ours, ImageMagick,
# ImageMagick on one thread, ours, ...) so that a change in the machine's
# load falls on all of them alike.
#
#   bench/encode_vs_convert.sh SCRIBBET_GIF [RUNS] [PNG...]
#
# RUNS defaults to 7, the pictures to the 60-step drawing history of the
# shared workloads. Prints every run, the median of each and the ratios of
# the medians.
set -eu

tool=${1:?usage: encode_vs_convert.sh SCRIBBET_GIF [RUNS] [PNG...]}
runs=${2:-7}
if [ $# -ge 2 ]; then shift 2; else shift $#; fi
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -eq 0 ]; then
    set -- "$here"/../../shared/workloads/board_frames/*.png
fi
[ -x "$tool" ] || { echo "error: $tool is not an executable" >&2; exit 2; }
[ -r "$1" ] || { echo "error: cannot read $1" >&2; exit 2; }
# The real ImageMagick, not a wrapper that may stand before it on the path.
magick=/usr/bin/convert
[ -x "$magick" ] || magick=$(command -v convert) || { echo "error: ImageMagick's convert is not installed" >&2; exit 2; }
command -v /usr/bin/time >/dev/null || { echo "error: /usr/bin/time is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run KIND PNG...: one run, its CPU seconds appended to $work/KIND.
run() {
    kind=$1
    shift
    rm -f "$work/out.gif"
    case $kind in
    ours) /usr/bin/time -f '%U %S' -o "$work/one" "$tool" encode --quiet --animate "$work/out.gif" "$@" ;;
    convert) /usr/bin/time -f '%U %S' -o "$work/one" "$magick" -delay 40 -loop 0 "$@" "$work/out.gif" ;;
    convert1) /usr/bin/time -f '%U %S' -o "$work/one" env MAGICK_THREAD_LIMIT=1 \
        "$magick" -delay 40 -loop 0 "$@" "$work/out.gif" ;;
    esac
    awk '{ printf "%.2f\n", $1 + $2 }' "$work/one" >>"$work/$kind"
    wc -c <"$work/out.gif" >"$work/$kind.bytes"
}

kinds="ours convert convert1"
for k in $kinds; do : >"$work/$k"; done
i=0
while [ "$i" -lt "$runs" ]; do
    for k in $kinds; do run "$k" "$@"; done
    i=$((i + 1))
done

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "input: $# pictures ($1 ...), $runs alternating runs each; load: $(cut -d' ' -f1-3 /proc/loadavg)"
for k in $kinds; do
    case $k in
    ours) name="scribbet-gif encode --animate" ;;
    convert) name="convert -delay 40 -loop 0" ;;
    convert1) name="convert (MAGICK_THREAD_LIMIT=1)" ;;
    esac
    printf '%-34s %8s bytes, CPU s: %s; median %s\n' "$name" "$(cat "$work/$k.bytes")" \
        "$(tr '\n' ' ' <"$work/$k")" "$(median "$work/$k")"
done
ours=$(median "$work/ours")
awk -v o="$ours" -v c="$(median "$work/convert")" -v c1="$(median "$work/convert1")" 'BEGIN {
    printf "ours / convert: %.3f; ours / convert on one thread: %.3f\n", o / c, o / c1 }'
