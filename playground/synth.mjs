// A small synthesizer of its own for the melody and its accompaniment: two
// detuned oscillators through a low-pass filter and an envelope per note.
// The same code plays live and renders offline, so what the test measures
// is what one hears.

export function frequencyOf(midi) {
  return 440 * 2 ** ((midi - 69) / 12);
}

// General MIDI families (eight programs each) that are struck or plucked
// decay while held; the others hold their level until released.
const struck = new Set([0, 1, 3, 4, 13]);

export function voiceFor(program) {
  const family = Math.floor(program / 8);
  const decays = struck.has(family) || program >= 104 && program <= 108 || program >= 112;
  return {
    waves: family === 2 || family === 10 ? ['square', 'sawtooth'] : ['sawtooth', 'triangle'],
    detuneCents: 7,
    attack: decays ? 0.004 : 0.02,
    // The level a held note falls to, and how fast.
    sustain: decays ? 0.35 : 0.8,
    decay: decays ? 0.25 : 0.1,
    release: 0.05,
    brightness: decays ? 5 : 3,
  };
}

const peak = 0.22;
// A soft part's level and brightness against a loud one's, so that chords
// under a melody stay under it and sound duller.
const softLevel = 0.4;
const softBrightness = 0.5;

// Schedules `parts`, each { notes (as readMidi gives them), program, soft },
// into `context`, starting at `when`; returns a function that silences
// them at once.
export function schedule(context, destination, parts, { when = context.currentTime } = {}) {
  const master = context.createGain();
  master.gain.value = 1;
  master.connect(destination);
  const sources = [];
  for (const { notes, program = 0, soft = false } of parts) {
    sources.push(...schedulePart(context, master, notes, voiceFor(program), soft, when));
  }
  return function silence() {
    const now = context.currentTime;
    master.gain.cancelScheduledValues(now);
    master.gain.setTargetAtTime(0, now, 0.01);
    for (const source of sources) {
      try {
        source.stop(now + 0.05);
      } catch {
        // Already stopped; nothing more to do.
      }
    }
    setTimeout(() => master.disconnect(), 100);
  };
}

function schedulePart(context, master, notes, voice, soft, when) {
  const sources = [];
  const loudness = soft ? softLevel : 1;
  const brightness = soft ? voice.brightness * softBrightness : voice.brightness;
  for (const note of notes) {
    if (note.duration <= 0) continue;
    const start = when + note.time;
    const end = start + note.duration;
    const frequency = frequencyOf(note.midi);
    const level = loudness * peak * (0.35 + 0.65 * (note.velocity / 127));

    const envelope = context.createGain();
    envelope.gain.setValueAtTime(0, start);
    envelope.gain.linearRampToValueAtTime(level, start + voice.attack);
    envelope.gain.setTargetAtTime(level * voice.sustain, start + voice.attack, voice.decay);
    envelope.gain.setTargetAtTime(0, end, voice.release / 3);

    const filter = context.createBiquadFilter();
    filter.type = 'lowpass';
    filter.frequency.value = Math.min(frequency * brightness + 400, context.sampleRate / 2.2);
    filter.Q.value = 0.7;
    filter.connect(envelope);
    envelope.connect(master);

    voice.waves.forEach((wave, i) => {
      const oscillator = context.createOscillator();
      oscillator.type = wave;
      oscillator.frequency.value = frequency;
      oscillator.detune.value = i === 0 ? -voice.detuneCents : voice.detuneCents;
      const mix = context.createGain();
      mix.gain.value = 0.5;
      oscillator.connect(mix);
      mix.connect(filter);
      oscillator.start(start);
      oscillator.stop(end + voice.release * 2);
      sources.push(oscillator);
    });
  }
  return sources;
}

// The parts rendered offline, mono, with the release's tail.
export async function render(parts, { sampleRate = 44100 } = {}) {
  const end = parts.flatMap((part) => part.notes)
    .reduce((last, note) => Math.max(last, note.time + note.duration), 0);
  const length = Math.max(1, Math.ceil((end + 0.3) * sampleRate));
  const context = new OfflineAudioContext(1, length, sampleRate);
  schedule(context, context.destination, parts, { when: 0 });
  const buffer = await context.startRendering();
  return buffer.getChannelData(0);
}
