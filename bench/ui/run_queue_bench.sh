#!/usr/bin/env bash
# One command for the queue benchmark: builds it without sanitizers (its own build folder) and runs it
# with a cap on its run time. Usage: bench/ui/run_queue_bench.sh [answer-delay-ms] [time-limit-seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${QVM_BENCH_BUILD_DIR:-$root/build-bench}
delay=${1:-20}
limit=${2:-600}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVM_SANITIZE=OFF -DQVM_BUILD_BENCH=ON >/dev/null
ninja -C "$build" -j 4 bench_queue service-emulator
export QT_QPA_PLATFORM=offscreen
unset QVM_LOG_FILE
# The program's debug log goes to stderr, as in a normal run; the figures are printed on stdout.
timeout --kill-after=10 "$((limit + 30))" "$build/bench/ui/bench_queue" --delay "$delay" --time-limit "$limit" 2>/dev/null
