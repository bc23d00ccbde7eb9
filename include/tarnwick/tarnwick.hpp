// SPDX-License-Identifier: MIT
// Tarnwick for C++: the exported call's job with a result that says whether
// the file was written. Link Tarnwick::core (the static library
// libtarnwick_core.a); the shared library exports only the C call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "NativeFile.hpp"
#include "StreamStatus.hpp"
#include "Version.h"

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
