// SPDX-License-Identifier: MIT
// The npm package in TARNWICK_PACKAGE, through both entry points: the
// exported call's file byte for byte, what each option changes, what is
// refused and with which words, and the calls agreeing with one another.
//   TARNWICK_PACKAGE=DIR TARNWICK_TOOL=tarnwick node --test tests/wasm/
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { test } from 'node:test';

import {
  expectedFile, fixed, loadPackage, readTrack, runTool, sameBytes, toHex, toolPath,
  toolWords,
  windows1252Character,
} from './support.mjs';

const { esm, cjs, manifest } = await loadPackage();
const forms = [['ES module', esm], ['CommonJS', cjs]];

// Given as text, duration, program, the notes after the opening, the rest
// before the end of track and the track's length, all worked out by hand.
const workedExamples = [
  ['AB C', 48, 0, '00 90 41 7F 30 80 41 00 00 90 42 7F 30 80 42 00 30 90 43 7F 30 80 43 00', '00',
    57],
  ['  A  ', 10, 5, '14 90 41 7F 0A 80 41 00', '14', 41],
  [`A${' '.repeat(100)}B`, 200, 0,
    '00 90 41 7F 81 48 80 41 00 81 9C 20 90 42 7F 81 48 80 42 00', '00', 53],
  ['', 48, 0, '', '00', 33],
];

for (const [name, api] of forms) {
  test(`${name}: the worked examples byte for byte`, () => {
    for (const [text, duration, program, notes, endDelta, trackLength] of workedExamples) {
      const expected = expectedFile(program, notes, endDelta);
      assert.equal(new DataView(expected.buffer).getUint32(fixed.header.length), trackLength,
        `the expected file of ${JSON.stringify(text)} is put together wrongly`);
      const file = api.encode(text, { duration, program });
      assert.ok(file instanceof Uint8Array);
      assert.equal(toHex(file), toHex(expected), JSON.stringify(text));
      assert.equal(api.fileSize(text, { duration, program }), expected.length);
    }
  });
}

test('left out, the options are duration 6 on program 0', () => {
  const notes = '00 90 41 7F 06 80 41 00 00 90 42 7F 06 80 42 00 06 90 43 7F 06 80 43 00';
  for (const options of [undefined, {}, null, { melody: false }, { velocity: undefined }]) {
    assert.equal(toHex(esm.encode('AB C', options)), toHex(expectedFile(0, notes)),
      JSON.stringify(options));
  }
  assert.equal(toHex(esm.encode('AB C')), toHex(esm.encode('AB C', { duration: 6, program: 0 })));
});

// "AB C" at 48 ticks with each option the tool's --exact cannot change:
// the file is the worked example with that option's own bytes changed.
function abc({ channel = 1, velocity = 127, tempo = 15, division = 96, program = 0 } = {}) {
  const hex = (value) => value.toString(16).padStart(2, '0');
  const on = hex(0x8F + channel);
  const off = hex(0x7F + channel);
  const v = hex(velocity);
  const file = expectedFile(program, `00 ${on} 41 ${v} 30 ${off} 41 00 00 ${on} 42 ${v} 30 ` +
    `${off} 42 00 30 ${on} 43 ${v} 30 ${off} 43 00`);
  file[12] = division >> 8;
  file[13] = division & 255;
  const opening = fixed.header.length + 4;
  file[opening + fixed.programOffset - 1] = 0xBF + channel;
  const tempoAt = toHex(file).indexOf('FF 51 03') / 3 + 3;
  const microseconds = Math.min(0xFFFFFF, Math.floor(60000000 / tempo));
  file.set([microseconds >> 16, (microseconds >> 8) & 255, microseconds & 255], tempoAt);
  return file;
}

