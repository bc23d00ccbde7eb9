# SPDX-License-Identifier: MIT
"""The accompaniment the tool writes under a melody (--chords, --bass,
--drone), read by mido and midicsv, judged by harmony worked out here from the
scales themselves, and heard through fluidsynth, measured with sox.

    TARNWICK_TOOL=TOOL python3 -m pytest test_accompaniment.py
"""
import csv
import os
import subprocess
import sys

import mido
import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import audible  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
ACCOMPANIMENTS = ("chords", "bass", "drone")

NATURALS = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
MAJOR = (0, 2, 4, 5, 7, 9, 11)
NATURAL_MINOR = (0, 2, 3, 5, 7, 8, 10)
# Scales whose third is minor take their chords from the natural minor.
MINOR_SCALES = {"minor", "minor-pentatonic", "blues"}
# Scale degrees from 0 (I) in the order a tie is settled: I, V, IV, vi, ii, iii, vii.
TIE_ORDER = (0, 4, 3, 5, 1, 2, 6)
# General MIDI's numbers for the instruments the cases name.
PROGRAMS = {"church organ": 19}
# Each accompaniment's own instrument unless --chord-instrument.
STRING_ENSEMBLE = 48
ACOUSTIC_BASS = 32
# The melody's range unless --range: C4 to C6.
LOW = 60
PERCUSSION = 10
# The tool's tempo unless --tempo: 100 quarter notes a minute.
QUARTER_SECONDS = 0.6


def settings(arguments):
    """What the tool's arguments ask for, as the rules below need it."""
    given = dict(zip(arguments, arguments[1:]))
    program = given.get("--chord-instrument")
    return {
        "key": given.get("--key", "C"),
        "scale": given.get("--scale", "major-pentatonic"),
        "channel": int(given.get("--channel", "1")),
        "program": PROGRAMS[program] if program else None,
    }


def pitch_class(key):
    return (NATURALS[key[0]] + key.count("#") - key.count("b")) % 12


def triads(key, scale):
    """Each degree's triad as (root, its three pitch classes): thirds stacked
    on the key's seven-note scale."""
    steps = NATURAL_MINOR if scale in MINOR_SCALES else MAJOR
    tonic = pitch_class(key)
    chords = []
    for degree in range(7):
        tones = [(tonic + steps[(degree + third) % 7]) % 12 for third in (0, 2, 4)]
        chords.append((tones[0], frozenset(tones)))
    return chords


def chosen_degree(notes, chords):
    """The degree whose triad holds the most of the notes, by TIE_ORDER on a tie."""
    counts = [sum(note % 12 in tones for note in notes) for _, tones in chords]
    return max(TIE_ORDER, key=lambda degree: (counts[degree], -TIE_ORDER.index(degree)))


def accompaniment_channel(melody):
    """1..16: the next channel, past percussion, 16 going round to 1."""
    following = melody % 16 + 1
    return following + 1 if following == PERCUSSION else following


def read(path):
    """What mido reads, strictly: the notes as (channel, note, start, end),
    the programs by channel, the time signature and the track's end, in ticks."""
    midi = mido.MidiFile(path, clip=False)
    assert midi.type == 0 and len(midi.tracks) == 1, (midi.type, len(midi.tracks))
    tick, sounding, notes, programs, meters = 0, {}, [], {}, []
    for message in midi.tracks[0]:
        tick += message.time
        if message.type == "time_signature":
            meters.append((message.numerator, message.denominator))
        elif message.type == "program_change":
            programs.setdefault(message.channel, (message.program, tick))
        elif message.type == "note_on" and message.velocity > 0:
            key = (message.channel, message.note)
            assert key not in sounding, f"note {key} struck again at {tick} while it sounds"
            sounding[key] = tick
        elif message.type in ("note_on", "note_off"):
            key = (message.channel, message.note)
            assert key in sounding, f"note {key} ends at {tick} without having begun"
            notes.append((message.channel, message.note, sounding.pop(key), tick))
    assert not sounding, f"never ended: {sorted(sounding)}"
    assert len(meters) == 1, meters
    return {"notes": sorted(notes, key=lambda n: (n[2], n[1])), "programs": programs,
            "meter": meters[0], "end": tick, "division": midi.ticks_per_beat,
            "seconds": midi.length}


