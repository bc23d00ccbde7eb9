# SPDX-License-Identifier: MIT
"""The Python module as its users meet it: the exported call's files byte for
byte, each option as an independent reader (mido) sees it, refusals with the
library's words, files written through every kind of path, batches on
threads, and random cases against the tool.

    PYTHONPATH=BUILD/python TARNWICK_TOOL=BUILD/tools/tarnwick python3 -m pytest tests/python
"""

import inspect
import io
import os
import pathlib
import random
import signal
import stat
import subprocess
import sys
import threading
import time

import mido
import pytest
import tarnwick
from conftest import expected_file

# Text, duration, program, the notes after the opening and the rest before
# the end of track, worked out by hand.
WORKED_EXAMPLES = [
    ("AB C", 48, 0, "00 90 41 7F 30 80 41 00 00 90 42 7F 30 80 42 00 30 90 43 7F 30 80 43 00", "00"),
    ("  A  ", 10, 5, "14 90 41 7F 0A 80 41 00", "14"),
    ("A" + " " * 100 + "B", 200, 0,
     "00 90 41 7F 81 48 80 41 00 81 9C 20 90 42 7F 81 48 80 42 00", "00"),
    ("", 48, 0, "", "00"),
]


@pytest.mark.parametrize("text,duration,program,notes,end", WORKED_EXAMPLES)
def test_worked_examples_byte_for_byte(text, duration, program, notes, end, tmp_path):
    expected = expected_file(program, notes, end)
    assert tarnwick.encode(text, duration=duration, program=program) == expected
    assert tarnwick.file_size(text, duration=duration, program=program) == len(expected)
    path = tmp_path / "example.mid"
    assert tarnwick.write(path, text, duration=duration, program=program) == len(expected)
    assert path.read_bytes() == expected


def read(file):
    return mido.MidiFile(file=io.BytesIO(file))


def messages(file, kind):
    return [m for track in read(file).tracks for m in track if m.type == kind]


def note_lengths(file):
    lengths, started, now = [], {}, 0
    for message in read(file).tracks[0]:
        now += message.time
        if message.type == "note_on" and message.velocity > 0:
            started[message.note] = now
        elif message.type in ("note_off", "note_on"):
            lengths.append(now - started.pop(message.note))
    return lengths


class OtherName(int):
    """An int whose str is not its digits, as an enum's may be."""

    def __str__(self):
        return "Flute"


# Each option as mido reads it back from the file of "AB C".
OPTION_CASES = [
    ({"program": 11}, lambda f: [m.program for m in messages(f, "program_change")] == [11]),
    ({"program": "Vibraphone"}, lambda f: [m.program for m in messages(f, "program_change")] == [11]),
    ({"program": "orchestral harp"}, lambda f: messages(f, "program_change")[0].program == 46),
    ({"tempo": 120}, lambda f: [m.tempo for m in messages(f, "set_tempo")] == [500000]),
    ({"velocity": 64}, lambda f: {m.velocity for m in messages(f, "note_on")} == {64}),
    ({"channel": 10}, lambda f: {m.channel for m in messages(f, "note_on")} == {9}),
    ({"duration": 96}, lambda f: set(note_lengths(f)) == {96}),
    ({"division": 480}, lambda f: read(f).ticks_per_beat == 480),
    ({"lyrics": True}, lambda f: "".join(m.text for m in messages(f, "lyrics")).startswith("AB")),
    ({"mapping": "range", "range": "C4-C5"},
     lambda f: all(60 <= m.note <= 72 for m in messages(f, "note_on"))),
    ({"melody": True, "key": "F#"}, lambda f: [m.key for m in messages(f, "key_signature")] == ["F#"]),
    ({"melody": True, "key": "Gb"}, lambda f: [m.key for m in messages(f, "key_signature")] == ["Gb"]),
    ({"melody": True, "scale": "minor", "key": "A"},
     lambda f: [m.key for m in messages(f, "key_signature")] == ["Am"]),
    ({"melody": True, "rhythm": "1/4,1/8,1/8,1/4"},
     lambda f: [(m.numerator, m.denominator) for m in messages(f, "time_signature")] == [(3, 4)]),
    ({"melody": True, "low": "C3", "high": "C4"},
     lambda f: all(48 <= m.note <= 60 for m in messages(f, "note_on"))),
    ({"melody": None, "program": None}, lambda f: f == tarnwick.encode("AB C")),
    ({"program": OtherName(11)}, lambda f: [m.program for m in messages(f, "program_change")] == [11]),
    # The accompaniment on the next channel, its own program first.
    ({"melody": True, "accompaniment": "chords", "chord_program": "Acoustic Bass"},
     lambda f: [(m.channel, m.program) for m in messages(f, "program_change")] == [(0, 12), (1, 32)]
     and {m.channel for m in messages(f, "note_on")} == {0, 1}),
    ({"melody": True, "accompaniment": "drone", "channel": 9},
     lambda f: {m.channel for m in messages(f, "note_on")} == {8, 10}),
    ({"melody": True, "accompaniment": "bass", "chord_program": "acoustic bass"},
     lambda f: [(m.channel, m.program) for m in messages(f, "program_change")] == [(0, 12), (1, 32)]
     and {m.channel for m in messages(f, "note_on")} == {0, 1}),
]


