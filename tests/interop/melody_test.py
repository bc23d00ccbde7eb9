#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The melodies the tool writes, read by mido and heard through fluidsynth and
timidity: letter-name motifs note for note, the walk's steps on prose, the
words' rhythm and its bar lines, key signatures, the ending, and every
example of the help, the README and the manual pages audible.

    melody_test.py TOOL SOURCE_DIR
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

import mido

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import audible  # noqa: E402

C_MAJOR = {0, 2, 4, 5, 7, 9, 11}


def read(path):
    """(notes, info): notes as (note, start, end, velocity) in ticks, and the
    meta events that matter here."""
    midi = mido.MidiFile(path, clip=False)
    assert midi.type == 0 and len(midi.tracks) == 1
    tick = 0
    sounding = {}
    notes = []
    info = {"division": midi.ticks_per_beat, "keys": [], "times": []}
    for m in midi.tracks[0]:
        tick += m.time
        if m.type == "key_signature":
            info["keys"].append(m.key)
        elif m.type == "time_signature":
            info["times"].append((m.numerator, m.denominator))
        elif m.type == "note_on" and m.velocity > 0:
            sounding[m.note] = (tick, m.velocity)
        elif m.type in ("note_on", "note_off"):
            start, velocity = sounding.pop(m.note)
            notes.append((m.note, start, tick, velocity))
    info["end"] = tick
    return notes, info


