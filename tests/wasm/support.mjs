// SPDX-License-Identifier: MIT
// What the package's tests share: the package under test in both its forms,
// the native tool, the fixed parts of every file, a seeded generator and a
// small MIDI reader.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { cpus } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

function fromEnvironment(name, what) {
  const value = process.env[name];
  if (!value || !existsSync(value)) {
    throw new Error(`${name} must name ${what}; it is ${JSON.stringify(value ?? null)}`);
  }
  return value;
}

// Both entry points, as a consumer reaches them: the ES module by its file
// URL, the CommonJS one through require.
export async function loadPackage() {
  const folder = fromEnvironment('TARNWICK_PACKAGE', 'the npm package\'s folder');
  const esm = await import(pathToFileURL(join(folder, 'index.mjs')).href);
  const cjs = createRequire(import.meta.url)(join(folder, 'index.cjs'));
  const manifest = JSON.parse(readFileSync(join(folder, 'package.json'), 'utf8'));
  return { folder, esm, cjs, manifest };
}

export function toolPath() {
  return fromEnvironment('TARNWICK_TOOL', 'the native tarnwick tool');
}

export function fromHex(text) {
  const digits = text.replace(/\s+/g, '');
  return Uint8Array.from(digits.match(/../g) ?? [], (pair) => parseInt(pair, 16));
}

// Spaced upper-case hex, so that a failed comparison shows where bytes part.
export function toHex(bytes) {
  return Array.from(bytes, (byte) => byte.toString(16).toUpperCase().padStart(2, '0')).join(' ');
}

// tests/Opening.txt, the fixed parts every language's tests build on.
function readOpening() {
  const fields = {};
  const text = readFileSync(new URL('../Opening.txt', import.meta.url), 'utf8');
  for (const line of text.split('\n')) {
    const match = /^(\w+) (.+)$/.exec(line.trim());
    if (match && !line.startsWith('#')) fields[match[1]] = match[2];
  }
  return {
    header: fromHex(fields.header),
    opening: fromHex(fields.opening),
    programOffset: Number(fields.program),
    end: fromHex(fields.end),
  };
}

export const fixed = readOpening();

// Header, track length, opening with `program`, the notes, and the end of
// track after `endDelta`.
export function expectedFile(program, notesHex, endDeltaHex = '00') {
  const opening = fixed.opening.slice();
  opening[fixed.programOffset] = program;
  const events = [...opening, ...fromHex(notesHex), ...fromHex(endDeltaHex), ...fixed.end.slice(1)];
  const length = [events.length >>> 24, (events.length >>> 16) & 255, (events.length >>> 8) & 255,
    events.length & 255];
  return Uint8Array.from([...fixed.header, ...length, ...events]);
}

// The characters Windows-1252 gives 0x80..0x9F; the five it leaves out are
// the C1 controls of the same numbers, as Windows converts them.
const windows1252High = [
  0x20AC, 0x81, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D, 0x017D, 0x8F,
  0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D, 0x017E, 0x0178,
];

// Node's own decoder takes windows-1252 as Latin-1 in these versions.
export function windows1252Character(byte) {
  return String.fromCodePoint(byte >= 0x80 && byte < 0xA0 ? windows1252High[byte - 0x80] : byte);
}

// mulberry32: small, and the same numbers on every node.
export function generator(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6D2B79F5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (low, high) => low + Math.floor(next() * (high - low + 1));
  return {
    next,
    int,
    chance: (p) => next() < p,
    pick: (list) => list[int(0, list.length - 1)],
    // Spread over the orders of magnitude, not crowded at the top.
    logInt: (low, high) => Math.min(high, Math.floor(low * (high / low) ** next())),
  };
}

// The events of a one-track file with their absolute ticks; running status
// and every event kind a file of this library can hold.
export function readTrack(file) {
  const view = new DataView(file.buffer, file.byteOffset, file.byteLength);
  const division = view.getUint16(12);
  const length = view.getUint32(18);
  const end = 22 + length;
  if (end !== file.length) {
    throw new Error(`the track's length ${length} leaves ${file.length - end} bytes`);
  }
  const events = [];
  let at = 22;
  let tick = 0;
  let status = 0;
  const quantity = () => {
    let value = 0;
    for (let i = 0; i < 4; i += 1) {
      const byte = file[at++];
      value = value * 128 + (byte & 127);
      if (byte < 128) return value;
    }
    throw new Error(`a variable-length quantity longer than 4 bytes before ${at}`);
  };
  while (at < end) {
    tick += quantity();
    if (file[at] >= 0x80) status = file[at++];
    if (status === 0xFF) {
      const type = file[at++];
      const size = quantity();
      events.push({ tick, status, type, data: file.subarray(at, at + size) });
      at += size;
    } else if (status === 0xF0 || status === 0xF7) {
      const size = quantity();
      at += size;
    } else {
      const size = (status & 0xF0) === 0xC0 || (status & 0xF0) === 0xD0 ? 1 : 2;
      events.push({ tick, status, data: file.subarray(at, at + size) });
      at += size;
    }
  }
  return { division, events };
}

// Runs the tool with `args`, its file on standard output; never rejects.
export function runTool(args) {
  return new Promise((resolve) => {
    execFile(toolPath(), ['-o', '-', ...args], { encoding: 'buffer', maxBuffer: 1 << 26 },
      (error, stdout, stderr) => {
        resolve({ status: error ? error.code : 0, stdout: new Uint8Array(stdout),
          stderr: stderr.toString('utf8') });
      });
  });
}

// `work` over `items`, a few at once: the tool's runs are short, and a
// process each is what they cost.
export async function eachAtOnce(items, work, width = Math.min(4, cpus().length)) {
  const results = new Array(items.length);
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const index = next++;
      results[index] = await work(items[index], index);
    }
  };
  await Promise.all(Array.from({ length: Math.min(width, items.length) }, worker));
  return results;
}

// The tool's first line on standard error, without its name.
export function toolWords(stderr) {
  return stderr.split('\n')[0].replace(/^tarnwick: /, '');
}

// Equal bytes, or where they part and a little of each side from there: a
// whole file in a failure's message says too much.
export function sameBytes(actual, expected, what) {
  const length = Math.min(actual.length, expected.length);
  let at = 0;
  while (at < length && actual[at] === expected[at]) at += 1;
  if (at === actual.length && at === expected.length) return;
  const around = (bytes) => toHex(bytes.subarray(Math.max(0, at - 4), at + 12));
  throw new assert.AssertionError({
    message: `${what}: ${actual.length} bytes, ${expected.length} expected, parting at byte ${at}` +
      `\n  actual   … ${around(actual)}\n  expected … ${around(expected)}`,
    actual: actual.length, expected: expected.length, operator: 'sameBytes',
  });
}
