// SPDX-License-Identifier: MIT
// The playground in Debian's Chromium: it is ready quickly, its download is
// the tool's file byte for byte, its piano roll shows the file's notes, its
// synthesizer sounds every note at its pitch, beside the accompaniment's
// in time, its score is the library's, its state survives a reload, it
// works from the keyboard, and it asks nothing of any other host.
//
// TARNWICK_PLAYGROUND  the assembled folder (<build>/playground)
// TARNWICK_TOOL        the native tarnwick tool
// TARNWICK_NODE_TOOLS  node_modules of tests/wasm/package.json
// CHROMIUM             the browser (default: chromium on PATH)
// TARNWICK_SCREENSHOT  where the screenshot goes (default build/playground-screenshot.png)
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

function required(name) {
  const value = process.env[name];
  assert.ok(value, `set ${name} (see the head of this file)`);
  return value;
}

const root = path.resolve(required('TARNWICK_PLAYGROUND'));
const tool = required('TARNWICK_TOOL');
const nodeTools = createRequire(`${path.resolve(required('TARNWICK_NODE_TOOLS'))}/`);
const puppeteer = nodeTools('puppeteer-core');
const { Midi } = nodeTools('@tonejs/midi');
const here = path.dirname(fileURLToPath(import.meta.url));
const screenshot = process.env.TARNWICK_SCREENSHOT
  ?? path.join(here, '..', '..', 'build', 'playground-screenshot.png');

function findOnPath(name) {
  for (const folder of (process.env.PATH ?? '').split(path.delimiter)) {
    const candidate = path.join(folder, name);
    if (folder && existsSync(candidate)) return candidate;
  }
  return null;
}

const types = {
  '.html': 'text/html; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.json': 'application/json',
};

function serve(folder) {
  const server = createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    const file = path.join(folder, decodeURIComponent(url.pathname === '/' ? '/index.html' : url.pathname));
    if (!file.startsWith(folder + path.sep) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      'content-type': types[path.extname(file)] ?? 'application/octet-stream',
      'cache-control': 'no-store',
    });
    response.end(readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

let server;
let origin;
let browser;
let profile;

before(async () => {
  server = await serve(root);
  origin = `http://127.0.0.1:${server.address().port}`;
  profile = mkdtempSync(path.join(tmpdir(), 'tarnwick-chromium-'));
  const args = [
    '--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
  ];
  // Anything not for this machine goes to a closed port, so a request that
  // slips out fails here as it would offline; the pages' listeners name it.
  args.push('--proxy-server=http://127.0.0.1:9', '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1');
  // Chromium's sandbox refuses to start as root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || findOnPath('chromium'),
    headless: true,
    userDataDir: profile,
    args,
  });
});

after(async () => {
  await browser?.close();
  server?.close();
  if (profile) rmSync(profile, { recursive: true, force: true });
});

// A page that records every request for another host, the
// console's errors and warnings and the page's uncaught exceptions.
async function open(url) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  const seen = { foreign: [], problems: [] };
  page.on('request', (request) => {
    const address = new URL(request.url());
    if (!['blob:', 'data:'].includes(address.protocol) && address.hostname !== '127.0.0.1') {
      seen.foreign.push(request.url());
    }
  });
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warn') seen.problems.push(`${message.type()}: ${message.text()}`);
  });
  page.on('pageerror', (error) => seen.problems.push(`uncaught: ${error.message}`));
  page.on('response', (response) => {
    if (response.status() >= 400) seen.problems.push(`${response.status()} ${response.url()}`);
  });
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  return {
    page,
    async close() {
      await page.close();
      assert.deepEqual(seen.foreign, [], 'requests for other hosts');
      assert.deepEqual(seen.problems, [], 'console errors, warnings or failed requests');
    },
  };
}

function addressOf(text, state) {
  const params = new URLSearchParams();
  if (text !== undefined) params.set('text', text);
  for (const [name, value] of Object.entries(state)) params.set(name, value === true ? '1' : String(value));
  const hash = params.toString();
  return hash ? `${origin}/#${hash}` : `${origin}/`;
}

