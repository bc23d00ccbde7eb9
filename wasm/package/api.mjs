// SPDX-License-Identifier: MIT
// The package's calls over the module's C interface (tarnwick/NoteFile.h).
// Options are handed over by name as text, so the library reads and checks
// every value; this layer only moves bytes in and out of the module.

// TarnwickResult's fields in wasm32: int32 error, then three size_t.
const resultBytes = 16;
// Room for TarnwickOptions, which TarnwickDefaultOptions fills and sizes.
const optionsBytes = 256;
const firstCapacity = 64 * 1024;
const pageBytes = 64 * 1024;

export class TarnwickError extends Error {
  constructor(message, code, option) {
    super(message);
    this.name = 'TarnwickError';
    this.code = code;
    if (option !== undefined) this.option = option;
  }
}

export function createAPI(calls) {
  const memory = calls.memory;
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  // Pages grown past the module's own memory are the loader's alone: the
  // module allocates nothing, so nothing of its own lives there.
  let scratch = 0;
  let scratchBytes = 0;

  function room(bytes) {
    if (bytes > scratchBytes) {
      const pages = Math.ceil((bytes - scratchBytes) / pageBytes);
      const first = memory.grow(pages) * pageBytes;
      if (scratchBytes === 0) scratch = first;
      scratchBytes += pages * pageBytes;
    }
    return scratch;
  }

  function readString(pointer) {
    if (pointer === 0) return null;
    const bytes = new Uint8Array(memory.buffer);
    let end = pointer;
    while (bytes[end] !== 0) end += 1;
    return decoder.decode(bytes.subarray(pointer, end));
  }

  function table(call) {
    const names = [];
    for (let name; (name = readString(call(names.length))) !== null;) names.push(name);
    return Object.freeze(names);
  }

  function errorFor(error, layout, option) {
    let message;
    if (layout !== undefined) {
      const length = calls.TarnwickMessage(layout.result, layout.words, 512);
      message = decoder.decode(new Uint8Array(memory.buffer, layout.words, Math.min(length, 511)));
    } else {
      message = readString(calls.TarnwickErrorText(error));
    }
    return new TarnwickError(message, readString(calls.TarnwickErrorName(error)), option);
  }

  // Writes `string` as UTF-8 straight into the memory at `at`, where three
  // bytes a unit have room, with a NUL after it; where the next one may go.
  function putString(string, at) {
    const { written } = encoder.encodeInto(string,
      new Uint8Array(memory.buffer, at, 3 * string.length));
    new Uint8Array(memory.buffer)[at + written] = 0;
    return at + written + 1;
  }

  // The text form of an option's value, as TarnwickSetOption reads it.
  function valueText(name, value) {
    if (typeof value === 'boolean') return value ? 'true' : 'false';
    // The library refuses "-1", "1.5" and "1e+21" as it refuses any text
    // that is not a whole number in the option's range.
    if (typeof value === 'number' || typeof value === 'string') return String(value);
    throw new TypeError(`tarnwick: option ${name} must be a number, a string or a boolean`);
  }

  // Fills the options at `at` from an object; `melody` first, since it sets
  // every other option.
  function setOptions(at, options) {
    calls.TarnwickDefaultOptions(at);
    if (options === undefined || options === null) return;
    if (typeof options !== 'object') throw new TypeError('tarnwick: options must be an object');
    const entries = Object.entries(options).filter(([, value]) => value !== undefined);
    // Names are taken in any case, so "Melody" must go first as well.
    const isMelody = (name) => name.toLowerCase() === 'melody';
    entries.sort(([a], [b]) => isMelody(b) - isMelody(a));
    for (const [name, value] of entries) {
      const text = valueText(name, value);
      const strings = room(optionsBytes + 3 * (name.length + text.length) + 2) + optionsBytes;
      const valueAt = putString(name, strings);
      putString(text, valueAt);
      const error = calls.TarnwickSetOption(at, strings, valueAt);
      if (error !== 0) {
        const found = errorFor(error, undefined, name);
        // JSON would show NaN and Infinity as null; a long value is cut, so
        // that the words stay readable.
        const cut = typeof value === 'string' && value.length > 100 ? `${value.slice(0, 100)}…` : value;
        const shown = typeof cut === 'string' ? JSON.stringify(cut) : String(cut);
        found.message += ` (${name}: ${shown})`;
        throw found;
      }
    }
  }

  // The options, the result, the words and the text in the scratch pages;
  // the file after them, `capacity` bytes.
  function layoutFor(text, options, capacity) {
    if (typeof text !== 'string') throw new TypeError('tarnwick: the text must be a string');
    const fixed = optionsBytes + resultBytes + 512;
    // A UTF-16 unit is at most three bytes of UTF-8; encoding the text in
    // place spares a copy of it and an array for each call.
    const textBytes = 3 * text.length;
    const base = room(fixed + textBytes + capacity);
    setOptions(base, options);
    const { written } = encoder.encodeInto(text,
      new Uint8Array(memory.buffer, base + fixed, textBytes));
    const layout = {
      options: base,
      result: base + optionsBytes,
      words: base + optionsBytes + resultBytes,
      text: base + fixed,
      length: written,
      file: base + fixed + written,
    };
    return layout;
  }

  function resultSize(layout) {
    return new DataView(memory.buffer).getUint32(layout.result + 4, true);
  }

  // The MIDI file (TarnwickEncode) or the score (TarnwickEncodeScore).
  function encodeWith(call, text, options) {
    let capacity = firstCapacity;
    for (;;) {
      const layout = layoutFor(text, options, capacity);
      const error = call(layout.text, layout.length, layout.options, layout.file, capacity,
        layout.result);
      if (error === 0) {
        return new Uint8Array(memory.buffer, layout.file, resultSize(layout)).slice();
      }
      const tooSmall = readString(calls.TarnwickErrorName(error)) === 'TARNWICK_BUFFER_TOO_SMALL';
      if (!tooSmall || resultSize(layout) <= capacity) {
        throw errorFor(error, layout);
      }
      capacity = resultSize(layout);
    }
  }

  const encode = (text, options) => encodeWith(calls.TarnwickEncode, text, options);
  const encodeScore = (text, options) => encodeWith(calls.TarnwickEncodeScore, text, options);

  function fileSize(text, options) {
    const layout = layoutFor(text, options, 0);
    const error = calls.TarnwickFileSize(layout.text, layout.length, layout.options,
      layout.result);
    if (error !== 0) throw errorFor(error, layout);
    return resultSize(layout);
  }

  function checkOptions(options) {
    const at = room(optionsBytes);
    setOptions(at, options);
    const error = calls.TarnwickCheckOptions(at);
    if (error !== 0) throw errorFor(error);
  }

  function noteFor(byte, options) {
    if (!Number.isInteger(byte) || byte < 0 || byte > 255) {
      throw new RangeError('tarnwick: a byte is from 0 to 255');
    }
    const at = room(optionsBytes);
    setOptions(at, options);
    const error = calls.TarnwickCheckOptions(at);
    if (error !== 0) throw errorFor(error);
    const note = calls.TarnwickNoteFor(byte, at);
    return note < 0 ? null : note;
  }

  return {
    encode,
    encodeScore,
    fileSize,
    checkOptions,
    noteFor,
    TarnwickError,
    version: readString(calls.TarnwickVersion()),
    scales: table(calls.TarnwickScaleName),
    ciphers: table(calls.TarnwickCipherName),
    rhythms: table(calls.TarnwickRhythmName),
    mappings: table(calls.TarnwickMappingName),
    instruments: table(calls.TarnwickInstrumentName),
  };
}

// What the module imports it never calls on the memory path: the file
// calls, for a stream that writes a file. Each fails loudly if it is.
export function importsFor(module) {
  const imports = {};
  for (const { module: from, name, kind } of WebAssembly.Module.imports(module)) {
    if (kind !== 'function') continue;
    imports[from] ??= {};
    imports[from][name] = () => {
      throw new Error(`tarnwick: the module called ${from}.${name}, which it never should`);
    };
  }
  return imports;
}