@pytest.mark.parametrize("options,holds", OPTION_CASES, ids=lambda c: repr(c) if isinstance(c, dict) else "")
def test_each_option_as_mido_reads_it(options, holds):
    file = tarnwick.encode("AB C", **options)
    assert holds(file)
    tarnwick.check_options(**options)
    assert tarnwick.file_size("AB C", **options) == len(file)


def test_melody_is_the_tools_default(tool):
    status, out, _ = tool("-o", "-", "Hello, world")
    assert status == 0
    assert tarnwick.encode("Hello, world", melody=True) == out


# The score as the tool writes it for the same options, to a path and to a
# descriptor; refused where no melody or too long a piece would make it.
SCORE_CASES = [
    ({"melody": True}, []),
    ({"melody": True, "rhythm": "1/12,1/12,1/12,1/4,1/2", "lyrics": True},
     ["-r", "1/12,1/12,1/12,1/4,1/2", "--lyrics"]),
    ({"melody": True, "key": "Eb", "scale": "minor"}, ["--key", "Eb", "--scale", "minor"]),
]


@pytest.mark.parametrize("options,arguments", SCORE_CASES, ids=lambda c: repr(c))
def test_score_is_the_tools(options, arguments, tool, tmp_path):
    text = "Hello, w\u00f6rld & <friends>"
    status, out, _ = tool("-o", str(tmp_path / "x.mid"), "--musicxml", "-", *arguments, text)
    assert status == 0
    score = tarnwick.encode_score(text, **options)
    assert score == out
    assert score.startswith(b'<?xml version="1.0" encoding="UTF-8"')
    assert "<work-title>Hello, wörld &amp; &lt;friends&gt;</work-title>".encode() in score
    path = tmp_path / "s.musicxml"
    assert tarnwick.write_score(path, text, **options) == len(score)
    assert path.read_bytes() == score
    with open(tmp_path / "d.musicxml", "wb") as file:
        file.write(b"#")
        file.flush()
        assert tarnwick.write_score(file.fileno(), text, **options) == len(score)
    assert (tmp_path / "d.musicxml").read_bytes() == b"#" + score


@pytest.mark.parametrize("options,code", [
    ({}, "TARNWICK_NOT_MUSICAL"),
    ({"mapping": "range", "range": "C4-C6"}, "TARNWICK_NOT_MUSICAL"),
    ({"melody": True, "duration": 268435455}, "TARNWICK_SCORE_TOO_LONG"),
    ({"melody": True, "velocity": 0}, "TARNWICK_VELOCITY"),
])
def test_score_refusals_say_why(options, code, tmp_path):
    for call in (lambda: tarnwick.encode_score("AB", **options),
                 lambda: tarnwick.write_score(tmp_path / "no.musicxml", "AB", **options)):
        with pytest.raises(tarnwick.TarnwickError) as refused:
            call()
        assert refused.value.code == code
    assert not (tmp_path / "no.musicxml").exists()


