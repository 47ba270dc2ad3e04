#!/bin/sh
# Builds the GGUF reader's libFuzzer target with clang++ and runs it for 20 seconds from the seed
# files. Exits 77 (reported as skipped) when clang++ is not installed; a finding exits 1 and leaves
# the input as a crash-* file in the work folder.
# Usage: run_fuzzer.sh <work folder> <seed tool> <include folder> <sources...>
set -eu
if ! command -v clang++ >/dev/null 2>&1; then
  echo "skipped: clang++ not found"
  exit 77
fi
work=$1 seed_tool=$2 include=$3
shift 3
mkdir -p "$work/corpus" "$work/seeds"
fuzzer=$work/gguf-fuzz-reader
# Rebuild only when a source or a header of the tensor layer is newer than the target.
if [ ! -x "$fuzzer" ] || [ -n "$(find "$@" "$include/tensor" -newer "$fuzzer" | head -n 1)" ]; then
  probe=$work/probe.cpp
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe"
  if ! clang++ -fsanitize=fuzzer,address "$probe" -o "$work/probe" >/dev/null 2>&1; then
    echo "skipped: clang++ cannot build libFuzzer targets (no fuzzer or sanitizer runtime)"
    exit 77
  fi
  clang++ -std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$include" "$@" -o "$fuzzer"
fi
"$seed_tool" "$work/seeds"
exec "$fuzzer" -max_total_time=20 -error_exitcode=1 -rss_limit_mb=2048 -malloc_limit_mb=8 -max_len=4096 \
  -artifact_prefix="$work/" "$work/corpus" "$work/seeds"
