#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The tool's musical options read back by readers nobody here wrote: mido
(strict: a data byte above 127 is an error) and midicsv find the channel,
velocity, tempo, division, lyrics and notes the options and the text imply;
fluidsynth, with Debian's General MIDI sound font, sounds every note of a
lowercase text on a scale; the picture, rendered by rsvg-convert, has its
boxes where the notes are.

    options_test.py TOOL
"""
import os
import struct
import subprocess
import sys
import tempfile
import wave
import xml.etree.ElementTree as ElementTree
import zlib

import mido

SOUND_FONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
SCALES = {
    "major": [0, 2, 4, 5, 7, 9, 11],
    "minor": [0, 2, 3, 5, 7, 8, 10],
    "major-pentatonic": [0, 2, 4, 7, 9],
    "minor-pentatonic": [0, 3, 5, 7, 10],
    "blues": [0, 3, 5, 6, 7, 10],
    "chromatic": list(range(12)),
}
NOTE_NAMES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def note_number(name):
    """C4 is 60; F#3, Bb5; or a number."""
    if name.isdigit():
        return int(name)
    semitone = NOTE_NAMES[name[0].upper()]
    rest = name[1:]
    if rest[:1] in ("#", "b"):
        semitone += 1 if rest[0] == "#" else -1
        rest = rest[1:]
    return 12 * (int(rest) + 1) + semitone


def as_is(b):
    return b if b <= 127 else 127 if b == 255 else b - 127


def model_note(b, mapping):
    """The note byte b plays, None for a rest: the rules as the manual says."""
    if b == 0x20:
        return None
    if mapping is None:
        return as_is(b)
    kind, low, high, scale, key = mapping
    if kind == "range":
        note = as_is(b)
        while note < low:
            note += 12
        while note > high:
            note -= 12
        return note
    notes = [n for n in range(low, high + 1) if (n - key) % 12 in SCALES[scale]]
    return notes[(b - 97) % len(notes)]


