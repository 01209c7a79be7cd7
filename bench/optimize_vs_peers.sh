#!/usr/bin/env bash
# What `scribbet-gif optimize` writes beside every other optimiser on this
# machine, on the animations of optimize_vs_gifsicle.sh: gifsicle -O3,
# ImageMagick's `-layers Optimize` and Pillow's save(optimize=True). A peer's
# size counts only when its output shows the input's pictures (same_pictures.py);
# otherwise the row says what it got wrong and its size is left out of its
# total (which then covers fewer files).
#
#   bench/optimize_vs_peers.sh BUILD_DIR
#
# Needs gifsicle, imagemagick and python3-pil.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: optimize_vs_peers.sh BUILD_DIR}
cli=$build/cli/scribbet-gif
shared=$(cd "$here/../.." && pwd)/shared
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
. "$here/optimized_animations.sh"

pillow_save() {
  /usr/bin/python3 -c 'import sys
from PIL import Image
im = Image.open(sys.argv[1])
im.save(sys.argv[2], save_all=True, optimize=True)' "$1" "$2"
}

# name, command writing $out/peer.gif from $1
peers=(gifsicle imagemagick pillow)
run_peer() {
  case $1 in
    gifsicle) gifsicle -O3 "$2" -o "$out/peer.gif" ;;
    imagemagick) convert "$2" -layers Optimize "$out/peer.gif" ;;
    pillow) pillow_save "$2" "$out/peer.gif" ;;
  esac
}

declare -A total_peer=() same_peer=() ours_on_same=()
total_ours=0
printf '| file | scribbet | gifsicle -O3 | ImageMagick | Pillow |\n|---|---:|---:|---:|---:|\n'
for f in "${files[@]}"; do
  name=${f#"$shared"/}
  "$cli" optimize --quiet "$f" "$out/ours.gif" 2>/dev/null
  ours=$(stat -c %s "$out/ours.gif")
  total_ours=$((total_ours + ours))
  row="| $name | $ours"
  for p in "${peers[@]}"; do
    if run_peer "$p" "$f" 2>/dev/null && [[ -s $out/peer.gif ]]; then
      size=$(stat -c %s "$out/peer.gif")
      check=$(/usr/bin/python3 "$here/same_pictures.py" "$f" "$out/peer.gif" 2>/dev/null || true)
      if [[ $check == same ]]; then
        total_peer[$p]=$((${total_peer[$p]:-0} + size))
        same_peer[$p]=$((${same_peer[$p]:-0} + 1))
        ours_on_same[$p]=$((${ours_on_same[$p]:-0} + ours))
        row+=" | $size"
      else
        row+=" | $size ($check)"
      fi
    else
      row+=" | failed"
    fi
  done
  echo "$row |"
done
echo
echo "scribbet: $total_ours bytes over ${#files[@]} files"
for p in "${peers[@]}"; do
  t=${total_peer[$p]:-0} o=${ours_on_same[$p]:-0}
  ((t > 0)) || { echo "$p: no output showed the same pictures"; continue; }
  printf '%s: %d bytes over the %d files it wrote the same pictures for; scribbet %d on those (%.3fx)\n' \
    "$p" "$t" "${same_peer[$p]}" "$o" "$(echo "$o / $t" | bc -l)"
done
