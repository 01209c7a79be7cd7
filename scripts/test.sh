#!/usr/bin/env bash
# Builds and runs every test: a normal build, then the sanitizer build.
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
exit $status
