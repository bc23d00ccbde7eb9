# SPDX-License-Identifier: MIT
"""python3 -m tarnwick against the tarnwick tool: the same arguments must
give the same file and the same exit status.

Run with PYTHONPATH=<build>/python and TARNWICK_TOOL=<build>/tools/tarnwick.
"""

import os
import resource
import stat
import subprocess
import sys
from pathlib import Path
from typing import Dict, List, Optional, Sequence, Tuple, Union

import pytest

# Absolute, as every run has a folder of its own.
TOOL = os.path.abspath(os.environ["TARNWICK_TOOL"]) if os.environ.get("TARNWICK_TOOL") else None
ENVIRONMENT = dict(
    os.environ,
    PYTHONPATH=os.pathsep.join(
        os.path.abspath(p) for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p
    ),
)
needs_tool = pytest.mark.skipif(
    not TOOL, reason="TARNWICK_TOOL is not set: nothing to compare python3 -m tarnwick with"
)

Argument = Union[str, bytes]


def run(
    command: Sequence[Argument],
    folder: Path,
    stdin: bytes = b"",
    limit: Optional[int] = None,
) -> subprocess.CompletedProcess:
    def limited() -> None:
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    return subprocess.run(
        list(command), cwd=folder, input=stdin, capture_output=True, env=ENVIRONMENT, preexec_fn=limited, timeout=60
    )


def module(*arguments: Argument) -> List[Argument]:
    return [sys.executable, "-m", "tarnwick", *arguments]


def tool(*arguments: Argument) -> List[Argument]:
    assert TOOL is not None
    return [TOOL, *arguments]


def words_of(stderr: bytes) -> List[bytes]:
    """The messages without the program's name, which differs."""
    return [line.split(b": ", 1)[-1] for line in stderr.splitlines() if not line.startswith(b"Try ")]


def both(
    tmp_path: Path,
    arguments: Sequence[Argument],
    files: Optional[Dict[str, bytes]] = None,
    stdin: bytes = b"",
    limit: Optional[int] = None,
) -> Tuple[Tuple[subprocess.CompletedProcess, Path], Tuple[subprocess.CompletedProcess, Path]]:
    """Each of the two run in a folder of its own holding `files`."""
    runs = []
    for name, make in (("tool", tool), ("module", module)):
        folder = tmp_path / name
        folder.mkdir()
        for file_name, content in (files or {}).items():
            (folder / file_name).write_bytes(content)
        runs.append((run(make(*arguments), folder, stdin, limit), folder))
    return runs[0], runs[1]


GREETING = b"Hello there\n"
FILES = {
    "plain.txt": GREETING,
    "marked.txt": b"\xef\xbb\xbfGr\xc3\xbc\xc3\x9fe, world\r\n",
    "nul.txt": b"a\0b",
    "fits.txt": b"a" * 1999 + b"\n",
    "long.txt": b"a" * 2000,
    "huge.txt": b"a" * 9000,
}

