#!/usr/bin/env bash
# Builds one libFuzzer target per parser of the engine (tests/fuzz/*_fuzz.cpp) with clang, AddressSanitizer
# and UndefinedBehaviorSanitizer into ./build-fuzz, then runs each for a bounded time from the seeds in
# tests/fuzz/seeds/<target> (kept apart from the working corpus, so the repository never changes).
# Needs clang and libclang-rt-14-dev (Debian). Not part of CI.
#
#   tests/fuzz/run.sh [SECONDS_PER_TARGET] [TARGET...]     default: 60 seconds, every target
#   tests/fuzz/run.sh 0                                      build only
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/build-fuzz"
seconds=${1:-60}
shift || true
CXX=${CXX:-clang++}
flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined
       -DQVM_VERSION_TEXT=\"fuzz\" -I"$root" -I"$root/platform/include" -I"$root/tests"
       $(pkg-config --cflags libcurl libpcre2-8 sqlite3 libcrypto zlib))
libs=($(pkg-config --libs libcurl libpcre2-8 sqlite3 libcrypto zlib) -lpthread -lrt)

mkdir -p "$out/obj" "$out/bin" "$out/corpus"
# The engine and the platform layer, once, as a library without a main.
compile() { "$CXX" "${flags[@]}" -fsanitize=fuzzer-no-link -c "$root/$1" -o "$2"; }
objects=()
running=0
for src in $(cd "$root" && ls engine/*/*.cpp platform/src/*.cpp); do
  obj="$out/obj/${src//\//_}.o"
  objects+=("$obj")
  if [ ! -f "$obj" ] || [ "$root/$src" -nt "$obj" ]; then
    echo "compile $src"
    compile "$src" "$obj" &
    running=$((running + 1))
    if [ "$running" -ge "${FUZZ_JOBS:-4}" ]; then wait -n; running=$((running - 1)); fi
  fi
done
wait
rm -f "$out/libqvfuzz.a"
ar rcs "$out/libqvfuzz.a" "${objects[@]}"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$root"/tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
for t in "${targets[@]}"; do
  bin="$out/bin/$t"
  if [ ! -x "$bin" ] || [ "$root/tests/fuzz/$t.cpp" -nt "$bin" ] || [ "$out/libqvfuzz.a" -nt "$bin" ]; then
    echo "link $t"
    "$CXX" "${flags[@]}" -fsanitize=fuzzer "$root/tests/fuzz/$t.cpp" "$out/libqvfuzz.a" "${libs[@]}" -o "$bin"
  fi
done
[ "$seconds" -gt 0 ] || exit 0

export QVM_HOME="$out/home" QVM_RUNTIME_DIR="$out/runtime"
mkdir -p "$QVM_HOME" "$QVM_RUNTIME_DIR"
status=0
for t in "${targets[@]}"; do
  corpus="$out/corpus/$t"
  mkdir -p "$corpus"
  seeds=()
  [ -d "$root/tests/fuzz/seeds/$t" ] && seeds=("$root/tests/fuzz/seeds/$t")
  echo "== $t: $seconds s"
  "$out/bin/$t" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$out/$t-" "$corpus" "${seeds[@]}" 2>"$out/$t.log" || { status=1; tail -30 "$out/$t.log"; }
  grep -E "^(#[0-9]+|Done)" "$out/$t.log" | tail -1 || true
done
exit $status
