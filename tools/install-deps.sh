#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# The packages of the cluster test (label `cluster`: a local Slurm cluster and
# Snakemake) are attempted too; when they cannot be had, that test says why
# and is skipped, and the rest of the suite is not held up.
set -euo pipefail
packages=(g++ cmake make libboost-math-dev libgtest-dev
  libcli11-dev nlohmann-json3-dev libssl-dev zlib1g-dev  # prepare, report, shards: command line, JSON, SHA-256, gzip
  chromium                                              # the report page opened in a real browser (tests)
  time)                                                 # /usr/bin/time: peak memory in bench/analyze_rate.sh
# Without recommends Snakemake is about 60 MB instead of 1.2 GB. Its validate()
# checks the workflow's configuration with jsonschema (named here although
# Debian's snakemake depends on it), and the workflow's checks read YAML with python3-yaml.
cluster_packages=(slurm-wlm munge snakemake python3-jsonschema python3-yaml)
# The R and Python packages (tools/test-bindings.sh); when they cannot be
# had, that binding's tests say why and are skipped.
binding_packages=(r-base-dev r-cran-rcpp r-cran-testthat r-cran-knitr r-cran-rmarkdown pandoc
  r-bioc-summarizedexperiment r-bioc-biobase r-cran-matrix
  python3-dev python3-pybind11 pybind11-dev python3-numpy python3-pandas python3-pytest
  python3-setuptools python3-wheel python3-pip python3-scipy python3-venv)  # venv: the README's way to install the package

missing_of() {
  local p
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || echo "$p"
  done
}
mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t cluster_missing < <(missing_of "${cluster_packages[@]}")
mapfile -t binding_missing < <(missing_of "${binding_packages[@]}")
[ ${#missing[@]} -gt 0 ] || [ ${#cluster_missing[@]} -gt 0 ] || [ ${#binding_missing[@]} -gt 0 ] || exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -q
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
fi
if [ ${#cluster_missing[@]} -gt 0 ]; then
  echo "installing for the cluster test: ${cluster_missing[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends \
    "${cluster_missing[@]}" ||
    echo "install-deps: ${cluster_missing[*]} could not be installed; the cluster test will be skipped" >&2
fi
if [ ${#binding_missing[@]} -gt 0 ]; then
  echo "installing for the R and Python packages: ${binding_missing[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends \
    "${binding_missing[@]}" ||
    echo "install-deps: ${binding_missing[*]} could not all be installed; the bindings' tests say which is skipped" >&2
fi
