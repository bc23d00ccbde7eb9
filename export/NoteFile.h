// SPDX-License-Identifier: MIT
// The note-text rendering behind the exported call. WriteNoteFile, the public
// C++ entry, is declared in tarnwick/tarnwick.hpp; WriteNoteText serves the
// tool as well.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/FileStream.h"
#include "tarnwick/tarnwick.hpp"

namespace tarnwick {

// The MIDI note a byte of note text plays; the space is a rest instead.
// Above 127 a byte plays b - 127, and 255, which would be 128, plays 127.
constexpr uint8_t NoteForByte(uint8_t value) {
    const uint8_t note = static_cast<uint8_t>(value - (value >> 7) * 127);
    return note < 127 ? note : 127;
}

// Writes the note file for `length` bytes of already converted note text to
// `path` (null: nothing is written). The bytes are turned into the notes in
// place, so the text is gone afterwards. Returns how writing went.
StreamStatus WriteNoteText(char* noteText, size_t length, uint32_t duration, const PathChar* path,
                           int32_t instrument);
// The same into a file the caller opened; it is left open and unsynced.
StreamStatus WriteNoteText(char* noteText, size_t length, uint32_t duration, BorrowedFile file,
                           int32_t instrument);

}  // namespace tarnwick
