// SPDX-License-Identifier: MIT
// From note-text bytes to notes under NoteOptions: the exported call's rule,
// the range and scale rules, and what the musical modes read in a byte.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The exported call's rule as the code page conversion takes it, so that
// the text's units become note entries in the same pass (a space the
// writer's rest); for sixteen bytes at once where SSE2 is built.
struct ModuleNoteRule {
    uint8_t operator()(uint8_t byte) const {
        return byte == restByte ? MIDIFileWriter::rest : NoteForByte(byte);
    }
#if defined(__SSE2__)
    static __m128i Rests(__m128i bytes) {
        return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(restByte)));
    }
    // A byte above 127 less 127 (its sign bit, of the signed comparison),
    // 128 then held at 127.
    __m128i Bytes(__m128i bytes) const {
        const __m128i high = _mm_cmpgt_epi8(_mm_setzero_si128(), bytes);
        const __m128i notes = _mm_min_epu8(
            _mm_sub_epi8(bytes, _mm_and_si128(high, _mm_set1_epi8(127))), _mm_set1_epi8(127));
        return _mm_or_si128(notes, Rests(bytes));
    }
    __m128i ASCIIBytes(__m128i bytes) const { return _mm_or_si128(bytes, Rests(bytes)); }
#endif
};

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
constexpr ByteInfo ClassifyByte(uint8_t value);

// Every byte's, worked out by the compiler, so that a melody reads one
// entry a byte.
struct ByteTable {
    ByteInfo bytes[256];
    constexpr ByteTable() : bytes() {
        for (int b = 0; b < 256; ++b) {
            bytes[b] = ClassifyByte(static_cast<uint8_t>(b));
        }
    }
};

constexpr ByteInfo ClassifyByte(uint8_t value) {
    if (value >= 'a' && value <= 'z') {
        return {ByteKind::Note, static_cast<char>(value), false};
    }
    if (value >= 'A' && value <= 'Z') {
        return {ByteKind::Note, static_cast<char>(value - 'A' + 'a'), true};
    }
    if (value >= '0' && value <= '9') {
        return {ByteKind::Note, 0, false};
    }
    switch (value) {
    case ' ':
    case '\t':
    case 0xA0:
        return {ByteKind::Space, 0, false};
    case '\n':
        return {ByteKind::LineBreak, 0, false};
    case ',':
    case ';':
    case ':':
        return {ByteKind::Pause, 0, false};
    case '.':
    case '!':
    case '?':
        return {ByteKind::Stop, 0, false};
    // The code page's letters among its symbols.
    case 0x8A:
        return {ByteKind::Note, 's', true};
    case 0x8C:
        return {ByteKind::Note, 'o', true};
    case 0x8E:
        return {ByteKind::Note, 'z', true};
    case 0x9A:
        return {ByteKind::Note, 's', false};
    case 0x9C:
        return {ByteKind::Note, 'o', false};
    case 0x9E:
        return {ByteKind::Note, 'z', false};
    case 0x9F:
        return {ByteKind::Note, 'y', true};
    case 0xD7:  // multiplication sign
    case 0xF7:  // division sign
        return {ByteKind::Silent, 0, false};
    case 0xDF:  // sharp s
        return {ByteKind::Note, 's', false};
    default:
        break;
    }
    if (value >= 0xC0) {
        // Base letters of U+00C0 to U+00DE, the small ones 0x20 above.
        // (0xFF, y with diaeresis, in the place of the sharp s).
        constexpr const char* baseLetters = "aaaaaaaceeeeiiiidnooooo-ouuuuyty";
        const bool capital = value < 0xE0;
        return {ByteKind::Note, baseLetters[(value - 0xC0) & 0x1F], capital};
    }
    return {ByteKind::Silent, 0, false};
}

inline constexpr ByteTable byteTable;

inline const ByteInfo& InfoFor(uint8_t value) { return byteTable.bytes[value]; }

// The pitch class, 0..11, that `letter` ('a' to 'z') names in `cipher`, or
// -1 for any other byte.
constexpr int LetterClass(char letter, Cipher cipher) {
    const int index = letter - 'a';
    if (index < 0 || index >= 26) {
        return -1;
    }
    if (cipher == Cipher::German) {
        switch (letter) {
        case 'b':
            return 10;
        case 'h':
            return 11;
        case 's':
            return 3;
        default:
            break;
        }
    }
    // A to G, and the French cipher's rows of seven under them.
    constexpr uint8_t naturalClasses[7] = {9, 11, 0, 2, 4, 5, 7};
    return naturalClasses[index % 7];
}

// The note of pitch class `pitchClass` nearest `near`, moved by octaves into
// low..high (at least an octave wide); upward on a tritone.
uint8_t NearestNote(int pitchClass, int near, int low, int high);

}  // namespace tarnwick
