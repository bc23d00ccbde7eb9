/* SPDX-License-Identifier: MIT */
/* Tarnwick for C and for other languages' foreign-function interfaces: the
 * note file of a UTF-8 text encoded into the caller's memory, with every
 * option of the C++ library (tarnwick.hpp, whose words on the file, the notes
 * and the melody hold here too) and errors that say what went wrong.
 *
 * Link the static core (pkg-config tarnwick-core; Tarnwick::core in CMake);
 * the shared library exports only WriteMIDIInstruments. No call allocates
 * from the heap or keeps anything between calls, so calls may run at once
 * on any threads. */
#ifndef TARNWICK_NOTEFILE_H
#define TARNWICK_NOTEFILE_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__) && !defined(_WIN32)
#define TARNWICK_C_API __attribute__((visibility("default")))
#else
#define TARNWICK_C_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results. 0 is success; the others have words (TarnwickErrorText) and a
 * name (TarnwickErrorName, "TARNWICK_TEXT_TOO_LONG"). */
enum {
    TARNWICK_OK = 0,
    /* The text is not valid UTF-8; TarnwickResult.offset is where. */
    TARNWICK_INVALID_TEXT = 6,
    /* The file does not fit the buffer; TarnwickResult.size is its size. */
    TARNWICK_BUFFER_TOO_SMALL = 8,
    /* TarnwickEncodeScore's own: options that make no melody, and a score
     * of more than 10000 measures. */
    TARNWICK_NOT_MUSICAL = 9,
    TARNWICK_SCORE_TOO_LONG = 10,
    /* An option out of its range: 100 and tarnwick::OptionError's value. */
    TARNWICK_PROGRAM = 101,
    TARNWICK_VELOCITY = 102,
    TARNWICK_CHANNEL = 103,
    TARNWICK_TEMPO = 104,
    TARNWICK_DIVISION = 105,
    TARNWICK_DURATION = 106,
    TARNWICK_MAPPING = 107,
    TARNWICK_RANGE = 108,
    TARNWICK_SCALE = 109,
    TARNWICK_KEY = 110,
    TARNWICK_ACCIDENTALS = 111,
    TARNWICK_CIPHER = 112,
    TARNWICK_RHYTHM = 113,
    TARNWICK_PATTERN_LENGTH = 114,
    TARNWICK_PATTERN_VALUE = 115,
    TARNWICK_PATTERN_TICKS = 116,
    TARNWICK_PATTERN_BAR = 117,
    TARNWICK_PATTERN_SYNTAX = 118,
    TARNWICK_ACCOMPANIMENT = 119,
    TARNWICK_CHORD_PROGRAM = 120,
    /* More than 1999 bytes once converted, and `truncate` not set;
     * TarnwickResult.characters is how many. */
    TARNWICK_TEXT_TOO_LONG = 200,
    /* A NUL in the text, which would end it. */
    TARNWICK_TEXT_HAS_NUL = 201,
    /* A duration above 268435455 ticks, the file's largest delta. */
    TARNWICK_DURATION_TOO_LONG = 202,
    /* Options of a size this library does not know, or a null pointer. */
    TARNWICK_OPTIONS_SIZE = 203,
    TARNWICK_NULL_ARGUMENT = 204,
    /* TarnwickSetOption's own: a name no option has, and values that are
     * not what the option takes. */
    TARNWICK_UNKNOWN_OPTION = 205,
    TARNWICK_NOT_A_NOTE = 206,
    TARNWICK_NOT_A_KEY = 207,
    TARNWICK_NOT_AN_INSTRUMENT = 208,
    TARNWICK_NOT_A_SWITCH = 209,
};

/* Note mappings, scales, spellings, ciphers and rhythms by their number, as
 * in tarnwick.hpp: NoteMapping, ScaleName, Accidentals, Cipher, Rhythm. */
enum { TARNWICK_AS_IS, TARNWICK_IN_RANGE, TARNWICK_ALPHABET, TARNWICK_LETTERS, TARNWICK_WALK };
enum { TARNWICK_EVEN, TARNWICK_WORDS, TARNWICK_PATTERN };
enum { TARNWICK_NO_ACCOMPANIMENT, TARNWICK_CHORDS, TARNWICK_BASS, TARNWICK_DRONE };

typedef struct TarnwickNoteValue {
    uint8_t numerator;   /* 1 or 3 */
    uint8_t denominator; /* {1, 8} an eighth, {3, 16} a dotted eighth, {1, 12} a triplet's */
} TarnwickNoteValue;

/* The options, as NoteOptions in tarnwick.hpp, and `truncate`. Fill them
 * with TarnwickDefaultOptions or TarnwickMelodyOptions, which set `size`,
 * then change fields or set them by name. A later version adds fields at
 * the end, so `size` tells the library which fields the caller knows: the
 * first version's 60 bytes end before `accompaniment`, and are taken with
 * no accompaniment; setting one of the later fields there fails as
 * TARNWICK_UNKNOWN_OPTION. */
typedef struct TarnwickOptions {
    uint32_t size;     /* sizeof(TarnwickOptions) */
    uint32_t duration; /* ticks, 0..268435455 */
    uint32_t tempo;    /* quarter notes a minute, 1..60000000 */
    uint16_t division; /* ticks a quarter note, 1..32767 */
    uint8_t program;   /* 0..127 */
    uint8_t velocity;  /* 1..127 */
    uint8_t channel;   /* 1..16 */
    uint8_t mapping;
    uint8_t low; /* the range's notes, 0..127 */
    uint8_t high;
    uint8_t scale;
    uint8_t key; /* the key's note; its pitch class counts */
    uint8_t accidentals;
    uint8_t cipher;
    uint8_t rhythm;
    uint8_t patternLength;
    uint8_t lyrics;   /* 1: each note's byte as a lyric too */
    uint8_t truncate; /* 1: play the first 1999 bytes of a longer text */
    TarnwickNoteValue pattern[16];
    uint8_t accompaniment; /* TARNWICK_CHORDS, _BASS, _DRONE; needs a key */
    uint8_t chordProgram;  /* the accompaniment's program, 0..127 */
} TarnwickOptions;