test('each option of the exported file changes its own bytes', () => {
  assert.equal(toHex(abc()), toHex(expectedFile(0, workedExamples[0][3])));
  const cases = [
    { velocity: 1 }, { velocity: 100 }, { channel: 3 }, { channel: 16 }, { channel: 10 },
    { tempo: 120 }, { tempo: 60000000 }, { tempo: 7 },
    // Too slow for the file's three bytes: written as the slowest they hold.
    { tempo: 1 }, { tempo: 3 },
    { division: 1 }, { division: 200 }, { division: 32767 },
    { program: 127 }, { program: 'Vibraphone', expect: { program: 11 } },
    { program: 'ORCHESTRAL HARP', expect: { program: 46 } },
    { velocity: '0100', expect: { velocity: 100 } },
    { channel: 2, velocity: 64, tempo: 90, division: 480, program: 73 },
    { lyrics: false }, { truncate: true }, { truncate: 'false', expect: {} },
  ];
  for (const { expect, ...options } of cases) {
    assert.equal(toHex(esm.encode('AB C', { duration: 48, ...options })),
      toHex(abc(expect ?? options)), JSON.stringify(options));
  }
});

test('the option names are taken in any case', () => {
  const melody = esm.encode('Hello there', { melody: true, velocity: 50, scale: 'blues' });
  for (const options of [{ MELODY: true, Velocity: 50, SCALE: 'BLUES' },
    { velocity: 50, scale: 'blues', Melody: true }]) {
    assert.equal(toHex(esm.encode('Hello there', options)), toHex(melody), JSON.stringify(options));
  }
  assert.notEqual(toHex(melody), toHex(esm.encode('Hello there', { melody: true })));
});

const range = 'the range is not an octave or more of notes from 0 to 127';
const velocity = 'the velocity is not from 1 to 127';
const duration = 'the duration is not a number of ticks from 0 to 268435455';
const note = 'the note is neither a number from 0 to 127 nor a name such as C4, F#3 or Bb5';
const pattern =
  'the rhythm pattern is not note values with commas between them, such as 1/8,1/8,1/4';
// An option the library cannot set is named, with its value; one that is
// set but does not go with the others is found on checking, unnamed.
const refusals = [
  [{ velocity: 0 }, 'TARNWICK_VELOCITY', velocity],
  [{ program: 'Kazoo'.repeat(40) }, 'TARNWICK_NOT_AN_INSTRUMENT',
    'the program is neither a number from 0 to 127 nor a General MIDI instrument\'s name'],
  [{ velocity: 128 }, 'TARNWICK_VELOCITY', velocity],
  [{ velocity: -1 }, 'TARNWICK_VELOCITY', velocity],
  [{ velocity: 1.5 }, 'TARNWICK_VELOCITY', velocity],
  [{ velocity: 1e21 }, 'TARNWICK_VELOCITY', velocity],
  [{ velocity: NaN }, 'TARNWICK_VELOCITY', velocity],
  [{ velocity: Infinity }, 'TARNWICK_VELOCITY', velocity],
  [{ velocity: '7 ' }, 'TARNWICK_VELOCITY', velocity],
  [{ velocity: true }, 'TARNWICK_VELOCITY', velocity],
  [{ program: 128 }, 'TARNWICK_PROGRAM', 'the program is not from 0 to 127'],
  [{ program: 'Kazoo' }, 'TARNWICK_NOT_AN_INSTRUMENT',
    'the program is neither a number from 0 to 127 nor a General MIDI instrument\'s name'],
  [{ channel: 17 }, 'TARNWICK_CHANNEL', 'the channel is not from 1 to 16'],
  [{ channel: 0 }, 'TARNWICK_CHANNEL', 'the channel is not from 1 to 16'],
  [{ tempo: 0 }, 'TARNWICK_TEMPO', 'the tempo is not from 1 to 60000000 quarter notes a minute'],
  [{ tempo: 60000001 }, 'TARNWICK_TEMPO',
    'the tempo is not from 1 to 60000000 quarter notes a minute'],
  [{ division: 0 }, 'TARNWICK_DIVISION', 'the ticks per quarter note are not from 1 to 32767'],
  [{ division: 32768 }, 'TARNWICK_DIVISION', 'the ticks per quarter note are not from 1 to 32767'],
  [{ duration: 268435456 }, 'TARNWICK_DURATION_TOO_LONG', duration],
  [{ duration: -1 }, 'TARNWICK_DURATION_TOO_LONG', duration],
  [{ duration: '0x10' }, 'TARNWICK_DURATION_TOO_LONG', duration],
  [{ key: 'H' }, 'TARNWICK_NOT_A_KEY', 'the key is not a note such as C, F#, Bb or 62'],
  [{ scale: 'dorian' }, 'TARNWICK_SCALE', 'the scale is unknown'],
  [{ mapping: 'random' }, 'TARNWICK_MAPPING', 'the note mapping is unknown'],
  [{ accidentals: 'double' }, 'TARNWICK_ACCIDENTALS',
    'the accidentals are neither usual, sharps nor flats'],
  [{ letters: 'english' }, 'TARNWICK_CIPHER', 'the letter cipher is unknown'],
  [{ cipher: 'english' }, 'TARNWICK_CIPHER', 'the letter cipher is unknown'],
  [{ rhythm: '1/5' }, 'TARNWICK_PATTERN_VALUE',
    'a note value of the rhythm pattern is not 1/N or dotted 3/N with N a power of two up to 64, ' +
    'nor a triplet 1/3, 1/6, 1/12, 1/24 or 1/48'],
  [{ rhythm: 'swing' }, 'TARNWICK_PATTERN_SYNTAX', pattern],
  [{ rhythm: '1/8,,1/4' }, 'TARNWICK_PATTERN_SYNTAX', pattern],
  [{ rhythm: Array(17).fill('1/16').join(',') }, 'TARNWICK_PATTERN_LENGTH',
    'the rhythm pattern has no note values or more than 16'],
  [{ range: 'C4' }, 'TARNWICK_NOT_A_NOTE', note],
  [{ low: 'X9' }, 'TARNWICK_NOT_A_NOTE', note],
  [{ high: 'C#' }, 'TARNWICK_NOT_A_NOTE', note],
  [{ lyrics: 'yes' }, 'TARNWICK_NOT_A_SWITCH', 'the value is neither true nor false'],
  [{ truncate: 2 }, 'TARNWICK_NOT_A_SWITCH', 'the value is neither true nor false'],
  [{ frobnicate: 1 }, 'TARNWICK_UNKNOWN_OPTION', 'no option has this name'],
  [{ melody: true, range: 'C4-A4' }, 'TARNWICK_RANGE', range, true],
  [{ melody: true, range: 'C6-C4' }, 'TARNWICK_RANGE', range, true],
  [{ mapping: 'walk', low: 'C4', high: 'A#4' }, 'TARNWICK_RANGE', range, true],
  [{ melody: true, duration: 0 }, 'TARNWICK_DURATION',
    'a melody\'s notes need a duration of at least 1 tick', true],
  [{ rhythm: '1/4,1/4,1/4,1/4,1/4,1/4,1/4,1/4,1/8' }, 'TARNWICK_PATTERN_BAR',
    'the rhythm pattern\'s values fill no bar: together they must divide a whole note, or be ' +
    'whole notes, 2 to 7 quarter notes or an odd number of eighths from 3 to 11', true],
];