def main():
    tool, source = sys.argv[1], sys.argv[2]
    failures = passed = 0

    def report(name, verdict=None, error=None):
        nonlocal failures, passed
        if error is None:
            print(f"ok    {name:50} {verdict}")
            passed += 1
        else:
            print(f"FAIL  {name:50} {error}")
            failures += 1

    workdir = tempfile.mkdtemp(prefix="tarnwick-melody-")

    def write(name, *arguments):
        path = os.path.join(workdir, name)
        subprocess.run([tool, "-o", path, *arguments], check=True)
        return read(path)

    # Musical cryptograms: each letter's note at the octave nearest the one
    # before, from C5 (the middle of C4-C6) on; then the ending on C.
    motifs = [
        ("german", "BACH", ["A#", "A", "C", "B"]),
        ("german", "DSCH", ["D", "D#", "C", "B"]),
        ("german", "ABEGG", ["A", "A#", "E", "G", "G"]),
        ("german", "GADE", ["G", "A", "D", "E"]),
        ("german", "HAYDN", ["B", "A", "D", "D", "G"]),
        ("french", "HAYDN", ["A", "A", "D", "D", "G"]),
    ]
    names = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
    for cipher, word, want in motifs:
        name = f"{cipher} {word}"
        try:
            notes, _ = write("motif.mid", "--letters", cipher, word)
            got = [names[n % 12] for n, *_ in notes]
            assert got == want + ["C"], f"{got}"
            steps = [abs(b[0] - a[0]) for a, b in zip(notes, notes[1:-1])]
            assert max(steps) <= 6, f"a leap of {max(steps)} in {[n for n, *_ in notes]}"
            report(name, " ".join(f"{names[n % 12]}{n // 12 - 1}" for n, *_ in notes))
        except Exception as error:
            report(name, error=error)

    # The walk on prose: small steps, as sung melodies have them; the scale
    # mapping, by the alphabet, leaps.
    prose = os.path.join(source, "tests", "fixtures", "prose.txt")
    try:
        def steps(*options):
            notes, _ = write("prose.mid", "-f", prose, *options)
            line = [n for n, *_ in notes[:-1]]
            return [abs(b - a) for a, b in zip(line, line[1:])]
        walk = steps()
        average = sum(walk) / len(walk)
        small = sum(1 for s in walk if s <= 2) / len(walk)
        alphabet = steps("--alphabet")
        before = sum(alphabet) / len(alphabet)
        assert average <= 3 and small >= 0.5 and max(walk) <= 5, (average, small, max(walk))
        assert before > 2 * average, before
        report("the walk on prose", f"average step {average:.2f} semitones, {small:.0%} of at "
               f"most 2, largest {max(walk)}; by the alphabet {before:.2f}")
    except Exception as error:
        report("the walk on prose", error=error)

    # The words' rhythm: eighths of 48 ticks, a word's last note a quarter,
    # a beat's rest at , ; : and a phrase's end at . ! ? held to the bar line.
    try:
        text = "ab c, d; e: f. G! h?\nij"
        notes, info = write("rhythm.mid", "--", text)
        starts = [(s, e - s) for _, s, e, _ in notes]
        want = [(0, 48), (48, 96), (144, 96), (336, 96), (528, 96), (720, 432), (1248, 288),
                (1632, 288), (2016, 48), (2064, 240), (2304, 384)]
        assert starts == want, f"{starts}"
        assert info["times"] == [(4, 4)], info["times"]
        assert info["end"] % (4 * 96) == 0, info["end"]
        velocities = [v for *_, v in notes]
        # Bar by bar the first note accented; a phrase's last softer; the
        # capital G accented too.
        assert velocities == [112, 96, 96, 96, 112, 72, 104, 88, 112, 72, 72], velocities
        report("the words' rhythm", f"{len(notes)} notes, bars of 384 ticks, ends at "
               f"{info['end']}")
    except Exception as error:
        report("the words' rhythm", error=error)
    try:
        notes, info = write("pattern.mid", "--rhythm", "1/4,1/8,1/8", "--letters", "german",
                            "--", "gade")
        assert [e - s for _, s, e, _ in notes] == [96, 48, 48, 192, 384], notes
        assert info["times"] == [(4, 4)], info["times"]
        notes, info = write("waltz.mid", "--rhythm", "1/4,1/4,1/4", "--", "abc def")
        assert info["times"] == [(3, 4)], info["times"]
        assert info["end"] % (3 * 96) == 0, info["end"]
        report("patterns and their time signatures", "4/4 and 3/4, bars that add up")
    except Exception as error:
        report("patterns and their time signatures", error=error)

    # Key signatures as mido names them, spelt as the key was named.
    keys = [
        (["--key", "C"], "C"), (["--key", "Eb", "--scale", "major"], "Eb"),
        (["--key", "F#"], "F#"), (["--key", "Gb"], "Gb"), (["--key", "B"], "B"),
        (["--key", "A", "--scale", "minor"], "Am"), (["--key", "C", "--scale", "minor"], "Cm"),
        (["--key", "D#", "--scale", "minor"], "D#m"), (["--key", "Eb", "--scale", "minor"], "Ebm"),
        (["--key", "E", "--scale", "blues"], "Em"), (["--key", "A", "--scale", "minor-pentatonic"], "Am"),
    ]
    for options, want in keys:
        name = "key signature " + " ".join(options)
        try:
            notes, info = write("key.mid", *options, "--", "a tune")
            assert info["keys"] == [want], info["keys"]
            report(name, want)
        except Exception as error:
            report(name, error=error)

    # The ending: the key's note nearest the last, a bar long from a bar line.
    try:
        for key, pitch_class in (("C", 0), ("G", 7), ("Bb", 10)):
            notes, info = write("ending.mid", "--key", key, "--", "Hello, world")
            note, start, end, _ = notes[-1]
            assert note % 12 == pitch_class and start % 384 == 0 and end - start == 384, notes[-1]
            assert start >= notes[-2][2] and info["end"] == end, (notes[-2], info["end"])
        report("the ending", "on the key's note, a bar from the bar line")
    except Exception as error:
        report("the ending", error=error)
    try:
        notes, _ = write("in-key.mid", "-f", prose)
        outside = [n for n, *_ in notes if n % 12 not in {0, 2, 4, 7, 9}]
        assert not outside and all(60 <= n <= 84 for n, *_ in notes), outside
        report("the default stays in C major pentatonic, C4-C6", f"{len(notes)} notes")
    except Exception as error:
        report("the default stays in C major pentatonic, C4-C6", error=error)

    # Every example that writes a MIDI file, from the help, the README and
    # the manual pages, run as a shell would, and every note of each heard.
    examples = []
    help_text = subprocess.run([tool, "--help"], capture_output=True, text=True).stdout
    examples += [("help", line.strip()) for line in help_text.splitlines()
                 if re.match(r"^  (echo .*\| )?tarnwick .*-o \S+\.mid", line)]
    with open(os.path.join(source, "README.md")) as readme:
        for line in readme:
            line = line.split("  #")[0].strip()
            line = re.sub(r"^bash scripts/run ", "tarnwick ", line)
            if re.match(r"^(echo .*\| )?tarnwick .*-o \S+\.mid", line):
                examples.append(("README", line))
    for page in ("tools/tarnwick.1", "man/tarnwick_WriteNoteFile.3", "man/WriteMIDIInstruments.3"):
        with open(os.path.join(source, page)) as manual:
            for line in manual:
                line = line.strip().replace("\\-", "-").replace("\\e", "\\")
                if re.match(r"^(echo .*\| )?tarnwick .*-o \S+\.mid", line):
                    examples.append((page, line))
    assert len(examples) >= 10, examples
    for origin, command in examples:
        name = f"{origin}: {command}"[:50]
        folder = tempfile.mkdtemp(dir=workdir)
        try:
            words = shlex.split(command.split("|")[-1])
            written = os.path.join(folder, words[words.index("-o") + 1])
            run = subprocess.run(command.replace("tarnwick ", shlex.quote(tool) + " ", 1)
                                 if "|" not in command else
                                 command.replace("| tarnwick ", "| " + shlex.quote(tool) + " "),
                                 shell=True, cwd=folder, capture_output=True, text=True)
            assert run.returncode == 0, run.stderr
            problems, empty = audible.check([written])
            assert not problems and not empty, problems or "no notes"
            count = len(audible.read_notes(written))
            report(name, f"{count} notes audible in fluidsynth and timidity")
        except Exception as error:
            report(name, error=f"{command}: {error}")
    print(f"{passed} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