/* What a call found beside its result. */
typedef struct TarnwickResult {
    int32_t error;     /* the call's result */
    size_t size;       /* the file's size in bytes, or the size it needs */
    size_t characters; /* the text's length in the code page's bytes */
    size_t offset;     /* TARNWICK_INVALID_TEXT: the first byte not valid UTF-8 */
} TarnwickResult;

/* The exported call's file at duration 6 on program 0. */
TARNWICK_C_API void TarnwickDefaultOptions(TarnwickOptions* options);
/* The melody the tarnwick tool plays by default (tarnwick::MelodyOptions). */
TARNWICK_C_API void TarnwickMelodyOptions(TarnwickOptions* options);

/* Sets an option from its text, as the tarnwick tool takes it. Names and
 * values:
 *   duration, tempo, division, velocity, channel   decimal numbers
 *   program      0..127, or a General MIDI name ("Vibraphone", "vibraphone")
 *   low, high    a note number or name ("C4", "F#3", "Bb5")
 *   range        two notes, "C4-C6"
 *   mapping      as-is, range, alphabet, letters or walk
 *   scale        a scale's name (TarnwickScaleName), "major-pentatonic"
 *   key          a note with or without octave ("F#", "Bb", "62"); a sharp or
 *                a flat in it spells the key signature so
 *   accidentals  usual, sharps or flats
 *   letters      a cipher's name: the Letters mapping with that cipher
 *   cipher       a cipher's name alone
 *   rhythm       even, words, or a pattern of note values "1/8,1/8,1/4"
 *   lyrics, truncate   true or false
 *   accompaniment      none, chords, bass or drone
 *   chord-program      as program, for the accompaniment
 * Names and the names of tables are taken in any case; a name of two words
 * also with '_' or nothing between them: chord_program, chordProgram. On failure the
 * options are as they were. */
TARNWICK_C_API int32_t TarnwickSetOption(TarnwickOptions* options, const char* name,
                                         const char* value);

/* TARNWICK_OK when every option is in its range, or the first that is not. */
TARNWICK_C_API int32_t TarnwickCheckOptions(const TarnwickOptions* options);

/* Encodes the note file of `text` (`length` bytes of UTF-8; null for none)
 * into `buffer` of `capacity` bytes. `result`, which may be null, tells the
 * file's size, or the size it needs on TARNWICK_BUFFER_TOO_SMALL; nothing at
 * or past `buffer + capacity` is touched. The file is made in the buffer
 * itself, so the bytes after its end, and a too small buffer's, are
 * scratch. */
TARNWICK_C_API int32_t TarnwickEncode(const char* text, size_t length,
                                      const TarnwickOptions* options, void* buffer, size_t capacity,
                                      TarnwickResult* result);

/* The size Encode's file would have, in `result->size`, without writing it. */
TARNWICK_C_API int32_t TarnwickFileSize(const char* text, size_t length,
                                        const TarnwickOptions* options, TarnwickResult* result);

/* The melody as a MusicXML 4.0 score (tarnwick::EncodeScore), UTF-8, into
 * `buffer` as TarnwickEncode does; only the musical modes make one
 * (TARNWICK_NOT_MUSICAL otherwise), of at most 10000 measures
 * (TARNWICK_SCORE_TOO_LONG). TarnwickScoreSize gives its size alone. */
TARNWICK_C_API int32_t TarnwickEncodeScore(const char* text, size_t length,
                                           const TarnwickOptions* options, void* buffer,
                                           size_t capacity, TarnwickResult* result);
TARNWICK_C_API int32_t TarnwickScoreSize(const char* text, size_t length,
                                         const TarnwickOptions* options, TarnwickResult* result);

/* The note a text byte plays at a text's start, or -1 for a rest, a byte that
 * is no note, or options that are not valid. */
TARNWICK_C_API int32_t TarnwickNoteFor(uint8_t byte, const TarnwickOptions* options);

/* Words for a result, as strerror gives them ("the velocity is not from 1 to
 * 127"), and its name; both are static, and "unknown" words for an unknown
 * result. */
TARNWICK_C_API const char* TarnwickErrorText(int32_t error);
TARNWICK_C_API const char* TarnwickErrorName(int32_t error);

/* The words for `result` with what it found ("the text is 2400 bytes in
 * Windows-1252; at most 1999 fit") into `buffer`, NUL-terminated and cut to
 * `capacity`; returns their whole length, as snprintf does. */
TARNWICK_C_API size_t TarnwickMessage(const TarnwickResult* result, char* buffer, size_t capacity);

/* The tables, by index from 0 until null: the options' names as
 * TarnwickSetOption lists them ("chord-program"), the scales' names, the
 * ciphers', the rhythms', the note mappings', the General MIDI instruments'
 * (0..127). */
TARNWICK_C_API const char* TarnwickOptionName(size_t index);
TARNWICK_C_API const char* TarnwickScaleName(size_t index);
TARNWICK_C_API const char* TarnwickCipherName(size_t index);
TARNWICK_C_API const char* TarnwickRhythmName(size_t index);
TARNWICK_C_API const char* TarnwickMappingName(size_t index);
TARNWICK_C_API const char* TarnwickInstrumentName(size_t index);

/* The library's version, "1.0.0.1". */
TARNWICK_C_API const char* TarnwickVersion(void);

#ifdef __cplusplus
}
#endif

#endif
