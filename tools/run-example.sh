#!/usr/bin/env bash
# Installs what is missing, builds, and runs the engine on a scratch copy of
# examples/twoclass, so the repository itself is not written to.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
tools/build.sh build
work="$(mktemp -d)"
cp examples/twoclass/* "$work/"
./build/gsengine "$work"
echo
echo "results in $work:"
ls "$work"
head -5 "$work/DEGs.txt"
