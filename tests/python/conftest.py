# SPDX-License-Identifier: MIT
"""What the module's tests share: the tool to compare with, and the fixed
parts of every file the exported call writes."""

import os
import subprocess
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent


def _opening():
    parts = {}
    for line in (HERE.parent / "Opening.txt").read_text().splitlines():
        if line and not line.startswith("#"):
            name, _, value = line.partition(" ")
            parts[name] = value
    return parts


OPENING = _opening()


def expected_file(program, notes, end_delta):
    """The exported call's file for the notes after the opening (hex) and the
    rest before the end of track (hex, in place of the end's own delta), put
    together from the fixed parts."""
    opening = bytearray.fromhex(OPENING["opening"])
    opening[int(OPENING["program"])] = program
    track = (
        bytes(opening) + bytes.fromhex(notes) + bytes.fromhex(end_delta)
        + bytes.fromhex(OPENING["end"])[1:]
    )
    return bytes.fromhex(OPENING["header"]) + len(track).to_bytes(4, "big") + track


@pytest.fixture(scope="session")
def tool():
    """Runs the tarnwick tool: (status, standard output, standard error)."""
    path = os.environ.get("TARNWICK_TOOL")
    if not path:
        pytest.skip("TARNWICK_TOOL names no tool to compare with")

    def run(*arguments, stdin=None):
        done = subprocess.run([path, *arguments], input=stdin, capture_output=True, timeout=60)
        return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace")

    return run


def pytest_configure(config):
    # The slow Dask run can be left out or picked: pytest -m "not dask".
    config.addinivalue_line(
        "markers", "dask: runs the Dask example on a local cluster of 4 processes (about 10 s)"
    )
