#!/bin/sh
# Copies the floors below the command line (src/numeric up to src/study,
# whole), and the C++ the two bindings share (bindings/common), into a
# binding package, so that the package builds from its own folder or tarball
# (R CMD build / check, pip) without the repository beside it:
# `tools/stage-binding-sources.sh DEST`. The command line (src/app: main, the
# subcommands, CLI11, the process's signal handlers) is never staged: the
# bindings call the floors' routines, and inside R or Python the interpreter
# owns the signals, so an interrupt reaches a run through its cancel flag.
# What is staged builds with only the packages' declared requirements. DEST is
# git-ignored and never edited by hand. Unchanged files keep their time, so
# an install in place recompiles only what changed. Neither R's make nor
# setuptools follows includes, so when a header changes every source is
# touched: the staged ones and those of OWN, the package's own C++ folder
# (`stage-binding-sources.sh DEST [OWN]`). Objects built against an older
# header would disagree on a record's layout.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:?usage: stage-binding-sources.sh DEST [OWN]}
own=${2:-}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
list=$(mktemp)
trap 'rm -f "$list"' EXIT
{
  (cd "$root/src" && find ./numeric ./core ./genetests ./variance ./genesets ./engine ./study \
    -type f \( -name '*.h' -o -name '*.cpp' \))
  [ ! -d "$root/bindings/common" ] || (cd "$root" && find ./bindings/common -type f \( -name "*.h" -o -name "*.cpp" \))
} | LC_ALL=C sort >"$list"
while read -r file; do
  case "$file" in
    ./bindings/*) from="$root/$file" ;;
    *) from="$root/src/$file" ;;
  esac
  if ! cmp -s "$from" "$dest/$file"; then
    mkdir -p "$dest/$(dirname "$file")"
    cp "$from" "$dest/$file"
    case "$file" in *.h) touch "$dest/.headers-changed" ;; esac
  fi
done <"$list"
if [ -f "$dest/.headers-changed" ]; then
  find "$dest" ${own:+"$own"} -name '*.cpp' -exec touch {} +
  rm -f "$dest/.headers-changed"
fi
# Sources that left the repository leave the copy too.
(cd "$dest" && find . -type f \( -name '*.h' -o -name '*.cpp' \)) | LC_ALL=C sort |
  comm -23 - "$list" | while read -r file; do
    rm -f "$dest/$file" "$dest/${file%.cpp}.o"
  done
# The packages declare no CLI11: a staged file that needs it is a fault here.
if grep -rl 'CLI/CLI\.hpp' "$dest" --include='*.h' --include='*.cpp' >/dev/null 2>&1; then
  echo "stage-binding-sources.sh: staged files need CLI11, which the packages do not declare:" >&2
  grep -rl 'CLI/CLI\.hpp' "$dest" --include='*.h' --include='*.cpp' >&2
  exit 1
fi
