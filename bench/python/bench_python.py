# SPDX-License-Identifier: MIT
"""Times the Python module against the native call and against mido and
MIDIUtil, in one process:

  (a) tarnwick.encode of the 1999-unit benchmark text, the exported call's
      file (duration 48, program 0) and the tool's melody, beside the native
      EncodeNoteFile of the same text and options (tarnwick_encode_call,
      run between the rounds);
  (b) encode("") and the native layer's call alone;
  (c) encode_many of 100,000 lines of 20 to 80 characters on 8 threads
      against a loop of encode;
  (d) mido and MIDIUtil building the exported call's notes and writing the
      file to memory, against tarnwick.encode of the text.

Before timing, the files are checked: the module's against the native
ones, encode_many's against encode's, mido's against the module's byte for
byte, MIDIUtil's notes as mido reads them; a failed check exits 1.

    PYTHONPATH=build/py/python python3 bench/python/bench_python.py
    # TARNWICK_ENCODE_CALL: the native helper (build/bench/bench/...);
    # TARNWICK_BENCH_QUICK=1 for short rounds
"""

import io
import os
import random
import statistics
import subprocess
import sys
import timeit
from pathlib import Path
from typing import Callable, Dict, List, Tuple

import mido
import tarnwick
from tarnwick import _tarnwick

try:
    import midiutil
except ImportError:
    midiutil = None

ROOT = Path(__file__).resolve().parents[2]
ENCODE_CALL = os.environ.get(
    "TARNWICK_ENCODE_CALL", str(ROOT / "build" / "bench" / "bench" / "tarnwick_encode_call")
)
QUICK = os.environ.get("TARNWICK_BENCH_QUICK") == "1"
ROUNDS = 3 if QUICK else 7
# Each round's sample, long enough for the clock and short enough that a
# run stays under a minute or two.
SAMPLE_SECONDS = 0.05 if QUICK else 0.2
CASES = {"export": {"duration": 48, "program": 0}, "melody": {"melody": True}}
THREADS = 8
BATCH = 10_000 if QUICK else 100_000


class CheckFailed(Exception):
    pass


def check(condition: bool, what: str) -> None:
    if not condition:
        raise CheckFailed(what)


def native(*arguments: str) -> bytes:
    return subprocess.run([ENCODE_CALL, *arguments], check=True, capture_output=True).stdout


def calls_for(call: Callable[[], object]) -> int:
    """Calls in a sample of about SAMPLE_SECONDS."""
    number, seconds = timeit.Timer(call).autorange()
    return max(1, int(number * SAMPLE_SECONDS / seconds))


def sample_us(call: Callable[[], object], number: int) -> float:
    return timeit.timeit(call, number=number) / number * 1e6


class Figures:
    """Microseconds a call, one sample a round."""

    def __init__(self) -> None:
        self.samples: Dict[str, List[float]] = {}

    def add(self, name: str, us: float) -> None:
        self.samples.setdefault(name, []).append(us)

    def median(self, name: str) -> float:
        return statistics.median(self.samples[name])

    def shown(self, name: str) -> str:
        values = self.samples[name]
        return f"{self.median(name):.2f} ({min(values):.2f}-{max(values):.2f})"


def generated_lines(count: int) -> List[str]:
    """Lines like a text's, 20 to 80 characters, one word in eight with a
    letter beyond ASCII."""
    chance = random.Random(1999)
    words = (
        "the of and to in is was he for it with as his on be at by had not are but from or "
        "have an they which one you were her all she there would their we him been has when "
        "who will more no if out so said what up its about into than them can only other "
        "new some could time these two may then do first any my now such like our over man"
    ).split()
    accented = ["café", "naïve", "Straße", "Ærø", "señor", "€5", "“quoted”", "façade", "déjà"]
    lines = []
    for _ in range(count):
        size = chance.randint(20, 80)
        line = ""
        while len(line) < size:
            word = chance.choice(accented) if chance.random() < 0.125 else chance.choice(words)
            if chance.random() < 0.1:
                word += chance.choice(",.;:!?")
            line = f"{line} {word}" if line else word.capitalize()
        lines.append(line[:size])
    return lines


