// SPDX-License-Identifier: MIT
// From note-text bytes to notes under NoteOptions: the exported call's rule
// and the range and scale rules.
#pragma once

#include <cstdint>

#include "midi/MIDIFileWriter.h"
#include "tarnwick/tarnwick.hpp"

namespace tarnwick {

// The MIDI note a byte of note text plays; the space is a rest instead.
// Above 127 a byte plays b - 127, and 255, which would be 128, plays 127.
constexpr uint8_t NoteForByte(uint8_t value) {
    const uint8_t note = static_cast<uint8_t>(value - (value >> 7) * 127);
    return note < 127 ? note : 127;
}

constexpr uint8_t restByte = ' ';

// Every byte's note (MIDIFileWriter::rest for the space) under `options`,
// which must be valid.
struct NoteMap {
    uint8_t notes[256];

    explicit NoteMap(const NoteOptions& options);
};

}  // namespace tarnwick
