// SPDX-License-Identifier: MIT
// The package as a CommonJS consumer in strict TypeScript writes it.
import tarnwick = require('tarnwick');

const options: tarnwick.Options = { melody: true, program: 12, tempo: 100, accidentals: 'flats' };
const file: Uint8Array = tarnwick.encode('Hello, world', options);
const size: number = tarnwick.default.fileSize('Hello, world', options);
const note: number | null = tarnwick.noteFor(0x20);

function code(given: tarnwick.Options): string {
  try {
    tarnwick.checkOptions(given);
    return 'TARNWICK_OK';
  } catch (error) {
    return error instanceof tarnwick.TarnwickError ? error.code : String(error);
  }
}

export = { file, size, note, refused: code({ channel: 17 }), names: tarnwick.instruments.length };
