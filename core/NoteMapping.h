// SPDX-License-Identifier: MIT
// From note-text bytes to notes under NoteOptions: the exported call's rule,
// the range and scale rules, and what the musical modes read in a byte.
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

// The notes of the options' scale and key within their range, lowest
// first, into `notes` (room for 128); how many, at least 5.
int ScaleNotes(const NoteOptions& options, uint8_t* notes);

// What a byte of note text is to the musical modes.
enum class ByteKind : uint8_t {
    Note,       // a letter or a digit
    Space,      // a space, a tab, a no-break space
    LineBreak,  // closes a phrase
    Pause,      // ',' ';' ':'
    Stop,       // '.' '!' '?': closes a phrase
    Silent,     // other punctuation, symbols, control characters
};

// The code page's letters with their base letter, 'a' to 'z' (\xC4 and \xE4
// as 'a', \xDF as 's'), and whether each is a capital.
struct ByteInfo {
    ByteKind kind;
    char letter;  // 0 for a byte that is no letter
    bool capital;
};
ByteInfo InfoFor(uint8_t value);

// The pitch class, 0..11, that `letter` ('a' to 'z') names in `cipher`, or
// -1 for any other byte.
int LetterClass(char letter, Cipher cipher);

// The note of pitch class `pitchClass` nearest `near`, moved by octaves into
// low..high (at least an octave wide); upward on a tritone.
uint8_t NearestNote(int pitchClass, int near, int low, int high);

}  // namespace tarnwick