# (arguments, standard input); each run as `-o out.mid` + arguments.
CASES: List[Tuple[List[Argument], bytes]] = [
    ([], b""),
    (["Hello, world"], b""),
    (["Hello", "world"], b""),
    (["Hello", "-t", "90", "world"], b""),
    (["-i", "Orchestral Harp", "Harp"], b""),
    (["-i", "vibraphone", "Harp"], b""),
    (["-i", "40", "Harp"], b""),
    (["-i", "128", "Harp"], b""),
    (["-i", "Kazooo", "Harp"], b""),
    (["-t", "90", "Tempo"], b""),
    (["-t", "4", "Tempo"], b""),
    (["-t", "3", "Tempo"], b""),
    (["-n", "1/8", "Note"], b""),
    (["-n", "16", "Note"], b""),
    (["-n", "1/3", "Note"], b""),
    (["-n", "1/8", "-d", "30", "Later"], b""),
    (["-d", "30", "-n", "1/8", "Later"], b""),
    (["-d", "12", "Ticks"], b""),
    (["-d12", "Ticks"], b""),
    (["--dur=12", "Ticks"], b""),
    (["--duration", "0", "Ticks"], b""),
    (["-d", "268435456", "Ticks"], b""),
    (["-r", "words", "Words, more words. End"], b""),
    (["-r", "EVEN", "Words, more words. End"], b""),
    (["-r", "1/8,1/8,1/4", "Pattern of notes"], b""),
    (["-r", "3/16,1/12", "Pattern of notes"], b""),
    (["-r", "1/7", "Pattern"], b""),
    (["--velocity", "90", "Soft"], b""),
    (["--velocity", "0", "Soft"], b""),
    (["--channel", "10", "Drums"], b""),
    (["--channel", "17", "Drums"], b""),
    (["--walk", "Walking"], b""),
    (["--letters", "german", "BACH"], b""),
    (["--letters", "French", "BACH"], b""),
    (["--letters", "dutch", "BACH"], b""),
    (["--letters", "german", "--walk", "BACH"], b""),
    (["--walk", "--letters", "german", "BACH"], b""),
    (["--alphabet", "abc xyz"], b""),
    (["--bytes", "abc xyz"], b""),
    (["--bytes", "--range", "C4-C6", "abc xyz"], b""),
    (["--range", "C4-C6", "--bytes", "abc xyz"], b""),
    (["--range", "48-72", "Ranged"], b""),
    (["--range", "60-70", "Ranged"], b""),
    (["--range", "C6-C4", "Ranged"], b""),
    (["--scale", "minor", "Minor"], b""),
    (["--scale", "Major-Pentatonic", "Minor"], b""),
    (["--scale", "lydian-ish", "Minor"], b""),
    (["--key", "F#", "Keyed"], b""),
    (["--key", "Gb", "Keyed"], b""),
    (["--key", "Bb", "Keyed"], b""),
    (["--key", "62", "Keyed"], b""),
    (["--key", "H", "Keyed"], b""),
    (["--lyrics", "Sing along"], b""),
    (["--chords", "Hello, world"], b""),
    (["--bass", "--scale", "minor", "--key", "A", "Hello, world"], b""),
    (["--drone", "--letters", "german", "BACH"], b""),
    (["--chords", "--chord-instrument", "church organ", "--lyrics", "Sing along"], b""),
    (["--chords", "--chords", "Twice"], b""),
    (["--chords", "--bass", "Both"], b""),
    (["--bytes", "--drone", "No key"], b""),
    (["--chords", "--chord-instrument", "Kazoo", "Unknown"], b""),
    (["--exact", "--chords", "HELLO"], b""),
    (["--chord-instrument", "33", "Alone"], b""),
    (["--exact", "HELLO, WORLD"], b""),
    (["--exact", "-d", "12", "-i", "Celesta", "HELLO"], b""),
    (["--exact", "--tempo", "90", "HELLO"], b""),
    (["--exact", "-n", "1/8", "HELLO"], b""),
    (["--", "-t", "-"], b""),
    (["-t", "90", "--", "--exact"], b""),
    (["-"], b"Greensleeves\n"),
    (["-", "--"], b"Greensleeves\n"),
    (["--", "-"], b"Greensleeves\n"),
    (["-", "x"], b"Greensleeves\n"),
    (["-f", "-"], b"\xef\xbb\xbfFrom standard input\n\n"),
    (["-f", "plain.txt"], b""),
    (["-f", "marked.txt"], b""),
    (["--exact", "-f", "marked.txt"], b""),
    (["-f", "plain.txt", "words"], b""),
    (["-f", "missing.txt"], b""),
    (["-f", "nul.txt"], b""),
    (["-f", "fits.txt"], b""),
    (["-f", "long.txt"], b""),
    (["-f", "huge.txt"], b""),
    (["-f", ""], b""),
    (["a" * 2000], b""),
    ([b"\xff\xfe"], b""),
    (["Gr\u00fc\u00dfe \u20ac \u2603 \U0001f600"], b""),
    (["--instr", "Celesta", "Abbreviated"], b""),
    (["--l", "Ambiguous"], b""),
    (["--verbose=yes", "Valued"], b""),
    (["--bogus", "Unknown"], b""),
    (["-x", "Unknown"], b""),
    (["Valueless", "-d"], b""),
    (["-t", "slow", "-l"], b""),
    (["-l", "-t", "slow"], b""),
]