def expected_notes(text, duration, mapping):
    """(note, start, end, lyric) for each note of the text: the lyric is its
    character, with the space after it when a rest follows. On a scale the
    piece ends on the key's note nearest the last, a bar of 4/4 long from
    the bar line after the last note."""
    now = pending = 0
    notes = []
    for i, ch in enumerate(text):
        b = ch.encode("cp1252")[0]
        note = model_note(b, mapping)
        if note is None:
            pending += duration
            continue
        now += pending
        pending = 0
        notes.append((note, now, now + duration, ch + (" " if text[i + 1:i + 2] == " " else "")))
        now += duration
    end = now + pending
    if mapping is not None and mapping[0] == "scale" and notes:
        _, low, high, _, key = mapping
        last = notes[-1][0]
        tonic = min((n for n in range(low, high + 1) if n % 12 == key % 12),
                    key=lambda n: (abs(n - last), -n))
        bar = 4 * 96
        start = -(-end // bar) * bar
        notes.append((tonic, start, start + bar, None))
        end = start + bar
    return notes, end


def read_mido(path):
    """Strict: mido refuses data bytes above 127 unless told to clip."""
    midi = mido.MidiFile(path, clip=False)
    assert midi.type == 0 and len(midi.tracks) == 1
    tick = 0
    sounding = {}
    notes = []
    lyrics = {}
    info = {"division": midi.ticks_per_beat, "channels": set(), "velocities": set()}
    for m in midi.tracks[0]:
        tick += m.time
        if m.type == "set_tempo":
            info["tempo"] = m.tempo
        elif m.type == "program_change":
            info["program"] = (m.program, m.channel)
        elif m.type == "lyrics":
            lyrics[tick] = m.text
        elif m.type == "note_on" and m.velocity > 0:
            info["channels"].add(m.channel)
            info["velocities"].add(m.velocity)
            sounding[m.note] = tick
        elif m.type in ("note_on", "note_off"):
            notes.append((m.note, sounding.pop(m.note), tick, None))
    # The lyric stands at the note-on's tick.
    notes = [(n, s, e, lyrics.get(s)) for n, s, e, _ in notes]
    return notes, tick, info


def read_midicsv(path):
    run = subprocess.run(["midicsv", path], capture_output=True, text=True, errors="replace")
    assert run.returncode == 0 and not run.stderr.strip(), run.stderr
    starts = {}
    notes = []
    lyrics = {}
    channels = set()
    for line in run.stdout.splitlines():
        fields = [f.strip() for f in line.split(",")]
        tick, kind = int(fields[1]), fields[2]
        if kind == "Lyric_t":
            lyrics[tick] = line.split(",", 3)[3].strip()[1:-1].replace('""', '"')
        elif kind == "Program_c":
            channels.add(int(fields[3]))
        elif kind in ("Note_on_c", "Note_off_c"):
            channel, note, velocity = (int(x) for x in fields[3:6])
            channels.add(channel)
            if kind == "Note_on_c" and velocity > 0:
                starts[note] = tick
            else:
                notes.append((note, starts.pop(note), tick))
    return [(n, s, e, lyrics.get(s)) for n, s, e in notes], channels


def png_pixels(path):
    """(width, height, rows of pixel tuples) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos = 8
    idat = b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), (depth, colour)
            bpp = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = bpp * width
    rows = []
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up = previous[i]
            corner = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append([tuple(line[x:x + bpp]) for x in range(0, stride, bpp)])
        previous = line
    return width, height, rows


def check_picture(svg, notes_by_step, step_ticks, workdir):
    """Each note's box is the note colour where it should stand, its step
    `step_ticks` long; a rest's column is free of boxes."""
    png = os.path.join(workdir, "picture.png")
    subprocess.run(["rsvg-convert", "-f", "png", "-o", png, svg], check=True)
    width, height, rows = png_pixels(png)
    root = ElementTree.parse(svg).getroot()
    systems = [g for g in root.iter("{http://www.w3.org/2000/svg}g") if g.get("class") == "system"]
    assert len(systems) == 1, f"{len(systems)} systems"
    left, top = float(root.get("data-roll-left")), int(systems[0].get("data-top"))
    step_width = float(root.get("data-pixels-per-tick")) * step_ticks
    row_height, highest = int(root.get("data-row-height")), int(root.get("data-melody-highest"))
    played = [n for n in notes_by_step if n is not None]
    box = (0x2F, 0x6F, 0xC4)

    def colour(x, y):
        return rows[y][x][:3]

    def near(a, b):
        return all(abs(p - q) <= 12 for p, q in zip(a, b))

    for step, note in enumerate(notes_by_step):
        x = int(left + step * step_width + 3)
        if note is None:
            for n in range(min(played), max(played) + 1):
                y = top + (highest - n) * row_height + row_height // 2
                assert not near(colour(x, y), box), f"a box in rest column {step}"
            continue
        y = top + (highest - note) * row_height + row_height // 2
        assert near(colour(x, y), box), f"no box for note {note} at step {step}: {colour(x, y)}"
        for other in (note - 1, note + 1):
            y = top + (highest - other) * row_height + row_height // 2
            assert not near(colour(x, y), box), f"box of step {step} at note {other} too"
    return f"{len(played)} boxes and {len(notes_by_step) - len(played)} gaps in {width}x{height}"


def loudness_per_note(path, notes, ticks_per_second, workdir, player="fluidsynth"):
    """The RMS level of each note's first fifth of a second (all of it when
    shorter, less its last quarter), rendered by fluidsynth (with Debian's
    General MIDI font) or timidity: struck notes fade, so a long note is
    heard at its start."""
    wav = os.path.join(workdir, "render.wav")
    if player == "fluidsynth":
        command = ["fluidsynth", "-n", "-i", "-q", "-r", "22050", "-g", "1.0", "-F", wav,
                   SOUND_FONT, path]
    else:
        command = ["timidity", "-idq", "-Ow", "-s", "22050", "-o", wav, path]
    run = subprocess.run(command, capture_output=True, text=True, errors="replace", timeout=300)
    assert run.returncode == 0, run.stderr
    with wave.open(wav) as w:
        rate, channels, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
        frames = w.readframes(w.getnframes())
    assert width == 2
    samples = struct.unpack(f"<{len(frames) // 2}h", frames)
    levels = []
    for _, start, end, _ in notes:
        heard = min((end - start) * 3 / 4, 0.2 * ticks_per_second)
        a = int(start / ticks_per_second * rate) * channels
        b = int((start + heard) / ticks_per_second * rate) * channels
        window = samples[a:b] or (0,)
        levels.append((sum(s * s for s in window) / len(window)) ** 0.5)
    return levels


def main():
    tool = sys.argv[1]
    failures = passed = 0

    def report(name, verdict=None, error=None):
        nonlocal failures, passed
        if error is None:
            print(f"ok    {name:44} {verdict}")
            passed += 1
        else:
            print(f"FAIL  {name:44} {error}")
            failures += 1

    # (name, options, text, duration in ticks at 96 a quarter, mapping for the model)
    cases = [
        ("tempo and note value", ["--bytes", "-r", "even", "-t", "120", "-n", "1/8"],
         "Hello, world", 48, None),
        ("velocity, channel, program",
         ["--bytes", "-r", "even", "--velocity", "64", "--channel", "3", "-i", "46", "-d", "12"],
         "ab cd", 12, None),
        ("range by names", ["--bytes", "-r", "even", "--range", "C4-B4", "-n", "1/16"],
         "text to fold \u00e9\u20ac", 24, ("range", 60, 71, None, None)),
        ("range by numbers", ["--bytes", "-r", "even", "--range", "40-90", "-d", "6"], "zz AZ ~",
         6, ("range", 40, 90, None, None)),
        ("scale in a key",
         ["--alphabet", "-r", "even", "--scale", "minor", "--key", "A", "--range", "A3-A5", "-n",
          "1/4"], "abcdefghij klm", 96, ("scale", 57, 81, "minor", 9)),
        ("scale, default range", ["--alphabet", "-r", "even", "--scale", "blues", "--key", "Eb",
                                  "-d", "6"], "the blues", 6, ("scale", 60, 84, "blues", 3)),
        ("lyrics", ["--alphabet", "-r", "even", "--lyrics", "--scale", "major-pentatonic", "-n",
                    "1/8"], "sing a song", 48, ("scale", 60, 84, "major-pentatonic", 0)),
    ]
    with tempfile.TemporaryDirectory() as workdir:
        for name, options, text, duration, mapping in cases:
            path = os.path.join(workdir, "case.mid")
            try:
                subprocess.run([tool, "-o", path] + options + ["--", text], check=True)
                want, end = expected_notes(text, duration, mapping)
                lyrics = "--lyrics" in options
                if not lyrics:
                    want = [(n, s, e, None) for n, s, e, _ in want]
                got, got_end, info = read_mido(path)
                assert got == want, f"mido notes {got[:3]}... expected {want[:3]}..."
                assert got_end == end, f"ends at {got_end}, expected {end}"
                tempo = int(options[options.index("-t") + 1]) if "-t" in options else 100
                assert info["tempo"] == 60000000 // tempo, info["tempo"]
                channel = int(options[options.index("--channel") + 1]) if "--channel" in options else 1
                assert info["channels"] <= {channel - 1}, info["channels"]
                velocity = int(options[options.index("--velocity") + 1]) if "--velocity" in options else 96
                # A scale's bars are accented and its phrases end softer.
                if mapping is None or mapping[0] != "scale":
                    assert info["velocities"] <= {velocity}, info["velocities"]
                assert info["division"] == 96
                program = int(options[options.index("-i") + 1]) if "-i" in options else 12
                assert info["program"] == (program, channel - 1), \
                    f"program change {info['program']}, expected {program} on channel {channel}"
                csv_notes, csv_channels = read_midicsv(path)
                assert csv_notes == want, f"midicsv notes {csv_notes[:3]}..."
                assert csv_channels <= {channel - 1}, csv_channels
                report(name, f"{len(got)} notes, channel {channel}, velocity {velocity}, "
                             f"tempo {tempo}" + (", lyrics" if lyrics else ""))
            except Exception as error:  # every reader's complaint is a finding
                report(name, error=error)

        # Every note of a lowercase text sounds in fluidsynth at the defaults
        # (the walk from C4 to C6, eighth notes at 100, the marimba) and the
        # ending after them; the same letters as the module plays them (notes
        # 97 to 122, on the vibraphone) mostly do not, which shows that
        # silence is seen.
        text = "abcdefghijklmnopqrstuvwxyz"
        example = []
        try:
            path = os.path.join(workdir, "scale.mid")
            subprocess.run([tool, "-o", path] + example + [text], check=True)
            notes, _, _ = read_mido(path)
            levels = loudness_per_note(path, notes, 96 * 100 / 60, workdir)
            quiet = [(chr(97 + i), round(v)) for i, v in enumerate(levels) if v < 300]
            assert len(levels) == 27 and not quiet, f"silent notes: {quiet}"
            path = os.path.join(workdir, "as-is.mid")
            subprocess.run([tool, "-o", path, "--bytes", "-r", "even", "-i", "11", "-t", "100",
                            "-n", "1/8", text], check=True)
            notes, _, _ = read_mido(path)
            module = loudness_per_note(path, notes, 96 * 100 / 60, workdir)
            silent = sum(1 for v in module if v < 300)
            assert silent >= 10, f"only {silent} of the module's notes 97..122 are silent"
            report("fluidsynth sounds every note of the example",
                   f"27 notes, quietest {min(levels):.0f} RMS; as the module plays them "
                   f"{silent} of 26 silent")
        except Exception as error:
            report("fluidsynth sounds every note of the example", error=error)
        try:
            path = os.path.join(workdir, "scale.mid")
            notes, _, _ = read_mido(path)
            levels = loudness_per_note(path, notes, 96 * 100 / 60, workdir, "timidity")
            quiet = [(chr(97 + i), round(v)) for i, v in enumerate(levels) if v < 300]
            assert len(levels) == 27 and not quiet, f"silent notes: {quiet}"
            report("timidity sounds every note of the example",
                   f"27 notes, quietest {min(levels):.0f} RMS")
        except Exception as error:
            report("timidity sounds every note of the example", error=error)

        # The picture: rendered, each box where its note is, rests as gaps.
        try:
            path = os.path.join(workdir, "picture.mid")
            svg = os.path.join(workdir, "picture.svg")
            text = "hi a tune  to see"
            subprocess.run([tool, "-o", path, "--picture", svg, "--alphabet", "-r", "even",
                            "--scale", "major-pentatonic", "--range", "C4-C5", text], check=True)
            mapping = ("scale", 60, 72, "major-pentatonic", 0)
            steps = [model_note(ch.encode("cp1252")[0], mapping) for ch in text]
            # Then rests to the bar line and the ending on C, as eighths.
            ending, _ = expected_notes(text, 48, mapping)
            steps += [None] * ((ending[-1][1] - 48 * len(text)) // 48) + [ending[-1][0]]
            got, _, _ = read_mido(path)
            assert [n for n, *_ in got] == [n for n in steps if n is not None], "notes"
            report("picture rendered by rsvg-convert", check_picture(svg, steps, 48, workdir))
        except Exception as error:
            report("picture rendered by rsvg-convert", error=error)
        # Any text gives well-formed XML: markup characters, controls, and
        # U+FFFE / U+FFFF, which XML forbids though UTF-8 has them.
        try:
            svg = os.path.join(workdir, "odd.svg")
            subprocess.run([tool, "-o", os.path.join(workdir, "odd.mid"), "--picture", svg,
                            "--bytes", "-r", "even", "<&>\"' \t\x01\x7f\u0085\ufffe\uffff\U0010ffff"],
                           check=True)
            labels = [t.text for t in ElementTree.parse(svg).iter("{http://www.w3.org/2000/svg}text")]
            assert "<" in labels and "&" in labels, labels
            subprocess.run(["rsvg-convert", "-f", "png", "-o", os.path.join(workdir, "odd.png"), svg],
                           check=True, capture_output=True)
            report("picture of markup and non-characters", f"{len(labels)} labels parse and render")
        except Exception as error:
            report("picture of markup and non-characters", error=error)
    print(f"{passed} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
