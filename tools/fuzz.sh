#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and runs each reader for
# ${1:-60} seconds, seeded with the example studies. Crashes are left in
# build-fuzz/findings/ and become regression fixtures under tests/fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
command -v clang++ >/dev/null || { apt-get update -q && apt-get install -y -q clang; }
mkdir -p build-fuzz/findings
sources=$(ls src/numeric/*.cpp src/core/*.cpp src/genetests/*.cpp src/variance/*.cpp src/genesets/*.cpp src/engine/*.cpp)
i=0
for reader in settings expression genesets; do
  i=$((i + 1))
  clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -Isrc -DFUZZ_READER=$i -DGSENGINE_VERSION=\"fuzz\" \
    tests/fuzz/fuzz_reader.cpp $sources \
    -o build-fuzz/fuzz_$reader -lpthread
  corpus="build-fuzz/corpus_$reader"
  mkdir -p "$corpus"
  case $reader in
    settings) cp tests/cases/*/input/class_perm_params.txt "$corpus/" 2>/dev/null || true
              for c in tests/cases/*/input; do cp "$c/class_perm_params.txt" "$corpus/$(basename $(dirname $c))"; done ;;
    expression) for c in tests/cases/*/input; do head -c 20000 "$c/LR_data.txt" > "$corpus/$(basename $(dirname $c))"; done ;;
    genesets) for c in tests/cases/*/input; do cp "$c/GeneSet_data.txt" "$corpus/$(basename $(dirname $c))"; done ;;
  esac
  ls tests/fuzz/regressions/$reader-* >/dev/null 2>&1 && cp tests/fuzz/regressions/$reader-* "$corpus/"
  ./build-fuzz/fuzz_$reader "$corpus" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=4096 \
    -artifact_prefix=build-fuzz/findings/$reader- 2>&1 | tail -3
done
