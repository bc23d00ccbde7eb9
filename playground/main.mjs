// The playground: the controls' state, kept in the address, encoded by the
// library into the file that is drawn, played and downloaded.
import { readMidi } from './midi.mjs';
import { drawRoll } from './roll.mjs';
import { render, schedule } from './synth.mjs';

const $ = (id) => document.getElementById(id);
const keys = ['C', 'C#', 'Db', 'D', 'Eb', 'E', 'F', 'F#', 'Gb', 'G', 'Ab', 'A', 'Bb', 'B'];

// The tool's melody, as `melody: true` starts it; a value equal to its
// default is left out of the address so that links stay short.
const defaults = {
  text: 'Hello, world',
  program: '12',
  tempo: '100',
  velocity: '96',
  channel: '1',
  accompaniment: 'none',
  // Empty: the accompaniment's own instrument, which the library chooses.
  chordProgram: '',
  mapping: 'walk',
  cipher: 'german',
  scale: 'major-pentatonic',
  key: 'C',
  range: 'C4-C6',
  accidentals: '',
  rhythm: 'words',
  pattern: '1/8,1/8,1/4',
  duration: '48',
  division: '96',
  lyrics: false,
  truncate: false,
};
const fields = Object.keys(defaults);

let tarnwick = null;
let current = null; // { bytes, melody, parts, url, name } of the last good encoding
let playing = null;
let renders = 0;
let readyAt = null;

// `entries` are [value, label] pairs.
function fill(select, entries) {
  select.replaceChildren(...entries.map(([value, label]) => {
    const option = document.createElement('option');
    option.value = value;
    option.textContent = label;
    return option;
  }));
}

function readControls() {
  const state = {};
  for (const name of fields) {
    const control = $(name);
    state[name] = control.type === 'checkbox' ? control.checked : control.value;
  }
  return state;
}

// Values from the address that a list does not hold fall back to the
// default; the library checks the typed ones and says what is wrong.
function writeControls(state) {
  for (const name of fields) {
    const control = $(name);
    const value = state[name] ?? defaults[name];
    if (control.type === 'checkbox') {
      control.checked = value === true;
    } else if (control.tagName === 'SELECT') {
      const found = Array.from(control.options).find((o) => o.value.toLowerCase() === String(value).toLowerCase());
      control.value = found ? found.value : defaults[name];
    } else {
      control.value = value;
    }
  }
}

function instrumentNumber(value) {
  if (/^\d+$/.test(value)) return value;
  const index = tarnwick.instruments.findIndex((name) => name.toLowerCase() === value.toLowerCase());
  return index >= 0 ? String(index) : value;
}

function stateFromAddress() {
  const params = new URLSearchParams(location.hash.slice(1));
  const state = {};
  for (const name of fields) {
    if (!params.has(name)) continue;
    const value = params.get(name);
    state[name] = typeof defaults[name] === 'boolean' ? value !== 'false' && value !== '0' : value;
  }
  for (const name of ['program', 'chordProgram']) {
    if (state[name] !== undefined) state[name] = instrumentNumber(state[name]);
  }
  return state;
}

function addressOf(state) {
  const params = new URLSearchParams();
  for (const name of fields) {
    const value = state[name];
    if (name !== 'text' && value === defaults[name]) continue;
    if (typeof value === 'boolean') params.set(name, value ? '1' : '0');
    else params.set(name, value);
  }
  return `#${params.toString()}`;
}

// Every control sends its value as text, so the library reads and checks it
// exactly as the tool reads its command line.
function optionsOf(state) {
  const options = {
    melody: true,
    program: state.program,
    tempo: state.tempo,
    velocity: state.velocity,
    channel: state.channel,
    scale: state.scale,
    key: state.key,
    range: state.range,
    rhythm: state.rhythm === 'pattern' ? state.pattern : state.rhythm,
    duration: state.duration,
    division: state.division,
    lyrics: state.lyrics,
    truncate: state.truncate,
  };
  if (state.mapping === 'letters') options.letters = state.cipher;
  else options.mapping = state.mapping;
  // Left out, the key's own spelling decides.
  if (state.accidentals !== '') options.accidentals = state.accidentals;
  // Left out unless there is one, so an instrument chosen for none refuses nothing.
  if (state.accompaniment !== 'none') {
    options.accompaniment = state.accompaniment;
    if (state.chordProgram !== '') options.chordProgram = state.chordProgram;
  }
  return options;
}

