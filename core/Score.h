// SPDX-License-Identifier: MIT
// The MusicXML score's own reckoning, for its tests and the tool: how a
// length within a bar is cut into note values, how a key spells each pitch
// class, how many measures a piece fills and whether it makes a score.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tarnwick/tarnwick.hpp"

namespace tarnwick {

// A note value as written: `ticks` long, of type `type` (0 a whole note, 1 a
// half, 2 a quarter ... 10 a 1024th), with a dot, or as a triplet (3 in the
// time of 2). A value that shows no length exactly (`Nearest`) keeps its
// ticks as the score's duration, with the type nearest them.
struct ScoreValue {
    uint64_t ticks;
    uint8_t type;
    bool dotted;
    bool triplet;
};

// The values a division can show in whole ticks: plain and dotted from the
// whole note to the 128th, and, where `triplets`, the triplets of the half
// to the 64th. A value of 0 ticks is one the division cannot show.
class ScoreValues {
public:
    ScoreValues(uint16_t division, bool triplets);

    // The value exactly `ticks` long, plain first, then dotted, then a
    // triplet; ticks 0 when there is none.
    ScoreValue Single(uint64_t ticks) const;
    // The plain type nearest `ticks`, with those ticks.
    ScoreValue Nearest(uint64_t ticks) const;
    // The first piece of `ticks` that start `position` ticks into a bar: on
    // the grid of plain values, the one value of them all, else the longest
    // plain value that starts on its own beat here; else, or off the grid
    // (within a triplet), the one value that reaches the coarsest beat it
    // can; else, what no value shows, up to the finest beat. The pieces add
    // up to `ticks` exactly.
    ScoreValue Next(uint64_t position, uint64_t ticks) const;
    // The shortest plain value: a position off its beats lies within a
    // triplet (or a length no value shows).
    uint64_t Grid() const;

    uint64_t plain[8];
    uint64_t dotted[8];
    uint64_t triplet[8];
};

// How a pitch class is written: its letter (0 C, 1 D ... 6 B) and its
// alteration (1 a sharp, -1 a flat).
struct SpeltNote {
    uint8_t letter;
    int8_t alter;
};

// Each pitch class as a key of `fifths` sharps (flats below 0) spells it:
// the key's own notes as its signature does (E# in F sharp major, Cb in G
// flat major), the others with sharps in a sharp key and flats in a flat
// key; with no sharps or flats as `accidentals` says, Usual C#, Eb, F#, Ab,
// Bb.
struct KeySpelling {
    KeySpelling(int fifths, Accidentals accidentals);
    char Step(uint8_t note) const;  // 'C' ... 'B'

    SpeltNote spelt[12];
    int8_t signature[7];  // each letter's alteration in the signature
};

// The measures the melody of `length` bytes of note text fills under valid,
// musical `options`; 1 for a melody of no notes.
uint64_t ScoreMeasures(const char* text, size_t length, const NoteOptions& options);

// Why `text` under valid `options` makes no score (NotMusical,
// ScoreTooLong), as the score's entries refuse it before opening anything.
StreamStatus FindScoreError(const NoteText& text, const NoteOptions& options);

}  // namespace tarnwick