# Options out of their range or of the wrong kind: the error, its code and
# the library's words. Integers are refused, never wrapped into range. With
# the melody, the values are fine alone and refused together, by no option.
REFUSALS = [
    ({"program": 128}, "TARNWICK_PROGRAM", "the program is not from 0 to 127"),
    ({"program": 256}, "TARNWICK_PROGRAM", "the program is not from 0 to 127"),
    ({"program": -1}, "TARNWICK_NOT_AN_INSTRUMENT", "General MIDI"),
    ({"program": 2**64}, "TARNWICK_NOT_AN_INSTRUMENT", "General MIDI"),
    ({"program": "Kazoo"}, "TARNWICK_NOT_AN_INSTRUMENT", "General MIDI"),
    ({"velocity": 0}, "TARNWICK_VELOCITY", "velocity"),
    ({"velocity": 383}, "TARNWICK_VELOCITY", "velocity"),
    ({"channel": 17}, "TARNWICK_CHANNEL", "channel"),
    ({"channel": 2**32 + 1}, None, "channel"),
    ({"tempo": 0}, "TARNWICK_TEMPO", "tempo"),
    ({"division": 32768}, "TARNWICK_DIVISION", "division"),
    ({"duration": 268435456}, "TARNWICK_DURATION_TOO_LONG", "268435455"),
    ({"duration": 2**40}, None, "duration"),
    ({"scale": "lydian"}, "TARNWICK_SCALE", "scale"),
    ({"scale": "é" * 100}, "TARNWICK_SCALE", "scale='ééé"),
    ({"key": "H#"}, "TARNWICK_NOT_A_KEY", "key"),
    ({"melody": True, "range": "C4-C4"}, "TARNWICK_RANGE", "range"),
    ({"rhythm": "1/7"}, None, "rhythm"),
    ({"letters": "klingon"}, "TARNWICK_CIPHER", "cipher"),
    ({"mapping": "sideways"}, "TARNWICK_MAPPING", "mapping"),
    ({"lyrics": "maybe"}, "TARNWICK_NOT_A_SWITCH", ""),
    ({"melody": True, "duration": 0}, "TARNWICK_DURATION", "duration"),
    ({"chord_program": 128}, "TARNWICK_CHORD_PROGRAM", "the chords' program is not from 0 to 127"),
    ({"accompaniment": "arpeggio"}, "TARNWICK_ACCOMPANIMENT", "the accompaniment is unknown"),
    ({"melody": True, "mapping": "as-is", "accompaniment": "drone"}, "TARNWICK_ACCOMPANIMENT",
     "a drone need the walk"),
]


@pytest.mark.parametrize("options,code,words", REFUSALS, ids=lambda c: repr(c) if isinstance(c, dict) else "")
def test_refusals_say_why(options, code, words, tmp_path):
    option = None if "melody" in options else next(iter(options))
    for call in (
        lambda: tarnwick.encode("AB C", **options),
        lambda: tarnwick.check_options(**options),
        lambda: tarnwick.file_size("AB C", **options),
        lambda: tarnwick.encode_many(["AB C"], **options),
    ):
        with pytest.raises(tarnwick.TarnwickError) as raised:
            call()
        assert isinstance(raised.value, ValueError)
        assert words in str(raised.value)
        if code is not None:
            assert raised.value.code == code
        assert raised.value.option == option
    # A refused option leaves an existing file as it was.
    path = tmp_path / "kept.mid"
    path.write_bytes(b"old")
    with pytest.raises(tarnwick.TarnwickError):
        tarnwick.write(path, "AB C", **options)
    assert path.read_bytes() == b"old"


def test_integers_of_other_kinds_by_their_value():
    class Program:
        def __index__(self):
            return 11

        def __str__(self):
            return "Flute"

    assert tarnwick.encode("A", program=Program()) == tarnwick.encode("A", program=11)


@pytest.mark.parametrize(
    "options,error",
    [({"program": 1.5}, TypeError), ({"velocity": b"64"}, TypeError), ({"tempo": [120]}, TypeError),
     ({"nonsense": 1}, TypeError), ({"scale": "major\0"}, ValueError), ({"Tempo": 120}, TypeError),
     ({"MELODY": True}, TypeError), ({"program\0x": 1}, TypeError), ({"chordProgram": 1}, TypeError),
     ({"chordprogram": 1}, TypeError), ({"chord-program": 1}, TypeError),
     ({"chord__program": 1}, TypeError), ({"pro_gram": 1}, TypeError), ({"_tempo": 1}, TypeError),
     ({"tempo_": 1}, TypeError)],
)
def test_values_of_the_wrong_kind(options, error):
    with pytest.raises(error):
        tarnwick.encode("A", **options)


