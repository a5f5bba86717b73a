#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build,
# then the whole suite again under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
tools/build.sh build -DGSENGINE_WERROR=ON
(cd build && ctest --output-on-failure -j "$(nproc)")
if [ "${GSENGINE_SKIP_SANITIZE:-0}" != "1" ]; then
  tools/build.sh build-sanitize -DGSENGINE_WERROR=ON -DGSENGINE_SANITIZE=ON -DGSENGINE_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
  (cd build-sanitize && ctest --output-on-failure -j "$(nproc)")
fi
