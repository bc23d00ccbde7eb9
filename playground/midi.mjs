// A reader of the Standard MIDI Files the library writes, enough for the
// synthesizer and the piano roll: notes with their times, the tempo map and
// the lyrics. It reads every track of formats 0 and 1 and skips what it does
// not need, so a file of other events still plays.

export class MidiFormatError extends Error {
  constructor(message) {
    super(message);
    this.name = 'MidiFormatError';
  }
}

const defaultTempo = 500000; // microseconds a quarter note, until a tempo event

function reader(bytes) {
  let at = 0;
  const need = (count) => {
    if (at + count > bytes.length) throw new MidiFormatError('the file ends inside an event');
  };
  return {
    get at() { return at; },
    set at(value) { at = value; },
    byte() { need(1); return bytes[at++]; },
    peek() { need(1); return bytes[at]; },
    word(count) {
      need(count);
      let value = 0;
      for (let i = 0; i < count; i += 1) value = value * 256 + bytes[at++];
      return value;
    },
    variable() {
      let value = 0;
      for (let i = 0; i < 4; i += 1) {
        const b = this.byte();
        value = value * 128 + (b & 0x7f);
        if ((b & 0x80) === 0) return value;
      }
      throw new MidiFormatError('a variable-length number longer than four bytes');
    },
    text(count) {
      need(count);
      const part = bytes.subarray(at, at + count);
      at += count;
      return part;
    },
  };
}

function chunkName(read) {
  return String.fromCharCode(read.byte(), read.byte(), read.byte(), read.byte());
}

// Every event of one track with its absolute tick.
function readTrack(read, end, events) {
  let tick = 0;
  let status = 0;
  while (read.at < end) {
    tick += read.variable();
    let first = read.peek();
    if (first & 0x80) {
      read.byte();
      // Meta and system events cancel running status.
      if (first >= 0xf0) {
        status = 0;
        if (first === 0xff) {
          const type = read.byte();
          const data = read.text(read.variable());
          events.push({ tick, meta: type, data });
          if (type === 0x2f) break;
        } else {
          read.text(read.variable());
        }
        continue;
      }
      status = first;
      first = read.byte();
    } else {
      if (status === 0) throw new MidiFormatError('a data byte with no running status');
      read.byte();
    }
    const kind = status & 0xf0;
    const second = kind === 0xc0 || kind === 0xd0 ? undefined : read.byte();
    events.push({ tick, kind, channel: status & 0x0f, first, second });
  }
  read.at = end;
}

// The library writes lyrics in the text's Windows-1252 bytes.
const lyricDecoder = new TextDecoder('windows-1252');

// The notes of `bytes` sorted by start, each { midi, ticks, durationTicks,
// time, duration, velocity (1..127), channel, lyric }, the file's division,
// tempos, programs and length in seconds, and its ticks to seconds.
export function readMidi(bytes) {
  const read = reader(bytes);
  if (chunkName(read) !== 'MThd') throw new MidiFormatError('not a Standard MIDI File');
  const headerLength = read.word(4);
  const headerEnd = read.at + headerLength;
  const format = read.word(2);
  const trackCount = read.word(2);
  const division = read.word(2);
  if (division & 0x8000) throw new MidiFormatError('SMPTE time is not read here');
  if (format > 1) throw new MidiFormatError(`format ${format} is not read here`);
  read.at = headerEnd;
  const events = [];
  for (let track = 0; track < trackCount && read.at < bytes.length; track += 1) {
    const name = chunkName(read);
    const length = read.word(4);
    const end = read.at + length;
    if (name === 'MTrk') readTrack(read, end, events);
    else read.at = end;
  }
  // Stable, so an event keeps its place among those at the same tick.
  events.sort((a, b) => a.tick - b.tick);

  const tempos = [{ tick: 0, tempo: defaultTempo, seconds: 0 }];
  for (const event of events) {
    if (event.meta === 0x51 && event.data.length === 3) {
      const last = tempos[tempos.length - 1];
      const seconds = last.seconds + ((event.tick - last.tick) * last.tempo) / (division * 1e6);
      const tempo = (event.data[0] << 16) | (event.data[1] << 8) | event.data[2];
      if (event.tick === last.tick) tempos[tempos.length - 1] = { tick: event.tick, tempo, seconds };
      else tempos.push({ tick: event.tick, tempo, seconds });
    }
  }
  const secondsAt = (tick) => {
    let i = tempos.length - 1;
    while (tempos[i].tick > tick) i -= 1;
    const t = tempos[i];
    return t.seconds + ((tick - t.tick) * t.tempo) / (division * 1e6);
  };

  // Each channel's program (1..16 as the notes'), as its first program change sets it.
  const programs = new Map();
  for (const event of events) {
    if (event.kind === 0xc0 && !programs.has(event.channel + 1)) programs.set(event.channel + 1, event.first);
  }

  const notes = [];
  const sounding = new Map();
  let lyric = null;
  let lastTick = 0;
  for (const event of events) {
    lastTick = Math.max(lastTick, event.tick);
    if (event.meta === 0x05) {
      lyric = lyricDecoder.decode(event.data);
      continue;
    }
    if (event.kind !== 0x80 && event.kind !== 0x90) continue;
    const key = event.channel * 128 + event.first;
    const on = event.kind === 0x90 && event.second > 0;
    // A note struck again before its end ends first, as a synthesizer would.
    const open = sounding.get(key);
    if (open) {
      open.durationTicks = event.tick - open.ticks;
      sounding.delete(key);
    }
    if (on) {
      const note = {
        midi: event.first,
        ticks: event.tick,
        durationTicks: 0,
        velocity: event.second,
        channel: event.channel + 1,
        lyric,
      };
      lyric = null;
      notes.push(note);
      sounding.set(key, note);
    }
  }
  for (const open of sounding.values()) open.durationTicks = lastTick - open.ticks;
  for (const note of notes) {
    note.time = secondsAt(note.ticks);
    note.duration = secondsAt(note.ticks + note.durationTicks) - note.time;
  }
  notes.sort((a, b) => a.ticks - b.ticks || a.midi - b.midi);
  return { division, tempos, programs, notes, seconds: secondsAt(lastTick), secondsAt };
}
