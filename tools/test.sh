#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build,
# the R and Python packages, then the C++ suite again under AddressSanitizer
# and UBSan (but for the cluster test).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
tools/build.sh build -DGSENGINE_WERROR=ON
(cd build && ctest --output-on-failure -j "$(nproc)")
# The R and Python packages; a binding whose toolchain is missing is skipped
# with the reason (exit 77 when both are).
tools/test-bindings.sh || [ $? -eq 77 ]
if [ "${GSENGINE_SKIP_SANITIZE:-0}" != "1" ]; then
  tools/build.sh build-sanitize -DGSENGINE_WERROR=ON -DGSENGINE_SANITIZE=ON -DGSENGINE_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
  # The local Slurm cluster's test is left to the normal build: under the
  # sanitizers it took four minutes and only drives the same binary's runs.
  (cd build-sanitize && ctest --output-on-failure -j "$(nproc)" -LE cluster)
fi