Note = Tuple[int, int, int, int]  # rest before, pitch, length, velocity


def notes_of(file: bytes) -> Tuple[mido.MidiFile, List[Note]]:
    """The file as mido reads it, and its notes."""
    midi = mido.MidiFile(file=io.BytesIO(file), clip=False)
    notes, rest, sounding = [], 0, None
    for message in midi.tracks[0]:
        if message.type == "note_on" and message.velocity > 0:
            check(sounding is None, "the notes overlap")
            sounding = [rest + message.time, message.note, 0, message.velocity]
            rest = 0
        elif message.type in ("note_on", "note_off"):
            check(sounding is not None and message.note == sounding[1], "a note ends unstarted")
            sounding[2] = message.time
            notes.append(tuple(sounding))
            sounding = None
        else:
            rest += message.time
    return midi, notes


def mido_build(header: List[mido.MetaMessage], notes: List[Note], division: int) -> bytes:
    """What a mido user writes for these notes."""
    midi = mido.MidiFile(type=0, ticks_per_beat=division)
    track = mido.MidiTrack()
    midi.tracks.append(track)
    for message in header:
        track.append(message.copy())
    for rest, pitch, length, velocity in notes:
        track.append(mido.Message("note_on", note=pitch, velocity=velocity, time=rest))
        track.append(mido.Message("note_off", note=pitch, velocity=0, time=length))
    track.append(mido.MetaMessage("end_of_track", time=0))
    out = io.BytesIO()
    midi.save(file=out)
    return out.getvalue()


def midiutil_build(notes: List[Note], division: int, bpm: int, program: int) -> bytes:
    """What a MIDIUtil user writes for these notes, times in ticks."""
    midi = midiutil.MIDIFile(1, ticks_per_quarternote=division, eventtime_is_ticks=True)
    midi.addTempo(0, 0, bpm)
    midi.addProgramChange(0, 0, 0, program)
    at = 0
    for rest, pitch, length, velocity in notes:
        at += rest
        midi.addNote(0, 0, pitch, at, length, velocity)
        at += length
    out = io.BytesIO()
    midi.writeFile(out)
    return out.getvalue()


def played(file: bytes) -> List[Tuple[int, int, int]]:
    """(start tick, pitch, length) of every note in any track."""
    midi = mido.MidiFile(file=io.BytesIO(file), clip=False)
    found = []
    for track in midi.tracks:
        tick, started = 0, {}
        for message in track:
            tick += message.time
            if message.type == "note_on" and message.velocity > 0:
                started[message.note] = tick
            elif message.type in ("note_on", "note_off") and message.note in started:
                begun = started.pop(message.note)
                found.append((begun, message.note, tick - begun))
    return sorted(found)


