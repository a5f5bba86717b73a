# The extension compiles the engine's C++ sources into the module. Inside the
# repository they are staged into ./staged first (tools/stage-binding-sources.sh,
# unchanged files keep their time); from a source archive ./staged is already there.
import os
import subprocess
import sys
from pathlib import Path

try:
    from pybind11.setup_helpers import ParallelCompile, Pybind11Extension
    from setuptools import setup
except ImportError as missing:
    # One line the user can act on, instead of a traceback from inside pip.
    raise SystemExit(
        f"setup.py: {missing.name or missing} cannot be imported by {sys.executable}; build with Debian's "
        "/usr/bin/python3 (apt install python3-pybind11 python3-setuptools python3-numpy python3-pandas), "
        "or in a venv made with `/usr/bin/python3 -m venv --system-site-packages`, and pass "
        "--no-build-isolation --no-deps to pip") from None

here = Path(__file__).resolve().parent
stage = here.parent.parent / "tools" / "stage-binding-sources.sh"
if stage.is_file() and (here.parent.parent / "src" / "engine").is_dir():
    subprocess.run(["sh", str(stage), str(here / "staged"), str(here / "src")], check=True)
if not (here / "staged" / "engine").is_dir():
    raise SystemExit("setup.py: the engine's sources are missing (staged/): build from the "
                     "repository's bindings/python or from an archive made there")

engine_sources = sorted(str(p.relative_to(here)) for p in (here / "staged").rglob("*.cpp"))
extension = Pybind11Extension(
    "gsengine._gsengine",
    [*sorted(str(p.relative_to(here)) for p in (here / "src").glob("*.cpp")), *engine_sources],
    include_dirs=["staged"],
    define_macros=[("GSENGINE_VERSION", '"0.1.0"')],
    # Results are those of the expressions as written: no fused multiply-add.
    cxx_std=20,
    extra_compile_args=["-ffp-contract=off"],
    libraries=["crypto", "z"],
)


# The engine is some sixty files of one extension: compile them on a few
# cores (setuptools alone builds one extension's files one at a time).
ParallelCompile("GSENGINE_BUILD_JOBS", default=4).install()

setup(ext_modules=[extension])
