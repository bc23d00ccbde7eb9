/* SPDX-License-Identifier: MIT */
/* Tarnwick: turns a line of text into a Standard MIDI File.
 *
 * The one exported call. Every byte of the text, once converted to the 8-bit
 * code page Windows-1252, becomes a note of `duration` ticks on program
 * `instrument`; every space is a rest of the same length. */
#ifndef TARNWICK_TARNWICK_H
#define TARNWICK_TARNWICK_H

#include <stdint.h>

#if !defined(__cplusplus) && !defined(_WIN32) && \
    (!defined(__STDC_VERSION__) || __STDC_VERSION__ < 201112L)
#error "tarnwick/tarnwick.h needs C11 (u\"\" literals and char16_t, -std=c11)"
#endif

#if defined(_WIN32)
#include <wchar.h>
/* UTF-16 units: Windows callers pass their wide strings as they are. */
typedef wchar_t TarnwickChar16;
#define TARNWICK_API
#else
#ifdef __cplusplus
typedef char16_t TarnwickChar16;
#else
#include <uchar.h>
typedef char16_t TarnwickChar16;
#endif
#if defined(__GNUC__)
#define TARNWICK_API __attribute__((visibility("default")))
#else
#define TARNWICK_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Writes a format-0 MIDI file at `fileName`, replacing any file there.
 * `text` and `fileName` are NUL-terminated UTF-16; a null `text` is empty,
 * a null `fileName` writes nothing. `duration` is taken as unsigned. Only
 * the first 1999 converted bytes of `text` become notes.
 * C callers need C11 for u"..." literals (<uchar.h>); the rule from byte to
 * note, the tick rate and the limits are in tarnwick.hpp.
 * Two calls at once on the same `fileName` may leave a mix of both files,
 * as with any create-or-truncate open, so give each call its own path.
 * Returns 999 whatever happened; C++ callers who need to know use
 * tarnwick::WriteNoteFile. */
TARNWICK_API int32_t WriteMIDIInstruments(const TarnwickChar16* text, int32_t duration,
                                          const TarnwickChar16* fileName, int32_t instrument);

#ifdef __cplusplus
}
#endif

#endif
