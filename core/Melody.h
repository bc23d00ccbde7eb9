// SPDX-License-Identifier: MIT
// The musical modes: a note text's notes, lengths and dynamics, one note at
// a time, handed to a sink (the writer, a list of notes), so that no list of
// them need be kept; one loop for every sink, compiled for each mapping's
// way of finding a pitch.
#pragma once

#include <algorithm>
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

// What valid, musical options make of every byte and of the piece, worked
// out once a call.
struct MelodyPlan {
    // Whether a byte is a note, a capital, a space, a pause or a phrase's
    // end, and its note (AsIs, Range, Scale), its move (Walk) or its pitch
    // class (Letters).
    struct Action {
        uint8_t flags;
        int8_t value;
    };
    static constexpr uint8_t noteFlag = 1;
    static constexpr uint8_t capitalFlag = 2;
    static constexpr uint8_t spaceFlag = 4;
    static constexpr uint8_t pauseFlag = 8;
    static constexpr uint8_t stopFlag = 16;

    explicit MelodyPlan(const NoteOptions& options);

    Meter meter;
    uint32_t noteTicks;
    uint32_t wordEndTicks;
    uint32_t spaceTicks;  // the even rhythm's rest for each space
    uint8_t firstNote;    // the key's note nearest the range's middle
    int scaleNotes = 0;   // for Walk: the scale's notes in the range
    int firstIndex = 0;   // and where among them the walk starts
    uint8_t inScale[128];
    Action actions[256];
    // The velocity of each mix of a bar's first note, a capital and a
    // phrase's end, by the sum of those of them that hold.
    static constexpr unsigned barDynamics = 1;
    static constexpr unsigned capitalDynamics = 2;
    static constexpr unsigned phraseEndDynamics = 4;
    uint8_t velocities[8];
    // The Pattern rhythm's values in ticks, and how many (1 for the others).
    uint32_t patternTicks[maxPatternLength];
    size_t patternLength;
};

// How each mapping finds a note's pitch from its byte's action value.
struct FixedPitch {
    explicit FixedPitch(const MelodyPlan&, const NoteOptions&) {}
    uint8_t Next(int value) { return static_cast<uint8_t>(value); }
};

struct WalkPitch {
    WalkPitch(const MelodyPlan& plan, const NoteOptions&)
        : notes(plan.inScale), count(plan.scaleNotes), index(plan.firstIndex) {}
    uint8_t Next(int move) {
        const int to = index + move;
        // Turning back at the range's ends.
        index = static_cast<unsigned>(to) < static_cast<unsigned>(count) ? to : index - move;
        return notes[index];
    }
    const uint8_t* notes;
    int count;
    int index;
};

struct LetterPitch {
    LetterPitch(const MelodyPlan&, const NoteOptions& options)
        : low(options.low), high(options.high), last((options.low + options.high) / 2) {}
    uint8_t Next(int pitchClass) {
        last = NearestNote(pitchClass, last, low, high);
        return static_cast<uint8_t>(last);
    }
    int low;
    int high;
    int last;
};

