#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Reads files written by the tool and the export with MIDI readers nobody here
wrote (mido, midicsv, timidity) and compares the notes each reader finds with
the notes the text implies.

    interop_test.py TOOL LIBRARY
"""
import ctypes
import os
import subprocess
import sys
import tempfile

import mido

MAX_DELTA = 0x0FFFFFFF
DIVISION = 96
TICKS_PER_SECOND = 24


def fixture():
    """The fixed parts of every file, from tests/Opening.txt."""
    parts = {}
    with open(os.path.join(os.path.dirname(__file__), "..", "Opening.txt")) as f:
        for line in f:
            if line[:1].isalpha():
                name, value = line.split(" ", 1)
                parts[name] = value.strip()
    return parts


def check_fixed_parts(data, program):
    """The bytes every file shares, read as they stand before any reader
    interprets them."""
    parts = fixture()
    header = bytes.fromhex(parts["header"])
    opening = bytearray.fromhex(parts["opening"])
    opening[int(parts["program"])] = program
    assert data[:len(header)] == header, "header"
    start = len(header) + 4
    assert data[start:start + len(opening)] == opening, "opening"
    end = bytes.fromhex(parts["end"])[1:]
    assert data.endswith(end), "end of track"
    return f"{len(header) + 4 + len(opening)} bytes of header and opening"
# Longer pieces are not rendered to audio: their WAV would not fit the disk.
LONGEST_RENDERED_SECONDS = 600


def code_page_bytes(text):
    """The Windows-1252 bytes of text, '?' for what the code page lacks."""
    out = bytearray()
    for ch in text:
        if 0x80 <= ord(ch) <= 0x9F and ord(ch) in (0x81, 0x8D, 0x8F, 0x90, 0x9D):
            out.append(ord(ch))
            continue
        try:
            out += ch.encode("cp1252")
        except UnicodeEncodeError:
            out += b"?"
    return bytes(out)


def char_for_byte(b):
    """The character whose Windows-1252 byte is b."""
    if b in (0x81, 0x8D, 0x8F, 0x90, 0x9D):
        return chr(b)
    return bytes([b]).decode("cp1252")


def note_for_byte(b):
    return b if b <= 127 else 127 if b == 255 else b - 127


def expected(data, duration, program):
    """(notes, end tick): notes as (note, start, end, program) in ticks."""
    duration &= 0xFFFFFFFF
    now = pending = 0
    notes = []
    for b in data[:1999]:
        if b == 0x20:
            pending = min(pending + duration, MAX_DELTA)
            continue
        now += pending
        start = now
        now += min(duration, MAX_DELTA)
        pending = 0
        notes.append((note_for_byte(b), start, now, program))
    return notes, now + pending


def notes_from_events(events):
    """events: (tick, kind, channel, a, b) in file order -> notes, end tick."""
    program = None
    sounding = {}
    notes = []
    end = None
    for tick, kind, channel, a, b in events:
        if kind == "program":
            program = a
        elif kind == "on" and b > 0:
            if a in sounding:
                raise AssertionError(f"note {a} on again at {tick} while sounding")
            sounding[a] = tick
        elif kind in ("on", "off"):
            if a not in sounding:
                raise AssertionError(f"note {a} off at {tick} without note on")
            notes.append((a, sounding.pop(a), tick, program))
        elif kind == "end":
            end = tick
    if sounding:
        raise AssertionError(f"notes left sounding: {sorted(sounding)}")
    return sorted(notes, key=lambda n: (n[1], n[2], n[0])), end


def read_with_mido(path):
    midi = mido.MidiFile(path, clip=False)
    assert midi.type == 0, f"format {midi.type}"
    assert midi.ticks_per_beat == DIVISION, f"division {midi.ticks_per_beat}"
    assert len(midi.tracks) == 1, f"{len(midi.tracks)} tracks"
    track = midi.tracks[0]
    assert track[-1].type == "end_of_track", "track does not end with end of track"
    opening = [m for m in track if m.is_meta and m.type != "end_of_track"]
    assert [m.type for m in opening] == ["track_name", "time_signature", "set_tempo"], opening
    assert opening[0].name == "Track 1"
    ts = opening[1]
    assert (ts.numerator, ts.denominator, ts.clocks_per_click,
            ts.notated_32nd_notes_per_beat) == (4, 4, 36, 8), ts
    assert opening[2].tempo == 4000000, opening[2]
    events = []
    tick = 0
    for m in track:
        tick += m.time
        if m.type == "program_change":
            events.append((tick, "program", m.channel, m.program, 0))
        elif m.type == "note_on":
            events.append((tick, "on", m.channel, m.note, m.velocity))
        elif m.type == "note_off":
            events.append((tick, "off", m.channel, m.note, m.velocity))
        elif m.type == "end_of_track":
            events.append((tick, "end", 0, 0, 0))
    return notes_from_events(events)


def read_with_midicsv(path):
    run = subprocess.run(["midicsv", path], capture_output=True, text=True, errors="replace")
    assert run.returncode == 0 and not run.stderr.strip(), f"midicsv: {run.stderr.strip()}"
    events = []
    for line in run.stdout.splitlines():
        fields = [f.strip() for f in line.split(",")]
        if len(fields) < 3:
            continue
        tick, kind = int(fields[1]), fields[2]
        if kind == "Header":
            assert fields[3:6] == ["0", "1", str(DIVISION)], line
        elif kind == "Program_c":
            events.append((tick, "program", int(fields[3]), int(fields[4]), 0))
        elif kind == "Note_on_c":
            events.append((tick, "on", int(fields[3]), int(fields[4]), int(fields[5])))
        elif kind == "Note_off_c":
            events.append((tick, "off", int(fields[3]), int(fields[4]), int(fields[5])))
        elif kind == "End_track":
            events.append((tick, "end", 0, 0, 0))
    return notes_from_events(events)


def render_with_timidity(path, end_tick, workdir):
    if end_tick / TICKS_PER_SECOND > LONGEST_RENDERED_SECONDS:
        return f"skipped: {end_tick / TICKS_PER_SECOND / 3600:.0f} hours of audio"
    wav = os.path.join(workdir, "render.wav")
    run = subprocess.run(["timidity", "-idq", "-Ow", "-s", "22050", "-o", wav, path],
                         capture_output=True, text=True, errors="replace", timeout=300)
    assert run.returncode == 0, f"timidity exit {run.returncode}: {run.stderr.strip()}"
    assert "error" not in (run.stdout + run.stderr).lower(), run.stdout + run.stderr
    with open(wav, "rb") as f:
        assert f.read(4) == b"RIFF", "timidity wrote no WAV"
    return f"rendered {os.path.getsize(wav)} bytes of WAV"


class Export:
    """The exported call through ctypes, for arguments the tool refuses."""

    def __init__(self, library):
        self.library = ctypes.CDLL(library)
        self.library.WriteMIDIInstruments.restype = ctypes.c_int32
        self.library.WriteMIDIInstruments.argtypes = [
            ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p, ctypes.c_int32]

    @staticmethod
    def utf16(text):
        units = text.encode("utf-16-le", "surrogatepass")
        count = len(units) // 2
        return (ctypes.c_uint16 * (count + 1))(
            *[int.from_bytes(units[2 * i:2 * i + 2], "little") for i in range(count)], 0)

    def write(self, text, duration, path, instrument):
        result = self.library.WriteMIDIInstruments(
            self.utf16(text), duration, self.utf16(path), instrument)
        assert result == 999, result


def cases():
    every_byte = "".join(char_for_byte(1 + i % 255) for i in range(1999))
    assert len(code_page_bytes(every_byte)) == 1999
    # (name, text, duration, instrument, written by: "tool" or "export")
    return [
        ("empty", "", 24, 0, "tool"),
        ("rests only", "      ", 24, 0, "tool"),
        ("leading and trailing rests", "   Hi there   ", 12, 19, "tool"),
        ("every byte 01..FF, 1999 bytes", every_byte, 2, 0, "tool"),
        ("duration 0", "ABC  D", 0, 40, "tool"),
        ("largest delta", "A   B  ", MAX_DELTA, 0, "tool"),
        ("bytes above 127 and 255", "\u20ac\u00e9\u00fe\u00ff\u00ff", 6, 127, "tool"),
        ("program 200 masked", "hello", 6, 200, "export"),
        ("duration -1 saturates", "a  b", -1, 0, "export"),
        ("text over 1999 bytes is cut", "xyz " * 700, 1, 5, "export"),
        ("characters outside the code page", "\u4e2d\U0001f600\ud800", 6, 0, "export"),
    ]


def main():
    tool, library = sys.argv[1], sys.argv[2]
    export = Export(library)
    failures = 0
    passed = 0
    with tempfile.TemporaryDirectory() as workdir:
        for name, text, duration, instrument, writer in cases():
            path = os.path.join(workdir, "case.mid")
            if writer == "tool":
                subprocess.run([tool, "--exact", "-o", path, "-d", str(duration), "-i", str(instrument),
                                "--", text], check=True)
            else:
                export.write(text, duration, path, instrument)
            want = expected(code_page_bytes(text), duration, instrument & 0x7F)
            for reader in ("bytes", "mido", "midicsv", "timidity"):
                try:
                    if reader == "bytes":
                        with open(path, "rb") as f:
                            verdict = check_fixed_parts(f.read(), instrument & 0x7F)
                    elif reader == "timidity":
                        verdict = render_with_timidity(path, want[1], workdir)
                    else:
                        got = (read_with_mido if reader == "mido" else read_with_midicsv)(path)
                        if got != want:
                            first = next((i for i, (a, b) in enumerate(zip(got[0], want[0]))
                                          if a != b), min(len(got[0]), len(want[0])))
                            raise AssertionError(
                                f"{len(got[0])} notes ending at {got[1]}, expected "
                                f"{len(want[0])} ending at {want[1]}; first difference at "
                                f"note {first}: {got[0][first:first + 1]} vs "
                                f"{want[0][first:first + 1]}")
                        verdict = f"{len(got[0])} notes, end at tick {got[1]}"
                    print(f"ok    {name:36} {reader:9} {verdict}")
                    passed += 1
                except Exception as error:  # every reader's complaint is a finding
                    print(f"FAIL  {name:36} {reader:9} {error}")
                    failures += 1
        # Straight from the tool's standard output into a player's standard
        # input, as `tarnwick -o - TEXT | timidity -` is used.
        try:
            wav = os.path.join(workdir, "piped.wav")
            tool_run = subprocess.Popen([tool, "--exact", "-o", "-", "-d", "12", "Hi there"],
                                        stdout=subprocess.PIPE)
            player = subprocess.run(["timidity", "-idq", "-Ow", "-s", "22050", "-o", wav, "-"],
                                    stdin=tool_run.stdout, capture_output=True, text=True,
                                    errors="replace", timeout=300)
            tool_run.stdout.close()
            assert tool_run.wait() == 0, "the tool failed"
            assert player.returncode == 0, f"timidity exit {player.returncode}: {player.stderr}"
            with open(wav, "rb") as f:
                assert f.read(4) == b"RIFF", "timidity wrote no WAV"
            print(f"ok    {'-o - into timidity -':36} {'timidity':9} "
                  f"rendered {os.path.getsize(wav)} bytes of WAV")
            passed += 1
        except Exception as error:
            print(f"FAIL  {'-o - into timidity -':36} {'timidity':9} {error}")
            failures += 1
    print(f"{passed} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