def main() -> int:
    text = native("text").decode("utf-8")
    files = {case: tarnwick.encode(text, **options) for case, options in CASES.items()}
    for case in CASES:
        check(files[case] == native("file", case), f"the module's {case} file is not the native one")
    lines = generated_lines(BATCH)
    check(
        tarnwick.encode_many(lines, threads=THREADS) == [tarnwick.encode(t) for t in lines],
        "encode_many's files are not encode's",
    )

    export, notes = notes_of(files["export"])
    division = export.ticks_per_beat
    header = [m for m in export.tracks[0] if m.type not in ("note_on", "note_off", "end_of_track")]
    check(all(m.time == 0 for m in header), "the export's header events are not all at tick 0")
    check(mido_build(header, notes, division) == files["export"], "mido's file is not the module's")
    tempo = next(m.tempo for m in header if m.type == "set_tempo")
    program = next(m.program for m in header if m.type == "program_change")
    bpm = round(mido.tempo2bpm(tempo))
    if midiutil is not None:
        peer = midiutil_build(notes, division, bpm, program)
        check(played(peer) == played(files["export"]), "MIDIUtil's notes are not the module's")

    calls: Dict[str, Tuple[Callable[[], object], int]] = {}

    def timed(name: str, call: Callable[[], object]) -> None:
        calls[name] = (call, calls_for(call))

    for case, options in CASES.items():
        timed(case, lambda options=options: tarnwick.encode(text, **options))
        # The native layer alone: no keywords gathered, no Python frame.
        timed(f"{case} layer", lambda options=options: _tarnwick.encode(text, options))
    timed("empty", lambda: tarnwick.encode(""))
    timed("empty layer", lambda: _tarnwick.encode("", None))
    timed("loop", lambda: [tarnwick.encode(t) for t in lines])
    timed("many", lambda: tarnwick.encode_many(lines, threads=THREADS))
    timed("loop melody", lambda: [tarnwick.encode(t, melody=True) for t in lines])
    timed("many melody", lambda: tarnwick.encode_many(lines, threads=THREADS, melody=True))
    timed("mido", lambda: mido_build(header, notes, division))
    if midiutil is not None:
        timed("midiutil", lambda: midiutil_build(notes, division, bpm, program))
    native_calls = {"export": "20000", "melody": "4000"} if not QUICK else {}
    for case in CASES:
        native_calls.setdefault(case, "2000")

    figures = Figures()
    names = list(calls)
    for round_ in range(ROUNDS):
        # Each round starts one case later, so that no case always follows
        # the same one.
        for name in names[round_ % len(names) :] + names[: round_ % len(names)]:
            call, number = calls[name]
            figures.add(name, sample_us(call, number))
        for case in CASES:
            figures.add(f"{case} native", float(native("time", case, native_calls[case])) / 1000)

    affinity = len(os.sched_getaffinity(0))
    print(f"tarnwick {tarnwick.__version__}, Python {sys.version.split()[0]}, mido {mido.__version__}")
    print(f"{os.cpu_count()} processors, {affinity} of them this process's; {ROUNDS} rounds,")
    print("medians in us, the rounds' range in brackets\n")
    print("| case | Python | native | Python/native |")
    print("|---|---|---|---|")
    for case in CASES:
        ratio = figures.median(case) / figures.median(f"{case} native")
        print(f"| {case}: encode | {figures.shown(case)} | {figures.shown(case + ' native')} "
              f"| {ratio:.2f} |")
        print(f"| {case}: the native layer's encode alone | {figures.shown(case + ' layer')} | | "
              f"{figures.median(case + ' layer') / figures.median(case + ' native'):.2f} |")
    print(f"| encode(\"\") | {figures.shown('empty')} | | |")
    print(f"| the native layer's encode(\"\") alone | {figures.shown('empty layer')} | | |")

    print(f"\n| {BATCH:,} lines of 20-80 characters | loop of encode, ms | encode_many "
          f"threads={THREADS}, ms | loop/encode_many |")
    print("|---|---|---|---|")
    for label, suffix in (("export's defaults", ""), ("melody=True", " melody")):
        loop, many = figures.median("loop" + suffix), figures.median("many" + suffix)
        print(f"| {label} | {loop / 1000:.1f} | {many / 1000:.1f} | {loop / many:.2f} |")

    encode_us = figures.median("export")
    print("\n| the exported call's 1999 notes to a file in memory | us | / tarnwick.encode |")
    print("|---|---|---|")
    print(f"| tarnwick.encode(text, duration=48, program=0) | {figures.shown('export')} | 1 |")
    print(f"| mido {mido.__version__}: MidiFile from the notes, save | {figures.shown('mido')} "
          f"| {figures.median('mido') / encode_us:.0f} |")
    if midiutil is not None:
        print(f"| MIDIUtil: MIDIFile from the notes, writeFile | {figures.shown('midiutil')} "
              f"| {figures.median('midiutil') / encode_us:.0f} |")
    else:
        print("| MIDIUtil | not installed | |")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except CheckFailed as failure:
        sys.exit(f"bench_python: {failure}")
