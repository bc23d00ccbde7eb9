#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Measures how loud and how even each General MIDI program is over the
default melody's range, in fluidsynth (FluidR3_GM) and timidity, to choose the
default program. A tool for developers, not a test.

    measure_instruments.py [--alone] [PROGRAM...]   (default: all 128)

For each program it writes a file with every note of C major pentatonic from
60 to 84 at velocities 76, 96 and 112, eighth notes at 100 quarter notes a
minute each followed by an eighth's rest, renders it with both renderers and
measures each note's RMS with sox from its onset for its length. With --alone
each note is rendered by itself instead (as audible.py does), so that no
release of the note before reaches its window. Prints the programs by their
quietest note in either renderer, loudest first: for each renderer the
quietest and the loudest note's RMS in dBFS, the spread between them, and the
spread of the notes at velocity 96 alone (the instrument's own unevenness,
without the velocities').
"""
import os
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

import mido

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import audible  # noqa: E402

NOTES = [60, 62, 64, 67, 69, 72, 74, 76, 79, 81, 84]
VELOCITIES = [76, 96, 112]
TICKS_PER_BEAT = 480
EIGHTH = TICKS_PER_BEAT // 2
TEMPO = mido.bpm2tempo(100)


def write(program, path):
    """The file, and each note's window (start, length in seconds)."""
    track = mido.MidiTrack([mido.MetaMessage("set_tempo", tempo=TEMPO),
                            mido.Message("program_change", program=program)])
    windows, tick = [], 0
    for velocity in VELOCITIES:
        for note in NOTES:
            track.append(mido.Message("note_on", note=note, velocity=velocity,
                                      time=EIGHTH if tick else 0))
            tick += EIGHTH if tick else 0
            track.append(mido.Message("note_off", note=note, time=EIGHTH))
            windows.append((mido.tick2second(tick, TICKS_PER_BEAT, TEMPO),
                            mido.tick2second(EIGHTH, TICKS_PER_BEAT, TEMPO)))
            tick += EIGHTH
    track.append(mido.MetaMessage("end_of_track", time=TICKS_PER_BEAT))
    midi = mido.MidiFile(ticks_per_beat=TICKS_PER_BEAT)
    midi.tracks.append(track)
    midi.save(path)
    return windows


def measure(program, scratch, alone):
    """Each renderer's levels of the program's notes."""
    midi = os.path.join(scratch, f"{program}.mid")
    windows = write(program, midi)
    if alone:
        return audible.measure([midi])[0][1]
    jobs = [(r, midi, os.path.join(scratch, f"{program}-{r}.wav")) for r in audible.RENDERERS]
    audible.render_all(jobs)
    return {r: audible.window_levels(wav, windows) for r, _, wav in jobs}


def main(argv):
    alone = "--alone" in argv
    programs = [int(a) for a in argv[1:] if a != "--alone"] or list(range(128))
    with tempfile.TemporaryDirectory() as scratch:
        with ThreadPoolExecutor(max_workers=max(1, (os.cpu_count() or 2) // 2)) as pool:
            levels = dict(zip(programs, pool.map(lambda p: measure(p, scratch, alone), programs)))
    worst = lambda p: min(min(v) for v in levels[p].values())
    header = "program  " + "  ".join(f"{r:>10} min    max spread at96" for r in audible.RENDERERS)
    at96 = slice(VELOCITIES.index(96) * len(NOTES), (VELOCITIES.index(96) + 1) * len(NOTES))
    print(header)
    for program in sorted(programs, key=worst, reverse=True):
        cells = []
        for renderer in audible.RENDERERS:
            measured = levels[program][renderer]
            low, high, even = min(measured), max(measured), measured[at96]
            cells.append(f"{low:15.1f} {high:6.1f} {high - low:6.1f} {max(even) - min(even):5.1f}")
        print(f"{program:7d}  " + "  ".join(cells))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