def test_every_option_of_the_signature_is_the_librarys():
    names = [name for name, _ in tarnwick.OPTIONS]
    for call in (tarnwick.encode, tarnwick.write, tarnwick.file_size, tarnwick.check_options,
                 tarnwick.note_for, tarnwick.encode_many, tarnwick.write_many,
                 tarnwick.encode_score, tarnwick.write_score):
        keywords = [p.name for p in inspect.signature(call).parameters.values()
                    if p.kind == p.KEYWORD_ONLY and p.name != "threads"]
        assert keywords == names, call.__name__
        assert call.__doc__
    # Each name is one the library takes (an unknown one is a TypeError).
    values = {"melody": True, "program": 1, "tempo": 90, "duration": 48, "division": 96,
              "rhythm": "words", "velocity": 90, "channel": 2, "mapping": "walk",
              "letters": "german", "cipher": "french", "range": "C3-C5", "low": 50, "high": "C6",
              "scale": "blues", "key": "Bb", "accidentals": "sharps", "lyrics": True,
              "truncate": True, "accompaniment": "none", "chord_program": "Acoustic Bass"}
    assert sorted(values) == sorted(names)
    for name, value in values.items():
        tarnwick.check_options(**{name: value})


def test_texts_that_do_not_fit(tool):
    status, _, words = tool("-o", "-", "A" * 2000)
    assert status == 2
    with pytest.raises(tarnwick.TarnwickError) as raised:
        tarnwick.encode("A" * 2000)
    assert raised.value.code == "TARNWICK_TEXT_TOO_LONG"
    assert str(raised.value) in words
    # A character of two bytes in UTF-8 is one byte in the code page.
    assert tarnwick.encode("é" * 1999) == tarnwick.encode("é" * 2000, truncate=True)
    assert tarnwick.encode("A" * 1999) == tarnwick.encode("A" * 5000, truncate=True)
    with pytest.raises(tarnwick.TarnwickError, match="NUL|nul") as raised:
        tarnwick.encode("A\0B")
    assert raised.value.code == "TARNWICK_TEXT_HAS_NUL"
    with pytest.raises(UnicodeEncodeError):
        tarnwick.encode("A\ud800")
    with pytest.raises(TypeError):
        tarnwick.encode(b"AB C")
    # A character the code page lacks is one '?' (note 63).
    notes = [m.note for m in messages(tarnwick.encode("A\u4e2dB"), "note_on")]
    assert notes == [65, 63, 66]


def test_note_for():
    assert tarnwick.note_for(65) == 65
    assert tarnwick.note_for(200) == 73
    assert tarnwick.note_for(32) is None
    assert tarnwick.note_for(ord("a"), mapping="alphabet", low="C4", high="C6") == 60
    for byte, error in ((256, ValueError), (-1, ValueError), ("A", TypeError), (True, TypeError)):
        with pytest.raises(error):
            tarnwick.note_for(byte)
    with pytest.raises(tarnwick.TarnwickError):
        tarnwick.note_for(65, velocity=0)


def test_tables_and_version(tool):
    assert "major-pentatonic" in tarnwick.SCALES and "blues" in tarnwick.SCALES
    assert tarnwick.CIPHERS == ("german", "french")
    assert "words" in tarnwick.RHYTHMS
    assert len(tarnwick.INSTRUMENTS) == 128 and tarnwick.INSTRUMENTS[11] == "Vibraphone"
    for scale in tarnwick.SCALES:
        tarnwick.check_options(melody=True, scale=scale)
    status, out, _ = tool("--version")
    assert status == 0 and out.decode().split()[1] == tarnwick.__version__


# Paths as Python names files: str, bytes (any bytes on POSIX), os.PathLike.
def test_paths_of_every_kind(tmp_path):
    file = tarnwick.encode("AB C", duration=48)
    folder = os.fsencode(tmp_path)
    for path, name in [
        (str(tmp_path / "str.mid"), b"str.mid"),
        (tmp_path / "path.mid", b"path.mid"),
        (folder + b"/bytes.mid", b"bytes.mid"),
        (folder + b"/caf\xe9.mid", b"caf\xe9.mid"),
        (str(tmp_path / "caf\udce9 too.mid"), b"caf\xe9 too.mid"),
        (str(tmp_path / "ünïcødé ♫.mid"), "ünïcødé ♫.mid".encode()),
    ]:
        assert tarnwick.write(path, "AB C", duration=48) == len(file)
        assert (folder + b"/" + name) in [folder + b"/" + n for n in os.listdir(folder)]
        with open(folder + b"/" + name, "rb") as written:
            assert written.read() == file