for (const [name, api] of forms) {
  test(`${name}: each refused option throws TarnwickError with its code and words`, () => {
    for (const [options, code, words, onChecking] of refusals) {
      const [option, value] = Object.entries(options).at(-1);
      // A value past 100 characters is shown cut, ending in an ellipsis.
      const cut = typeof value === 'string' && value.length > 100 ? `${value.slice(0, 100)}…` : value;
      const shown = typeof cut === 'string' ? JSON.stringify(cut) : String(cut);
      const message = onChecking ? words : `${words} (${option}: ${shown})`;
      const expected = (error) => {
        assert.ok(error instanceof api.TarnwickError, `${JSON.stringify(options)}: ${error}`);
        assert.ok(error instanceof Error);
        assert.equal(error.name, 'TarnwickError');
        assert.equal(error.code, code, JSON.stringify(options));
        assert.equal(error.message, message);
        assert.equal(error.option, onChecking ? undefined : option);
        return true;
      };
      for (const call of [api.encode, api.fileSize]) {
        assert.throws(() => call('AB C', options), expected);
      }
      assert.throws(() => api.checkOptions(options), expected);
      assert.throws(() => api.noteFor(65, options), expected);
    }
  });
}

test('what the JavaScript layer refuses is a TypeError or a RangeError', () => {
  const calls = [
    [() => esm.encode(42), TypeError, /the text must be a string/],
    [() => esm.encode(null), TypeError, /the text must be a string/],
    [() => esm.encode(undefined), TypeError, /the text must be a string/],
    [() => esm.encode(['AB C']), TypeError, /the text must be a string/],
    [() => esm.encode(new String('AB C')), TypeError, /the text must be a string/],
    [() => esm.fileSize(42), TypeError, /the text must be a string/],
    [() => esm.encode('AB C', 5), TypeError, /options must be an object/],
    [() => esm.encode('AB C', 'duration=5'), TypeError, /options must be an object/],
    [() => esm.encode('AB C', true), TypeError, /options must be an object/],
    [() => esm.checkOptions(() => {}), TypeError, /options must be an object/],
    [() => esm.encode('AB C', { program: [1] }), TypeError, /option program must be/],
    [() => esm.encode('AB C', { velocity: null }), TypeError, /option velocity must be/],
    [() => esm.encode('AB C', { key: { note: 'C' } }), TypeError, /option key must be/],
    [() => esm.noteFor(256), RangeError, /a byte is from 0 to 255/],
    [() => esm.noteFor(-1), RangeError, /a byte is from 0 to 255/],
    [() => esm.noteFor(1.5), RangeError, /a byte is from 0 to 255/],
    [() => esm.noteFor('65'), RangeError, /a byte is from 0 to 255/],
  ];
  for (const [call, kind, words] of calls) {
    assert.throws(call, (error) => error instanceof kind && !(error instanceof esm.TarnwickError) &&
      words.test(error.message), String(call));
  }
});