// Each control set as a person would: a select chosen, a box ticked, a
// field's text replaced by typing.
async function setControl(page, name, value) {
  const selector = `#${name}`;
  const kind = await page.$eval(selector, (control) => control.type);
  const before = await page.evaluate(() => window.tarnwickPlayground.renders);
  if (kind === 'select-one') {
    await page.select(selector, value);
  } else if (kind === 'checkbox') {
    const checked = await page.$eval(selector, (control) => control.checked);
    if (checked !== value) await page.click(selector);
  } else if (value.length > 100) {
    // A long text is pasted, not typed.
    await page.$eval(selector, (control, text) => {
      control.value = text;
      control.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertFromPaste' }));
    }, value);
  } else {
    await page.focus(selector);
    await page.keyboard.down('Control');
    await page.keyboard.press('a');
    await page.keyboard.up('Control');
    await page.keyboard.press('Backspace');
    await page.keyboard.type(value);
  }
  const renders = await page.evaluate(() => window.tarnwickPlayground.renders);
  assert.ok(renders > before, `setting ${name} encoded the melody again`);
}

async function openCase({ text, state, via }) {
  if (via === 'address') return open(addressOf(text, state));
  const opened = await open(`${origin}/`);
  if (text !== undefined) await setControl(opened.page, 'text', text);
  for (const [name, value] of Object.entries(state)) await setControl(opened.page, name, value);
  return opened;
}

// The file a download link gives, by the link's id.
async function downloaded(page, id = 'download') {
  return page.evaluate(async (linkId) => {
    const link = document.getElementById(linkId);
    const response = await fetch(link.href);
    const bytes = new Uint8Array(await response.arrayBuffer());
    let text = '';
    for (const b of bytes) text += String.fromCharCode(b);
    return { name: link.download, type: response.headers.get('content-type'), base64: btoa(text) };
  }, id);
}

function toolFile(text, args) {
  return execFileSync(tool, [...args, '-o', '-', '--', text]);
}

// The roll's boxes, with the label of the pitch row each is drawn in.
async function rollNotes(page) {
  return page.$$eval('#roll .note', (boxes) => {
    const labels = Array.from(document.querySelectorAll('#roll .pitch'), (label) => ({
      y: Number(label.getAttribute('y')), text: label.textContent,
    }));
    return boxes.map((box) => {
      const rect = box.querySelector('rect');
      const y = Number(rect.getAttribute('y'));
      const height = Number(rect.getAttribute('height'));
      // A label sits on its row's baseline, inside the row.
      const row = labels.find((label) => label.y > y && label.y < y + height + 4);
      return {
        midi: Number(box.dataset.midi),
        accompaniment: box.classList.contains('accompaniment'),
        ticks: Number(box.dataset.ticks),
        durationTicks: Number(box.dataset.durationTicks),
        velocity: Number(box.dataset.velocity),
        time: Number(box.dataset.time),
        duration: Number(box.dataset.duration),
        x: Number(rect.getAttribute('x')),
        width: Number(rect.getAttribute('width')),
        y,
        row: row?.text ?? null,
      };
    });
  });
}

const sharpNames = ['C', 'C♯', 'D', 'D♯', 'E', 'F', 'F♯', 'G', 'G♯', 'A', 'A♯', 'B'];
const flatNames = ['C', 'D♭', 'D', 'E♭', 'E', 'F', 'G♭', 'G', 'A♭', 'A', 'B♭', 'B'];
const nameOf = (midi, flats) => `${(flats ? flatNames : sharpNames)[midi % 12]}${Math.floor(midi / 12) - 1}`;

function readerNotes(bytes) {
  const midi = new Midi(bytes);
  return midi.tracks.flatMap((track) => track.notes.map((note) => ({ note, channel: track.channel + 1 })))
    .map(({ note, channel }) => ({
      channel,
      midi: note.midi,
      ticks: note.ticks,
      durationTicks: note.durationTicks,
      velocity: Math.round(note.velocity * 127),
      time: note.time,
      duration: note.duration,
    }))
    .sort((a, b) => a.ticks - b.ticks || a.midi - b.midi);
}

