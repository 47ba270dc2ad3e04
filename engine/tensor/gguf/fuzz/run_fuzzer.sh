#!/bin/sh
# Builds the GGUF reader's libFuzzer target with clang++ and runs it for 20 seconds from the seed
# files. Exits 77 (reported as skipped) when clang++ cannot build it, or 1 in CI (CI=true), where
# scripts/install-deps has installed it; a finding exits 1 and leaves the input as a crash-* file in
# the work folder.
# Usage: run_fuzzer.sh <work folder> <seed tool> <include folder> <sources...>
set -eu
# Skips with `reason`, or fails with it in CI.
cannot_run() {
  if [ "${CI:-}" = true ]; then
    echo "failed: $1 (scripts/install-deps installs clang)"
    exit 1
  fi
  echo "skipped: $1"
  exit 77
}
command -v clang++ >/dev/null 2>&1 || cannot_run "clang++ not found"
work=$1 seed_tool=$2 include=$3
shift 3
mkdir -p "$work/corpus" "$work/seeds"
fuzzer=$work/gguf-fuzz-reader
# Rebuild only when a source or a header of the tensor layer is newer than the target.
if [ ! -x "$fuzzer" ] || [ -n "$(find "$@" "$include/tensor" -newer "$fuzzer" | head -n 1)" ]; then
  probe=$work/probe.cpp
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe"
  clang++ -fsanitize=fuzzer,address "$probe" -o "$work/probe" >/dev/null 2>&1 ||
    cannot_run "clang++ cannot build libFuzzer targets (no fuzzer or sanitizer runtime)"
  clang++ -std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$include" "$@" -o "$fuzzer"
fi
"$seed_tool" "$work/seeds"
exec "$fuzzer" -max_total_time=20 -error_exitcode=1 -rss_limit_mb=2048 -malloc_limit_mb=8 -max_len=4096 \
  -artifact_prefix="$work/" "$work/corpus" "$work/seeds"