function fileName(text, extension) {
  const words = text.normalize('NFKD').replace(/[\u0300-\u036f]/g, '').toLowerCase()
    .replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '').slice(0, 40).replace(/-+$/, '');
  return `${words || 'tarnwick'}.${extension}`;
}

// The control an error is about, by the option it names or by its code.
function controlFor(error, state) {
  const byOption = {
    letters: 'cipher', cipher: 'cipher', rhythm: state.rhythm === 'pattern' ? 'pattern' : 'rhythm',
    low: 'range', high: 'range',
  };
  if (error.option) return byOption[error.option] ?? error.option;
  const code = error.code ?? '';
  if (code.startsWith('TARNWICK_PATTERN')) return 'pattern';
  if (code.startsWith('TARNWICK_TEXT') || code === 'TARNWICK_INVALID_TEXT') return 'text';
  if (code === 'TARNWICK_DURATION_TOO_LONG') return 'duration';
  const named = code.replace(/^TARNWICK_/, '').toLowerCase();
  return fields.includes(named) ? named : null;
}

function setMessage(text, kind) {
  const message = $('message');
  message.textContent = text;
  message.className = `message ${kind}`;
}

// `file` is { url, name } or null; the link's old address is let go.
function setLink(link, file) {
  if (link.href.startsWith('blob:')) URL.revokeObjectURL(link.href);
  if (file) {
    link.href = file.url;
    link.download = file.name;
    link.removeAttribute('aria-disabled');
    link.title = `Save ${file.name}`;
  } else {
    link.removeAttribute('href');
    link.removeAttribute('download');
    link.setAttribute('aria-disabled', 'true');
    link.removeAttribute('title');
  }
}

const scoreType = 'application/vnd.recordare.musicxml+xml';

// The score of the same options, or the library's words for why there is none.
function setScore(state) {
  let score = null;
  let why = '';
  try {
    const bytes = tarnwick.encodeScore(state.text, optionsOf(state));
    score = { name: fileName(state.text, 'musicxml'), url: URL.createObjectURL(new Blob([bytes], { type: scoreType })) };
  } catch (error) {
    why = `No score: ${error.message}${error.code ? ` (${error.code})` : ''}.`;
  }
  setLink($('score'), score);
  $('score-why').textContent = why;
}

// A refused control's hint holds the library's words until it is put right.
function setHint(control, words) {
  const hint = document.getElementById(control.getAttribute('aria-describedby') ?? '');
  if (!hint) return;
  hint.dataset.usual = hint.textContent;
  hint.textContent = words;
  hint.classList.add('error');
}

function clearHints() {
  for (const hint of document.querySelectorAll('.hint[data-usual]')) {
    hint.textContent = hint.dataset.usual;
    delete hint.dataset.usual;
    hint.classList.remove('error');
  }
}

function syncDependentControls(state) {
  $('cipher').disabled = state.mapping !== 'letters';
  $('pattern').disabled = state.rhythm !== 'pattern';
  $('chordProgram').disabled = state.accompaniment === 'none';
}

// The melody's notes and the accompaniment's apart, each with the program
// its channel's first program change sets in the file.
function partsOf(melody, state) {
  const channel = Number(state.channel);
  // No program change leaves a channel on General MIDI's first program.
  const part = (notes) => ({ notes, program: melody.programs.get(notes[0]?.channel) ?? 0 });
  const ownNotes = melody.notes.filter((note) => note.channel === channel);
  const others = melody.notes.filter((note) => note.channel !== channel);
  return { melody: part(ownNotes), accompaniment: others.length > 0 ? part(others) : null };
}

let roll = null;

