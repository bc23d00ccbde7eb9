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

// What the musical modes read in every byte, worked out by the compiler:
// whether it is a note, a capital, a space, a pause or a phrase's end, and
// the values each mapping finds a pitch by.
struct MelodyBytes {
    static constexpr uint8_t noteFlag = 1;
    static constexpr uint8_t capitalFlag = 2;
    static constexpr uint8_t spaceFlag = 4;
    static constexpr uint8_t pauseFlag = 8;
    static constexpr uint8_t stopFlag = 16;

    uint8_t flags[256];        // every mapping's but Letters'
    uint8_t letterFlags[256];  // Letters': only a letter is a note
    int8_t walk[256];          // Walk: the byte's move
    uint8_t folded[256];       // Scale: a letter as its small base letter
    int8_t letters[2][256];    // Letters: the pitch class in each Cipher

    constexpr MelodyBytes();
};

// What valid, musical options make of every byte and of the piece, worked
// out once a call.
struct MelodyPlan {
    static constexpr uint8_t noteFlag = MelodyBytes::noteFlag;
    static constexpr uint8_t capitalFlag = MelodyBytes::capitalFlag;
    static constexpr uint8_t spaceFlag = MelodyBytes::spaceFlag;
    static constexpr uint8_t pauseFlag = MelodyBytes::pauseFlag;
    static constexpr uint8_t stopFlag = MelodyBytes::stopFlag;

    explicit MelodyPlan(const NoteOptions& options);

    Meter meter;
    uint32_t spaceTicks;  // the even rhythm's rest for each space
    uint8_t firstNote;    // the key's note nearest the range's middle
    int scaleNotes = 0;   // for Walk: the scale's notes in the range
    int firstIndex = 0;   // and where among them the walk starts
    uint8_t inScale[128];
    // Each byte's flags, and its note (AsIs, Range, Scale), its move (Walk)
    // or its pitch class (Letters).
    const uint8_t* flags;
    const int8_t* values;
    int8_t notes[256];  // the values of AsIs, Range and Scale
    // The velocity of each mix of a bar's first note, a capital and a
    // phrase's end, by the sum of those of them that hold: a byte's
    // capitalFlag is its capitalDynamics.
    static constexpr unsigned barDynamics = 1;
    static constexpr unsigned capitalDynamics = capitalFlag;
    static constexpr unsigned phraseEndDynamics = 4;
    uint8_t velocities[8];
    // By the Pattern rhythm's value (the others have one): a note's ticks
    // inside a word and at its end, and the value after it.
    uint32_t wordTicks[maxPatternLength];
    uint32_t wordEndTicks[maxPatternLength];
    uint8_t nextValue[maxPatternLength];
};

// How each mapping finds a note's pitch from its byte's value.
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

// NearestNote from the last note, which is in the range: the range is an
// octave or more, so one octave's move at most brings the note into it.
struct LetterPitch {
    LetterPitch(const MelodyPlan&, const NoteOptions& options)
        : low(options.low),
          high(options.high),
          last((options.low + options.high) / 2),
          lastClass(last % 12) {}
    uint8_t Next(int pitchClass) {
        int up = pitchClass - lastClass;
        up += up < 0 ? 12 : 0;
        int note = last + (up <= 6 ? up : up - 12);
        note += note < low ? 12 : 0;
        note -= note > high ? 12 : 0;
        last = note;
        lastClass = pitchClass;
        return static_cast<uint8_t>(note);
    }
    int low;
    int high;
    int last;
    int lastClass;
};

