#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Checks that every note of a Standard MIDI File can be heard, in fluidsynth
(FluidR3_GM) and in timidity.

    audible.py FILE.mid ...

Exits 0 when every note of every file is audible in both renderers; otherwise
prints each inaudible note (file, renderer, note number, time, level) and
exits 1. A file without notes fails too: there is nothing to hear.

Each note is heard alone. A window of a render of the file as it stands holds
the release of the notes before it and whatever sounds with it: a silent note
right after a loud one measures only some 10 dB below it. So each file is
rendered once per renderer in an isolated form: its notes one after another,
each with the channel state it has at its onset in the file (every program,
controller, pitch bend and system exclusive message before it, in order),
each followed by silence long enough for its release to die away. Notes that
sound alike (same channel, state, number, velocity and length) are rendered
once. What this does not judge is masking: a note that sounds alone may still
be covered by a louder chord.

A note's level is the RMS of its window: from its onset for its length, at
most WINDOW seconds. It is inaudible below FLOOR_DB, or more than BELOW_LOUDEST
dB below the loudest note of its file in the same renderer; a note of zero
length has no window and is inaudible.
"""
import array
import math
import os
import subprocess
import sys
import tempfile
import wave
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass

import mido

SOUND_FONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
RATE = 44100
RENDERERS = ("fluidsynth", "timidity")

# A silent window renders at -90 dBFS (fluidsynth's dither) or -80 dBFS
# (timidity); the quietest note of any General MIDI program at velocity 76
# (measure_instruments.py) is well above -60 dBFS in both.
FLOOR_DB = -60.0
# A note 40 dB under its neighbours is lost at any listening level that
# keeps them comfortable.
BELOW_LOUDEST = 40.0
WINDOW = 0.5
# After all-sound-off the slowest release (a harp under timidity) is below
# -80 dBFS within 1.5 s.
SILENCE = 2.0
# Past this many windows sox's start-up per call dominates, and the windows
# are measured here from the samples instead.
SOX_WINDOWS = 100

TICKS_PER_BEAT = 480
TEMPO = 500000  # so that a second is 960 ticks


@dataclass(frozen=True)
class Note:
    number: int
    channel: int
    velocity: int
    start: float  # seconds
    end: float


@dataclass(frozen=True)
class Finding:
    path: str
    renderer: str
    note: Note
    level: float
    reason: str

    def __str__(self):
        n = self.note
        level = "no sound" if self.level == -math.inf else f"{self.level:.1f} dBFS"
        return (f"{self.path}: {self.renderer}: note {n.number} at {n.start:.3f} s "
                f"(channel {n.channel + 1}, velocity {n.velocity}): {level}, {self.reason}")


def read_events(path):
    """The file's notes and the messages that set up their sound, in order,
    each with its time in seconds (tempo changes honoured by mido)."""
    notes, events, sounding = [], [], {}
    now = 0.0
    for message in mido.MidiFile(path):
        now += message.time
        if message.type == "note_on" and message.velocity > 0:
            note = [message.note, message.channel, message.velocity, now, None]
            notes.append(note)
            sounding.setdefault((message.channel, message.note), []).append(note)
            events.append(("note", len(notes) - 1))
        elif message.type in ("note_on", "note_off"):
            # Of two notes of one key, the first begun is the first ended.
            started = sounding.get((message.channel, message.note))
            if started:
                started.pop(0)[4] = now
        elif not message.is_meta and message.type not in ("note_off",):
            events.append(("setup", message))
    for note in notes:
        if note[4] is None:
            note[4] = now
    return [Note(*note) for note in notes], events


def read_notes(path):
    return read_events(path)[0]


def channel_state(state, message):
    """Keeps what a message leaves behind on its channel, as the key of the
    sound of the notes that follow."""
    if message.type == "sysex":
        state.setdefault("sysex", []).append(message.data)
        return
    channel = state.setdefault(message.channel, {})
    if message.type == "control_change":
        channel[("cc", message.control)] = message.value
    elif message.type == "program_change":
        channel["program"] = message.program
    elif message.type == "pitchwheel":
        channel["bend"] = message.pitch
    elif message.type == "aftertouch":
        channel["pressure"] = message.value


def isolate(path, out):
    """Writes each distinct note of `path` alone to `out`; returns the file's
    notes, for each the index of its window (None for a note of zero length),
    and the windows (start, length in seconds)."""
    notes, events = read_events(path)
    track = mido.MidiTrack([mido.MetaMessage("set_tempo", tempo=TEMPO)])
    ticks = lambda seconds: round(seconds * 960)
    written = [0, ticks(0.1)]  # ticks so far, and ticks before the next message

    def emit(message, after=0):
        written[0] += written[1]
        track.append(message.copy(time=written[1]))
        written[1] = after

    state, pending, windows, seen, index = {}, [], [], {}, [None] * len(notes)
    for kind, item in events:
        if kind == "setup":
            channel_state(state, item)
            pending.append(item)
            continue
        note = notes[item]
        length = ticks(min(note.end - note.start, WINDOW))
        if length == 0:
            continue
        channel = state.get(note.channel, {})
        key = (note.channel, tuple(sorted(channel.items(), key=repr)),
               tuple(state.get("sysex", [])), note.number, note.velocity, length)
        if key in seen:
            index[item] = seen[key]
            continue
        for message in pending:
            emit(message)
        pending = []
        emit(mido.Message("note_on", channel=note.channel, note=note.number,
                          velocity=note.velocity), length)
        seen[key] = index[item] = len(windows)
        windows.append((written[0] / 960, length / 960))
        emit(mido.Message("note_off", channel=note.channel, note=note.number))
        # Without all-sound-off a harp still rings at -50 dBFS three seconds on,
        # and a held pedal keeps every note ringing.
        emit(mido.Message("control_change", channel=note.channel, control=120, value=0),
             ticks(SILENCE))
    emit(mido.MetaMessage("end_of_track"))
    isolated = mido.MidiFile(ticks_per_beat=TICKS_PER_BEAT)
    isolated.tracks.append(track)
    isolated.save(out)
    return notes, index, windows


def render_command(renderer, midi, wav):
    if renderer == "fluidsynth":
        return ["fluidsynth", "-ni", "-F", wav, "-r", str(RATE), SOUND_FONT, midi]
    # Without --preserve-silence timidity drops the silence before the first
    # note, and every window would be early by it.
    return ["timidity", "-Ow", "--preserve-silence", "-s", str(RATE), "-o", wav, midi]


def render_all(jobs):
    """Renders (renderer, midi, wav) jobs at once."""
    started = [subprocess.Popen(render_command(*job), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
               for job in jobs]
    for job, process in zip(jobs, started):
        _, error = process.communicate()
        if process.returncode != 0 or not os.path.exists(job[2]):
            raise RuntimeError(f"{job[0]} failed on {job[1]}: {error.decode(errors='replace')}")


def duration(wav):
    with wave.open(wav) as w:
        return w.getnframes() / w.getframerate()


def sox_level(wav, start, length, end=None):
    """RMS in dBFS of a window, by sox; past the end of the render is silence
    (timidity stops once the last note has died away)."""
    end = duration(wav) if end is None else end
    length = min(length, end - start)
    if length <= 0:
        return -math.inf
    result = subprocess.run(["sox", wav, "-n", "trim", f"{start:.6f}", f"{length:.6f}", "stats"],
                            capture_output=True, text=True, check=True)
    for line in result.stderr.splitlines():
        if line.startswith("RMS lev dB"):
            return float(line.split()[3])  # the first column is both channels
    raise RuntimeError(f"sox gave no level for {wav}: {result.stderr}")


def sample_levels(wav, windows):
    """RMS in dBFS of each window, from the samples, as sox measures it."""
    with wave.open(wav) as w:
        if w.getsampwidth() != 2:
            raise RuntimeError(f"{wav}: {8 * w.getsampwidth()}-bit samples")
        channels, rate = w.getnchannels(), w.getframerate()
        samples = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder == "big":
        samples.byteswap()
    levels = []
    for start, length in windows:
        first = round(start * rate) * channels
        chunk = samples[first:first + round(length * rate) * channels]
        if not chunk:
            levels.append(-math.inf)
            continue
        power = sum(s * s for s in chunk) / len(chunk)
        levels.append(10 * math.log10(power / 32768 ** 2) if power else -math.inf)
    return levels


def window_levels(wav, windows):
    if len(windows) > SOX_WINDOWS:
        return sample_levels(wav, windows)
    end = duration(wav)
    with ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        return list(pool.map(lambda w: sox_level(wav, w[0], w[1], end), windows))


def measure(paths):
    """For each file, its notes and, per renderer, each note's level (minus
    infinity for a note of zero length)."""
    with tempfile.TemporaryDirectory() as scratch:
        layouts, jobs = [], []
        for i, path in enumerate(paths):
            midi = os.path.join(scratch, f"{i}.mid")
            layouts.append(isolate(path, midi))
            if layouts[-1][2]:
                jobs += [(r, midi, os.path.join(scratch, f"{i}-{r}.wav")) for r in RENDERERS]
        render_all(jobs)
        results = []
        for i, (notes, index, windows) in enumerate(layouts):
            levels = {}
            for renderer in RENDERERS:
                measured = (window_levels(os.path.join(scratch, f"{i}-{renderer}.wav"), windows)
                            if windows else [])
                levels[renderer] = [-math.inf if w is None else measured[w] for w in index]
            results.append((notes, levels))
    return results


def findings(path, notes, levels):
    found = []
    for renderer, measured in levels.items():
        loudest = max(measured, default=-math.inf)
        for note, level in zip(notes, measured):
            if note.end == note.start:
                reason = "zero length"
            elif level < FLOOR_DB:
                reason = f"below {FLOOR_DB:.0f} dBFS"
            elif level < loudest - BELOW_LOUDEST:
                reason = f"{loudest - level:.1f} dB below the loudest note ({loudest:.1f} dBFS)"
            else:
                continue
            found.append(Finding(path, renderer, note, level, reason))
    return found


def check(paths):
    """Every inaudible note of the files, and the files without notes."""
    problems, empty = [], []
    for path, (notes, levels) in zip(paths, measure(paths)):
        if not notes:
            empty.append(path)
        problems += findings(path, notes, levels)
    return problems, empty


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    problems, empty = check(argv[1:])
    for path in empty:
        print(f"{path}: no notes")
    for problem in problems:
        print(problem)
    return 1 if problems or empty else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
