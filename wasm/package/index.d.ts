// SPDX-License-Identifier: MIT
// Tarnwick: a line of text as a Standard MIDI File.

/** The options by the library's names; each left out keeps its default,
 * which is the exported call's file (duration 6, program 0). Names of
 * tables are taken in any case. */
export interface Options {
  /** Start from the melody the tarnwick tool plays by default; the other
   * options then change it. */
  melody?: boolean;
  /** Ticks of each note and rest, 0 to 268435455 (96 a quarter note). */
  duration?: number;
  /** General MIDI program, 0 to 127, or its name ("Vibraphone"). */
  program?: number | string;
  /** 1 to 127. */
  velocity?: number;
  /** 1 to 16; 10 is General MIDI percussion. */
  channel?: number;
  /** Quarter notes a minute, 1 to 60000000. */
  tempo?: number;
  /** Ticks a quarter note, 1 to 32767. */
  division?: number;
  /** How bytes become notes: one of `mappings` ("walk", "letters", ...). */
  mapping?: string;
  /** The range's lowest and highest notes: numbers or names ("C4"). */
  low?: number | string;
  high?: number | string;
  /** Both at once: "C4-C6". */
  range?: string;
  /** One of `scales`: "major-pentatonic". */
  scale?: string;
  /** The key's note: "F#", "Bb", 62. A sharp or a flat spells the key signature so. */
  key?: number | string;
  /** "usual", "sharps" or "flats". */
  accidentals?: string;
  /** Letter names as notes, by one of `ciphers` ("german"). */
  letters?: string;
  /** The cipher alone, for the letters mapping. */
  cipher?: string;
  /** One of `rhythms` ("words"), or note values "1/8,1/8,1/4". */
  rhythm?: string;
  /** Each note's character as a lyric too. */
  lyrics?: boolean;
  /** Play the first 1999 bytes of a longer text instead of refusing it. */
  truncate?: boolean;
  /** 'chords', 'bass' or 'drone' under a melody with a key. */
  accompaniment?: 'none' | 'chords' | 'bass' | 'drone';
  /** The accompaniment's General MIDI program, a number or a name. */
  chordProgram?: number | string;
}

/** An option out of its range, a text that does not fit, or a text that
 * cannot be encoded; `code` names it ("TARNWICK_TEXT_TOO_LONG"), `option`
 * the option that was refused. */
export class TarnwickError extends Error {
  readonly code: string;
  readonly option?: string;
}

/** The MIDI file of `text`. Throws TarnwickError. */
export function encode(text: string, options?: Options): Uint8Array;
/**
 * The melody of `text` as a MusicXML 4.0 score, UTF-8: only the musical options make one
 * (`melody: true`, a scale, letters or a rhythm other than "even"; else the code is
 * "TARNWICK_NOT_MUSICAL"), of at most 10000 measures ("TARNWICK_SCORE_TOO_LONG").
 */
export function encodeScore(text: string, options?: Options): Uint8Array;
/** The size in bytes encode's file would have. */
export function fileSize(text: string, options?: Options): number;
/** Throws TarnwickError unless every option is in its range. */
export function checkOptions(options?: Options): void;
/** The note a text byte plays at a text's start, or null for a rest or a byte that is no note. */
export function noteFor(byte: number, options?: Options): number | null;

export const version: string;
export const scales: readonly string[];
export const ciphers: readonly string[];
export const rhythms: readonly string[];
export const mappings: readonly string[];
/** The General MIDI instruments' names, by program number. */
export const instruments: readonly string[];

declare const tarnwick: {
  encode: typeof encode;
  encodeScore: typeof encodeScore;
  fileSize: typeof fileSize;
  checkOptions: typeof checkOptions;
  noteFor: typeof noteFor;
  TarnwickError: typeof TarnwickError;
  version: string;
  scales: readonly string[];
  ciphers: readonly string[];
  rhythms: readonly string[];
  mappings: readonly string[];
  instruments: readonly string[];
};
export default tarnwick;