// Hands each note of `text` to `sink` in order, the ending last; returns
// the silence after the last, up to a bar line, for the end of the track.
// Most notes have another right after them, inside a word, and take the
// inner loop; the bytes after a word's last note say how it ends.
template <typename Pitch, typename Sink>
uint64_t PlayMelodyWith(const MelodyPlan& plan, const uint8_t* text, size_t length,
                        const NoteOptions& options, Sink& sink) {
    using Plan = MelodyPlan;
    // In locals: the sink's stores through byte pointers could be to
    // anything, so fields read through references would be read again for
    // every note.
    const uint8_t* const flags = plan.flags;
    const int8_t* const values = plan.values;
    const uint32_t barTicks = plan.meter.barTicks;
    const uint32_t beatTicks = plan.meter.beatTicks;
    const uint32_t spaceTicks = plan.spaceTicks;
    const bool even = options.rhythm == Rhythm::Even;
    const uint8_t* const velocities = plan.velocities;
    const uint32_t* const wordTicks = plan.wordTicks;
    const uint32_t* const wordEndTicks = plan.wordEndTicks;
    const uint8_t* const nextValue = plan.nextValue;
    const auto toBarLine = [barTicks](uint64_t at) {
        const uint64_t over = at % barTicks;
        return over == 0 ? at : at + barTicks - over;
    };
    // The bar line after `start`, from the one at or before it.
    const auto barAfter = [barTicks](uint64_t start, uint64_t bar) {
        return start - bar < barTicks ? bar + barTicks : (start / barTicks + 1) * barTicks;
    };
    size_t i = 0;
    uint64_t rest = 0;
    // Before the first note only the even rhythm's spaces take time.
    while (i < length && (flags[text[i]] & Plan::noteFlag) == 0) {
        rest += (flags[text[i]] & Plan::spaceFlag) != 0 ? spaceTicks : 0;
        ++i;
    }
    rest = rest < maxDelta ? rest : maxDelta;
    if (i == length) {
        return toBarLine(rest);
    }
    Pitch pitch(plan, options);
    uint64_t position = 0;  // the end of the last note
    uint64_t nextBar = 0;   // the first note from here on starts a bar
    size_t value = 0;       // the pattern's
    uint8_t byte = text[i];
    uint8_t note;
    for (;;) {
        while (i + 1 < length) {
            const uint8_t after = text[i + 1];
            if ((flags[after] & Plan::noteFlag) == 0) {
                break;
            }
            note = pitch.Next(values[byte]);
            const uint32_t noteLength = wordTicks[value];
            value = nextValue[value];
            const uint64_t start = position + rest;
            unsigned dynamics = flags[byte] & Plan::capitalFlag;
            if (start >= nextBar) {
                dynamics |= Plan::barDynamics;
                nextBar = barAfter(start, nextBar);
            }
            sink(MelodyStep{rest, noteLength, note, velocities[dynamics], static_cast<uint16_t>(i),
                            static_cast<uint16_t>(i + 1)});
            position = start + noteLength;
            rest = 0;
            byte = after;
            ++i;
        }
        // A word's last note.
        note = pitch.Next(values[byte]);
        unsigned dynamics = flags[byte] & Plan::capitalFlag;
        size_t end = i + 1;
        unsigned gap = 0;
        uint64_t spaces = 0;
        uint64_t pauses = 0;
        for (; end < length; ++end) {
            const uint8_t each = flags[text[end]];
            if ((each & Plan::noteFlag) != 0) {
                break;
            }
            gap |= each;
            spaces += (each & Plan::spaceFlag) != 0 ? 1 : 0;
            pauses += (each & Plan::pauseFlag) != 0 ? 1 : 0;
        }
        const bool atEnd = end == length;
        const bool phraseEnd = (gap & Plan::stopFlag) != 0 || atEnd;
        const uint64_t start = position + rest;
        uint64_t noteLength = wordEndTicks[value];
        value = nextValue[value];
        uint64_t restAfter = spaces * spaceTicks;
        if (!even && (phraseEnd || pauses > 0)) {
            if (phraseEnd) {
                noteLength = toBarLine(start + noteLength) - start;
                noteLength = noteLength < maxDuration ? noteLength : maxDuration;
            }
            // A beat for the phrase's end and one for each pause; nothing
            // after the last note.
            restAfter = atEnd ? 0 : ((gap & Plan::stopFlag) != 0 ? 1 + pauses : pauses) * beatTicks;
        }
        // No delta holds more: the notes stand where the file puts them.
        restAfter = restAfter < maxDelta ? restAfter : maxDelta;
        dynamics |= phraseEnd ? Plan::phraseEndDynamics : 0;
        if (start >= nextBar) {
            dynamics |= Plan::barDynamics;
            nextBar = barAfter(start, nextBar);
        }
        sink(MelodyStep{rest, static_cast<uint32_t>(noteLength), note, velocities[dynamics],
                        static_cast<uint16_t>(i), static_cast<uint16_t>(end)});
        position = start + noteLength;
        rest = restAfter;
        if (atEnd) {
            break;
        }
        i = end;
        byte = text[i];
    }
    if (!HasKey(options)) {
        return toBarLine(position + rest) - position;
    }
    // The key's note, a bar long from the bar line after the last note.
    const uint64_t barLine = toBarLine(position + rest);
    sink(MelodyStep{barLine - position, barTicks,
                    NearestNote(options.key % 12, note, options.low, options.high),
                    static_cast<uint8_t>(std::max(options.velocity - phraseEndSoftening, 1)),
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
