// SPDX-License-Identifier: MIT
#include "core/NoteNames.h"

namespace tarnwick {

namespace {

// Semitones above the C that starts the octave, so A and B come out highest, at 9 and 11.
constexpr int semitonesOf[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
constexpr const char* names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
constexpr const char* flatNames[12] = {"C",  "Db", "D",  "Eb", "E",  "F",
                                       "Gb", "G",  "Ab", "A",  "Bb", "B"};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// Parses a copy and stores it back into `text` only on success, so a failed call leaves the
// caller's view where it was.
std::optional<int> TakeNote(std::string_view& text) {
    std::string_view rest = text;
    int note = 0;
    if (!rest.empty() && IsDigit(rest[0])) {
        size_t digits = 0;
        // Four digits at most keep `note` small; a fifth stays unread, so "00601" gives 60 and
        // leaves "1".
        while (digits < rest.size() && digits < 4 && IsDigit(rest[digits])) {
            note = note * 10 + (rest[digits] - '0');
            ++digits;
        }
        rest.remove_prefix(digits);
    } else {
        if (rest.empty()) {
            return std::nullopt;
        }
        // Bit 0x20 folds capitals onto small letters.
        const char letter = static_cast<char>(rest[0] | 0x20);
        if (letter < 'a' || letter > 'g') {
            return std::nullopt;
        }
        int semitone = semitonesOf[letter - 'a'];
        rest.remove_prefix(1);
        // The step may leave the octave: Cb4 is 60 - 1 = 59, B#4 is 60 + 12 = 72.
        if (!rest.empty() && (rest[0] == '#' || rest[0] == 'b')) {
            semitone += rest[0] == '#' ? 1 : -1;
            rest.remove_prefix(1);
        }
        const bool below = !rest.empty() && rest[0] == '-';
        if (below) {
            rest.remove_prefix(1);
        }
        if (rest.empty() || !IsDigit(rest[0])) {
            return std::nullopt;
        }
        // One digit only: "C10" gives C1, note 24, and leaves "0", which ParseNote then rejects.
        const int octave = rest[0] - '0';
        rest.remove_prefix(1);
        // Octave -1 holds notes 0..11; only -1 lies below 0.
        if (below && octave != 1) {
            return std::nullopt;
        }
        note = 12 * ((below ? -octave : octave) + 1) + semitone;
    }
    // G9 is 12 * 10 + 7 = 127, the highest accepted; Cb-1 comes to -1 and fails.
    if (note < 0 || note > 127) {
        return std::nullopt;
    }
    text = rest;
    return note;
}

std::optional<int> ParseNote(std::string_view text) {
    const std::optional<int> note = TakeNote(text);
    return note && text.empty() ? note : std::nullopt;
}

std::optional<uint32_t> NumberIn(std::string_view text, uint32_t low, uint32_t high) {
    // Ten digits hold any uint32_t and cannot overflow the 64-bit sum; leading zeros count towards
    // them.
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : text) {
        if (!IsDigit(c)) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value < low || value > high) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

std::string PitchClassName(int note, bool flats) {
    // `note` must not be negative, since % would then give a negative index.
    return flats ? flatNames[note % 12] : names[note % 12];
}

std::string NoteName(int note, bool flats) {
    // Notes 0 to 11 divide to 0 and get octave -1, which TakeNote reads back.
    return PitchClassName(note, flats) + std::to_string(note / 12 - 1);
}

}  // namespace tarnwick
