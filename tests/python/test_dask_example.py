# SPDX-License-Identifier: MIT
"""The Dask example (examples/python-dask/sonify.py) run as a user runs it,
on a LocalCluster of 4 worker processes, over 10,000 generated lines: one
file a line, each the very bytes tarnwick.encode makes of the line. Needs
tarnwick importable (PYTHONPATH=<build>/python), dask, distributed and mido.

    PYTHONPATH=build/py/python python3 -m pytest -q -p no:cacheprovider -m dask tests/python
"""

import io
import os
import random
import subprocess
import sys
from pathlib import Path

import mido
import pytest
import tarnwick

pytestmark = pytest.mark.dask
# A build without Dask (Debian's package build) skips the example, saying so.
pytest.importorskip("dask.bag")
pytest.importorskip("distributed")

SCRIPT = Path(__file__).resolve().parents[2] / "examples" / "python-dask" / "sonify.py"
LINES = 10_000

WORDS = ["the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "MIDI", "Tarnwick"]
PUNCTUATION = [",", ".", ";", ":", "!", "?", "-", "(", ")", "'", '"', "&", "#", "@"]
# Windows-1252's letters beyond ASCII, the last ones its own, not Latin-1's.
HIGH = ["é", "ß", "ü", "ñ", "ø", "Å", "€", "œ", "Š", "ž", "“", "”", "…", "™"]
# Longer than a file holds, so only --truncate plays it.
LONG = ("Straße café €uro " * 160).strip()
# The options the script is given below; the melody is on by default.
OPTIONS = {"melody": True, "truncate": True, "scale": "blues", "key": "E", "program": "11"}


def generated_lines():
    chance = random.Random(1999)

    def line():
        parts = []
        for _ in range(chance.randint(1, 14)):
            word = chance.choice(WORDS)
            if chance.random() < 0.3:
                at = chance.randint(0, len(word))
                word = word[:at] + chance.choice(HIGH) + word[at:]
            if chance.random() < 0.25:
                word += chance.choice(PUNCTUATION)
            parts.append(word)
        return " ".join(parts)

    lines = [line() for _ in range(LINES)]
    lines[0] = ""
    lines[17] = LONG
    lines[4321] = ""
    # A "\r" of its own is no line end.
    lines[5000] = "carriage\rreturn"
    lines[-1] = "the last line, without a line end"
    return lines


def run_script(text_file, folder, *flags, workers=4):
    command = [sys.executable, str(SCRIPT), str(text_file), str(folder), "--workers", str(workers)]
    return subprocess.run(
        command + list(flags),
        capture_output=True,
        text=True,
        timeout=120,
        env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"),
    )


def test_every_line_becomes_its_file(tmp_path):
    lines = generated_lines()
    assert len(LONG.encode("cp1252")) > 1999
    with pytest.raises(tarnwick.TarnwickError):
        tarnwick.encode(LONG, melody=True)
    # No line end after the last line.
    text = "\n".join(lines)
    text_file = tmp_path / "lines.txt"
    text_file.write_bytes(text.encode("utf-8"))
    folder = tmp_path / "out"

    # Small blocks, so that every worker gets several of them.
    done = run_script(
        text_file, folder, "--blocksize", "32768", "--scale", "blues", "--key", "E",
        "--program", "11",
    )
    assert done.returncode == 0, done.stderr

    names = sorted(os.listdir(folder))
    assert names == [f"{n:05d}.mid" for n in range(1, LINES + 1)]
    for number, line in enumerate(lines, 1):
        data = (folder / f"{number:05d}.mid").read_bytes()
        assert data == tarnwick.encode(line, **OPTIONS), f"line {number}: {line[:40]!r}"

    chance = random.Random(7)
    sample = [1, 18, 4322, 5001, LINES] + chance.sample(range(1, LINES + 1), 200)
    for number in sample:
        data = (folder / f"{number:05d}.mid").read_bytes()
        midi = mido.MidiFile(file=io.BytesIO(data), clip=False)
        programs = [m.program for m in midi.tracks[0] if m.type == "program_change"]
        assert programs == [11], number
        assert midi.tracks[0][-1].type == "end_of_track", number
        # Every event read, and read as written: mido writes the same bytes.
        again = io.BytesIO()
        midi.save(file=again)
        assert again.getvalue() == data, number


def test_lines_that_cannot_be_played_are_named(tmp_path):
    text_file = tmp_path / "lines.txt"
    # "\r\n" ends the last line, as in a file from Windows; a "\r" would be
    # a note of its own.
    assert tarnwick.encode("fourth\r") != tarnwick.encode("fourth")
    text = f"first\n{LONG}\nNUL \x00 inside\nfourth\r\n"
    text_file.write_text(text, encoding="utf-8", newline="")
    folder = tmp_path / "out"
    done = run_script(text_file, folder, "--no-truncate", "--no-melody", workers=2)
    assert done.returncode == 1
    assert sorted(os.listdir(folder)) == ["1.mid", "4.mid"]
    assert (folder / "4.mid").read_bytes() == tarnwick.encode("fourth", truncate=False)
    refused = [line for line in done.stderr.splitlines() if line.startswith("sonify: line")]
    assert [line.split(":")[1] for line in refused] == [" line 2", " line 3"]
