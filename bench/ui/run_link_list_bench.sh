#!/usr/bin/env bash
# One command for the link-list import benchmark: builds it without sanitizers (its own build folder) and
# runs every shape. Usage: bench/ui/run_link_list_bench.sh [size-MiB] [links] [time-limit-seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${QVM_BENCH_BUILD_DIR:-$root/build-bench}
mib=${1:-60}
links=${2:-200000}
limit=${3:-300}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVM_SANITIZE=OFF -DQVM_BUILD_BENCH=ON >/dev/null
ninja -C "$build" -j 4 bench_link_list service-emulator
export QT_QPA_PLATFORM=offscreen
unset QVM_LOG_FILE
# The program's debug log goes to stderr, as in a normal run; the figures are printed on stdout.
timeout --kill-after=10 "$((limit * 10 + 60))" "$build/bench/ui/bench_link_list" --mib "$mib" --links "$links" \
  --time-limit "$limit" 2>/dev/null