def read_with_midicsv(path):
    """midicsv's note events as (tick, channel, note, on), checking that its
    CSV is one track whose times never go back."""
    run = subprocess.run(["midicsv", path], capture_output=True, text=True, check=True)
    rows = [[field.strip() for field in row] for row in csv.reader(run.stdout.splitlines())]
    assert rows[0][2:5] == ["Header", "0", "1"], rows[0]
    assert {row[0] for row in rows[1:]} <= {"0", "1"}, "a second track"
    ticks = [int(row[1]) for row in rows if row[0] == "1"]
    assert ticks == sorted(ticks), "times go back"
    return [(int(r[1]), int(r[3]), int(r[4]), r[2] == "Note_on_c" and int(r[5]) > 0)
            for r in rows if r[2] in ("Note_on_c", "Note_off_c")]


def status_bytes(data):
    """Each event of the one track, read from the bytes: (status, whether its
    status byte is there) for a channel event, (None, True) for any other."""
    def number(at):
        value = 0
        while True:
            value, at = value << 7 | data[at] & 0x7F, at + 1
            if not data[at - 1] & 0x80:
                return value, at

    at = 8 + int.from_bytes(data[4:8], "big")
    assert data[at:at + 4] == b"MTrk"
    end = at + 8 + int.from_bytes(data[at + 4:at + 8], "big")
    at += 8
    events, running = [], None
    while at < end:
        _, at = number(at)
        first = data[at]
        if first in (0xFF, 0xF0, 0xF7):
            length, at = number(at + (2 if first == 0xFF else 1))
            at += length
            # Meta and system exclusive events end running status.
            events.append((None, True))
            running = None
            continue
        written = bool(first & 0x80)
        if written:
            running, at = first, at + 1
        assert running is not None, f"a data byte at {at} with no status to run on"
        at += 1 if running & 0xF0 in (0xC0, 0xD0) else 2
        events.append((running, written))
    return events


def make(tmp_path, name, text, arguments):
    path = str(tmp_path / f"{name}.mid")
    source = tmp_path / f"{name}.txt"
    source.write_text(text, encoding="utf-8")
    subprocess.run([os.environ["TARNWICK_TOOL"], "-o", path, "-f", str(source), *arguments],
                   check=True)
    return path


def long_text():
    with open(os.path.join(FIXTURES, "prose.txt"), encoding="utf-8") as prose:
        words = prose.read().split()
    text = " ".join(words * 3)[:1999]
    return text[:text.rindex(" ")]


TWINKLE = "Twinkle twinkle little star, how I wonder what you are"
# name: (text, the tool's arguments, the time signature)
CASES = {
    "the default melody": ("Hello, world", [], (4, 4)),
    "A minor": (TWINKLE, ["--scale", "minor", "--key", "A"], (4, 4)),
    "F sharp major": (TWINKLE, ["--scale", "major", "--key", "F#"], (4, 4)),
    "B flat pentatonic": (TWINKLE, ["--key", "Bb"], (4, 4)),
    "E blues": (TWINKLE, ["--scale", "blues", "--key", "E"], (4, 4)),
    "3/4 by a pattern": (TWINKLE, ["--rhythm", "1/4,1/8,1/8,1/4"], (3, 4)),
    "7/8 by a pattern": (TWINKLE, ["--rhythm", "1/4,1/8,1/4,1/4"], (7, 8)),
    "BACH in German letter names": ("BACH", ["--letters", "german"], (4, 4)),
    "a text of 1999 characters at most": (long_text(), [], (4, 4)),
    "melody on channel 9, before percussion": ("Hello, world", ["--channel", "9"], (4, 4)),
    "melody on channel 16, the last": ("Hello, world", ["--channel", "16"], (4, 4)),
    "an instrument by its name": ("Hello, world", ["--chord-instrument", "church organ"],
                                  (4, 4)),
    "with lyrics between the notes": ("Hello, world", ["--lyrics"], (4, 4)),
    # Bars in which no note starts have no chord.
    "notes longer than a bar": ("Hello, world", ["--duration", "1000"], (4, 4)),
}


def check_readers_agree(kind, path, piece):
    with open(path, "rb") as f:
        events = status_bytes(f.read())
    runs = [written for (previous, _), (status, written) in zip(events, events[1:])
            if status is not None and status == previous]
    assert not any(runs), "a status byte written again where running status would do"
    # A bass note's on and off, 0x9n and 0x8n, alternate with the melody's
    # on their two channels: no event has the status of the one before.
    assert runs or kind == "bass", "no running status"
    from_mido = sorted((start, channel, note, True) for channel, note, start, _ in piece["notes"])
    from_mido += sorted((end, channel, note, False) for channel, note, _, end in piece["notes"])
    assert sorted(read_with_midicsv(path)) == sorted(from_mido)


