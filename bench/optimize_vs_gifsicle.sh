#!/usr/bin/env bash
# The optimiser beside `gifsicle -O3` on every animation of ../shared/corpus
# that giflib and Pillow read alike (expected.tsv: agree = yes, two or more
# frames) plus the workload animation: a per-file size table, totals, and each
# output checked with Pillow (same_pictures.py) against its input. "written"
# is what `scribbet-gif optimize` writes (the smallest of the rewrite, the
# input's frames recompressed as they stand, and the input).
#
#   bench/optimize_vs_gifsicle.sh BUILD_DIR [--lossy=N] [--effort=N]
#   bench/optimize_vs_gifsicle.sh BUILD_DIR --cpu [RUNS [FILE]]
#
# Needs gifsicle and python3-pil. --cpu: the CPU time (user + system) of the
# whole optimiser process (bench/tools' scribbet-shrink) against gifsicle -O3
# on the workload animation (or FILE), the two run in turn RUNS times
# (default 7); the median of the pairwise ratios; the same for `scribbet-gif
# optimize` when the build has it. bench/drawing_pictures.py makes a larger
# drawing to time this way (see README.md).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: optimize_vs_gifsicle.sh BUILD_DIR [--lossy=N] [--effort=N]}
shift
shrink=$build/bench/scribbet-shrink
cli=$build/cli/scribbet-gif
shared=$(cd "$here/../.." && pwd)/shared

if [[ ${1:-} == --cpu ]]; then
  runs=${2:-7}
  in=${3:-$shared/workloads/anim_full_im.gif}
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  # User + system CPU of the command, to the microsecond (time(1) gives
  # hundredths, coarse beside runs of a tenth of a second).
  cpu() {
    /usr/bin/python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print(r.ru_utime + r.ru_stime)' "$@"
  }
  cpu "$shrink" "$in" "$tmp/a.gif" >/dev/null  # warm-up
  ratios=() ours=() peers=() clis=() cliRatios=()
  for ((i = 0; i < runs; i++)); do
    a=$(cpu "$shrink" "$in" "$tmp/a.gif") b=$(cpu gifsicle -O3 "$in" -o "$tmp/b.gif")
    ours+=("$a") peers+=("$b") ratios+=("$(echo "$a / $b" | bc -l)")
    if [[ -x $cli ]]; then
      c=$(cpu "$cli" optimize --quiet "$in" "$tmp/c.gif")
      clis+=("$c") cliRatios+=("$(echo "$c / $b" | bc -l)")
    fi
  done
  median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
  printf 'optimiser %.3f s, gifsicle -O3 %.3f s (medians of %d), ratio %.2f; sizes %d and %d bytes\n' \
    "$(median "${ours[@]}")" "$(median "${peers[@]}")" "$runs" "$(median "${ratios[@]}")" \
    "$(stat -c %s "$tmp/a.gif")" "$(stat -c %s "$tmp/b.gif")"
  if [[ ${#clis[@]} -gt 0 ]]; then
    printf 'scribbet-gif optimize %.3f s, ratio %.2f\n' "$(median "${clis[@]}")" "$(median "${cliRatios[@]}")"
  fi
  exit 0
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
. "$here/optimized_animations.sh"

printf '| file | input | gifsicle -O3 | optimiser | written | written / gifsicle | Pillow check |\n'
printf '|---|---:|---:|---:|---:|---:|---|\n'
total_in=0 total_peer=0 total_ours=0 differ=0
for f in "${files[@]}"; do
  name=${f#"$shared"/}
  gifsicle -O3 "$f" -o "$out/peer.gif" 2>/dev/null
  in=$(stat -c %s "$f") peer=$(stat -c %s "$out/peer.gif")
  if "$shrink" "$f" "$out/ours.gif" "$@" 2>"$out/err"; then
    ours=$(stat -c %s "$out/ours.gif")
    check=$(/usr/bin/python3 "$here/same_pictures.py" "$f" "$out/ours.gif" || true)
    [[ $check == same* ]] || differ=$((differ + 1))
  else
    ours=-1 check="not optimised: $(sed 's/.*: //' "$out/err")"
  fi
  # What `optimize` writes: the input itself when the result is not smaller,
  # or the input's frames recompressed as they stand when that is smaller
  # still (checked the same way).
  written=$ours
  ((ours < 0 || ours >= in)) && written=$in
  if [[ -x $cli ]] && "$cli" optimize --quiet "$f" "$out/cli.gif" "$@" 2>/dev/null; then
    recompressed=$(stat -c %s "$out/cli.gif")
    if ((recompressed < written)); then
      written=$recompressed
      again=$(/usr/bin/python3 "$here/same_pictures.py" "$f" "$out/cli.gif" || true)
      [[ $again == same* ]] || differ=$((differ + 1))
      check="$check; written, the frames recompressed: $again"
    fi
  fi
  total_in=$((total_in + in)) total_peer=$((total_peer + peer)) total_ours=$((total_ours + written))
  printf '| %s | %d | %d | %d | %d | %.2f | %s |\n' "$name" "$in" "$peer" "$ours" "$written" \
    "$(echo "$written / $peer" | bc -l)" "$check"
done
printf '| **total (%d files)** | %d | %d | | %d | %.3f | %d differ |\n' "${#files[@]}" "$total_in" "$total_peer" \
  "$total_ours" "$(echo "$total_ours / $total_peer" | bc -l)" "$differ"
