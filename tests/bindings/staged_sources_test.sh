#!/bin/sh
# The packages' staged sources stand on their own: every file of the floors
# below the command line is there, nothing of src/app is, and every include
# in quotes names a staged file, so a package builds from its copy alone.
#   staged_sources_test.sh REPOSITORY
set -eu
root=$1
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
sh "$root/tools/stage-binding-sources.sh" "$dest"
failed=0
for floor in numeric core genetests variance genesets engine study; do
  (cd "$root/src" && find "./$floor" -type f \( -name '*.h' -o -name '*.cpp' \)) | while read -r file; do
    [ -f "$dest/$file" ] || { echo "not staged: src/$file"; exit 1; }
  done || failed=1
done
if [ -e "$dest/app" ]; then
  echo "staged: src/app (the command line)"
  failed=1
fi
# Each include in quotes resolves inside the copy (the packages build with -I on it).
missing=$(cd "$dest" && grep -rhoE '^#include "[^"]+"' --include='*.h' --include='*.cpp' . |
  sed -e 's/^#include "//' -e 's/"$//' | sort -u | while read -r header; do
    [ -f "$header" ] || echo "$header"
  done)
if [ -n "$missing" ]; then
  echo "included but not staged:"
  echo "$missing"
  failed=1
fi
exit $failed
