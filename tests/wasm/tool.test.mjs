// SPDX-License-Identifier: MIT
// The package against the native tool on seeded random texts and options:
// the same file byte for byte, or the same refusal in the same words.
// TARNWICK_SEED repeats a run; TARNWICK_CASES sets how many cases.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { eachAtOnce, generator, loadPackage, runTool, sameBytes, toolWords } from './support.mjs';

const { esm, cjs } = await loadPackage();

const seed = Number(process.env.TARNWICK_SEED ?? Math.floor(Math.random() * 2 ** 32));
const count = Number(process.env.TARNWICK_CASES ?? 200);

// What a text is made of: words and their parts, the code page's letters and
// signs, characters outside it (each plays as '?'), and what is no note.
const words = ['the', 'Quick', 'brown', 'FOX', 'jumps', 'over', 'a', 'lazy', 'dog', 'BACH', 'dsch',
  'Hello', 'world', 'Tarnwick', 'sings', 'I', 'zz', 'qwerty', 'x', 'Oh'];
const codePage = Array.from('éüäöÄÖÜßñçàèìòùâêîôûÉÈÀ€„“”‘’–—…•™ŒœŠšŽžŸƒ†‡‰¿¡«»°±²³µ¶·¼½¾×÷');
const outside = Array.from('ЖЯжя中文ĀőŁ🎵😀');
const punctuation = Array.from('.,;:!?\'"-()[]/&*#@%');
const breaks = ['\n', '\r\n', '\t', ' ', '  ', '\u0001', '\u001f', '\u007f'];

function piece(rng) {
  const kind = rng.next();
  if (kind < 0.35) return rng.pick(words);
  if (kind < 0.5) return ' ';
  if (kind < 0.62) return rng.pick(punctuation);
  if (kind < 0.74) return rng.pick(codePage);
  if (kind < 0.8) return rng.pick(outside);
  if (kind < 0.88) return rng.pick(breaks);
  if (kind < 0.94) return String(rng.int(0, 99999));
  return String.fromCharCode(rng.int(0x21, 0x7e));
}

// A text of `characters` code points, each one byte in Windows-1252.
function text(rng, characters) {
  const points = [];
  while (points.length < characters) points.push(...Array.from(piece(rng)));
  return points.slice(0, characters).join('');
}

function lengthOf(rng) {
  const kind = rng.next();
  if (kind < 0.05) return { characters: 0 };
  if (kind < 0.5) return { characters: rng.int(1, 40) };
  if (kind < 0.72) return { characters: rng.int(41, 600) };
  if (kind < 0.82) return { characters: rng.int(1990, 1999) };
  if (kind < 0.95) return { characters: rng.int(2000, 2300), truncate: true };
  return { characters: rng.int(2000, 2100) };
}

const inAnyCase = (rng, name) => rng.pick([name, name.toUpperCase(), name[0].toUpperCase() +
  name.slice(1)]);
const notes = ['C', 'C#', 'Db', 'D', 'Eb', 'E', 'F', 'F#', 'Gb', 'G', 'Ab', 'A', 'Bb', 'B'];
// A note as a number or a name; the names from C-1 (0) to G9 (127).
function noteText(rng, number) {
  if (rng.chance(0.4)) return String(number);
  const sharp = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
  const flat = ['C', 'Db', 'D', 'Eb', 'E', 'F', 'Gb', 'G', 'Ab', 'A', 'Bb', 'B'];
  return `${rng.pick([sharp, flat])[number % 12]}${Math.floor(number / 12) - 1}`;
}
const patternValues = ['1/1', '1/2', '1/4', '1/8', '1/16', '1/32', '1/64', '3/8', '3/16', '3/32',
  '1/3', '1/6', '1/12', '1/24', '1/48'];
const goodPatterns = ['1/8,1/8,1/4', '1/4', '3/8,1/8', '1/12,1/12,1/12', '1/2,1/4,1/4',
  '3/16,1/16,1/8', '1/8,1/8,1/8', '1/4,1/4,1/4,1/4,1/4'];

// An option by name for the package, and by the tool's flag.
function give(options, args, name, flag, value) {
  options[name] = value;
  args.push(flag, String(value));
}

function program(rng, options, args) {
  const number = rng.int(0, 127);
  give(options, args, 'program', '-i', rng.chance(0.5) ? number
    : inAnyCase(rng, esm.instruments[number]));
}