def check_accompaniment(kind, want, piece):
    """The rules of the accompaniment, from the notes mido reads."""
    division, (beats, unit) = piece["division"], piece["meter"]
    beat = division * 4 // unit
    bar = beat * beats
    melody_channel = want["channel"] - 1
    channel = accompaniment_channel(want["channel"]) - 1
    melody = [n for n in piece["notes"] if n[0] == melody_channel]
    accompaniment = [n for n in piece["notes"] if n[0] != melody_channel]
    assert melody and accompaniment
    assert {n[0] for n in accompaniment} == {channel}
    program, programmed = piece["programs"][channel]
    own = ACOUSTIC_BASS if kind == "bass" else STRING_ENSEMBLE
    assert program == (want["program"] or own) and programmed <= accompaniment[0][2]
    lowest = min(note for _, note, _, _ in melody)
    assert all(note < lowest for _, note, _, _ in accompaniment)

    chords = triads(want["key"], want["scale"])
    bars = sorted({start // bar for _, _, start, _ in melody})
    degrees = {b: chosen_degree([n for _, n, s, _ in melody if s // bar == b], chords)
               for b in bars}
    degrees[bars[-1]] = 0  # the ending's bar
    end = max(e for *_, e in melody)
    assert piece["end"] == end
    if kind == "drone":
        assert len(accompaniment) == 2
        (_, root, *_), (_, fifth, *_) = accompaniment
        assert fifth - root == 7 and root % 12 == chords[0][0]
        assert LOW - 31 <= root <= LOW - 20
        assert all((s, e) == (bars[0] * bar, end) for *_, s, e in accompaniment)
        return
    struck = {}
    for _, note, start, stop in accompaniment:
        struck.setdefault(start, []).append((note, stop - start))
    if kind == "chords":
        assert sorted(struck) == [b * bar for b in bars]
        for b in bars:
            notes = [note for note, length in struck[b * bar] if length == bar]
            assert len(notes) == 3 and {n % 12 for n in notes} == chords[degrees[b]][1], (b, notes)
            # Root position, the root the highest that keeps the fifth below the range.
            root, third, fifth = sorted(notes)
            assert root % 12 == chords[degrees[b]][0] and fifth - root <= 7, (b, notes)
            assert LOW - 19 <= root <= LOW - 8
    else:
        assert sorted(struck) == [b * bar + i * beat for b in bars for i in range(beats)]
        for start, notes in struck.items():
            root = chords[degrees[start // bar]][0]
            assert len(notes) == 1 and notes[0][1] == beat and notes[0][0] % 12 == root
            assert LOW - 31 <= notes[0][0] <= LOW - 20


@pytest.fixture(scope="module")
def unaccompanied(tmp_path_factory):
    """Each case's piece without an accompaniment, read once."""
    pieces = {}

    def piece(case):
        if case not in pieces:
            text, arguments, _ = CASES[case]
            # --chord-instrument plays only with an accompaniment.
            if "--chord-instrument" in arguments:
                at = arguments.index("--chord-instrument")
                arguments = arguments[:at] + arguments[at + 2:]
            pieces[case] = read(make(tmp_path_factory.mktemp("alone"), "alone", text, arguments))
        return pieces[case]

    return piece


@pytest.mark.parametrize("kind", ACCOMPANIMENTS)
@pytest.mark.parametrize("case", CASES)
def test_accompaniment(case, kind, unaccompanied, tmp_path):
    text, arguments, meter = CASES[case]
    path = make(tmp_path, "piece", text, [*arguments, f"--{kind}"])
    piece = read(path)
    assert piece["meter"] == meter
    # The melody is as it is alone, note for note.
    alone = unaccompanied(case)
    channel = settings(arguments)["channel"] - 1
    assert [n for n in piece["notes"] if n[0] == channel] == alone["notes"]
    assert piece["end"] == alone["end"]
    check_readers_agree(kind, path, piece)
    check_accompaniment(kind, settings(arguments), piece)


# Bars of German letter names (H is B, B is B flat, S is E flat), each a
# sixteenth, so that one bar holds the text; then the ending's bar. The
# counts of each triad's tones, worked out by hand, make the case.
TIES = {
    # I 2 (C G), V 2 (G D), the others 1.
    "I over V": ("CDG", "C", "I"),
    # V 5 (G G H H D), IV 5 (F A A C C), the others 4.
    "V over IV": ("CCDFGGAAHH", "C", "V"),
    # IV 2, vi 2, I and ii 1.
    "IV over vi": ("CA", "C", "IV"),
    # vi 2 (E A), ii 2 (D A), the others 1.
    "vi over ii": ("DEA", "C", "vi"),
    # ii 5 (D F F A A), iii 5 (E E G G H), the others 4.
    "ii over iii": ("DEEFFGGAAH", "C", "ii"),
    # iii 2 (E H), vii 2 (F H), the others 1.
    "iii over vii": ("EFH", "C", "iii"),
    # vii 3, ii and V 2.
    "vii by count": ("HDF", "C", "vii"),
    # B flat and E flat are in no triad of C major: all tie at 0.
    "no tone of the key, I": ("BS", "C", "I"),
    # In A minor i 2 (A E), v 2 (E H), the others 1.
    "i over v in A minor": ("AHE", "A", "I"),
}
NUMERALS = ("I", "ii", "iii", "IV", "V", "vi", "vii")


@pytest.mark.parametrize("case", TIES)
def test_a_tie_is_settled_in_order(case, tmp_path):
    text, key, numeral = TIES[case]
    scale = "minor" if key == "A" else "major"
    arguments = ["--letters", "german", "--rhythm", "1/16", "--key", key, "--scale", scale]
    piece = read(make(tmp_path, "tie", text, [*arguments, "--chords"]))
    chords = triads(key, scale)
    first_bar = [note for channel, note, start, _ in piece["notes"] if channel == 1 and start == 0]
    bar = 4 * piece["division"]
    melody = [note for channel, note, start, _ in piece["notes"] if channel == 0 and start < bar]
    assert len(melody) == len(text)
    assert NUMERALS[chosen_degree(melody, chords)] == numeral
    assert {n % 12 for n in first_bar} == chords[NUMERALS.index(numeral)][1]
    ending = {n % 12 for channel, n, start, _ in piece["notes"] if channel == 1 and start == bar}
    assert ending == chords[0][1]


def without(path, channel, out):
    """A copy of the file without the notes of `channel`."""
    midi = mido.MidiFile(path)
    track, carried = mido.MidiTrack(), 0
    for message in midi.tracks[0]:
        if message.type in ("note_on", "note_off") and message.channel == channel:
            carried += message.time
            continue
        track.append(message.copy(time=message.time + carried))
        carried = 0
    midi.tracks[0] = track
    midi.save(out)


def test_the_accompaniment_is_heard_under_the_melody(tmp_path):
    jobs, pieces = [], {}
    for kind in ACCOMPANIMENTS:
        path = make(tmp_path, kind, "Hello, world", [f"--{kind}"])
        pieces[kind] = read(path)
        for voices, muted in (("mix", None), ("accompaniment", 0), ("melody", 1)):
            midi = str(tmp_path / f"{kind}-{voices}.mid")
            if muted is None:
                midi = path
            else:
                without(path, muted, midi)
            jobs.append(("fluidsynth", midi, str(tmp_path / f"{kind}-{voices}.wav")))
    audible.render_all(jobs)
    for kind, piece in pieces.items():
        wav = lambda voices: str(tmp_path / f"{kind}-{voices}.wav")
        seconds = piece["seconds"]
        assert seconds == pytest.approx(piece["end"] / piece["division"] * QUARTER_SECONDS)
        bar = 4 * QUARTER_SECONDS
        alone = audible.sox_level(wav("accompaniment"), 0, bar)
        melody = audible.sox_level(wav("melody"), 0, bar)
        assert alone > audible.FLOOR_DB and alone > melody - 20, (kind, alone, melody)
        # Below the melody's lowest note, C4, only the accompaniment sounds.
        below = [low_level(wav(voices), bar) for voices in ("mix", "melody")]
        assert below[0] > below[1] + 6, (kind, below)
        # It holds to the file's end and then dies away.
        held = audible.sox_level(wav("mix"), seconds - 0.3, 0.25)
        after = audible.sox_level(wav("mix"), seconds + 1.0, 0.25)
        assert held > audible.FLOOR_DB and after < held - 20, (kind, held, after)


def low_level(wav, seconds):
    """The RMS in dBFS of the first `seconds` below 185 Hz, half an octave under C4."""
    result = subprocess.run(["sox", wav, "-n", "trim", "0", f"{seconds:.6f}", "lowpass", "-2",
                             "185", "stats"], capture_output=True, text=True, check=True)
    line = next(l for l in result.stderr.splitlines() if l.startswith("RMS lev dB"))
    return float(line.split()[3])
