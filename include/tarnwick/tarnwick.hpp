// SPDX-License-Identifier: MIT
// Tarnwick for C++: the exported call's job with a result that says whether
// the file was written. Link Tarnwick::core (the static library
// libtarnwick_core.a); the shared library exports only the C call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "StreamStatus.hpp"

namespace tarnwick {

// The note text holds at most this many bytes before its terminator; the
// rest of a longer text is not played.
constexpr size_t maxNoteTextLength = 1999;

// Writes `text` (NUL-terminated UTF-16; null is empty) as a MIDI file at
// `fileName` (NUL-terminated UTF-16, replaced if it exists), exactly as
// WriteMIDIInstruments does. A null `fileName`, or one that is not valid
// UTF-16, writes nothing and fails as InvalidPath.
StreamStatus WriteNoteFile(const char16_t* text, uint32_t duration, const char16_t* fileName,
                           int32_t instrument);

}  // namespace tarnwick
