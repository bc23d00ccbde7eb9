// SPDX-License-Identifier: MIT
// The musical modes: a note text's notes, lengths and dynamics, one note at
// a time, so that no list of them is kept.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/NoteMapping.h"
#include "tarnwick/tarnwick.hpp"

namespace tarnwick {

// Whether `options` ask for a musical mode, and whether a key matters.
constexpr bool HasKey(const NoteOptions& options) {
    return options.mapping == NoteMapping::Scale || options.mapping == NoteMapping::Letters ||
           options.mapping == NoteMapping::Walk;
}
constexpr bool IsMusical(const NoteOptions& options) {
    return HasKey(options) || options.rhythm != Rhythm::Even;
}

// A valid pattern value's ticks at `division`.
uint32_t ValueTicks(NoteValue value, uint16_t division);

// A note with the silence before it; `source` to `sourceEnd` the bytes it
// plays and the non-notes after it up to the next note.
struct MelodyStep {
    uint64_t rest;
    uint32_t length;
    uint8_t note;
    uint8_t velocity;
    uint16_t source;
    uint16_t sourceEnd;
};

class Melody {
public:
    // `bytes` stays the caller's while the melody is read; `options` valid
    // and musical.
    Melody(const char* bytes, size_t length, const NoteOptions& options);

    // The next note; false after the last, and then `trailingRest` is the
    // silence before the track ends, up to a bar line.
    bool Next(MelodyStep& step);
    uint64_t TrailingRest() const { return pendingRest; }

    const Meter meter;

private:
    uint8_t PitchOf(uint8_t value, const ByteInfo& info);
    void TakeGap(size_t from, size_t& end, bool& phraseEnd, bool& wordEnd, uint32_t& pauses,
                 uint32_t& spaces) const;
    uint32_t LengthOf(bool wordEnd);
    uint64_t ToBarLine(uint64_t at) const;

    const uint8_t* text;
    size_t length;
    const NoteOptions& options;
    size_t next = 0;
    uint64_t position = 0;  // the end of the last note
    uint64_t pendingRest = 0;
    uint64_t lastAccentedBar = UINT64_MAX;
    size_t patternIndex = 0;
    bool played = false;
    bool ended = false;
    uint8_t lastNote = 0;
    // The scale's notes in the range, for Scale and Walk, and where the walk
    // stands among them.
    uint8_t inScale[128];
    int scaleNotes = 0;
    int walkIndex = 0;
    NoteMap map;
};

}  // namespace tarnwick
