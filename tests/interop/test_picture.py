# SPDX-License-Identifier: MIT
"""The tool's picture against programs nobody here wrote: mido reads the MIDI
file and each note's box must stand at its start, length and pitch; the SVG
is parsed by xml.etree, rendered at full size by rsvg-convert and by headless
Chromium, which also measures every element's box; the PNG is read by
Pillow. The refusals of names the tool cannot draw write nothing.

    TARNWICK_TOOL=path/to/tarnwick [TARNWICK_RENDERS_PNG=1] pytest test_picture.py
"""
import os
import re
import subprocess
import xml.etree.ElementTree as ElementTree

import mido
import pytest
from PIL import Image, ImageChops

TOOL = os.environ.get("TARNWICK_TOOL", "tarnwick")
RENDERS_PNG = os.environ.get("TARNWICK_RENDERS_PNG") == "1"
SVG = "{http://www.w3.org/2000/svg}"
PICTURE_H = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                         "Picture.h")
NOTE_COLOUR = (0x2F, 0x6F, 0xC4)
ACCOMPANIMENT_COLOUR = (0xE0, 0x91, 0x3A)
# Prose of exactly the tool's longest text, so that every kind of character
# is drawn: capitals, punctuation, digits, words of every length.
PROSE = ("Sing, O Muse, of 1999 notes: the quick brown fox jumps over the lazy dog; "
         "pack my box with five dozen liquor jugs! How vexingly quick daft zebras jump? ")
LONGEST = (PROSE * 30)[:1999]
# 1999 letters, a note each in every mapping.
LETTERS = ("Tarnwick" * 250)[:1999]
# Every printable byte of Windows-1252, cycled: as bytes they span notes 0..127.
BYTES = "".join(chr(b) for b in list(range(33, 127)) + list(range(161, 256)))
EVERY_BYTE = (BYTES * 11)[:1999]


def constant(name):
    """A layout constant as tools/Picture.h states it."""
    with open(PICTURE_H, encoding="utf-8") as f:
        match = re.search(r"constexpr \w+ " + name + r" = ([0-9.]+);", f.read())
    assert match, name
    return float(match.group(1))


def run(args, cwd, **kwargs):
    return subprocess.run([TOOL] + args, cwd=cwd, capture_output=True, **kwargs)


def draw(tmp_path, args, text, name="picture.svg"):
    """The MIDI file and the picture of `text` under `args`."""
    result = run(["-o", "piece.mid", "--picture", name] + args + ["--", text], tmp_path)
    assert result.returncode == 0, result.stderr
    return tmp_path / "piece.mid", tmp_path / name


def midi_notes(path):
    """(channel, start, length, note) of every note, as mido reads them."""
    midi = mido.MidiFile(str(path))
    assert midi.type == 0 and len(midi.tracks) == 1
    notes, sounding, tick = [], {}, 0
    tempo, meter = 500000, None
    for message in midi.tracks[0]:
        tick += message.time
        if message.type == "set_tempo":
            tempo = message.tempo
        elif message.type == "time_signature":
            meter = (message.numerator, message.denominator)
        elif message.type == "note_on" and message.velocity > 0:
            sounding[(message.channel, message.note)] = tick
        elif message.type in ("note_on", "note_off"):
            start = sounding.pop((message.channel, message.note))
            notes.append((message.channel, start, tick - start, message.note))
    notes.sort(key=lambda n: (n[1], n[3]))
    return notes, midi.ticks_per_beat, tempo, meter


def numbers(d):
    return [float(v) for v in re.findall(r"-?[0-9.]+", d)]


