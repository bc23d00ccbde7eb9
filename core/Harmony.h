// SPDX-License-Identifier: MIT
// The accompaniment: a chord for each bar in which the melody plays a note,
// chosen from that bar's notes, and the piece's notes, melody and
// accompaniment, in the order they start, for every encoder. A bar's chord
// must be known before its first note, so the melody is played twice: once
// to choose the chords, once to hand the notes on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/Melody.h"
#include "tarnwick/tarnwick.hpp"

namespace tarnwick {

constexpr int scaleDegrees = 7;
// The order in which a tie between triads is settled: I, V, IV, vi, ii,
// iii, vii.
constexpr uint8_t chordPreference[scaleDegrees] = {0, 4, 3, 5, 1, 2, 6};

// A step's rest as the file holds it: no delta is longer.
constexpr uint64_t HeldRest(uint64_t rest) { return rest < maxDelta ? rest : maxDelta; }

// The key's seven-note scale, its triads and where the accompaniment plays.
struct Harmony {
    explicit Harmony(const NoteOptions& options);

    // The pitch classes of each degree's triad: root, third, fifth.
    uint8_t triads[scaleDegrees][3];
    // Bit c of a degree's mask: pitch class c is one of its tones.
    uint16_t masks[scaleDegrees];
    int low;  // the melody's lowest note; the chords sound below it
    uint8_t tonic;

    // The highest note of `pitchClass` below `low` (the lowest at or above
    // 0 when the range starts in the lowest octave), and an octave below it
    // for the bass.
    uint8_t ChordNote(int pitchClass) const;
    uint8_t BassNote(int pitchClass) const;
};

// The degree whose triad holds the most of `counts`, by chordPreference on
// a tie.
int ChooseDegree(const uint16_t (&counts)[scaleDegrees]);

// The chord of each bar in which a melody note starts, in order, and where
// the piece ends.
struct ChordPlan {
    size_t count = 0;
    uint64_t end = 0;  // the last note's end and the silence after it
    uint8_t degrees[maxNoteTextLength + 1];
};
void PlanChords(const char* noteText, size_t length, const NoteOptions& options, ChordPlan& plan);

// A note of the piece, from `start` ticks after the beginning.
struct PieceNote {
    uint64_t start;
    uint32_t length;
    uint8_t note;
    uint8_t velocity;
    uint16_t source;  // the note text byte of the melody note, or of its bar's first
    int8_t degree;    // the bar's chord; -1 for the melody and the drone
    bool melody;
    const MelodyStep* step;  // the melody's own step, null for the accompaniment
};

// The accompaniment's velocity under a melody at `velocity`.
constexpr uint8_t AccompanimentVelocity(uint8_t velocity) {
    return static_cast<uint8_t>(velocity * 2 / 3 > 0 ? velocity * 2 / 3 : 1);
}

// Hands every note of valid options with a key to `sink`, in order of start:
// a bar's accompaniment before the melody note that opens it, a chord's
// tones lowest first. Returns the silence after the last note.
template <typename Sink>
uint64_t PlayPiece(const char* noteText, size_t length, const NoteOptions& options, Sink& sink) {
    ChordPlan plan;
    const Accompaniment accompaniment = options.accompaniment;
    if (accompaniment != Accompaniment::None) {
        PlanChords(noteText, length, options, plan);
    }
    const Harmony harmony(options);
    const Meter meter = MeterFor(options);
    const uint8_t velocity = AccompanimentVelocity(options.velocity);
    uint64_t end = 0;
    uint64_t bar = UINT64_MAX;
    size_t chord = 0;
    auto play = [&](const MelodyStep& step) {
        const uint64_t start = end + HeldRest(step.rest);
        end = start + step.length;
        if (accompaniment != Accompaniment::None && start / meter.barTicks != bar &&
            chord < plan.count) {
            const bool first = bar == UINT64_MAX;
            bar = start / meter.barTicks;
            const uint64_t line = bar * meter.barTicks;
            const int degree = plan.degrees[chord++];
            const uint8_t* triad = harmony.triads[degree];
            if (accompaniment == Accompaniment::Chords) {
                uint8_t notes[3] = {harmony.ChordNote(triad[0]), harmony.ChordNote(triad[1]),
                                    harmony.ChordNote(triad[2])};
                std::sort(notes, notes + 3);
                for (uint8_t note : notes) {
                    sink(PieceNote{line, meter.barTicks, note, velocity, step.source,
                                   static_cast<int8_t>(degree), false, nullptr});
                }
            } else if (accompaniment == Accompaniment::Bass) {
                for (uint32_t beat = 0; beat < meter.numerator; ++beat) {
                    sink(PieceNote{line + uint64_t{beat} * meter.beatTicks, meter.beatTicks,
                                   harmony.BassNote(triad[0]), velocity, step.source,
                                   static_cast<int8_t>(degree), false, nullptr});
                }
            } else if (first) {
                const uint64_t held = plan.end - line;
                const uint32_t ticks =
                    held < maxDuration ? static_cast<uint32_t>(held) : maxDuration;
                // The bass's octave ends below `low`, at most 116: room for the fifth.
                const uint8_t root = harmony.BassNote(harmony.tonic);
                for (uint8_t note : {root, static_cast<uint8_t>(root + 7)}) {
                    sink(PieceNote{line, ticks, note, velocity, step.source, -1, false, nullptr});
                }
            }
        }
        sink(PieceNote{start, step.length, step.note, step.velocity, step.source, -1, true, &step});
    };
    return PlayMelody(noteText, length, options, play);
}

}  // namespace tarnwick