// The exported call's file: --exact takes only -d and -i, and plays program
// 11 where the package plays 0.
function exactCase(rng) {
  const options = {};
  const args = ['--exact'];
  if (rng.chance(0.1)) options.melody = false;
  if (rng.chance(0.8)) {
    give(options, args, 'duration', '-d', rng.pick([0, 1, 127, 128, 16383, 16384, 2097151,
      2097152, 268435455, rng.int(1, 500), rng.logInt(1, 268435455)]));
  }
  if (rng.chance(0.8)) program(rng, options, args);
  else args.push('-i', '0');
  if (rng.chance(0.1)) options.division = 96;
  return { options, args };
}

// The tool takes a mapping by a flag of its own; a range given to --bytes
// folds the bytes into it.
const mappingFlags = { walk: '--walk', alphabet: '--alphabet', 'as-is': '--bytes', range: '--bytes' };

// The tool's melody, with each option the tool has: the package starts from
// it with `melody`, and is given the same values by name.
function melodyCase(rng) {
  const options = { melody: true };
  const args = [];
  if (rng.chance(0.4)) program(rng, options, args);
  if (rng.chance(0.3)) give(options, args, 'tempo', '-t', rng.logInt(4, 60000000));
  if (rng.chance(0.25)) {
    give(options, args, 'duration', '-d', rng.int(1, 1000));
  } else if (rng.chance(0.2)) {
    const value = rng.pick([1, 2, 4, 8, 16, 32, 64]);
    options.duration = 384 / value;
    args.push('-n', `1/${value}`);
  }
  if (rng.chance(0.3)) give(options, args, 'velocity', '--velocity', rng.int(1, 127));
  if (rng.chance(0.3)) give(options, args, 'channel', '--channel', rng.int(1, 16));
  if (rng.chance(0.1)) options.division = 96;
  const mapping = rng.pick(['walk', 'walk', 'alphabet', 'as-is', 'range', 'letters']);
  if (mapping === 'letters') {
    const cipher = rng.pick(esm.ciphers);
    if (rng.chance(0.5)) options.letters = inAnyCase(rng, cipher);
    else Object.assign(options, { mapping: 'letters', cipher });
    args.push('--letters', cipher);
  } else if (mapping !== 'walk' || rng.chance(0.3)) {
    options.mapping = inAnyCase(rng, mapping);
    args.push(mappingFlags[mapping]);
  }
  // Bytes as they are have no range for the tool.
  if (mapping === 'range' || (mapping !== 'as-is' && rng.chance(0.4))) {
    const low = rng.int(0, 116);
    const high = rng.int(low + 11, 127);
    if (rng.chance(0.5)) {
      options.range = `${noteText(rng, low)}-${noteText(rng, high)}`;
      args.push('--range', options.range);
    } else {
      options.low = rng.chance(0.5) ? low : noteText(rng, low);
      options.high = rng.chance(0.5) ? high : noteText(rng, high);
      args.push('--range', `${low}-${high}`);
    }
  }
  if (rng.chance(0.4)) {
    give(options, args, 'scale', '--scale', inAnyCase(rng, rng.pick(esm.scales)));
  }
  if (rng.chance(0.4)) {
    const key = rng.chance(0.2) ? String(rng.int(0, 127))
      : `${rng.pick(notes)}${rng.chance(0.3) ? rng.int(0, 8) : ''}`;
    give(options, args, 'key', '--key', key);
    // As the key is spelt: the package takes it by name as well.
    if (rng.chance(0.3)) {
      options.accidentals = { '#': 'sharps', b: 'flats' }[key[1]] ?? 'usual';
    }
  } else if (rng.chance(0.1)) {
    options.accidentals = 'usual';
  }
  if (rng.chance(0.5)) {
    const kind = rng.next();
    const rhythm = kind < 0.3 ? rng.pick(esm.rhythms)
      : kind < 0.6 ? rng.pick(goodPatterns)
        : Array.from({ length: rng.int(1, 6) }, () => rng.pick(patternValues)).join(',');
    give(options, args, 'rhythm', '-r', rhythm);
  }
  if (rng.chance(0.3)) {
    options.lyrics = true;
    args.push('--lyrics');
  } else if (rng.chance(0.1)) {
    options.lyrics = false;
  }
  return { options, args };
}

function makeCase(rng, index) {
  const { characters, truncate } = lengthOf(rng);
  const words = text(rng, characters);
  const { options, args } = rng.chance(0.3) ? exactCase(rng) : melodyCase(rng);
  if (truncate) options.truncate = true;
  else if (rng.chance(0.05)) options.truncate = false;
  // The tool has no truncate: it is given the part the package plays.
  const played = truncate ? Array.from(words).slice(0, 1999).join('') : words;
  return { index, text: words, options, args: [...args, '--', played] };
}