@needs_tool
@pytest.mark.parametrize("arguments, stdin", CASES, ids=[repr(a)[:60] for a, _ in CASES])
def test_same_file_and_status(tmp_path: Path, arguments: List[Argument], stdin: bytes) -> None:
    (by_tool, tool_folder), (by_module, module_folder) = both(
        tmp_path, ["-o", "out.mid", *arguments], FILES, stdin
    )
    assert by_module.returncode == by_tool.returncode, by_module.stderr
    tool_file = tool_folder / "out.mid"
    module_file = module_folder / "out.mid"
    assert module_file.exists() == tool_file.exists()
    if tool_file.exists():
        assert module_file.read_bytes() == tool_file.read_bytes()
    if by_tool.returncode == 0:
        assert by_module.stdout == by_tool.stdout


@needs_tool
def test_endless_input_read_no_further_than_the_tool(tmp_path: Path) -> None:
    results = []
    for make in (tool, module):
        with open("/dev/zero", "rb") as endless:
            results.append(
                subprocess.run(
                    make("-o", "out.mid", "-"), cwd=tmp_path, env=ENVIRONMENT, stdin=endless,
                    capture_output=True, timeout=60,
                )
            )
    by_tool, by_module = results
    assert by_module.returncode == by_tool.returncode == 2
    assert words_of(by_module.stderr) == words_of(by_tool.stderr)


@needs_tool
@pytest.mark.parametrize(
    "text",
    ["...", "Plain", "Gr\u00fc\u00dfe \u20ac \u2603 \U0001f600 ?", "a\u0081\u0080b\u2603\u2603"],
)
def test_verbose_names_the_same_characters(tmp_path: Path, text: str) -> None:
    (by_tool, _), (by_module, _) = both(tmp_path, ["-v", "-o", "out.mid", text])
    wanted = (b"not in Windows-1252", b"the text has no notes")
    said_by_tool = [line for line in words_of(by_tool.stderr) if line.startswith(wanted)]
    said_by_module = [line for line in words_of(by_module.stderr) if line.startswith(wanted)]
    assert said_by_module == said_by_tool


@needs_tool
def test_standard_output_to_a_pipe(tmp_path: Path) -> None:
    (by_tool, _), (by_module, _) = both(tmp_path, ["--lyrics", "-o", "-", "Piped"])
    assert by_module.returncode == 0, by_module.stderr
    assert by_module.stdout.startswith(b"MThd")
    assert by_module.stdout == by_tool.stdout


@needs_tool
def test_list_instruments_is_the_tools(tmp_path: Path) -> None:
    (by_tool, _), (by_module, _) = both(tmp_path, ["-l"])
    assert by_module.returncode == 0
    assert by_module.stdout == by_tool.stdout
    assert by_module.stdout.count(b"\n") == 128


@needs_tool
def test_version_is_the_tools(tmp_path: Path) -> None:
    (by_tool, _), (by_module, _) = both(tmp_path, ["--version"])
    assert by_module.returncode == 0
    first_line = by_module.stdout.splitlines()[0]
    assert first_line.split()[-1] == by_tool.stdout.splitlines()[0].split()[-1]


