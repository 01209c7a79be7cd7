#!/usr/bin/env bash
# Which source lines the saved fuzz corpora reach: builds the targets'
# replay programs with clang's source coverage (build/fuzz-coverage), replays
# fuzz/corpus/<target> through each and prints the line coverage of every
# library file the replays reach, least covered first; with FILE arguments
# (paths from the repository's root), the lines of those files that no saved
# input reaches. A file of input handling with unreached lines is a kind of
# input the corpus lacks: give its target a seed (fuzz/make_seeds.cpp).
#   scripts/fuzz-coverage.sh [FILE...]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${SCRIBBET_COVERAGE_DIR:-$root/build/fuzz-coverage}
# Absolute: the report runs from inside it.
mkdir -p "$build"
build=$(cd "$build" && pwd)
flags="-fprofile-instr-generate -fcoverage-mapping"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSCRIBBET_WERROR=OFF \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate >/dev/null
read -r -a targets <<<"$(sed -n '/^set(SCRIBBET_FUZZ_TARGETS/,/)/p' "$root/fuzz/targets.cmake" |
    tr -d '()' | sed 's/set\s*SCRIBBET_FUZZ_TARGETS//' | tr '\n' ' ')"
replays=()
for t in "${targets[@]}"; do replays+=("tests/${t}_replay"); done
cmake --build "$build" -j"$(nproc)" --target "${replays[@]}" >/dev/null

profiles=$build/profiles
rm -rf "$profiles"
mkdir -p "$profiles"
objects=()
for t in "${targets[@]}"; do
    LLVM_PROFILE_FILE="$profiles/$t.profraw" "$build/tests/${t}_replay" "$root/fuzz/corpus/$t" >/dev/null
    objects+=(-object "$build/tests/${t}_replay")
done
llvm-profdata merge -o "$profiles/all.profdata" "$profiles"/*.profraw
# The first binary is named without -object.
objects=("${objects[@]:1}")
cd "$build"
if [ $# -eq 0 ]; then
    llvm-cov report "${objects[@]}" -instr-profile="$profiles/all.profdata" \
        -ignore-filename-regex='(/tests/|/fuzz/|^/usr/|\.h$)' 2>/dev/null |
        awk 'NF >= 13 && $1 ~ /\.cpp$/ { sub(/^(\.\.\/)+/, "", $1); printf "%-48s %6s lines %8s\n", $1, $8, $10 }' |
        sort -k4 -n
else
    # (Naming the files to llvm-cov show matches none of the recorded
    # paths, so the whole report is cut up instead.)
    llvm-cov show "${objects[@]}" -instr-profile="$profiles/all.profdata" 2>/dev/null >"$profiles/show.txt"
    for file in "$@"; do
        echo "== $file"
        awk -v f="$root/$file:" '$0 == f { p = 1; next } /^\/.*:$/ { p = 0 } p' "$profiles/show.txt" |
            awk -F'|' '$2 ~ /^ *0$/'
    done
fi
