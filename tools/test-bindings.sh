#!/usr/bin/env bash
# Builds and tests the R and Python packages as users install them:
#   R:      R CMD build bindings/r (the vignette built offline), then
#           R CMD check on the tarball (testthat runs there), which must end
#           without an error or a warning;
#   Python: pip install --no-build-isolation into a scratch folder, then pytest.
# A binding whose toolchain is missing is skipped with the reason; when both
# are skipped the script exits 77. Any failure: exit 1.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python=/usr/bin/python3  # Debian's, with the Debian packages below
export MAKEFLAGS="${MAKEFLAGS:--j4}"
failed=0
ran=0

skip() { echo "SKIP $1: $2"; }

test_r() {
  if ! command -v R >/dev/null || ! command -v Rscript >/dev/null; then
    skip "R package" "R is not installed (Debian: r-base-dev)"
    return
  fi
  local missing
  missing=$(Rscript -e 'p <- c("Rcpp", "testthat", "knitr", "rmarkdown"); cat(p[!vapply(p, requireNamespace, TRUE, quietly = TRUE)])')
  if [ -n "$missing" ]; then
    skip "R package" "R packages missing: $missing (Debian: r-cran-rcpp r-cran-testthat r-cran-knitr r-cran-rmarkdown)"
    return
  fi
  if ! command -v pandoc >/dev/null; then
    skip "R package" "pandoc is not installed (Debian: pandoc), which builds the vignette"
    return
  fi
  ran=1
  echo "== R: build and check"
  # The package's own configure stages the engine's sources and the study.
  (cd bindings/r && ./configure) || { failed=1; return; }
  if ! (cd "$work" && R CMD build "$root/bindings/r" >build.log 2>&1); then
    cat "$work/build.log"
    echo "FAIL R package: R CMD build"
    failed=1
    return
  fi
  local tarball
  tarball=$(ls "$work"/gsengine_*.tar.gz)
  (cd "$work" && _R_CHECK_FORCE_SUGGESTS_=false R CMD check --no-manual "$tarball" >check.log 2>&1)
  local status=$?
  local log="$work/gsengine.Rcheck/00check.log"
  grep -E '^\* checking .*\.\.\. (NOTE|WARNING|ERROR)' -A8 "$log" || true
  tail -n 3 "$log"
  if [ $status -ne 0 ] || grep -qE '^Status:.*(WARNING|ERROR)' "$log"; then
    [ -f "$work/gsengine.Rcheck/tests/testthat.Rout.fail" ] && tail -n 40 "$work/gsengine.Rcheck/tests/testthat.Rout.fail"
    echo "FAIL R package: R CMD check (log above)"
    failed=1
    return
  fi
  echo "PASS R package: R CMD check, testthat"
}

test_python() {
  if [ ! -x "$python" ]; then
    skip "Python package" "$python is not installed (Debian: python3)"
    return
  fi
  local module missing=""
  for module in pybind11 numpy pandas pytest setuptools wheel pip; do
    "$python" -c "import $module" 2>/dev/null || missing="$missing $module"
  done
  if ! "$python" -c 'import sysconfig, os, sys; sys.exit(0 if os.path.isfile(os.path.join(sysconfig.get_paths()["include"], "Python.h")) else 1)'; then
    missing="$missing Python.h"
  fi
  if [ -n "$missing" ]; then
    skip "Python package" "missing:$missing (Debian: python3-dev python3-pybind11 pybind11-dev python3-numpy python3-pandas python3-pytest python3-setuptools python3-wheel python3-pip)"
    return
  fi
  ran=1
  echo "== Python: install and pytest"
  if ! "$python" -m pip install --quiet --no-build-isolation --no-deps --target "$work/python" \
      ./bindings/python >"$work/pip.log" 2>&1; then
    cat "$work/pip.log"
    echo "FAIL Python package: pip install"
    failed=1
    return
  fi
  PYTHONPATH="$work/python" "$python" -m pytest -q -p no:cacheprovider bindings/python/tests
  local status=$?
  case $status in
    0) echo "PASS Python package: pytest" ;;
    5) echo "FAIL Python package: pytest collected no tests"; failed=1 ;;
    *) echo "FAIL Python package: pytest (exit $status)"; failed=1 ;;
  esac
}

test_r
test_python
[ $failed -eq 0 ] || exit 1
[ $ran -eq 1 ] || exit 77
exit 0
