#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz (*_fuzz.cpp) with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into ./build-fuzz (CMake and Ninja: only what changed is built again), then
# runs each for a bounded time, starting from its seeds (tests/fuzz/seeds/<target>) and the inputs that
# once broke it (tests/fuzz/regressions/<target>). New inputs go to a working corpus in build-fuzz, so the
# repository never changes; a fault leaves its input in build-fuzz/artifacts/<target>/.
# Needs clang and libclang-rt-14-dev (Debian); not part of CI, which replays the seeds and regressions
# of every target as ordinary tests instead.
#
#   tests/fuzz/run.sh [SECONDS_PER_TARGET] [TARGET...]     default: 60 seconds, every target
#   tests/fuzz/run.sh 0                                      build only
#   FUZZ_PARALLEL=2 tests/fuzz/run.sh 600 a_fuzz b_fuzz      run two targets at a time
#   FUZZ_FLAGS="-len_control=0" tests/fuzz/run.sh 600 a_fuzz  more libFuzzer options
#
# Prints one stats line per target ("<target>: #runs DONE cov: ... exec/s: ... | Done N runs in S s"),
# and the end of its log when it found a fault. Exits non-zero when any target did.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/build-fuzz"
seconds=${1:-60}
shift || true

if [ ! -f "$out/build.ninja" ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER="${CC:-clang}" -DCMAKE_CXX_COMPILER="${CXX:-clang++}" \
    -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link" -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
    -DQVM_SANITIZE=ON -DQVM_LIBFUZZER=ON -DQVM_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$root"/tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
cmake --build "$out" --parallel "${FUZZ_JOBS:-4}" --target "${targets[@]}"
[ "$seconds" -gt 0 ] || exit 0

# Each target in fresh data folders of its own (the targets make their own; these are the fallbacks).
export QVM_HOME="$out/home" QVM_RUNTIME_DIR="$out/runtime" QVM_REGISTRY="$out/registry.db"
export TMPDIR="$out/tmp"
mkdir -p "$QVM_HOME" "$QVM_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$QVM_RUNTIME_DIR"

# Runs one target; its log is build-fuzz/logs/<target>.log.
run_one() {
  local t=$1
  local corpus="$out/corpus/$t" artifacts="$out/artifacts/$t" log="$out/logs/$t.log"
  mkdir -p "$corpus" "$artifacts" "$out/logs"
  local inputs=("$corpus")
  for d in seeds regressions; do
    [ -d "$root/tests/fuzz/$d/$t" ] && inputs+=("$root/tests/fuzz/$d/$t")
  done
  local status=0
  "$out/tests/fuzz/$t" -max_total_time="$seconds" -max_len=65536 -timeout=30 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" ${FUZZ_FLAGS:-} "${inputs[@]}" >"$log" 2>&1 || status=$?
  # The log holds whatever bytes the target printed: grep -a keeps it a text search.
  local progress finished
  progress=$(grep -a -E '^#[0-9]+' "$log" | tail -1 || true)
  finished=$(grep -a -E '^Done [0-9]+ runs' "$log" | tail -1 || true)
  local summary="$t: ${progress:-no progress line} | ${finished:-did not finish}"
  if [ "$status" -ne 0 ]; then
    summary+=$'\n'"== $t failed (exit $status); the input is in $artifacts/:"$'\n'
    summary+=$(tail -40 "$log" | tr -c '[:print:]\n\t' '?')
  fi
  # One write per target, so the lines of targets that run at once never interleave.
  printf '%s\n' "$summary"
  [ "$status" -eq 0 ]
}

status=0
running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "${FUZZ_PARALLEL:-1}" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
