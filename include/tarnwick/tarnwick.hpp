// SPDX-License-Identifier: MIT
// Tarnwick for C++: the exported call's job with a result that says whether
// the file was written. Link Tarnwick::core (the static library
// libtarnwick_core.a; pkg-config tarnwick-core); the shared library exports
// only the C call.
//
// The file: a Standard MIDI File of format 0, one track, 96 ticks per
// quarter note and 15 quarter notes a minute, so 24 ticks last one second.
// The text is converted to Windows-1252 (the active ANSI code page on
// Windows); a character the code page lacks is one '?'. Of the converted
// bytes the first maxNoteTextLength play, each byte b a note on channel 1 at
// velocity 127 and `duration` ticks long: note b for b up to 127, b - 127
// above (128 plays 1, 254 plays 127) and 127 for 255; a space is a rest of
// the same length. Rests add up; a delta never exceeds 268435455 ticks, the
// format's limit, however long the rests. The program is `instrument`'s low
// 7 bits (callers pass 0..127).
//
// Calls share nothing but the file system: they may run at once on any
// threads, each with its own path. A call allocates nothing from the heap
// and uses about 36 KiB of stack.
#pragma once

#include <cstddef>
#include <cstdint>

#include "NativeFile.hpp"
#include "StreamStatus.hpp"
#include "tarnwick/Version.h"

namespace tarnwick {

// The library's version, as the project declares it.
constexpr int versionMajor = TARNWICK_VERSION_MAJOR;
constexpr int versionMinor = TARNWICK_VERSION_MINOR;
constexpr int versionPatch = TARNWICK_VERSION_PATCH;
constexpr int versionTweak = TARNWICK_VERSION_TWEAK;
constexpr const char* versionString = TARNWICK_VERSION_STRING;

// The note text holds at most this many bytes before its terminator; the
// rest of a longer text is not played.
constexpr size_t maxNoteTextLength = 1999;

// Writes `text` (NUL-terminated UTF-16; null is empty) as a MIDI file at
// `fileName` (NUL-terminated UTF-16, replaced if it exists), exactly as
// WriteMIDIInstruments does. A null `fileName`, or one that is not valid
// UTF-16, writes nothing and fails as InvalidPath.
//
// Two calls at once on the same `fileName` may leave a mix of both files, as
// with any create-or-truncate open: give each call its own path, or write
// under a temporary name and rename it, as the tarnwick tool does.
StreamStatus WriteNoteFile(const char16_t* text, uint32_t duration, const char16_t* fileName,
                           int32_t instrument);

// The same file written to `file`, which the caller opened for writing (a
// descriptor; a HANDLE on Windows): from its current position, in one write
// for any text that fits the note text, so a pipe or a socket serves as well.
// `file` is left open, not synced, and positioned after the file. A
// descriptor not open for writing fails as Open; on Windows, where a
// HANDLE's access cannot be asked, such a file fails at the write.
StreamStatus WriteNoteFileTo(NativeFile file, const char16_t* text, uint32_t duration,
                             int32_t instrument);

}  // namespace tarnwick
