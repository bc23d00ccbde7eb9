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

// The key's seven-note scale, its triads and where the accompaniment plays.
struct Harmony {
    explicit Harmony(const NoteOptions& options);

    // The pitch classes of each degree's triad: root, third, fifth.
    uint8_t triads[scaleDegrees][3];
    // Bit c of a degree's mask: pitch class c is one of its tones.
    uint16_t masks[scaleDegrees];
    int low;  // the melody's lowest note; the chords sound below it
    uint8_t tonic;

    // A degree's triad in root position under `low`, lowest first, and its
    // root an octave lower for the bass (Accompaniment's words).
    void ChordNotes(int degree, uint8_t (&notes)[3]) const;
    uint8_t BassNote(int pitchClass) const;
};

// How each accompaniment sounds, by Accompaniment: its program and its
// share of the melody's velocity, in per cent. Chords fill the melody's
// register with their overtones and sound softer; a bass on strings spoke
// too slowly for its beats, so it has its own instrument.
struct AccompanimentSound {
    uint8_t program;
    uint8_t velocityPercent;
};
constexpr AccompanimentSound accompanimentSounds[] = {
    {0, 0}, {48, 50}, {32, 75}, {48, 67},  // String Ensemble 1, Acoustic Bass
};
// The lowest roots, so that a low range keeps them audible: E2 and E1.
constexpr int lowestChordRoot = 40;
constexpr int lowestBassNote = 28;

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
constexpr uint8_t AccompanimentVelocity(Accompaniment accompaniment, uint8_t velocity) {
    const int share =
        velocity * accompanimentSounds[static_cast<size_t>(accompaniment)].velocityPercent / 100;
    return static_cast<uint8_t>(share > 0 ? share : 1);
}

// A sink called through a pointer: every accompanied encoder shares one
// copy of the melody's loop, which costs little next to the accompaniment
// and keeps the WebAssembly module small.
template <typename Note>
struct SinkThrough {
    template <typename Sink>
    explicit SinkThrough(Sink& sink)
        : call([](void* to, const Note& note) { (*static_cast<Sink*>(to))(note); }),
          context(&sink) {}
    void operator()(const Note& note) const { call(context, note); }
    void (*call)(void*, const Note&);
    void* context;
};

// PlayMelody through a pointer, out of line: for every caller off the MIDI
// writer's own path.
uint64_t PlayMelodySteps(const char* noteText, size_t length, const NoteOptions& options,
                         SinkThrough<MelodyStep> sink);

// Hands every note of valid options with a key to `sink`, in order of start:
// a bar's accompaniment before the melody note that opens it, a chord's
// tones lowest first. Returns the silence after the last note.
uint64_t PlayPiece(const char* noteText, size_t length, const NoteOptions& options,
                   const SinkThrough<PieceNote>& sink);
template <typename Sink>
uint64_t PlayPiece(const char* noteText, size_t length, const NoteOptions& options, Sink& sink) {
    return PlayPiece(noteText, length, options, SinkThrough<PieceNote>(sink));
}

}  // namespace tarnwick
