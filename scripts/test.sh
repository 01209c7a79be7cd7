#!/usr/bin/env bash
# Builds and runs every test: a normal build, then the sanitizer build, then
# the painter and rendering thread tests under the thread sanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/runtime-$(id -u)}
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

status=0
for variant in release asan; do
  dir=build/test-$variant
  extra=()
  # GCC's flow warnings misfire under the sanitizers, so only the plain build
  # treats warnings as errors.
  if [ "$variant" = asan ]; then
    extra=(-DSCRIBBET_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DSCRIBBET_WERROR=OFF)
  else
    extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCRIBBET_WERROR=ON)
  fi
  echo "== $variant build"
  cmake -S . -B "$dir" -G Ninja "${extra[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== $variant tests"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 900 || status=1
done

# Thread sanitizer: a small clang build of the GIF and platform libraries
# with only the tests that run painter and rendering threads (the painter,
# drawing, composition and damaged-file playing tests, two threads rendering
# one frame) and the optimiser's threads (fresh tables costed on several).
tsan_dir=${SCRIBBET_TSAN_DIR:-build/test-tsan}
tsan_filter='Painter.*:Origins/Disposal.*:ImageDraw.*:Pygif/*:ComposeReference.*:DamagedRender.*:FrameRender.TwoThreads*:ShrinkLzwCuts.SameCutsOnSeveralThreads:ShrinkLzwCuts.StretchesOfALargeFrameSpellIntoTheirOwnWindow:ShrinkAnimation.SameBytesOnOneThreadOrSeveral'
echo "== tsan build"
cmake -S . -B "$tsan_dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCRIBBET_TSAN=ON -DSCRIBBET_APP=OFF -DSCRIBBET_WERROR=OFF >/dev/null
cmake --build "$tsan_dir" -j "$jobs" --target gif_image_tests gif_render_tests gif_optimizer_tests
echo "== tsan tests"
for t in gif_image_tests gif_render_tests gif_optimizer_tests; do
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    "$tsan_dir/tests/$t" --gtest_filter="$tsan_filter" || status=1
done
exit $status