def test_a_descriptor_is_written_from_its_position_and_left_open(tmp_path):
    path = tmp_path / "fd.mid"
    with open(path, "wb") as stream:
        stream.write(b"XYZ")
        stream.flush()
        size = tarnwick.write(stream.fileno(), "AB C")
        assert os.lseek(stream.fileno(), 0, os.SEEK_CUR) == 3 + size
        stream.write(b"!")
    assert path.read_bytes() == b"XYZ" + tarnwick.encode("AB C") + b"!"
    reader, writer = os.pipe()
    try:
        tarnwick.write(writer, "Hi")
        assert os.read(reader, 65536) == tarnwick.encode("Hi")
        os.close(reader)
        reader = None
        with pytest.raises(BrokenPipeError):
            tarnwick.write(writer, "Hi")
    finally:
        os.close(writer)
        if reader is not None:
            os.close(reader)


class Rang(Exception):
    pass


def write_one(file, text):
    tarnwick.write(file, text)


def write_batch(file, text):
    tarnwick.write_many([(file, text)], threads=1)


# A signal while a write waits runs Python's handler there, as Python's own
# calls do: one that raises ends a write to a full pipe, which had waited for
# ever (Ctrl+C too); one that returns lets the write go on, where the open of
# a FIFO had failed with InterruptedError.
@pytest.mark.parametrize("call", [write_one, write_batch])
@pytest.mark.parametrize("raises", [True, False])
def test_a_signal_reaches_python_while_a_write_waits(call, raises, tmp_path):
    file = tarnwick.encode("Hi")
    read = []
    if raises:
        reader, target = os.pipe()
        os.set_blocking(target, False)
        with pytest.raises(BlockingIOError):
            while True:
                os.write(target, b"x" * 4096)
        os.set_blocking(target, True)
        # Frees the write if the signal did not end it, so that a fault fails
        # the test rather than hanging it.
        later = threading.Timer(3, lambda: read.append(os.read(reader, 1 << 20)))
    else:
        target = str(tmp_path / "fifo")
        os.mkfifo(target)

        def read_fifo():
            with open(target, "rb") as fifo:
                read.append(fifo.read())

        later = threading.Timer(0.5, read_fifo)

    def ring(*_):
        if raises:
            raise Rang

    previous = signal.signal(signal.SIGALRM, ring)
    later.start()
    started = time.monotonic()
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.1)
        if raises:
            with pytest.raises(Rang):
                call(target, "Hi")
            assert time.monotonic() - started < 2
        else:
            call(target, "Hi")
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
        later.cancel()
        while not raises and later.is_alive():
            # A reader still waiting for a writer the fault never opened.
            try:
                os.close(os.open(target, os.O_WRONLY | os.O_NONBLOCK))
            except OSError:
                time.sleep(0.01)
        later.join()
        if raises:
            os.close(reader)
            os.close(target)
    if not raises:
        assert read == [file]


def test_file_errors_are_oserrors_with_the_name(tmp_path):
    cases = [
        (tmp_path / "missing" / "x.mid", FileNotFoundError),
        (tmp_path, IsADirectoryError),
        (tmp_path / "file" / "x.mid", NotADirectoryError),
    ]
    (tmp_path / "file").write_bytes(b"")
    for path, error in cases:
        with pytest.raises(error) as raised:
            tarnwick.write(path, "AB C")
        assert raised.value.filename == path
        assert raised.value.errno and "could not" in raised.value.strerror
    with pytest.raises(OSError) as raised:
        tarnwick.write(999_999, "AB C")
    assert raised.value.errno == 9
    with pytest.raises(ValueError):
        tarnwick.write(str(tmp_path / "a\0b"), "AB C")
    with pytest.raises(TypeError):
        tarnwick.write(1.5, "AB C")


def test_a_replaced_file_keeps_its_mode(tmp_path):
    path = tmp_path / "kept.mid"
    path.write_bytes(b"an older and longer file than the new one" * 10)
    os.chmod(path, 0o640)
    tarnwick.write(path, "AB C")
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o640
    assert path.read_bytes() == tarnwick.encode("AB C")