def check_boxes(svg_path, midi_path, melody_channel=0):
    """Every note's box where mido says the note is, the melody's on its
    channel and the accompaniment's on the other; the seconds and the bar
    lines where the file's tempo and meter put them. The numbers of notes."""
    root = ElementTree.parse(svg_path).getroot()
    notes, division, tempo, meter = midi_notes(midi_path)
    left = float(root.get("data-roll-left"))
    per_tick = float(root.get("data-pixels-per-tick"))
    system_ticks = int(root.get("data-system-ticks"))
    row = int(root.get("data-row-height"))
    systems = [g for g in root.iter(SVG + "g") if g.get("class") == "system"]
    tops = [int(g.get("data-top")) for g in systems]
    for index, g in enumerate(systems):
        assert int(g.get("data-from")) == index * system_ticks
    drawn = {"note": [], "accompaniment": []}
    for g in root.iter(SVG + "g"):
        if g.get("class") in drawn:
            drawn[g.get("class")].append(g)
    melody = [n for n in notes if n[0] == melody_channel]
    others = [n for n in notes if n[0] != melody_channel]
    offset = None
    for kind, expected, highest in (("note", melody, int(root.get("data-melody-highest"))),
                                    ("accompaniment", others,
                                     int(root.get("data-accompaniment-highest")))):
        boxes = drawn[kind]
        assert len(boxes) == len(expected), kind
        for g, (_, start, length, note) in zip(boxes, expected):
            assert (int(g.get("data-start")), int(g.get("data-length")),
                    int(g.get("data-note"))) == (start, length, note)
            end = start + length
            first = start // system_ticks
            rects = g.findall(SVG + "rect")
            assert len(rects) == (max(end - 1, start) // system_ticks) - first + 1, (kind, start)
            for k, rect in enumerate(rects):
                system = first + k
                at = max(start, system * system_ticks)
                upto = min(end, (system + 1) * system_ticks)
                x, y = float(rect.get("x")), float(rect.get("y"))
                width, height = float(rect.get("width")), float(rect.get("height"))
                assert x == pytest.approx(left + (at - system * system_ticks) * per_tick, abs=0.01)
                assert width == pytest.approx(max((upto - at) * per_tick, 1), abs=0.011)
                assert height == row
                if kind == "note":
                    assert y == tops[system] + (highest - note) * row, (start, note)
                    rows = highest - int(root.get("data-melody-lowest")) + 1
                    for label in g.findall(SVG + "text") if k == 0 else []:
                        # Under its note, below the melody's rows.
                        assert float(label.get("x")) == pytest.approx(x + width / 2, abs=0.02)
                        assert float(label.get("y")) > tops[system] + rows * row
                else:
                    # Its own panel under the melody's: one offset for all.
                    place = y - tops[system] - (highest - note) * row
                    offset = place if offset is None else offset
                    assert place == offset and place > 0
    seconds_per_tick = tempo / 1e6 / division
    for g, top in zip(systems, tops):
        since = int(g.get("data-from"))
        marks = [float(t.get("data-seconds")) for t in g.iter(SVG + "text")
                 if t.get("class", "").startswith("second")]
        # A piece of a few hundredths of a second has its one mark in the first.
        assert (marks or since > 0) and marks == sorted(set(marks)), marks[:8]
        for text in g.iter(SVG + "text"):
            if text.get("class", "").startswith("second"):
                seconds = float(text.get("data-seconds"))
                assert text.text.endswith(" s") and float(text.text[:-2]) == seconds
                assert float(text.get("x")) == pytest.approx(
                    left + (seconds / seconds_per_tick - since) * per_tick, abs=0.01)
        if meter:
            bar = division * 4 * meter[0] // meter[1]
            path = next(p for p in g.iter(SVG + "path") if p.get("class") == "bars")
            for x in numbers(path.get("d"))[0::3]:
                tick = (x - left) / per_tick + since
                assert tick / bar == pytest.approx(round(tick / bar), abs=0.01 / (bar * per_tick) + 1e-6)
    return root, len(melody), len(others)


def size_of(root):
    return int(root.get("width")), int(root.get("height"))


def drawn_outside(png, margin):
    """The box of every pixel not white that lies outside the picture less
    `margin` at each side, or None."""
    image = Image.open(png).convert("RGB")
    width, height = image.size
    inked = ImageChops.difference(image, Image.new("RGB", image.size, "white")).getbbox()
    if inked is None:
        return None
    x0, y0, x1, y1 = inked
    return None if x0 >= margin and y0 >= margin and x1 <= width - margin and \
        y1 <= height - margin else inked


def note_centres(root, kind="note"):
    """The centre of every melody (or accompaniment) box wide enough to show
    its colour."""
    for g in root.iter(SVG + "g"):
        if g.get("class") == kind:
            for rect in g.findall(SVG + "rect"):
                x, y = float(rect.get("x")), float(rect.get("y"))
                w, h = float(rect.get("width")), float(rect.get("height"))
                if w >= 4 and h >= 4:
                    yield int(x + w / 2), int(y + h / 2)


def check_rendering(png, root):
    image = Image.open(png).convert("RGB")
    assert image.size == size_of(root)
    for kind, colour in (("note", NOTE_COLOUR), ("accompaniment", ACCOMPANIMENT_COLOUR)):
        centres = list(note_centres(root, kind))
        wrong = [(x, y, image.getpixel((x, y))) for x, y in centres
                 if any(abs(a - b) > 24 for a, b in zip(image.getpixel((x, y)), colour))]
        assert not wrong, (kind, wrong[:5])
        assert centres or kind == "accompaniment"
    margin = int(constant("pictureMargin")) // 2
    assert drawn_outside(png, margin) is None


def chromium(args, tmp_path):
    command = ["chromium", "--headless=new", "--disable-gpu", "--hide-scrollbars",
               "--user-data-dir=" + str(tmp_path / "profile")]
    if os.geteuid() == 0:
        command.append("--no-sandbox")  # Chromium's sandbox refuses to start as root
    result = subprocess.run(command + args, capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    return result.stdout


# The longest text under options at their extremes: the fewest ticks a note,
# the most, 128 rows of notes, a sixty-fourth beside a half note at the
# slowest tempo, the fastest.
EXTREMES = [
    ([], LONGEST),
    (["--bytes", "-r", "even", "-d", "1"], EVERY_BYTE),
    (["--bytes", "-r", "even", "-d", "268435455"], EVERY_BYTE),
    (["--alphabet", "--scale", "chromatic", "--range", "0-127", "-d", "1"], LETTERS),
    (["-r", "1/64,1/64,1/32,1/16,1/8,1/4,1/2", "-t", "4"], LETTERS),
    (["-r", "even", "-t", "60000000", "-d", "1"], LETTERS),
    (["--letters", "german", "-r", "3/16,1/16,1/8", "--key", "Bb"], LONGEST),
    (["--bass", "--alphabet", "--scale", "chromatic", "--range", "12-127", "-r", "1/64"], LETTERS),
    (["--drone", "-r", "even", "-d", "268435455"], LETTERS),
    (["--chords", "--alphabet", "-r", "1/16,1/16,1/8,1/4,1/2"], LETTERS),
]


@pytest.mark.parametrize("args,text", EXTREMES, ids=[" ".join(a) or "defaults" for a, _ in EXTREMES])
def test_longest_text_fits_with_boxes_where_mido_hears_them(tmp_path, args, text):
    midi, svg = draw(tmp_path, args, text)
    root, melody, _ = check_boxes(svg, midi)
    side = constant("pictureMaxSide")
    width, height = size_of(root)
    assert 0 < width <= side and 0 < height <= side, (width, height)
    # Letters and bytes are a note each; prose has spaces and punctuation.
    assert melody >= (1999 if text is not LONGEST else 1000)
    # Every box, line and word's place inside the margins (the renderers
    # measure the words themselves for the longest text below).
    margin = constant("pictureMargin") / 2
    for element in root.iter():
        tag = element.tag.replace(SVG, "")
        if tag == "rect" and element.get("x") is not None:
            x, y = float(element.get("x")), float(element.get("y"))
            points = [(x, y), (x + float(element.get("width")), y + float(element.get("height")))]
        elif tag == "path":
            values = numbers(element.get("d"))
            points = [(values[i], values[i + 1]) for i in range(0, len(values) - 2, 3)]
        elif tag == "text" and element.get("x") is not None:
            points = [(float(element.get("x")), float(element.get("y")))]
        else:
            continue
        for x, y in points:
            assert margin <= x <= width - margin and margin <= y <= height - margin, \
                ElementTree.tostring(element)[:120]


@pytest.mark.parametrize("args,text", [
    ([], "Hello, world"),
    (["--bytes", "-r", "even", "--key", "F"], "AB  C D"),
    (["--scale", "minor", "--key", "Eb", "-r", "1/4,1/8,1/8"], "Say it again"),
    (["--chords", "--channel", "16"], "Hello, world"),
    (["-t", "40000"], "Hello, world, how are you today"),
    (["--bass", "--channel", "9", "--key", "F#"], "Hello, world"),
    (["--drone", "--range", "C2-C3", "--scale", "blues"], "Hello, world"),
    ([], ""),
])
def test_short_pieces_have_boxes_where_mido_hears_them(tmp_path, args, text):
    midi, svg = draw(tmp_path, args, text)
    channel = int(args[args.index("--channel") + 1]) - 1 if "--channel" in args else 0
    root, melody, accompaniment = check_boxes(svg, midi, channel)
    assert melody > 0 or not text
    assert (accompaniment > 0) == any(a in args for a in ("--chords", "--bass", "--drone"))
    assert root.find(SVG + "title").text == (text or None)
    assert root.find(SVG + "desc").text.startswith("A piano roll")


def test_characters_are_the_lyrics_of_their_notes(tmp_path):
    text = "Sing <&> a song, ja!"
    midi, svg = draw(tmp_path, ["--lyrics"], text)
    check_boxes(svg, midi)
    lyric, before, tick = {}, "", 0
    for message in mido.MidiFile(str(midi)).tracks[0]:
        tick += message.time
        if message.type == "lyrics":
            before = message.text
        elif message.type == "note_on" and message.velocity > 0 and before:
            # The note's byte comes first; punctuation and a space may follow.
            lyric[tick], before = before[0], ""
    root = ElementTree.parse(svg).getroot()
    characters = {int(g.get("data-start")): g.find(SVG + "text").text
                  for g in root.iter(SVG + "g") if g.get("class") == "note"
                  and g.find(SVG + "text") is not None}
    assert len(characters) == len(lyric) >= len([c for c in text if c.isalpha()])
    assert characters == lyric


def test_rows_named_in_the_key_and_the_tonic_marked(tmp_path):
    _, svg = draw(tmp_path, ["--alphabet", "--scale", "minor", "--key", "Bb"], "abcdefghijklmnop")
    root = ElementTree.parse(svg).getroot()
    names = {int(t.get("data-note")): (t.text, "tonic-name" in t.get("class"))
             for t in root.iter(SVG + "text") if t.get("class", "").startswith("name")}
    # B flat minor: Bb C Db Eb F Gb Ab, with flats as its five-flat signature.
    pitch = {"C": 0, "Db": 1, "Eb": 3, "F": 5, "Gb": 6, "Ab": 8, "Bb": 10}
    assert names and all(re.sub(r"-?[0-9]+$", "", name) in pitch for name, _ in names.values())
    for note, (name, tonic) in names.items():
        assert pitch[re.sub(r"-?[0-9]+$", "", name)] == note % 12
        assert tonic == (note % 12 == 10)
        assert int(name[-1]) == note // 12 - 1
    shaded = {int(r.get("data-note")) for r in root.iter(SVG + "rect")
              if r.get("class", "").startswith("key")}
    assert shaded == set(names)


def test_longest_picture_rendered_in_full_by_rsvg_convert_and_chromium(tmp_path):
    midi, svg = draw(tmp_path, ["--chords"], LONGEST)
    root, _, chords = check_boxes(svg, midi)
    assert chords > 0
    width, height = size_of(root)
    png = tmp_path / "rsvg.png"
    subprocess.run(["rsvg-convert", "-f", "png", "-o", str(png), str(svg)], check=True)
    check_rendering(png, root)
    shot = tmp_path / "chromium.png"
    chromium([f"--window-size={width},{height}", f"--screenshot={shot}", svg.as_uri()], tmp_path)
    check_rendering(shot, root)


def test_every_element_inside_the_view_box_as_chromium_measures_it(tmp_path):
    midi, svg = draw(tmp_path, [], LONGEST)
    notes = len(midi_notes(midi)[0])
    page = tmp_path / "measure.html"
    markup = svg.read_text(encoding="utf-8").split("?>", 1)[1]
    page.write_text(
        "<!DOCTYPE html><html><body style='margin:0'>" + markup +
        "<pre id='out'></pre><script>"
        "const svg = document.querySelector('svg'), box = svg.viewBox.baseVal, out = [];"
        "let count = 0;"
        "for (const e of svg.querySelectorAll('rect, text, path, line')) {"
        "  const b = e.getBBox(); ++count;"
        "  if (b.x < box.x - 0.5 || b.y < box.y - 0.5 || b.x + b.width > box.x + box.width + 0.5"
        "      || b.y + b.height > box.y + box.height + 0.5)"
        "    out.push(e.outerHTML.slice(0, 100) + ' ' + [b.x, b.y, b.width, b.height]);"
        "}"
        "document.getElementById('out').textContent = 'measured ' + count + '\\n' + out.join('\\n');"
        "</script></body></html>", encoding="utf-8")
    dom = chromium(["--dump-dom", page.as_uri()], tmp_path)
    report = re.search(r"<pre id=\"out\">(.*?)</pre>", dom, re.S).group(1)
    lines = report.strip().split("\n")
    # A box and a character at least for each note, and the rows.
    assert int(lines[0].split()[1]) > 2 * notes, lines[0]
    assert lines[1:] == [], lines[1:6]


@pytest.mark.skipif(not RENDERS_PNG, reason="this tool was built without librsvg")
def test_png_is_the_svg_rendered_at_its_size(tmp_path):
    midi, svg = draw(tmp_path, ["--scale", "blues", "--key", "E"], LONGEST)
    result = run(["-o", "again.mid", "--picture", "picture.PNG", "--scale", "blues", "--key", "E",
                  "--", LONGEST], tmp_path)
    assert result.returncode == 0, result.stderr
    png = tmp_path / "picture.PNG"
    data = png.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR"
    root = ElementTree.parse(svg).getroot()
    assert (int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")) == size_of(root)
    assert (tmp_path / "again.mid").read_bytes() == midi.read_bytes()
    check_rendering(png, root)
    reference = tmp_path / "reference.png"
    subprocess.run(["rsvg-convert", "-f", "png", "-b", "white", "-o", str(reference), str(svg)],
                   check=True)
    difference = ImageChops.difference(Image.open(png).convert("RGB"),
                                       Image.open(reference).convert("RGB"))
    histogram = difference.convert("L").histogram()
    assert sum(histogram[32:]) < 0.001 * sum(histogram)


def test_picture_on_standard_output(tmp_path):
    result = run(["-o", "piece.mid", "--picture", "-", "Hello, world"], tmp_path)
    assert result.returncode == 0, result.stderr
    root = ElementTree.fromstring(result.stdout)
    assert root.tag == SVG + "svg"
    notes, _, _, _ = midi_notes(tmp_path / "piece.mid")
    assert len([g for g in root.iter(SVG + "g") if g.get("class") == "note"]) == len(notes)


@pytest.mark.parametrize("args,words", [
    (["--picture", "roll.jpg"], "neither .svg nor .png"),
    (["--picture", "roll"], "neither .svg nor .png"),
    (["--picture", "roll.svg.txt"], "neither .svg nor .png"),
    (["--picture", "-", "-o", "-"], "cannot both go to standard output"),
] + ([] if RENDERS_PNG else [(["--picture", "roll.png"], "built without librsvg")]))
def test_refused_before_anything_is_written(tmp_path, args, words):
    (tmp_path / "piece.mid").write_bytes(b"earlier")
    result = run(["-o", "piece.mid"] + args + ["Hello"], tmp_path, text=True)
    assert result.returncode == 2
    assert words in result.stderr
    assert result.stdout == ""
    assert (tmp_path / "piece.mid").read_bytes() == b"earlier"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["piece.mid"]