@needs_tool
def test_old_mode_and_attributes_kept(tmp_path: Path) -> None:
    old = tmp_path / "song.mid"
    old.write_bytes(b"old")
    old.chmod(0o640)
    try:
        os.setxattr(old, "user.origin", b"kept")
    except OSError:
        pytest.skip("this file system keeps no user attributes")
    assert run(module("-o", "song.mid", "New song"), tmp_path).returncode == 0
    assert run(tool("-o", "by-tool.mid", "New song"), tmp_path).returncode == 0
    assert stat.S_IMODE(old.stat().st_mode) == 0o640
    assert os.getxattr(old, "user.origin") == b"kept"
    assert old.read_bytes() == (tmp_path / "by-tool.mid").read_bytes()


def test_new_file_takes_the_umask(tmp_path: Path) -> None:
    result = subprocess.run(
        ["sh", "-c", 'umask 027 && exec "$@"', "sh", *module("-o", "new.mid", "New")],
        cwd=tmp_path,
        env=ENVIRONMENT,
        capture_output=True,
    )
    assert result.returncode == 0, result.stderr
    assert stat.S_IMODE((tmp_path / "new.mid").stat().st_mode) == 0o640


@needs_tool
@pytest.mark.parametrize("target", ["missing/out.mid", "plain.txt/out.mid", ".", "out.mid/"])
def test_unwritable_names_fail_alike(tmp_path: Path, target: str) -> None:
    (by_tool, _), (by_module, module_folder) = both(tmp_path, ["-o", target, "Nowhere"], FILES)
    assert by_module.returncode == by_tool.returncode == 1, by_module.stderr
    assert [p.name for p in module_folder.iterdir() if p.name.startswith(".tarnwick-")] == []


@needs_tool
def test_failed_write_keeps_the_old_file_and_no_temporary(tmp_path: Path) -> None:
    # A file size limit below the file's size fails the write midway.
    files = {"out.mid": b"earlier"}
    (by_tool, _), (by_module, folder) = both(tmp_path, ["-o", "out.mid", "Too big"], files, limit=20)
    assert by_module.returncode == by_tool.returncode == 1, by_module.stderr
    assert (folder / "out.mid").read_bytes() == b"earlier"
    assert sorted(p.name for p in folder.iterdir()) == ["out.mid"]


@needs_tool
@pytest.mark.parametrize("link_to", ["target.mid", "absent.mid"])
def test_link_leads_to_the_file_replaced(tmp_path: Path, link_to: str) -> None:
    results = []
    for name, make in (("tool", tool), ("module", module)):
        folder = tmp_path / name
        folder.mkdir()
        (folder / "target.mid").write_bytes(b"old")
        (folder / "link.mid").symlink_to(link_to)
        results.append((run(make("-o", "link.mid", "Linked"), folder), folder))
    (by_tool, tool_folder), (by_module, module_folder) = results
    assert by_module.returncode == by_tool.returncode == 0, by_module.stderr
    assert (module_folder / "link.mid").is_symlink()
    for name in ("target.mid", link_to):
        assert (module_folder / name).read_bytes() == (tool_folder / name).read_bytes()


@needs_tool
@pytest.mark.parametrize("how", [["-f", "plain.txt"], ["-"]])
def test_text_file_never_replaced(tmp_path: Path, how: List[str]) -> None:
    stdin_file = tmp_path / "plain.txt"
    stdin_file.write_bytes(GREETING)
    with open(stdin_file, "rb") as stdin:
        result = subprocess.run(
            module("-o", "plain.txt", *how), cwd=tmp_path, env=ENVIRONMENT, stdin=stdin, capture_output=True
        )
    assert result.returncode == 2
    assert stdin_file.read_bytes() == GREETING


@pytest.mark.parametrize("option", [["--picture", "roll.svg"], ["--wav", "song.wav"], ["--soundfont", "gm.sf2"]])
def test_tool_only_options_refused(tmp_path: Path, option: List[str]) -> None:
    result = run(module(*option, "Drawn"), tmp_path)
    assert result.returncode == 2
    assert b"tarnwick tool" in result.stderr
    assert list(tmp_path.iterdir()) == []