def corpus(count, seed=7):
    rng = random.Random(seed)
    words = ["sing", "the", "lazy", "fox", "über", "café", "naïve", "Ω", "—", "€", "BACH", "",
             "jumps", "a,", "end.", "why?"]
    return [" ".join(rng.choice(words) for _ in range(rng.randrange(0, 14))) for _ in range(count)]


@pytest.mark.parametrize("threads", [None, 1, 3, 64])
def test_encode_many_equals_encode(threads):
    texts = corpus(700) + ["A" * 1999, "é" * 1999]
    options = {"melody": True, "scale": "blues", "key": "E", "lyrics": True}
    assert tarnwick.encode_many(texts, threads=threads, **options) == [
        tarnwick.encode(text, **options) for text in texts
    ]
    assert tarnwick.encode_many(iter(texts[:5]), threads=threads) == [
        tarnwick.encode(t) for t in texts[:5]
    ]
    assert tarnwick.encode_many([], threads=threads) == []


def test_batches_name_the_text_they_refuse(tmp_path):
    texts = corpus(300)
    texts[217] = "A" * 2000
    with pytest.raises(tarnwick.TarnwickError, match="^text 217: the text is 2000 bytes"):
        tarnwick.encode_many(texts)
    assert len(tarnwick.encode_many(texts, truncate=True)) == 300
    for bad, error in (([1], TypeError), (["ok", "\ud800"], UnicodeEncodeError), (5, TypeError)):
        with pytest.raises(error):
            tarnwick.encode_many(bad)


# A value that is no count of threads raises, in both batches, with the GIL
# held: -1 once crashed the interpreter, as any value that set an error did.
@pytest.mark.parametrize(
    "threads,error",
    [(0, ValueError), (-1, ValueError), (1.5, TypeError), ("2", TypeError), (2**70, OverflowError),
     (True, TypeError)],
)
def test_threads_that_are_no_count(threads, error, tmp_path):
    with pytest.raises(error):
        tarnwick.encode_many(["A"], threads=threads)
    with pytest.raises(error):
        tarnwick.write_many([(tmp_path / "a.mid", "A")], threads=threads)
    assert not (tmp_path / "a.mid").exists()


# Threads that cannot all start, for want of address space here, leave the
# batch to those that did; a failed start had ended the process. The
# sanitizers' own mappings need more space than the limit leaves.
@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""), reason="under AddressSanitizer")
def test_a_batch_survives_threads_that_cannot_start():
    child = """if True:
        import resource, tarnwick
        size = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (size + (256 << 20), resource.RLIM_INFINITY))
        files = tarnwick.encode_many(["AB C"] * 64 * 200, threads=200)
        print(files == [tarnwick.encode("AB C")] * len(files), len(files))
    """
    done = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stdout) == (0, "True 12800\n"), done.stderr


def test_write_many_writes_every_pair(tmp_path):
    texts = corpus(500)
    pairs = [(tmp_path / f"{i:03}.mid", text) for i, text in enumerate(texts)]
    pairs[3] = (os.fsencode(tmp_path) + b"/caf\xe9.mid", texts[3])
    pairs[4] = [str(tmp_path / "list.mid"), texts[4]]
    assert tarnwick.write_many(pairs, melody=True) is None
    for path, text in pairs:
        with open(path, "rb") as written:
            assert written.read() == tarnwick.encode(text, melody=True)


def test_write_many_tries_every_pair_then_raises_the_first_failure(tmp_path, monkeypatch):
    pairs = [(tmp_path / f"{i}.mid", "AB C") for i in range(200)]
    pairs[50] = (tmp_path / "missing" / "50.mid", "AB C")
    pairs[120] = (tmp_path / "missing" / "120.mid", "AB C")
    with pytest.raises(FileNotFoundError) as raised:
        tarnwick.write_many(pairs)
    assert raised.value.filename == pairs[50][0]
    assert all(path.exists() for i, (path, _) in enumerate(pairs) if i not in (50, 120))
    with pytest.raises(tarnwick.TarnwickError, match="^pair 1: "):
        tarnwick.write_many([(tmp_path / "a.mid", "A"), (tmp_path / "b.mid", "A" * 3000)])
    monkeypatch.chdir(tmp_path)
    for bad in ([("only one",)], [(tmp_path / "x.mid", "A", "extra")], [5], ["ab"], [b"ab"]):
        with pytest.raises(TypeError):
            tarnwick.write_many(bad)
    assert not os.path.exists("a")


