#!/usr/bin/env bash
# The library as a user gets it: install the built tree into a temporary
# prefix, then build and run both examples against it with find_package, and
# example (a) and a small loader again with plain pkg-config flags.
#   test_package.sh BUILD_DIR SOURCE_DIR CXX
set -euo pipefail
build=$1 src=$2 cxx=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fixture=$src/tests/data/transparent-disposal-0-to-3.gif

cmake --install "$build" --prefix "$prefix" --component dev >/dev/null

# Every header an installed header includes is installed too.
cd "$prefix/include/scribbet"
status=0
while read -r header; do
  for inc in $(sed -n 's/^#include "\(.*\)"/\1/p' "$header"); do
    if [ ! -f "$inc" ] && [ ! -f "$(dirname "$header")/$inc" ]; then
      echo "FAIL: $header includes $inc, which is not installed"; status=1
    fi
  done
done < <(find . -name '*.h')
[ $status = 0 ] || exit 1

for example in read_frames make_animation; do
  cmake -S "$src/examples/$example" -B "$work/$example" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$work/$example" >/dev/null
done

mkdir "$work/frames"
"$work/read_frames/read_frames" "$fixture" "$work/frames" | tee "$work/read_frames.txt"
grep -q '^frame 0: ' "$work/read_frames.txt"
frames=$(grep -c '^frame ' "$work/read_frames.txt")
pngs=$(find "$work/frames" -name 'frame-*.png' | wc -l)
[ "$pngs" -ge 1 ] && [ "$pngs" -le "$frames" ] || { echo "FAIL: $pngs PNG files for $frames frames"; exit 1; }

"$work/make_animation/make_animation" "$work/ball.gif"
[ "$(head -c 6 "$work/ball.gif")" = GIF89a ] || { echo "FAIL: ball.gif is no GIF89a"; exit 1; }
# The animation made reads back through the first example.
"$work/read_frames/read_frames" "$work/ball.gif" "$work/frames" | grep -q '^frame 0: '

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
[ "$(pkg-config --modversion scribbet)" = "$(sed -n 's/^#define SCRIBBET_VERSION_STRING "\(.*\)"/\1/p' "$prefix/include/scribbet/version.h")" ]
# The headers need C++20, which a compiler may not take by default.
# shellcheck disable=SC2046
"$cxx" -std=c++20 -o "$work/read_frames_pc" "$src/examples/read_frames/read_frames.cpp" $(pkg-config --cflags --libs scribbet)
"$work/read_frames_pc" "$fixture" "$work/frames" | cmp - "$work/read_frames.txt"

cat > "$work/load_save.cpp" <<'CPP'
#include <cstdio>
#include <scribbet/scribbet.h>
int main(int argc, char** argv) {
    gif::TGIFImage image;
    image.LoadFromFile(argv[1]);
    std::printf("%d %d %d\n", image.Width(), image.Height(), image.Frames().ItemCount());
    image.SaveToFile(argv[2]);
}
CPP
# shellcheck disable=SC2046
"$cxx" -std=c++20 -o "$work/load_save" "$work/load_save.cpp" $(pkg-config --cflags --libs scribbet)
first=$("$work/load_save" "$fixture" "$work/again.gif")
second=$("$work/load_save" "$work/again.gif" "$work/again2.gif")
echo "load_save: $first"
[ "$first" = "$second" ] || { echo "FAIL: saved copy reads as '$second', want '$first'"; exit 1; }
echo "package test passed"
