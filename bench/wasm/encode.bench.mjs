// SPDX-License-Identifier: MIT
// What a 1999-byte encode costs in node through the npm package, beside the
// native call of the same build's sources (tarnwick_encode_call, run from
// here so that both are measured in the same run) and midi-writer-js writing
// the same notes. Rounds interleave the cases; medians are reported.
//   node bench/wasm/encode.bench.mjs
// Paths, each with a default under the source tree's build/:
//   TARNWICK_WASM_PACKAGE  the built package (build/wasm/wasm/package)
//   TARNWICK_ENCODE_CALL   the native program (build/bench/bench/tarnwick_encode_call)
//   TARNWICK_NODE_TOOLS    node_modules of the installed npm tools (build/wasm-tools/node_modules)
// TARNWICK_BENCH_QUICK=1 runs one short round, to see that the setup works.
// Only a broken setup exits non-zero; the figures are for people to judge.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const packageDir = resolve(process.env.TARNWICK_WASM_PACKAGE ??
  join(root, 'build', 'wasm', 'wasm', 'package'));
const nativeCall = resolve(process.env.TARNWICK_ENCODE_CALL ??
  join(root, 'build', 'bench', 'bench', 'tarnwick_encode_call'));
const toolsDir = resolve(process.env.TARNWICK_NODE_TOOLS ??
  join(root, 'build', 'wasm-tools', 'node_modules'));
const quick = process.env.TARNWICK_BENCH_QUICK === '1';

const rounds = quick ? 1 : 11;
// Long enough a sample that the clock's grain and one slow call vanish.
const sampleMs = quick ? 15 : 150;

function broken(message) {
  console.error(`encode.bench: ${message}`);
  process.exit(1);
}

for (const [what, path] of [['the package', join(packageDir, 'index.mjs')],
  ['the native program', nativeCall], ['the npm tools', toolsDir]]) {
  if (!existsSync(path)) broken(`${what} is not at ${path}`);
}

const tarnwick = await import(pathToFileURL(join(packageDir, 'index.mjs')).href);
const { importsFor } = await import(pathToFileURL(join(packageDir, 'api.mjs')).href);
const tools = createRequire(join(toolsDir, '/'));
const MidiWriter = tools('midi-writer-js');
const { Midi } = tools('@tonejs/midi');

function native(...args) {
  return execFileSync(nativeCall, args, { maxBuffer: 1 << 20 });
}

const text = native('text').toString('utf8');
if (text.length !== 1999) broken(`the benchmark text has ${text.length} units, not 1999`);

// The native program's cases and the package's options for them.
const cases = [
  { name: 'export', label: 'exported call (duration 48, program 0)',
    options: { duration: 48, program: 0 } },
  { name: 'melody', label: 'melody (melody: true)', options: { melody: true } },
];

function sameBytes(a, b) {
  return a.length === b.length && a.every((byte, i) => byte === b[i]);
}

for (const c of cases) {
  c.file = tarnwick.encode(text, c.options);
  if (!sameBytes(c.file, native('file', c.name))) {
    broken(`the package's ${c.name} file differs from the native one`);
  }
}
console.log('check: the package writes the native files byte for byte (export, melody)');

// The notes of the exported call's file as midi-writer-js takes them: each
// note's pitch, its length and the rest before it, in ticks.
const exported = new Midi(cases[0].file);
const exportedTrack = exported.tracks[0];
const notes = [];
let end = 0;
for (const note of exportedTrack.notes) {
  notes.push({ pitch: note.midi, duration: `T${note.durationTicks}`,
    wait: `T${note.ticks - end}` });
  end = note.ticks + note.durationTicks;
}
const ppq = exported.header.ppq;
const bpm = exported.header.tempos[0].bpm;
const [numerator, denominator] = exported.header.timeSignatures[0].timeSignature;
const program = exportedTrack.instrument.number;
// midi-writer-js takes velocities from 1 to 100 and scales them to 127.
const velocity = Math.round(exportedTrack.notes[0].velocity * 100);