// Over 1999 bytes in Windows-1252: ASCII, code-page letters, and characters
// outside the code page (each one byte, '?'), with a surrogate pair among them.
// It is cut within a word, so that one character less plays otherwise.
const longText =
  `${'Ünïcödé € text, '.repeat(100)}${'Жуй 🎵 '.repeat(66)}abcdefghij${'!'.repeat(90)}`;
const cut = (text, characters) => Array.from(text).slice(0, characters).join('');

test('a text too long is refused in the tool\'s words, and played cut with truncate', async () => {
  const characters = Array.from(longText).length;
  const words = `the text is ${characters} bytes in Windows-1252; at most 1999 fit`;
  const tool = await runTool(['--', longText]);
  assert.equal(tool.status, 2);
  assert.equal(toolWords(tool.stderr), words);
  for (const [, api] of forms) {
    for (const call of [api.encode, api.fileSize]) {
      assert.throws(() => call(longText, { melody: true }), (error) =>
        error instanceof api.TarnwickError && error.code === 'TARNWICK_TEXT_TOO_LONG' &&
        error.message === words);
    }
    for (const options of [{ truncate: true }, { melody: true, truncate: true, lyrics: true }]) {
      const file = api.encode(longText, options);
      sameBytes(file, api.encode(cut(longText, 1999), options), JSON.stringify(options));
      assert.throws(() => sameBytes(file, api.encode(cut(longText, 1998), options), 'shorter'));
      assert.equal(api.fileSize(longText, options), file.length);
    }
  }
});

test('1999 characters fit whatever their UTF-8 length; 2000 do not', () => {
  for (const character of ['a', '€', 'Ж', '🎵']) {
    const fits = character.repeat(1999);
    assert.equal(esm.fileSize(fits), esm.encode(fits).length);
    assert.throws(() => esm.encode(`${fits}${character}`),
      { code: 'TARNWICK_TEXT_TOO_LONG',
        message: 'the text is 2000 bytes in Windows-1252; at most 1999 fit' });
  }
});

test('a text with a NUL is refused, as the tool refuses it', () => {
  const words = 'the text contains a NUL character, which would end it';
  for (const text of ['a\0b', '\0', 'AB C\0']) {
    for (const [, api] of forms) {
      assert.throws(() => api.encode(text), (error) => error instanceof api.TarnwickError &&
        error.code === 'TARNWICK_TEXT_HAS_NUL' && error.message === words);
    }
  }
  const tool = spawnSync(toolPath(), ['-o', '-', '-f', '-'], { input: 'a\0b' });
  assert.equal(tool.status, 2);
  assert.equal(toolWords(tool.stderr.toString()), words);
});

