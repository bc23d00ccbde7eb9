#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The tool's MusicXML scores read by two programs nobody here wrote, each
against the MIDI file of the same text and options as mido reads it:
MuseScore 3 (Debian's musescore3) converts each score to PNG, to MIDI and to
its own .mscx, and verovio (the npm package, run by node) renders it to SVG,
MIDI and MEI. For every option set the notes' pitches, onsets and lengths in
quarter notes (the accompaniment's too, in a part of its own), the key
signature and the time signature must be the MIDI file's, the lyrics its
characters, the chord symbols the score's; xmllint finds every score
well-formed.

    score_test.py TOOL NODE_MODULES
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

import mido

# The option sets: a name, the tool's arguments, the text.
CASES = [
    ("default melody", [], "Hello, world"),
    ("3/4 pattern", ["-r", "1/4,1/8,1/8,1/4"], "Over the hills and far away"),
    ("triplets", ["-r", "1/12,1/12,1/12,1/4,1/2"], "Tell me, where is fancy bred?"),
    ("flat key", ["--key", "Eb", "--scale", "major"], "Hello, world. Goodbye, moon!"),
    ("sharp key", ["--key", "F#", "--scale", "major", "--alphabet"], "abcdefghij"),
    ("minor", ["--key", "A", "--scale", "minor", "-n", "1/4"], "Greensleeves was all my joy"),
    ("blues in E", ["--key", "E", "--scale", "blues", "--alphabet", "-r", "even"],
     "abcdefg hijk"),
    ("lyrics", ["--lyrics"], "Twinkle, twinkle, little star"),
    ("long notes tied over bars", ["-n", "1/2", "-r", "words"], "Ah, long notes."),
    ("letters in 7/8", ["--letters", "german", "-r", "1/4,1/4,1/8,1/8,1/8"], "BACH DSCH"),
    ("chords", ["--chords"], "Hello, world"),
    ("chords in a flat minor key", ["--chords", "--key", "Bb", "--scale", "minor", "-r",
                                    "1/4,1/8,1/8,1/4"], "Over the hills and far away"),
    ("bass", ["--bass", "--key", "G"], "Hello, world. Goodbye!"),
    ("drone", ["--drone", "--key", "D", "--scale", "minor-pentatonic"], "Hello, world"),
]

# What MuseScore says of every conversion, and Qt's own logging; anything
# else is its importer's complaint about a score.
MUSESCORE_NOISE = re.compile(
    r"^(QStandardPaths: .*|qt\.[\w.]+: .*|convert <.*|\s*to <.*|\.\.\. success!)$")


# Players end a note a tick of their own early (MuseScore at 480 ticks a
# quarter, verovio at 120): lengths match within a hundredth of a quarter
# note, less than the shortest value a score here holds; onsets exactly.
TOLERANCE = 0.01


def same_notes(found, expected):
    return len(found) == len(expected) and all(
        f[0] == e[0] and f[1] == e[1] and abs(f[2] - e[2]) <= TOLERANCE
        for f, e in zip(found, expected))


def midi_notes(path):
    """The notes as (onset, pitch, length), in quarter notes, sorted; the
    time signatures; the key signatures as mido names them."""
    midi = mido.MidiFile(path, clip=False)
    notes, times, keys = [], [], []
    for track in midi.tracks:
        tick = 0
        sounding = {}
        for m in track:
            tick += m.time
            if m.type == "time_signature":
                times.append((m.numerator, m.denominator))
            elif m.type == "key_signature":
                keys.append(m.key)
            elif m.type == "note_on" and m.velocity > 0:
                sounding[(m.channel, m.note)] = tick
            elif m.type in ("note_on", "note_off") and (m.channel, m.note) in sounding:
                start = sounding.pop((m.channel, m.note))
                beat = midi.ticks_per_beat
                notes.append((round(start / beat, 4), m.note, round((tick - start) / beat, 4)))
    return sorted(notes), times, keys


# Fifths of each key mido names, and whether it is minor.
MAJOR_KEYS = {"Cb": -7, "Gb": -6, "Db": -5, "Ab": -4, "Eb": -3, "Bb": -2, "F": -1, "C": 0,
              "G": 1, "D": 2, "A": 3, "E": 4, "B": 5, "F#": 6, "C#": 7}
MINOR_KEYS = {"Abm": -7, "Ebm": -6, "Bbm": -5, "Fm": -4, "Cm": -3, "Gm": -2, "Dm": -1, "Am": 0,
              "Em": 1, "Bm": 2, "F#m": 3, "C#m": 4, "G#m": 5, "D#m": 6, "A#m": 7}


def key_of(name):
    return (MINOR_KEYS[name], "minor") if name in MINOR_KEYS else (MAJOR_KEYS[name], "major")


def score_lyrics(path):
    """The lyric texts of a score, in order."""
    text = open(path, encoding="utf-8").read()
    return [unescape(t) for t in re.findall(r"<lyric[^>]*>.*?<text>(.*?)</text>", text)]


def unescape(text):
    return text.replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&")


def main():
    tool, modules = sys.argv[1], sys.argv[2]
    failures = passed = 0

    def check(name, ok, detail=""):
        nonlocal failures, passed
        if ok:
            passed += 1
            print(f"ok    {name}")
        else:
            failures += 1
            print(f"FAIL  {name}: {detail}")

    for program in ("musescore3", "xmllint", "node"):
        if shutil.which(program) is None:
            print(f"score test: {program} is missing (bash scripts/install-deps score)")
            return 1
    if not os.path.isdir(os.path.join(modules, "verovio")):
        print(f"score test: no verovio in {modules} (scripts/test installs it)")
        return 1

    work = tempfile.mkdtemp(prefix="tarnwick-score-")
    try:
        for i, (name, args, text) in enumerate(CASES):
            base = os.path.join(work, f"case{i}")
            run = subprocess.run([tool, "-o", base + ".mid", "--musicxml", base + ".musicxml",
                                  *args, "--", text], capture_output=True, text=True)
            check(f"{name}: written", run.returncode == 0, run.stderr)
            lint = subprocess.run(["xmllint", "--noout", base + ".musicxml"],
                                  capture_output=True, text=True)
            check(f"{name}: well-formed (xmllint)", lint.returncode == 0, lint.stderr)

        # MuseScore: one process converts every score to PNG, MIDI and .mscx.
        job = os.path.join(work, "job.json")
        with open(job, "w", encoding="utf-8") as out:
            out.write("[" + ",".join(
                f'{{"in": "{work}/case{i}.musicxml", "out": ["{work}/case{i}-ms.png", '
                f'"{work}/case{i}-ms.mid", "{work}/case{i}-ms.mscx"]}}'
                for i in range(len(CASES))) + "]")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=work)
        ms = subprocess.run(["musescore3", "-j", job], capture_output=True, text=True, env=env,
                            timeout=300)
        complaints = [line for line in (ms.stdout + ms.stderr).splitlines()
                      if line.strip() and not MUSESCORE_NOISE.match(line)]
        check("MuseScore converts every score without a complaint",
              ms.returncode == 0 and not complaints, "\n".join(complaints))

        # verovio: one node process renders every score.
        vv = subprocess.run(
            ["node", os.path.join(os.path.dirname(os.path.abspath(__file__)), "verovio.mjs"),
             modules, *[f"{work}/case{i}.musicxml:{work}/case{i}-vv" for i in range(len(CASES))]],
            capture_output=True, text=True, timeout=300)
        check("verovio renders every score without a complaint",
              vv.returncode == 0 and not vv.stderr.strip(), vv.stderr)

        for i, (name, args, text) in enumerate(CASES):
            base = os.path.join(work, f"case{i}")
            expected, times, keys = midi_notes(base + ".mid")
            score = open(base + ".musicxml", encoding="utf-8").read()
            pieces = len(re.findall(r"<note>(?:<chord/>)?<pitch>", score))
            # MuseScore
            png = f"{base}-ms-1.png"
            check(f"{name}: MuseScore's PNG",
                  os.path.exists(png) and open(png, "rb").read(8) == b"\x89PNG\r\n\x1a\n",
                  "no PNG")
            if os.path.exists(base + "-ms.mid"):
                notes, ms_times, ms_keys = midi_notes(base + "-ms.mid")
                check(f"{name}: MuseScore's notes are the MIDI file's", same_notes(notes, expected),
                      f"\n  MIDI      {expected}\n  MuseScore {notes}")
                check(f"{name}: MuseScore's time signature", ms_times[:1] == times[:1],
                      f"{ms_times} for {times}")
            if os.path.exists(base + "-ms.mscx"):
                mscx = open(base + "-ms.mscx", encoding="utf-8").read()
                key = re.search(r"<KeySig>\s*<accidental>(-?\d+)</accidental>"
                                r"(?:\s*<mode>(\w+)</mode>)?", mscx)
                wanted = key_of(keys[0]) if keys else (0, "none")
                # MuseScore keeps no key signature of no sharps or flats, nor
                # its mode, in its file.
                shown = (int(key.group(1)), key.group(2) or "major") if key else (0, wanted[1])
                check(f"{name}: MuseScore's key signature", shown == wanted,
                      f"{shown} for {wanted}")
                symbols = len(re.findall(r"<harmony", score))
                check(f"{name}: MuseScore's chord symbols",
                      len(re.findall(r"<Harmony>", mscx)) == symbols,
                      f"{len(re.findall(r'<Harmony>', mscx))} of {symbols}")
                if "--lyrics" in args:
                    sung = [unescape(t) for t in
                            re.findall(r"<Lyrics>.*?<text>(.*?)</text>", mscx, re.S)]
                    check(f"{name}: MuseScore's lyrics", sung == score_lyrics(base + ".musicxml")
                          and "".join(sung).replace(",", "") == text.replace(",", "")
                          .replace(" ", ""), f"{sung}")
            # verovio
            if os.path.exists(base + "-vv.mid"):
                notes, _, _ = midi_notes(base + "-vv.mid")
                check(f"{name}: verovio's notes are the MIDI file's", same_notes(notes, expected),
                      f"\n  MIDI    {expected}\n  verovio {notes}")
            if os.path.exists(base + "-vv.mei"):
                mei = open(base + "-vv.mei", encoding="utf-8").read()
                sig = re.search(r'<keySig[^>]*?sig="(\d+)([sf])"', mei)
                mode = re.search(r'<keySig[^>]*?mode="(\w+)"', mei)
                shown = ((int(sig.group(1)) * (1 if sig.group(2) == "s" else -1)) if sig else 0,
                         mode.group(1) if mode else "none")
                wanted = key_of(keys[0]) if keys else (0, "none")
                if sig is None and '<keySig' in mei and 'sig="0"' in mei:
                    shown = (0, shown[1])
                check(f"{name}: verovio's key signature", shown == wanted, f"{shown} for {wanted}")
                meter = re.search(r'<meterSig[^>]*?count="(\d+)"[^>]*?unit="(\d+)"', mei)
                check(f"{name}: verovio's time signature",
                      meter is not None and (int(meter.group(1)), int(meter.group(2))) == times[0],
                      f"{meter and meter.groups()} for {times}")
                symbols = len(re.findall(r"<harmony", score))
                check(f"{name}: verovio's chord symbols",
                      len(re.findall(r"<harm[ >]", mei)) == symbols,
                      f"{len(re.findall(r'<harm[ >]', mei))} of {symbols}")
                if "--lyrics" in args:
                    sung = re.findall(r"<syl[^>]*>(.*?)</syl>", mei)
                    check(f"{name}: verovio's lyrics",
                          [unescape(s) for s in sung] == score_lyrics(base + ".musicxml"),
                          f"{sung}")
            if os.path.exists(base + "-vv.svg"):
                svg = open(base + "-vv.svg", encoding="utf-8").read()
                drawn = len(re.findall(r'class="note"', svg))
                # The first page: every note piece when the score has one page.
                check(f"{name}: verovio draws the notes", 0 < drawn <= pieces,
                      f"{drawn} of {pieces}")
    finally:
        if os.environ.get("TARNWICK_KEEP_SCORES"):
            print(f"scores kept in {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)
    print(f"{passed} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