def test_calls_from_many_threads_agree():
    texts = corpus(400, seed=11)
    expected = [tarnwick.encode(text, melody=True) for text in texts]
    failures = []

    def work(offset):
        for i in range(offset, len(texts), 8):
            if tarnwick.encode(texts[i], melody=True) != expected[i]:
                failures.append(i)

    threads = [threading.Thread(target=work, args=(offset,)) for offset in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []


# Random texts and options against the tool. Each case is one set of the
# tool's flags and the module's keywords for the same thing.
LETTERS = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJ ,.;:!?'-\néüßçñ€—“”…ΩЖ中"


def random_case(rng):
    flags, options = [], {"melody": True}
    choices = [
        ("-i", "program", lambda: rng.choice([str(rng.randrange(128)), "Vibraphone", "flute"])),
        ("-t", "tempo", lambda: str(rng.randrange(4, 400))),
        ("-d", "duration", lambda: str(rng.randrange(1, 400))),
        ("-r", "rhythm", lambda: rng.choice(["words", "even", "1/8,1/8,1/4", "3/16,1/16", "1/4"])),
        ("--velocity", "velocity", lambda: str(rng.randrange(1, 128))),
        ("--channel", "channel", lambda: str(rng.randrange(1, 17))),
        ("--scale", "scale", lambda: rng.choice(tarnwick.SCALES)),
        ("--key", "key", lambda: rng.choice(["C", "F#", "Bb", "Eb", "A", "62", "Db"])),
        ("--range", "range", lambda: rng.choice(["C3-C5", "48-72", "A2-E5", "C4-C6"])),
        ("--letters", "letters", lambda: rng.choice(tarnwick.CIPHERS)),
    ]
    for flag, name, value in rng.sample(choices, rng.randrange(0, len(choices))):
        text = value()
        flags += [flag, text]
        options[name] = text
    if rng.random() < 0.2:
        flags.append("--lyrics")
        options["lyrics"] = True
    if rng.random() < 0.3:
        accompaniment = rng.choice(["chords", "bass", "drone"])
        flags.append("--" + accompaniment)
        options["accompaniment"] = accompaniment
        if rng.random() < 0.5:
            program = rng.choice(["33", "Church Organ"])
            flags += ["--chord-instrument", program]
            options["chord_program"] = program
    if "letters" not in options and rng.random() < 0.3:
        mapping = rng.choice(["walk", "alphabet"])
        flags.append("--" + mapping)
        options["mapping"] = mapping
    length = rng.choice([0, 1, 5, 40, 300, 1998, 1999, 2000])
    text = "".join(rng.choice(LETTERS) for _ in range(length))
    return flags, options, text


def test_random_cases_against_the_tool(tool):
    seed = int(os.environ.get("TARNWICK_SEED", random.randrange(2**32)))
    print(f"seed {seed} (TARNWICK_SEED={seed} repeats it)")
    rng = random.Random(seed)
    for case in range(200):
        flags, options, text = random_case(rng)
        status, out, words = tool(*flags, "-o", "-", "--", text)
        context = f"case {case} of seed {seed}: {flags} {text!r}"
        try:
            file = tarnwick.encode(text, **options)
        except tarnwick.TarnwickError as error:
            assert status == 2 and str(error) in words, context
            continue
        assert status == 0, context + words
        assert file == out, context


def test_write_many_writes_one_target_in_the_order_given(tmp_path):
    # A long file and then a short one for each name, next to each other,
    # so that writes at once would leave a mix of both.
    names = [tmp_path / f"{i}.mid" for i in range(200)]
    pairs = [(name, text) for name in names for text in ("L" * 1999, "s")]
    tarnwick.write_many(pairs, lyrics=True, threads=8)
    short = tarnwick.encode("s", lyrics=True)
    assert [name for name in names if name.read_bytes() != short] == []
    texts = ["L" * 1999, "s", "M" * 1500, "t"] * 100
    path = tmp_path / "one.mid"
    with open(path, "wb") as stream:
        tarnwick.write_many([(stream.fileno(), text) for text in texts], threads=8)
    assert path.read_bytes() == b"".join(tarnwick.encode(text) for text in texts)