function rms(samples, from, to) {
  let sum = 0;
  for (let i = from; i < to; i += 1) sum += samples[i] * samples[i];
  return Math.sqrt(sum / Math.max(1, to - from));
}

// The fundamental by YIN's cumulative mean normalised difference, searched
// from 40 Hz to 2.5 kHz whatever the note, so an octave's error shows.
function fundamental(samples, from, to, sampleRate) {
  const minimumLag = Math.floor(sampleRate / 2500);
  const maximumLag = Math.ceil(sampleRate / 40);
  const span = Math.min(4096, to - from - maximumLag);
  assert.ok(span > 1024, 'a window long enough to find a pitch in');
  const difference = new Float64Array(maximumLag + 2);
  for (let lag = 1; lag <= maximumLag + 1; lag += 1) {
    let sum = 0;
    for (let i = 0; i < span; i += 1) {
      const d = samples[from + i] - samples[from + i + lag];
      sum += d * d;
    }
    difference[lag] = sum;
  }
  const normalised = new Float64Array(maximumLag + 2);
  let running = 0;
  for (let lag = 1; lag <= maximumLag + 1; lag += 1) {
    running += difference[lag];
    normalised[lag] = running > 0 ? (difference[lag] * lag) / running : 1;
  }
  let best = -1;
  for (let lag = minimumLag; lag <= maximumLag; lag += 1) {
    if (normalised[lag] < 0.2) {
      while (lag < maximumLag && normalised[lag + 1] < normalised[lag]) lag += 1;
      best = lag;
      break;
    }
  }
  if (best < 0) {
    best = minimumLag;
    for (let lag = minimumLag; lag <= maximumLag; lag += 1) if (normalised[lag] < normalised[best]) best = lag;
  }
  const [a, b, c] = [normalised[best - 1], normalised[best], normalised[best + 1]];
  const shift = a - 2 * b + c === 0 ? 0 : (a - c) / (2 * (a - 2 * b + c));
  return sampleRate / (best + shift);
}

const frequencyOf = (midi) => 440 * 2 ** ((midi - 69) / 12);

// Texts and options, each as the page's controls (by id) and as the tool's
// arguments; `via` says whether the page gets them through the address or
// by its controls. No text: the plain page's own.
const cases = [
  { name: 'the plain page', via: 'address', state: {}, tool: [], file: 'hello-world.mid', toolText: 'Hello, world' },
  {
    name: 'an instrument by name, a minor scale and a tempo, through the address',
    via: 'address', text: 'Greensleeves', state: { program: 'Orchestral Harp', scale: 'minor', tempo: '140' },
    tool: ['-i', 'Orchestral Harp', '--scale', 'minor', '-t', '140'], file: 'greensleeves.mid',
  },
  {
    name: 'German letter names in quarter notes, by the controls',
    via: 'controls', text: 'BACH', state: { mapping: 'letters', cipher: 'german', rhythm: 'pattern', pattern: '1/4' },
    tool: ['--letters', 'german', '-r', '1/4'], file: 'bach.mid',
  },
  {
    name: 'accented letters, a flat key, a range, lyrics and a velocity, by the controls',
    via: 'controls', text: 'Über den Wolken, très bien!',
    state: { key: 'Bb', scale: 'major', range: 'F3-F5', lyrics: true, velocity: '80' },
    tool: ['--key', 'Bb', '--scale', 'major', '--range', 'F3-F5', '--lyrics', '--velocity', '80'],
    file: 'uber-den-wolken-tres-bien.mid', flats: true,
  },
  {
    name: 'the alphabet, even sixteenths, a channel, a sharp key and the blues, through the address',
    via: 'address', text: 'one two three four',
    state: { mapping: 'alphabet', rhythm: 'even', duration: '24', channel: '3', key: 'F#', scale: 'blues' },
    tool: ['--alphabet', '-r', 'even', '-d', '24', '--channel', '3', '--key', 'F#', '--scale', 'blues'],
    file: 'one-two-three-four.mid',
  },
  {
    name: 'bytes as notes, through the address',
    via: 'address', text: 'Ab 12 cd', state: { mapping: 'as-is' }, tool: ['--bytes'], file: 'ab-12-cd.mid',
  },
  {
    name: 'dotted notes and triplets, slowly, in F sharp spelt as G flat, by the controls',
    via: 'controls', text: 'a.b tuplets',
    state: { rhythm: 'pattern', pattern: '3/16,1/16,1/12,1/12,1/12', tempo: '72', key: 'F#', accidentals: 'flats' },
    tool: ['-r', '3/16,1/16,1/12,1/12,1/12', '-t', '72', '--key', 'Gb'], file: 'a-b-tuplets.mid', flats: true,
  },
  {
    name: 'chords on their own instrument, by the controls',
    via: 'controls', text: 'Hello, world. Goodbye!', state: { accompaniment: 'chords' },
    tool: ['--chords'], file: 'hello-world-goodbye.mid', accompaniment: { channel: 2, program: 48 },
  },
  {
    name: 'a bass line on a guitar by name, on the channel past 10, through the address',
    via: 'address', text: 'walking bass', state: { accompaniment: 'bass', chordProgram: 'Acoustic Guitar (nylon)', channel: '9' },
    tool: ['--bass', '--chord-instrument', '24', '--channel', '9'], file: 'walking-bass.mid',
    accompaniment: { channel: 11, program: 24, pitched: true },
  },
];

