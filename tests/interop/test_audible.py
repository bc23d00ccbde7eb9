# SPDX-License-Identifier: MIT
"""audible.py on files made here with mido: it passes a file whose every note
sounds and names each note that cannot be heard, by renderer, number and time."""
import os
import subprocess
import sys

import mido
import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import audible  # noqa: E402

TICKS_PER_BEAT = 480
# The tempo changes at the second beat, so times are right only if the
# tempo map (in its own track) is honoured.
TEMPI = [(0, 600000), (480, 400000)]
BOTH = set(audible.RENDERERS)


def seconds(tick):
    """Time of a tick under TEMPI, worked out without mido."""
    elapsed = 0.0
    for (start, tempo), (end, _) in zip(TEMPI, TEMPI[1:] + [(None, None)]):
        stop = tick if end is None else min(tick, end)
        if stop > start:
            elapsed += (stop - start) / TICKS_PER_BEAT * tempo / 1e6
    return elapsed


def write(path, notes, setup=()):
    """A format 1 file: the tempo map, then the notes (tick, number, velocity,
    length in ticks) after the setup messages."""
    tempo_track = mido.MidiTrack()
    last = 0
    for tick, tempo in TEMPI:
        tempo_track.append(mido.MetaMessage("set_tempo", tempo=tempo, time=tick - last))
        last = tick
    timed = [(0, 0, message) for message in setup]
    for tick, number, velocity, length in notes:
        timed.append((tick, 2, mido.Message("note_on", note=number, velocity=velocity)))
        # A note's end comes before notes that start then, its own start's after.
        timed.append((tick + length, 1 if length else 3, mido.Message("note_off", note=number)))
    track, last = mido.MidiTrack(), 0
    for tick, _, message in sorted(timed, key=lambda t: t[:2]):
        track.append(message.copy(time=tick - last))
        last = tick
    midi = mido.MidiFile(type=1, ticks_per_beat=TICKS_PER_BEAT)
    midi.tracks += [tempo_track, track]
    midi.save(path)


def program(number):
    return mido.Message("program_change", program=number)


def melody(velocities, numbers=(60, 62, 64, 67, 69, 72)):
    """Eighth notes, one after another."""
    return [(240 * i, n, v, 240) for i, (n, v) in enumerate(zip(numbers, velocities))]


# name: (setup, notes, inaudible as {(renderer, number, tick)})
CASES = {
    "every note sounds, chord and all": (
        [program(0)], melody([96, 112, 96, 76, 96, 96]) + [(1440, 64, 96, 480), (1440, 67, 96, 480)],
        set()),
    # After a harp's loud note, whose release is long.
    "a note at velocity 1": (
        [program(46)], melody([96, 96, 127, 1, 96, 96]), {(r, 67, 720) for r in BOTH}),
    # FluidR3_GM's harp has no sample that high; timidity stretches its top
    # sample up and plays it.
    "a note above the harp's range": (
        [program(46)], melody([96] * 6, (60, 72, 127, 84, 79, 76)), {("fluidsynth", 127, 480)}),
    "a note of zero length": (
        [program(12)], melody([96] * 6)[:3] + [(720, 67, 96, 0)] + melody([96] * 6)[4:],
        {(r, 67, 720) for r in BOTH}),
    # The loud note rings on under the pedal: only a note heard by itself
    # shows the quiet one.
    "a note at velocity 1 in a chord under the sustain pedal": (
        [program(0), mido.Message("control_change", control=64, value=127)],
        melody([112, 112]) + [(480, 72, 112, 480), (480, 76, 1, 480)],
        {(r, 76, 480) for r in BOTH}),
}


@pytest.fixture(params=["sox", "samples"])
def measured_by(request, monkeypatch):
    # Large files are measured from the samples rather than by sox.
    if request.param == "samples":
        monkeypatch.setattr(audible, "SOX_WINDOWS", 0)
    return request.param


@pytest.mark.parametrize("name", CASES)
def test_inaudible_notes_are_named(name, measured_by, tmp_path):
    setup, notes, expected = CASES[name]
    path = str(tmp_path / "case.mid")
    write(path, notes, setup)
    problems, empty = audible.check([path])
    assert empty == []
    found = {(p.renderer, p.note.number, round(p.note.start, 6)) for p in problems}
    assert found == {(r, n, round(seconds(t), 6)) for r, n, t in expected}
    assert all(p.path == path for p in problems)


def test_sox_and_the_samples_agree(tmp_path):
    path = str(tmp_path / "melody.mid")
    write(path, melody([76, 96, 112, 96, 96, 96]), [program(24)])
    midi, wav = str(tmp_path / "alone.mid"), str(tmp_path / "alone.wav")
    _, _, windows = audible.isolate(path, midi)
    audible.render_all([("fluidsynth", midi, wav)])
    by_sox = [audible.sox_level(wav, *w) for w in windows]
    by_samples = audible.sample_levels(wav, windows)
    assert len(by_sox) == 6
    assert by_sox == pytest.approx(by_samples, abs=0.05)


def run(*paths):
    return subprocess.run([sys.executable, audible.__file__, *paths],
                          capture_output=True, text=True)


def test_command_line(tmp_path):
    good, bad, empty = (str(tmp_path / f"{n}.mid") for n in ("good", "bad", "empty"))
    write(good, melody([96] * 6), [program(0)])
    write(bad, melody([96, 1, 96, 96, 96, 96]), [program(0)])
    write(empty, [], [program(0)])

    result = run(good)
    assert (result.returncode, result.stdout) == (0, "")

    result = run(good, bad, empty)
    assert result.returncode == 1
    lines = result.stdout.splitlines()
    assert lines[0] == f"{empty}: no notes"
    assert len(lines) == 3
    for line, renderer in zip(lines[1:], audible.RENDERERS):
        assert line.startswith(f"{bad}: {renderer}: note 62 at {seconds(240):.3f} s "
                               "(channel 1, velocity 1): ")
        assert "dBFS, below -60 dBFS" in line