function update() {
  stop();
  const state = readControls();
  syncDependentControls(state);
  for (const control of document.querySelectorAll('[aria-invalid]')) control.removeAttribute('aria-invalid');
  clearHints();
  let bytes;
  try {
    bytes = tarnwick.encode(state.text, optionsOf(state));
  } catch (error) {
    const name = controlFor(error, state);
    if (name && $(name)) {
      $(name).setAttribute('aria-invalid', 'true');
      setHint($(name), error.message);
    }
    const where = name && $(name) ? ` — ${$(name).labels[0].firstChild.textContent.trim()}` : '';
    setMessage(`Not encoded${where}: ${error.message}${error.code ? ` (${error.code})` : ''}.`, 'error');
    setLink($('download'), null);
    setLink($('score'), null);
    $('score-why').textContent = '';
    current = null;
    $('play').disabled = true;
    // Opened with an error, the roll has nothing to go stale: it says why.
    if (roll) {
      $('roll').classList.add('stale');
    } else {
      const note = document.createElementNS('http://www.w3.org/2000/svg', 'text');
      Object.entries({ x: 16, y: 32, class: 'time' }).forEach(([k, v]) => note.setAttribute(k, v));
      note.style.textAnchor = 'start';
      note.textContent = 'No notes until the marked option is put right.';
      $('roll').replaceChildren(note);
      $('roll').setAttribute('viewBox', '0 0 400 50');
      $('roll').setAttribute('width', 400);
      $('roll').setAttribute('height', 50);
    }
    renders += 1;
    return;
  }
  const melody = readMidi(bytes);
  const parts = partsOf(melody, state);
  const file = {
    bytes,
    melody,
    parts,
    name: fileName(state.text, 'mid'),
    url: URL.createObjectURL(new Blob([bytes], { type: 'audio/midi' })),
  };
  setLink($('download'), file);
  setScore(state);
  current = file;
  const flats = /b$/.test(state.key) || state.accidentals === 'flats';
  roll = drawRoll($('roll'), melody, { flats, accompaniment: parts.accompaniment?.notes });
  $('roll').classList.remove('stale');
  $('roll').setAttribute('aria-label', `Piano roll: ${roll.describe}`);
  $('roll-caption').replaceChildren(...caption(parts));
  $('play').disabled = melody.notes.length === 0;
  const count = (notes) => `${notes.length} note${notes.length === 1 ? '' : 's'}`;
  const on = (part) => tarnwick.instruments[part.program] ?? `program ${part.program}`;
  const kind = $('accompaniment').selectedOptions[0].textContent;
  const beside = parts.accompaniment ? `; ${kind}: ${count(parts.accompaniment.notes)} on ${on(parts.accompaniment)}` : '';
  setMessage(`${count(parts.melody.notes)}, ${melody.seconds.toFixed(1)} s, ${bytes.length} bytes on ${on(parts.melody)}${beside}.`,
    'ok');
  renders += 1;
}

const plainCaption = 'Piano roll: pitch upwards, time to the right; a box\'s shade is how hard it is struck.';

function caption(parts) {
  if (!parts.accompaniment) return [plainCaption];
  const swatch = (kind) => Object.assign(document.createElement('span'), { className: `swatch ${kind}` });
  return [plainCaption.replace(/\.$/, ': '), swatch('melody'), ' the melody, ', swatch('accompaniment'),
    ' the accompaniment, drawn beneath it.'];
}

function changed() {
  update();
  history.replaceState(null, '', addressOf(readControls()));
}

let audio = null;

async function play() {
  if (!current || current.melody.notes.length === 0) return;
  stop();
  try {
    audio ??= new AudioContext();
    await audio.resume();
  } catch (error) {
    setMessage(`This browser would not play sound: ${error.message}.`, 'error');
    return;
  }
  const { melody, parts } = current;
  const when = audio.currentTime + 0.05;
  const silence = schedule(audio, audio.destination, voices(parts), { when });
  const session = { silence, frame: 0 };
  playing = session;
  $('play').disabled = true;
  $('stop').disabled = false;
  document.body.dataset.playing = 'true';
  const step = () => {
    if (playing !== session) return;
    const time = audio.currentTime - when;
    if (time > melody.seconds + 0.1) {
      stop();
      return;
    }
    const x = roll?.playhead(Math.max(0, time));
    const scroll = $('roll-scroll');
    if (x !== undefined && (x > scroll.scrollLeft + scroll.clientWidth - 40 || x < scroll.scrollLeft)) {
      scroll.scrollLeft = Math.max(0, x - 60);
    }
    session.frame = requestAnimationFrame(step);
  };
  session.frame = requestAnimationFrame(step);
}