// Hands each note of `text` to `sink` in order, the ending last; returns
// the silence after the last, up to a bar line, for the end of the track.
template <typename Pitch, typename Sink>
uint64_t PlayMelodyWith(const MelodyPlan& plan, const uint8_t* text, size_t length,
                        const NoteOptions& options, Sink& sink) {
    using Plan = MelodyPlan;
    // In locals: the sink's stores through byte pointers could be to
    // anything, so fields read through references would be read again for
    // every note.
    const Plan::Action* const actions = plan.actions;
    const uint32_t barTicks = plan.meter.barTicks;
    const uint32_t beatTicks = plan.meter.beatTicks;
    const uint32_t noteTicks = plan.noteTicks;
    const uint32_t wordEndTicks = plan.wordEndTicks;
    const uint32_t spaceTicks = plan.spaceTicks;
    const int level = options.velocity;
    const bool even = options.rhythm == Rhythm::Even;
    const bool pattern = options.rhythm == Rhythm::Pattern;
    const uint8_t* const velocities = plan.velocities;
    const uint32_t* const patternTicks = plan.patternTicks;
    const size_t patternLength = plan.patternLength;
    const auto toBarLine = [barTicks](uint64_t at) {
        const uint64_t over = at % barTicks;
        return over == 0 ? at : at + barTicks - over;
    };
    Pitch pitch(plan, options);
    size_t next = 0;
    uint64_t rest = 0;
    // Before the first note only the even rhythm's spaces take time.
    while (next < length && (actions[text[next]].flags & Plan::noteFlag) == 0) {
        rest += (actions[text[next]].flags & Plan::spaceFlag) != 0 ? spaceTicks : 0;
        ++next;
    }
    rest = rest < maxDelta ? rest : maxDelta;
    uint64_t position = 0;  // the end of the last note
    uint64_t nextBar = 0;   // the first note from here on starts a bar
    size_t patternIndex = 0;
    uint8_t last = plan.firstNote;
    const bool played = next < length;
    while (next < length) {
        const size_t source = next;
        const Plan::Action action = actions[text[source]];
        const uint8_t note = pitch.Next(action.value);
        size_t end = source + 1;
        const uint64_t start = position + rest;
        uint64_t noteLength = noteTicks;
        uint64_t restAfter = 0;
        bool phraseEnd = false;
        // Most notes have another right after them, inside a word; the
        // bytes up to the next note say how the others end.
        if (end == length || (actions[text[end]].flags & Plan::noteFlag) == 0) {
            unsigned gap = 0;
            uint64_t pauses = 0;
            for (; end < length; ++end) {
                const uint8_t flags = actions[text[end]].flags;
                if ((flags & Plan::noteFlag) != 0) {
                    break;
                }
                gap |= flags;
                restAfter += (flags & Plan::spaceFlag) != 0 ? spaceTicks : 0;
                pauses += (flags & Plan::pauseFlag) != 0 ? 1 : 0;
            }
            const bool atEnd = end == length;
            phraseEnd = (gap & Plan::stopFlag) != 0 || atEnd;
            noteLength = pattern ? patternTicks[patternIndex] : wordEndTicks;
            if (!even && (phraseEnd || pauses > 0)) {
                if (phraseEnd) {
                    noteLength = toBarLine(start + noteLength) - start;
                    noteLength = noteLength < maxDuration ? noteLength : maxDuration;
                }
                // A beat for the phrase's end and one for each pause;
                // nothing after the last note.
                restAfter =
                    atEnd ? 0 : ((gap & Plan::stopFlag) != 0 ? 1 + pauses : pauses) * beatTicks;
            }
            // No delta holds more: the notes stand where the file puts them.
            restAfter = restAfter < maxDelta ? restAfter : maxDelta;
        } else if (pattern) {
            noteLength = patternTicks[patternIndex];
        }
        if (pattern) {
            patternIndex = patternIndex + 1 == patternLength ? 0 : patternIndex + 1;
        }
        unsigned dynamics = (action.flags & Plan::capitalFlag) != 0 ? Plan::capitalDynamics : 0;
        dynamics |= phraseEnd ? Plan::phraseEndDynamics : 0;
        if (start >= nextBar) {
            dynamics |= Plan::barDynamics;
            nextBar = (start / barTicks + 1) * barTicks;
        }
        sink(MelodyStep{rest, static_cast<uint32_t>(noteLength), note, velocities[dynamics],
                        static_cast<uint16_t>(source), static_cast<uint16_t>(end)});
        position = start + noteLength;
        rest = restAfter;
        last = note;
        next = end;
    }
    const uint64_t barLine = toBarLine(position + (rest < maxDelta ? rest : maxDelta));
    if (!played || !HasKey(options)) {
        return barLine - position;
    }
    // The key's note, a bar long from the bar line after the last note.
    sink(MelodyStep{barLine - position, barTicks,
                    NearestNote(options.key % 12, last, options.low, options.high),
                    static_cast<uint8_t>(std::max(level - phraseEndSoftening, 1)),
                    static_cast<uint16_t>(length), static_cast<uint16_t>(length)});
    return 0;
}

// Whether `text` plays a note under valid `options`, as MelodyNotes would
// count one, without playing the melody: a byte of a note is one wherever
// it stands.
bool PlaysNotes(const NoteText& text, const NoteOptions& options);

// The notes of valid, musical options, each to `sink`; inlined, so that
// a sink made where it is called can be kept in registers.
template <typename Sink>
[[gnu::always_inline]] inline uint64_t PlayMelody(const char* text, size_t length,
                                                  const NoteOptions& options, Sink& sink) {
    const MelodyPlan plan(options);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
    switch (options.mapping) {
    case NoteMapping::Walk:
        return PlayMelodyWith<WalkPitch>(plan, bytes, length, options, sink);
    case NoteMapping::Letters:
        return PlayMelodyWith<LetterPitch>(plan, bytes, length, options, sink);
    default:
        return PlayMelodyWith<FixedPitch>(plan, bytes, length, options, sink);
    }
}

}  // namespace tarnwick