function wordsOf(call) {
  try {
    call();
  } catch (error) {
    return error.message;
  }
  return null;
}

// How one case went: a file both wrote, a refusal both made, or what differs.
function compare(testCase, tool) {
  const { text: words, options } = testCase;
  let file;
  try {
    file = esm.encode(words, options);
  } catch (error) {
    if (!(error instanceof esm.TarnwickError)) return { problem: `the package threw ${error}` };
    if (tool.status === 0) {
      return { problem: `the package refused (${error.code}: ${error.message}); the tool wrote` };
    }
    // A value the tool refuses on reading it has the tool's own words; the
    // tool reads the text before it checks the options.
    const tooLong = !options.truncate && Array.from(words).length > 1999;
    const expected = tooLong ? wordsOf(() => esm.encode(words)) : error.message;
    if (error.option === undefined && toolWords(tool.stderr) !== expected) {
      return { problem: `the package refused with "${error.message}", the tool with ` +
        `"${toolWords(tool.stderr)}"` };
    }
    return { refused: true };
  }
  if (tool.status !== 0) {
    return { problem: `the tool refused (${tool.stderr.split('\n')[0]}); the package wrote` };
  }
  try {
    sameBytes(file, tool.stdout, 'the package\'s file against the tool\'s');
    sameBytes(cjs.encode(words, options), file, 'CommonJS against the ES module');
    assert.equal(esm.fileSize(words, options), file.length, 'fileSize against encode');
  } catch (error) {
    return { problem: error.message };
  }
  return { refused: false };
}

test(`${count} random cases agree with the tool (TARNWICK_SEED=${seed})`, async (t) => {
  const rng = generator(seed);
  const cases = Array.from({ length: count }, (_, index) => makeCase(rng, index));
  const results = await eachAtOnce(cases, async (testCase) => compare(testCase,
    await runTool(testCase.args)));
  const failures = cases.filter((_, index) => results[index].problem !== undefined);
  const written = results.filter((result) => result.refused === false).length;
  t.diagnostic(`seed ${seed}: ${count - failures.length} of ${count} agree, ${written} of them ` +
    'files, the others refusals');
  if (failures.length > 0) {
    const shown = failures.slice(0, 5).map(({ index, text: words, options, args }) =>
      `case ${index}: ${results[index].problem}\n  options ${JSON.stringify(options)}\n` +
      `  tool ${JSON.stringify(args.slice(0, -1))}\n  text ${JSON.stringify(words.slice(0, 120))}` +
      `${words.length > 120 ? '…' : ''} (${Array.from(words).length} characters)`);
    assert.fail(`TARNWICK_SEED=${seed}: ${failures.length} of ${count} cases disagree\n` +
      shown.join('\n'));
  }
  // Mostly refusals would compare little.
  assert.ok(written >= count * 0.6, `only ${written} of ${count} cases wrote a file`);
});

// The score, as the tool writes it with --musicxml, for the melody's options.
test('encodeScore gives the tool\'s MusicXML score', async () => {
  const { execFileSync } = await import('node:child_process');
  const { toolPath } = await import('./support.mjs');
  const cases = [
    [{}, []],
    [{ rhythm: '1/12,1/12,1/12,1/4,1/2', lyrics: true }, ['-r', '1/12,1/12,1/12,1/4,1/2',
      '--lyrics']],
    [{ key: 'Eb', scale: 'minor', accompaniment: 'chords' }, ['--key', 'Eb', '--scale', 'minor',
      '--chords']],
  ];
  const text = 'Hello, wörld & <friends>';
  for (const [options, args] of cases) {
    const expected = execFileSync(toolPath(), ['-o', '/dev/null', '--musicxml', '-', ...args,
      '--', text]);
    for (const api of [esm, cjs]) {
      sameBytes(api.encodeScore(text, { melody: true, ...options }), new Uint8Array(expected),
        `score of ${JSON.stringify(options)}`);
    }
  }
  assert.throws(() => esm.encodeScore('AB'), { code: 'TARNWICK_NOT_MUSICAL' });
  assert.throws(() => esm.encodeScore('AB', { melody: true, duration: 268435455 }),
    { code: 'TARNWICK_SCORE_TOO_LONG', message: 'the score would be longer than 10000 measures' });
});
