"""What every Python test of the suite shares: where the built programs, the plugin and the
examples are, a fresh copy of the examples to work in, and a way to run a program on answers.

ctest sets SUITE_BIN_DIR (the four programs), SUITE_SOURCE_DIR (the checkout) and, where the
plugin is built, GDAL_DRIVER_PATH (its folder); a run by hand needs the same three.
"""
import os
import pathlib
import shutil
import subprocess

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("SUITE_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
BIN_DIR = pathlib.Path(os.environ.get("SUITE_BIN_DIR", SOURCE_DIR / "build" / "bin"))


@pytest.fixture(scope="session")
def source_dir():
    return SOURCE_DIR


@pytest.fixture(scope="session")
def examples_dir():
    return SOURCE_DIR / "examples"


@pytest.fixture(scope="session")
def bin_dir():
    return BIN_DIR


@pytest.fixture
def work(tmp_path, examples_dir):
    """A fresh copy of examples/ (without its generator) to run the programs in."""
    folder = tmp_path / "examples"
    shutil.copytree(examples_dir, folder,
                    ignore=shutil.ignore_patterns("CMakeLists.txt", "make_samples*", "samples.h"))
    return folder


@pytest.fixture
def run_program(bin_dir):
    """run_program("gridwin", ["grid.grd", "no", ...], cwd=folder): the finished run, with its
    console bytes in .stdout and .stderr (text) and its exit status in .returncode."""
    def run(program, answers=(), cwd=None, args=(), timeout=120):
        text = "".join(f"{a}\n" for a in answers)
        return subprocess.run([str(bin_dir / program), *args], input=text, capture_output=True,
                              text=True, cwd=cwd, timeout=timeout)
    return run
