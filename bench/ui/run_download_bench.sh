#!/usr/bin/env bash
# One command for the download benchmark: builds it without sanitizers (its own build folder) and runs
# it with a cap on its run time. Usage: bench/ui/run_download_bench.sh [size-MiB] [time-limit-seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${QVM_BENCH_BUILD_DIR:-$root/build-bench}
size=${1:-1024}
limit=${2:-900}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQVM_SANITIZE=OFF -DQVM_BUILD_BENCH=ON >/dev/null
ninja -C "$build" bench_download service-emulator
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export QT_QPA_PLATFORM=offscreen QVM_HOME=$scratch/home QVM_RUNTIME_DIR=$scratch/run QVM_REGISTRY=$scratch/registry.db
mkdir -p "$QVM_HOME" "$QVM_RUNTIME_DIR" && chmod 700 "$QVM_RUNTIME_DIR"
# The program's debug log would cost time of its own; the figures are printed on stdout.
timeout --kill-after=10 "$((limit + 30))" "$build/bench/ui/bench_download" "$size" --time-limit "$limit" 2>/dev/null