// How soon is a figure for people to judge (printed here; 300 ms is the
// aim), not a check that a busy machine could fail.
test('the page becomes interactive once the module is in', async (t) => {
  const { page, close } = await open(`${origin}/`);
  const found = await page.evaluate(() => {
    const module = performance.getEntriesByType('resource').find((entry) => entry.name.endsWith('/tarnwick.wasm'));
    return {
      readyAt: window.tarnwickPlayground.readyAt,
      moduleArrived: module?.responseEnd ?? null,
      enabled: !document.getElementById('all').disabled && !document.getElementById('play').disabled,
      downloadable: document.getElementById('download').href.startsWith('blob:'),
    };
  });
  t.diagnostic(`interactive ${found.readyAt.toFixed(1)} ms after navigation (module in at ${found.moduleArrived?.toFixed(1)} ms)`);
  assert.ok(found.enabled && found.downloadable, 'controls enabled and a file to download');
  assert.ok(found.moduleArrived !== null && found.readyAt >= found.moduleArrived,
    'ready counted from after the module arrived');
  await close();
});

for (const entry of cases) {
  test(`file, roll and sound: ${entry.name}`, async () => {
    const { page, close } = await openCase(entry);
    const file = await downloaded(page);
    const bytes = Buffer.from(file.base64, 'base64');
    assert.equal(file.name, entry.file);
    const expected = toolFile(entry.toolText ?? entry.text, entry.tool);
    assert.ok(bytes.equals(expected), `the page's ${bytes.length} bytes are the tool's ${expected.length}`);

    const all = readerNotes(bytes);
    const { accompaniment } = entry;
    const under = all.filter((note) => note.channel === accompaniment?.channel);
    const notes = all.filter((note) => note.channel !== accompaniment?.channel);
    assert.ok(notes.length > 0, 'the file has notes');
    assert.equal(under.length > 0, accompaniment !== undefined, 'accompanied on its channel, or not at all');
    const boxes = await rollNotes(page);
    const shown = boxes.filter((box) => !box.accompaniment);
    const drawnUnder = boxes.filter((box) => box.accompaniment);
    assert.deepEqual(drawnUnder.map((box) => [box.midi, box.ticks, box.durationTicks]),
      under.map((note) => [note.midi, note.ticks, note.durationTicks]), 'the accompaniment\'s boxes, apart');
    assert.equal(shown.length, notes.length, 'a box for each note');
    shown.forEach((box, i) => {
      const note = notes[i];
      assert.deepEqual(
        [box.midi, box.ticks, box.durationTicks, box.velocity], [note.midi, note.ticks, note.durationTicks, note.velocity],
        `box ${i}`);
      assert.ok(Math.abs(box.time - note.time) < 1e-6 && Math.abs(box.duration - note.duration) < 1e-6, `box ${i}'s times`);
      assert.equal(box.row, nameOf(note.midi, entry.flats), `box ${i} sits in its pitch's row`);
    });
    // Drawn to one scale: position and width in proportion to the times.
    const scale = (shown.at(-1).x - shown[0].x) / (notes.at(-1).time - notes[0].time);
    shown.forEach((box, i) => {
      assert.ok(Math.abs(box.x - shown[0].x - scale * (notes[i].time - notes[0].time)) < 0.5, `box ${i}'s place`);
      assert.ok(Math.abs(box.width - scale * notes[i].duration) < 1.5, `box ${i}'s width`);
    });

    const rendered = async (only) => {
      const audio = await page.evaluate((part) => window.tarnwickPlayground.renderAudio({ sampleRate: 44100, only: part }), only);
      const raw = Buffer.from(audio.samples, 'base64');
      return { samples: new Float32Array(new Uint8Array(raw).buffer), rate: audio.sampleRate };
    };
    const { samples, rate } = await rendered('melody');
    const lastEnd = Math.max(...notes.map((n) => n.time + n.duration));
    assert.ok(samples.length >= lastEnd * rate, 'the rendering lasts the melody');
    for (const [i, note] of notes.entries()) {
      const from = Math.round((note.time + note.duration * 0.2) * rate);
      const to = Math.round((note.time + note.duration * 0.8) * rate);
      const level = rms(samples, from, to);
      assert.ok(level > 0.005, `note ${i} (${nameOf(note.midi)}) sounds: RMS ${level}`);
      const heard = fundamental(samples, from, to, rate);
      const semitones = 12 * Math.log2(heard / frequencyOf(note.midi));
      assert.ok(Math.abs(semitones) < 1,
        `note ${i} (${nameOf(note.midi)}, ${frequencyOf(note.midi).toFixed(1)} Hz) heard at ${heard.toFixed(1)} Hz`);
    }
    // Rests are silent once a note's release has passed.
    for (let i = 1; i < notes.length; i += 1) {
      const end = notes[i - 1].time + notes[i - 1].duration;
      if (notes[i].time - end < 0.3) continue;
      const level = rms(samples, Math.round((end + 0.2) * rate), Math.round(notes[i].time * rate));
      assert.ok(level < 0.001, `the rest before note ${i} is silent: RMS ${level}`);
    }
    if (accompaniment) {
      const music = await page.evaluate(() => window.tarnwickPlayground.notes());
      assert.ok(music.filter((note) => note.channel === accompaniment.channel).length === under.length
        && music.length === all.length, 'the page plays what the file holds');
      // The synthesizer's voices on the programs the file gives their channels.
      const tracks = new Midi(bytes).tracks;
      const programOf = (channel) => tracks.find((track) => track.channel + 1 === channel && track.notes.length > 0)
        ?.instrument.number;
      assert.equal(programOf(accompaniment.channel), accompaniment.program, 'the file\'s accompaniment program');
      assert.deepEqual(await page.evaluate(() => window.tarnwickPlayground.voices()), [
        { program: programOf(notes[0].channel), soft: false, notes: notes.length },
        { program: accompaniment.program, soft: true, notes: under.length },
      ]);
      const beneath = await rendered('accompaniment');
      for (const [i, note] of under.entries()) {
        const from = Math.round((note.time + note.duration * 0.2) * rate);
        const to = Math.round((note.time + note.duration * 0.8) * rate);
        assert.ok(rms(beneath.samples, from, to) > 0.005, `accompaniment note ${i} (${nameOf(note.midi)}) sounds in time`);
        if (!accompaniment.pitched) continue;
        const semitones = 12 * Math.log2(fundamental(beneath.samples, from, to, rate) / frequencyOf(note.midi));
        assert.ok(Math.abs(semitones) < 1, `accompaniment note ${i} (${nameOf(note.midi)}) at its pitch`);
      }
      // Softer than the melody.
      const [loud, soft] = [samples, beneath.samples].map((part) => rms(part, 0, part.length));
      assert.ok(soft < loud, `the accompaniment (RMS ${soft}) under the melody (${loud})`);
    }
    await close();
  });
}