function midiWriterFile() {
  const track = new MidiWriter.Track();
  track.addTrackName(exportedTrack.name);
  track.addEvent(new MidiWriter.ProgramChangeEvent({ instrument: program }));
  track.setTimeSignature(numerator, denominator, 24, 8);
  track.setTempo(bpm);
  for (const note of notes) {
    track.addEvent(new MidiWriter.NoteEvent({ pitch: note.pitch, duration: note.duration,
      wait: note.wait, velocity }));
  }
  return new MidiWriter.Writer(track, { ticksPerBeat: ppq }).buildFile();
}

// The same notes: pitch, start and length in ticks at the same division,
// velocity, and the same tempo, program and end.
function noteList(midi) {
  const track = midi.tracks[0];
  return JSON.stringify({
    ppq: midi.header.ppq,
    tempos: midi.header.tempos.map((t) => [t.ticks, t.bpm]),
    program: track.instrument.number,
    end: track.endOfTrackTicks,
    notes: track.notes.map((n) => [n.ticks, n.durationTicks, n.midi, n.velocity]),
  });
}
const written = new Midi(midiWriterFile());
if (noteList(written) !== noteList(exported)) {
  broken('midi-writer-js\'s file does not hold the exported call\'s notes');
}
const rests = exportedTrack.notes.reduce((sum, n, i, all) =>
  sum + (i > 0 ? (n.ticks - all[i - 1].ticks - all[i - 1].durationTicks) / all[i - 1].durationTicks : 0), 0);
console.log(`check: midi-writer-js's file parses to the same ${notes.length} notes and ${rests} ` +
  `rests (pitch, start, length, velocity), tempo, program and end as the exported call's`);

// The module's call alone, on a text and options already in its memory: the
// package's layer (TextEncoder, options set by name, the copy out) left out.
const wasmModule = await WebAssembly.compile(readFileSync(join(packageDir, 'tarnwick.wasm')));
const raw = (await WebAssembly.instantiate(wasmModule, importsFor(wasmModule))).exports;
const rawBase = raw.memory.grow(4) * 65536;
const utf8 = new TextEncoder().encode(text);
const rawText = rawBase + 1024;
const rawFile = rawText + utf8.length;
const rawCapacity = 4 * 65536 - 1024 - utf8.length;
new Uint8Array(raw.memory.buffer).set(utf8, rawText);

function rawOptions(c, index) {
  const at = rawBase + 512 + 256 * index;
  if (c.options.melody) {
    raw.TarnwickMelodyOptions(at);
  } else {
    raw.TarnwickDefaultOptions(at);
    const strings = rawBase + 128;
    for (const [name, value] of Object.entries(c.options)) {
      const bytes = new TextEncoder().encode(`${name}\0${value}\0`);
      new Uint8Array(raw.memory.buffer).set(bytes, strings);
      if (raw.TarnwickSetOption(at, strings, strings + name.length + 1) !== 0) {
        broken(`the module refused ${name} ${value}`);
      }
    }
  }
  return at;
}

for (const [index, c] of cases.entries()) {
  const options = rawOptions(c, index);
  const error = raw.TarnwickEncode(rawText, utf8.length, options, rawFile, rawCapacity, rawBase);
  const size = new DataView(raw.memory.buffer).getUint32(rawBase + 4, true);
  if (error !== 0 || !sameBytes(new Uint8Array(raw.memory.buffer, rawFile, size), c.file)) {
    broken(`the module's own call did not write the package's ${c.name} file`);
  }
  c.rawOptions = options;
}

let sink = 0;

// Calls `call` `calls` times; us a call.
function timeCalls(call, calls) {
  const start = process.hrtime.bigint();
  for (let i = 0; i < calls; ++i) sink += call();
  return Number(process.hrtime.bigint() - start) / 1000 / calls;
}

