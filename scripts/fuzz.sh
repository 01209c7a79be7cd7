#!/usr/bin/env bash
# Runs the libFuzzer targets on their saved corpora and merges what they find
# back into fuzz/corpus/<target>.
#   scripts/fuzz.sh [MINUTES] [TARGET...]   (default: 1 minute, every target)
# Builds build/fuzz with clang (ASan + UBSan), runs the targets one after the
# other with -timeout=2 -rss_limit_mb=2048 (a slow or greedy input is a
# finding), and prints one line per target: executions, execs/s, coverage,
# new corpus entries and findings. Findings (crash-*, timeout-*, leak-*,
# oom-*) stay in build/fuzz/findings/<target>/: minimise them
# (-minimize_crash=1), fix the fault, and keep the file under
# tests/data/regression/<target>/ named by the fault.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-1}
shift || true
build=$root/build/fuzz
jobs=${SCRIBBET_FUZZ_JOBS:-2}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSCRIBBET_FUZZ=ON -DSCRIBBET_APP=OFF -DBUILD_TESTING=OFF >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    read -r -a targets <<<"$(sed -n '/^set(SCRIBBET_FUZZ_TARGETS/,/)/p' "$root/fuzz/targets.cmake" |
        tr -d '()' | sed 's/set\s*SCRIBBET_FUZZ_TARGETS//' | tr '\n' ' ')"
fi
cmake --build "$build" -j"$jobs" --target "${targets[@]}" >/dev/null

seconds=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 }')
printf '%-20s %12s %9s %8s %6s %9s\n' target executions execs/s cov new findings
for t in "${targets[@]}"; do
    corpus=$root/fuzz/corpus/$t
    work=$build/runs/$t
    findings=$build/findings/$t
    rm -rf "$work"
    mkdir -p "$work" "$findings" "$corpus"
    before=$(find "$corpus" -type f | wc -l)
    log=$build/runs/$t.log
    # New inputs go to a scratch folder; the merge below keeps only those
    # that add coverage, so the saved corpus stays small.
    "$build/fuzz/$t" -max_total_time="$seconds" -timeout=2 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/" "$work" "$corpus" >"$log" 2>&1 || true
    "$build/fuzz/$t" -merge=1 -timeout=2 -rss_limit_mb=2048 "$corpus" "$work" >"$build/runs/$t.merge.log" 2>&1 || true
    after=$(find "$corpus" -type f | wc -l)
    # The final stats, or (after a finding stopped the run) the last status line.
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    [ -n "$execs" ] || execs=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#')
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    found=$(find "$findings" -type f \( -name 'crash-*' -o -name 'timeout-*' -o -name 'leak-*' -o -name 'oom-*' \) | wc -l)
    printf '%-20s %12s %9s %8s %6s %9s\n' "$t" "${execs:-0}" "${rate:-0}" "${cov:-?}" "$((after - before))" "$found"
done