test('the state survives a reload of its address, and follows a new one', async () => {
  const entry = cases.find((c) => c.via === 'controls' && c.state.lyrics);
  const first = await openCase(entry);
  const address = first.page.url();
  assert.notEqual(new URL(address).hash, '', 'the controls are in the address');
  const state = await first.page.evaluate(() => window.tarnwickPlayground.state());
  const file = await downloaded(first.page);
  await first.close();

  const again = await open(address);
  assert.deepEqual(await again.page.evaluate(() => window.tarnwickPlayground.state()), state);
  assert.deepEqual(await downloaded(again.page), file);

  const other = cases.find((c) => c.text === 'one two three four');
  const before = await again.page.evaluate(() => window.tarnwickPlayground.renders);
  await again.page.evaluate((hash) => { location.hash = hash; }, new URL(addressOf(other.text, other.state)).hash);
  await again.page.waitForFunction((count) => window.tarnwickPlayground.renders > count, {}, before);
  const followed = await again.page.evaluate(() => window.tarnwickPlayground.state());
  for (const [name, value] of Object.entries(other.state)) assert.equal(followed[name], value, name);
  const bytes = Buffer.from((await downloaded(again.page)).base64, 'base64');
  assert.ok(bytes.equals(toolFile(other.text, other.tool)), 'the new address\'s file');
  await again.close();
});