// Enough calls for a sample of sampleMs, from a warm run of about as long.
function callsFor(call) {
  let calls = 1;
  let us = 0;
  while (calls * us < sampleMs * 1000 / 2) {
    us = timeCalls(call, calls);
    if (calls * us < sampleMs * 1000 / 2) calls *= 2;
  }
  return Math.max(1, Math.round(sampleMs * 1000 / us));
}

function nativeSample(c, calls) {
  return Number(native('time', c.name, String(calls)).toString()) / 1000;
}

const samples = [];
for (const c of cases) {
  const call = () => tarnwick.encode(text, c.options).length;
  const rawCall = () => raw.TarnwickEncode(rawText, utf8.length, c.rawOptions, rawFile,
    rawCapacity, rawBase);
  samples.push({ key: `wasm ${c.name}`, call, calls: callsFor(call) });
  samples.push({ key: `raw ${c.name}`, call: rawCall, calls: callsFor(rawCall) });
  const nativeCalls = Math.max(1, Math.round(sampleMs * 1000 / nativeSample(c, 1000)));
  samples.push({ key: `native ${c.name}`, run: () => nativeSample(c, nativeCalls) });
}
const writerCall = () => midiWriterFile().length;
samples.push({ key: 'midi-writer-js export', call: writerCall, calls: callsFor(writerCall) });

const figures = new Map(samples.map((s) => [s.key, []]));
for (let round = 0; round < rounds; ++round) {
  // Each round starts one case later, so that none always follows another.
  for (let i = 0; i < samples.length; ++i) {
    const s = samples[(i + round) % samples.length];
    figures.get(s.key).push(s.run ? s.run() : timeCalls(s.call, s.calls));
  }
}
if (sink === 0) broken('no call wrote anything');

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}
const us = (key) => median(figures.get(key));
const spread = (key) => {
  const values = figures.get(key);
  return `${Math.min(...values).toFixed(1)}-${Math.max(...values).toFixed(1)}`;
};

console.log(`\n${text.length}-byte text, ${rounds} round(s) of ${sampleMs} ms a case, ` +
  `medians (the rounds' range in brackets); node ${process.version}\n`);
const rows = [['case', 'wasm us/call', 'module call alone', 'native us/call', 'wasm/native',
  'midi-writer-js us/call', 'midi-writer-js/wasm']];
for (const c of cases) {
  const wasm = us(`wasm ${c.name}`);
  const writer = figures.has(`midi-writer-js ${c.name}`) ? us(`midi-writer-js ${c.name}`) : null;
  rows.push([
    c.label,
    `${wasm.toFixed(1)} (${spread(`wasm ${c.name}`)})`,
    `${us(`raw ${c.name}`).toFixed(1)} (${spread(`raw ${c.name}`)})`,
    `${us(`native ${c.name}`).toFixed(1)} (${spread(`native ${c.name}`)})`,
    (wasm / us(`native ${c.name}`)).toFixed(2),
    writer === null ? '-' : `${writer.toFixed(0)} (${spread(`midi-writer-js ${c.name}`)})`,
    writer === null ? '-' : (writer / wasm).toFixed(0),
  ]);
}
const widths = rows[0].map((_, i) => Math.max(...rows.map((row) => row[i].length)));
for (const [i, row] of rows.entries()) {
  console.log(`| ${row.map((cell, j) => cell.padEnd(widths[j])).join(' | ')} |`);
  if (i === 0) console.log(`|${widths.map((w) => '-'.repeat(w + 2)).join('|')}|`);
}

const worst = Math.max(...cases.map((c) => us(`wasm ${c.name}`) / us(`native ${c.name}`)));
const writerRatio = us('midi-writer-js export') / us('wasm export');
console.log(`\ngoal wasm/native within 3x: ${worst <= 3 ? 'met' : 'not met'} ` +
  `(at most ${worst.toFixed(2)}x)`);
console.log(`goal midi-writer-js at least 100x slower than wasm: ` +
  `${writerRatio >= 100 ? 'met' : 'not met'} (${writerRatio.toFixed(0)}x)`);
