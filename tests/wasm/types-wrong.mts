// SPDX-License-Identifier: MIT
// Uses the types must refuse, each with the error its line names.
import { checkOptions, encode, noteFor, scales, TarnwickError } from 'tarnwick';

encode(42); // error TS2345
encode('AB C', { velocity: '100' }); // error TS2322
encode('AB C', { frobnicate: 1 }); // error TS2345
export const text: string = encode('AB C'); // error TS2322
export const note: number = noteFor(65); // error TS2322
scales.push('dorian'); // error TS2339
checkOptions({ melody: 'yes' }); // error TS2322
export const code: number = new TarnwickError().code; // error TS2322