test('the accompaniment\'s controls are kept in the address, and left out at their defaults', async () => {
  const first = await openCase({ via: 'controls', text: 'Round trip', state: { accompaniment: 'drone', chordProgram: '52' } });
  const hash = new URLSearchParams(new URL(first.page.url()).hash.slice(1));
  assert.deepEqual([hash.get('accompaniment'), hash.get('chordProgram')], ['drone', '52']);
  const state = await first.page.evaluate(() => window.tarnwickPlayground.state());
  const file = await downloaded(first.page);
  const bytes = Buffer.from(file.base64, 'base64');
  assert.ok(bytes.equals(toolFile('Round trip', ['--drone', '--chord-instrument', '52'])), 'the tool\'s drone on Choir Aahs');
  await setControl(first.page, 'chordProgram', '');
  await setControl(first.page, 'accompaniment', 'none');
  const plain = new URLSearchParams(new URL(first.page.url()).hash.slice(1));
  assert.deepEqual([...plain.keys()], ['text'], 'the defaults are left out');
  assert.equal(await first.page.$eval('#chordProgram', (select) => select.disabled), true,
    'no instrument to choose without an accompaniment');
  await first.close();

  const again = await open(`${origin}/#${hash}`);
  assert.deepEqual(await again.page.evaluate(() => window.tarnwickPlayground.state()), state);
  assert.deepEqual(await downloaded(again.page), file);
  await again.close();
});

