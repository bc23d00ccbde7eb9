// SPDX-License-Identifier: MIT
// The package as an ES module consumer in strict TypeScript writes it; it
// must type-check as it stands.
import tarnwick, {
  checkOptions, encode, fileSize, instruments, noteFor, scales, TarnwickError, version,
} from 'tarnwick';
import type { Options } from 'tarnwick';

const options: Options = {
  melody: true, program: 'Vibraphone', scale: scales[0], key: 'F#', range: 'C4-C6',
  rhythm: '1/8,1/8,1/4', lyrics: true, truncate: false,
};
const file: Uint8Array = encode('Hello, world', options);
const size: number = fileSize('Hello, world', { duration: 48, program: 0 });
const note: number | null = noteFor(0x41, { mapping: 'walk', low: 60, high: 'C6' });
const same: Uint8Array = tarnwick.encode('AB C', { duration: 48, velocity: 100, channel: 10 });

function refusal(given: Options): string | undefined {
  try {
    checkOptions(given);
  } catch (error) {
    if (error instanceof TarnwickError) return `${error.code} ${error.option ?? ''}`;
    if (error instanceof tarnwick.TarnwickError) return error.code;
    throw error;
  }
  return undefined;
}

export const used = {
  file, size, note, same, version, first: instruments[0], refused: refusal({ velocity: 0 }),
  tables: [tarnwick.rhythms, tarnwick.ciphers, tarnwick.mappings].map((table) => table.length),
};