function stop() {
  if (!playing) return;
  const session = playing;
  playing = null;
  cancelAnimationFrame(session.frame);
  session.silence();
  roll?.playhead(null);
  const stopHadFocus = document.activeElement === $('stop');
  $('stop').disabled = true;
  $('play').disabled = !current || current.melody.notes.length === 0;
  if (stopHadFocus) $('play').focus();
  delete document.body.dataset.playing;
}

// The accompaniment softer and darker than the melody, so that both are heard apart.
function voices(parts, only) {
  const list = [];
  if (only !== 'accompaniment') list.push({ notes: parts.melody.notes, program: parts.melody.program });
  if (parts.accompaniment && only !== 'melody') {
    list.push({ notes: parts.accompaniment.notes, program: parts.accompaniment.program, soft: true });
  }
  return list;
}

function base64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

// Read-only views for tests and the console.
function expose() {
  window.tarnwickPlayground = Object.freeze({
    get readyAt() { return readyAt; },
    get renders() { return renders; },
    get version() { return tarnwick?.version ?? null; },
    state: () => readControls(),
    options: () => optionsOf(readControls()),
    notes: () => (current ? current.melody.notes.map((note) => ({ ...note })) : []),
    fileBase64: () => (current ? base64(current.bytes) : null),
    voices: () => (current ? voices(current.parts) : [])
      .map(({ notes, program, soft = false }) => ({ program, soft, notes: notes.length })),
    // The music through the page's own synthesizer, offline; `only`
    // 'melody' or 'accompaniment' for one of them.
    renderAudio: async ({ sampleRate = 44100, only } = {}) => {
      if (!current) return null;
      const samples = await render(voices(current.parts, only), { sampleRate });
      return { sampleRate, samples: base64(new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength)) };
    },
  });
}

async function start() {
  expose();
  try {
    tarnwick = (await import('./tarnwick/index.mjs')).default;
  } catch (error) {
    setMessage(`The Tarnwick module could not be loaded: ${error.message}.`, 'error');
    return;
  }
  $('version').textContent = tarnwick.version;
  const mappingLabels = {
    walk: 'a walk along the scale', letters: 'note names (BACH)', alphabet: 'the scale by the alphabet',
    'as-is': 'notes by byte value', range: 'byte values within the range',
  };
  const rhythmLabels = { words: 'the words’ rhythm', even: 'even notes', pattern: 'a pattern' };
  const named = (labels) => (name) => [name, labels[name] ?? name];
  const instruments = tarnwick.instruments.map((name, index) => [String(index), `${index} ${name}`]);
  fill($('program'), instruments);
  fill($('chordProgram'), [['', 'its own'], ...instruments]);
  // The melody's own mapping first, then the others as they are used.
  const order = Object.keys(mappingLabels);
  const rank = (name) => (order.includes(name) ? order.indexOf(name) : order.length);
  fill($('mapping'), [...tarnwick.mappings].sort((a, b) => rank(a) - rank(b)).map(named(mappingLabels)));
  fill($('cipher'), tarnwick.ciphers.map(named({})));
  fill($('scale'), tarnwick.scales.map(named({})));
  fill($('key'), keys.map((key) => [key, key.replace('#', '♯').replace(/^(.)b$/, '$1♭')]));
  fill($('rhythm'), [...tarnwick.rhythms, 'pattern'].map(named(rhythmLabels)));
  writeControls(stateFromAddress());
  update();
  $('all').disabled = false;
  readyAt = performance.now();
  document.body.dataset.ready = 'true';

  $('controls').addEventListener('input', changed);
  $('controls').addEventListener('submit', (event) => event.preventDefault());
  addEventListener('hashchange', () => {
    writeControls(stateFromAddress());
    update();
  });
  $('play').addEventListener('click', play);
  $('stop').addEventListener('click', stop);
  for (const link of [$('download'), $('score')]) {
    link.addEventListener('click', (event) => {
      if (link.getAttribute('aria-disabled') === 'true') event.preventDefault();
    });
    // A link has no Space of its own; it is a button here.
    link.addEventListener('keydown', (event) => {
      if (event.key === ' ' && link.getAttribute('aria-disabled') !== 'true') {
        event.preventDefault();
        link.click();
      }
    });
  }
  addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      play();
    } else if (event.key === 'Escape' && playing) {
      stop();
    }
  });
}

start().catch((error) => setMessage(`Something went wrong: ${error.message}.`, 'error'));