// The score's link against the package's own encodeScore, in node, for the
// same options; refused with the library's words where there is none.
test('the score download is the library\'s score of the same options, or the library says why not', async () => {
  const { default: tarnwick } = await import(path.join(root, 'tarnwick', 'index.mjs'));
  const table = [
    { text: 'Hello, world. Goodbye!', state: { accompaniment: 'chords' }, file: 'hello-world-goodbye.musicxml' },
    { text: 'Über alles', state: { key: 'Bb', lyrics: true, rhythm: 'pattern', pattern: '3/8,1/8' }, file: 'uber-alles.musicxml' },
    { text: 'plain bytes', state: { mapping: 'as-is', rhythm: 'even' }, refused: 'TARNWICK_NOT_MUSICAL' },
    { text: 'Hello', state: { rhythm: 'even', duration: '268435455' }, refused: 'TARNWICK_SCORE_TOO_LONG' },
  ];
  const { page, close } = await open(`${origin}/`);
  for (const { text, state, file, refused } of table) {
    await page.evaluate((hash) => { location.hash = hash; }, new URL(addressOf(text, state)).hash);
    await page.waitForFunction((t) => window.tarnwickPlayground.state().text === t, {}, text);
    const options = await page.evaluate(() => window.tarnwickPlayground.options());
    const link = await page.$eval('#score', (a) => ({
      href: a.getAttribute('href'), disabled: a.getAttribute('aria-disabled'),
      why: document.getElementById('score-why').textContent, midi: document.getElementById('download').getAttribute('href'),
    }));
    assert.ok(link.midi?.startsWith('blob:'), `${text}: the MIDI file is there either way`);
    if (refused) {
      let expected;
      try {
        tarnwick.encodeScore(text, options);
      } catch (error) {
        expected = error;
      }
      assert.equal(expected?.code, refused, `${text}: the library refuses the score`);
      assert.ok(link.href === null && link.disabled === 'true', `${text}: no score to download`);
      assert.ok(link.why.includes(expected.message) && link.why.includes(refused), `${text}: ${link.why}`);
      continue;
    }
    assert.ok(link.disabled === null && link.why === '', `${text}: ${link.why}`);
    const score = await downloaded(page, 'score');
    assert.equal(score.name, file);
    assert.equal(score.type, 'application/vnd.recordare.musicxml+xml');
    const bytes = Buffer.from(score.base64, 'base64');
    assert.ok(bytes.equals(Buffer.from(tarnwick.encodeScore(text, options))), `${text}: encodeScore's bytes`);
    const parsed = await page.evaluate((xml) => {
      const document = new DOMParser().parseFromString(xml, 'application/xml');
      return {
        root: document.documentElement.localName,
        error: document.querySelector('parsererror')?.textContent ?? null,
        parts: document.querySelectorAll('score-part').length,
      };
    }, bytes.toString('utf8'));
    assert.deepEqual(parsed, { root: 'score-partwise', error: null, parts: state.accompaniment ? 2 : 1 }, text);
  }
  await close();
});

test('errors are shown beside the controls and the file is withheld until they are fixed', async () => {
  const { page, close } = await open(addressOf('Hello', { range: 'C4-D4' }));
  const looks = () => page.evaluate(() => {
    const message = document.getElementById('message');
    const link = document.getElementById('download');
    return {
      live: message.getAttribute('aria-live') ?? (message.getAttribute('role') === 'status' ? 'polite' : null),
      text: message.textContent,
      error: message.classList.contains('error'),
      href: link.getAttribute('href'),
      disabled: link.getAttribute('aria-disabled'),
      play: document.getElementById('play').disabled,
      invalid: Array.from(document.querySelectorAll('[aria-invalid="true"]'), (c) => c.id),
      hints: Array.from(document.querySelectorAll('.hint'), (hint) => [hint.id, hint.textContent]),
    };
  });
  const usualHints = (await looks()).hints.filter(([id]) => id.endsWith('-hint') && id !== 'range-hint');
  const table = [
    { name: 'range', value: 'C4-D4', code: 'TARNWICK_RANGE' },
    { name: 'pattern', value: '1/5', code: 'TARNWICK_PATTERN_VALUE', before: { rhythm: 'pattern' } },
    { name: 'tempo', value: '0', code: 'TARNWICK_TEMPO' },
    { name: 'text', value: 'x'.repeat(2000), code: 'TARNWICK_TEXT_TOO_LONG' },
    { name: 'accompaniment', value: 'chords', code: 'TARNWICK_ACCOMPANIMENT', before: { mapping: 'as-is' }, label: 'Accompaniment' },
  ];
  for (const [i, { name, value, code, before = {}, label }] of table.entries()) {
    // The first comes from the address, the others from the controls.
    if (i > 0) {
      for (const [other, otherValue] of Object.entries(before)) await setControl(page, other, otherValue);
      await setControl(page, name, value);
    }
    const wrong = await looks();
    assert.equal(wrong.live, 'polite', 'the message is announced');
    assert.ok(wrong.error && wrong.text.includes(code), `${name}: ${wrong.text}`);
    if (label) assert.ok(wrong.text.includes(`— ${label}:`), `${name}: the message names its control: ${wrong.text}`);
    assert.equal(wrong.href, null, `${name}: no file to download`);
    assert.equal(wrong.disabled, 'true');
    assert.ok(wrong.play, `${name}: nothing to play`);
    assert.deepEqual(wrong.invalid, [name]);
    // The control's own hint, where it has one, says the library's words.
    const hint = wrong.hints.find(([id]) => id === `${name}-hint`);
    if (hint) assert.ok(hint[1].length > 10 && wrong.text.includes(`: ${hint[1]} (${code})`), `${name}'s hint: ${hint[1]}`);
    await setControl(page, name, name === 'text' ? 'Hello' : { range: 'C4-C6', pattern: '1/8', tempo: '100', accompaniment: 'none' }[name]);
    const right = await looks();
    assert.ok(!right.error && right.href.startsWith('blob:') && right.disabled === null && !right.play,
      `${name} fixed: ${right.text}`);
    assert.deepEqual(right.invalid, []);
    assert.deepEqual(right.hints.filter(([id]) => usualHints.some(([usual]) => usual === id)), usualHints,
      `${name} fixed: the hints as they were`);
  }
  await setControl(page, 'text', 'x'.repeat(2000));
  await setControl(page, 'truncate', true);
  assert.ok((await looks()).href.startsWith('blob:'), 'a long text plays truncated');
  await close();
});