const agreeing = [
  ['AB C', { duration: 48 }],
  ['Hello, world', { melody: true }],
  ['Greensleeves\nand more',
    { melody: true, program: 'Orchestral Harp', scale: 'minor', key: 'Eb' }],
  ['BACH DSCH', { melody: true, letters: 'german', rhythm: '1/8,1/8,1/4', lyrics: true }],
  ['Ça va? Très bien… «merci»', { melody: true, mapping: 'alphabet', range: 'C3-C5', tempo: 140 }],
  ['bytes as they are', { mapping: 'range', low: 40, high: 'G5', channel: 10, division: 480 }],
];

test('fileSize is the length of encode\'s file', () => {
  for (const [text, options] of agreeing) {
    assert.equal(esm.fileSize(text, options), esm.encode(text, options).length, text);
  }
});

test('the ES module and the CommonJS module give the same bytes and tables', () => {
  for (const [text, options] of agreeing) {
    sameBytes(cjs.encode(text, options), esm.encode(text, options), text);
  }
  for (const table of ['scales', 'rhythms', 'ciphers', 'mappings', 'instruments', 'version']) {
    assert.deepEqual(cjs[table], esm[table], table);
  }
});

test('the default export is the named exports\' object, in both forms', () => {
  for (const name of ['encode', 'fileSize', 'checkOptions', 'noteFor', 'TarnwickError', 'version',
    'scales', 'rhythms', 'ciphers', 'mappings', 'instruments']) {
    assert.equal(esm.default[name], esm[name], `ES module ${name}`);
    assert.equal(cjs.default[name], cjs[name], `CommonJS ${name}`);
  }
});

test('the tables are the library\'s, frozen, and each name is taken', () => {
  assert.equal(esm.instruments.length, 128);
  for (const [program, name] of esm.instruments.entries()) {
    const file = esm.encode('', { program: name.toUpperCase() });
    assert.equal(file[fixed.header.length + 4 + fixed.programOffset], program, name);
  }
  assert.equal(esm.instruments[11], 'Vibraphone');
  assert.deepEqual(esm.mappings, ['as-is', 'range', 'alphabet', 'letters', 'walk']);
  for (const table of ['scales', 'rhythms', 'ciphers', 'mappings', 'instruments']) {
    assert.ok(Object.isFrozen(esm[table]), table);
    assert.ok(esm[table].length > 0, table);
  }
  const named = { scales: 'scale', rhythms: 'rhythm', ciphers: 'letters', mappings: 'mapping' };
  for (const [table, option] of Object.entries(named)) {
    const files = new Set(esm[table].map((name) => toHex(esm.encode('Tarnwick sings',
      { melody: true, [option]: name.toUpperCase() }))));
    assert.equal(files.size, esm[table].length, `each of ${table} plays otherwise`);
  }
});

test('the version is the package\'s', () => {
  assert.match(esm.version, /^\d+\.\d+\.\d+\.\d+$/);
  assert.equal(manifest.version, esm.version.split('.').slice(0, 3).join('.'));
});

// The first note each byte plays, as a text of its own character.
function firstNote(file) {
  const on = readTrack(file).events.find((event) =>
    (event.status & 0xF0) === 0x90 && event.data[1] > 0);
  return on ? on.data[0] : null;
}

test('noteFor is the note a byte plays at the text\'s start', () => {
  const optionSets = [
    {}, { melody: true }, { mapping: 'range', range: 'C3-C5' }, { melody: true, letters: 'german' },
    { melody: true, mapping: 'alphabet', scale: 'blues', key: 'F#' },
    { melody: true, letters: 'french' },
  ];
  for (const options of optionSets) {
    let notes = 0;
    for (let byte = 1; byte < 256; byte += 1) {
      const expected = firstNote(esm.encode(windows1252Character(byte), options));
      assert.equal(esm.noteFor(byte, options), expected, `${JSON.stringify(options)} byte ${byte}`);
      if (expected !== null) notes += 1;
    }
    assert.ok(notes > 20, `${JSON.stringify(options)}: only ${notes} bytes are notes`);
  }
  assert.equal(esm.noteFor(0x41), 0x41);
  assert.equal(esm.noteFor(0x20), null);
});

test('a lone surrogate plays as a character outside the code page', () => {
  for (const options of [{}, { melody: true, lyrics: true }]) {
    sameBytes(esm.encode('a\uD800b\uDC00', options), esm.encode('aЖbЖ', options),
      JSON.stringify(options));
  }
});