test('the keyboard reaches and works every control, and each has a label', async () => {
  const { page, close } = await open(`${origin}/`);
  const stops = [];
  for (let i = 0; i < 40; i += 1) {
    await page.keyboard.press('Tab');
    const stop = await page.evaluate(() => {
      const focused = document.activeElement;
      if (focused === document.body) return null;
      const style = getComputedStyle(focused);
      return {
        id: focused.id,
        outline: style.outlineStyle === 'none' ? 0 : parseFloat(style.outlineWidth),
      };
    });
    // Past the last control the focus leaves the page, then comes back.
    if (stop === null || (stops.length > 0 && stop.id === stops[0].id)) break;
    stops.push(stop);
  }
  const ids = stops.map((stop) => stop.id);
  for (const id of ['text', 'program', 'scale', 'key', 'range', 'rhythm', 'tempo', 'lyrics', 'play', 'download']) {
    assert.ok(ids.includes(id), `Tab reaches #${id} (${ids.join(' ')})`);
  }
  for (const stop of stops) assert.ok(stop.outline >= 2, `#${stop.id} shows its focus`);

  const unlabelled = await page.$$eval('input, select, textarea', (controls) => controls
    .filter((control) => {
      const labels = Array.from(control.labels ?? [], (label) => label.textContent.trim()).join('');
      return !labels && !(control.getAttribute('aria-label') ?? '').trim();
    })
    .map((control) => control.id || control.outerHTML));
  assert.deepEqual(unlabelled, []);
  const tree = await page.accessibility.snapshot({ interestingOnly: true });
  const nameless = [];
  const walk = (node) => {
    if (['textbox', 'combobox', 'spinbutton', 'checkbox', 'button', 'link'].includes(node.role) && !node.name?.trim()) {
      nameless.push(node.role);
    }
    for (const child of node.children ?? []) walk(child);
  };
  walk(tree);
  assert.deepEqual(nameless, [], 'every control has an accessible name');

  // Space on the focused Play button plays; Escape stops.
  await page.focus('#play');
  await page.keyboard.press('Space');
  await page.waitForFunction(() => document.body.dataset.playing === 'true');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.body.dataset.playing === undefined);
  await page.focus('#text');
  await page.keyboard.down('Control');
  await page.keyboard.press('Enter');
  await page.keyboard.up('Control');
  await page.waitForFunction(() => document.body.dataset.playing === 'true');
  assert.equal(await page.$eval('#text', (text) => text.value), 'Hello, world', 'Ctrl+Enter adds no line');
  await page.click('#stop');
  await page.waitForFunction(() => document.body.dataset.playing === undefined);
  await close();
});

test('a screenshot of a melody with its lyrics and chords', async () => {
  const { page, close } = await open(addressOf('Twinkle, twinkle, little star', { lyrics: true, program: '11', accompaniment: 'chords' }));
  mkdirSync(path.dirname(screenshot), { recursive: true });
  await page.screenshot({ path: screenshot, fullPage: true });
  assert.ok(statSync(screenshot).size > 10000, 'a screenshot of something');
  await close();
});
