// SPDX-License-Identifier: MIT
// The musical modes: a note text's notes, lengths and dynamics, one note at
// a time, handed to a sink (the writer, a list of notes), so that no list of
// them need be kept; one loop for every sink, compiled for each mapping's
// way of finding a pitch.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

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

// A rest as the file holds it: no delta is longer.
constexpr uint64_t HeldRest(uint64_t rest) { return rest < maxDelta ? rest : maxDelta; }

// A note with the silence before it (at most maxDelta); `source` to
// `sourceEnd` the bytes it plays and the non-notes after it up to the next
// note.
struct MelodyStep {
    uint64_t rest;
    uint32_t length;
    uint8_t note;
    uint8_t velocity;
    uint16_t source;
    uint16_t sourceEnd;
};

// What the musical modes read in a byte: whether it is a note, a capital,
// a space, a pause or a phrase's end, and the values each mapping finds a
// pitch by.
struct MelodyByte {
    static constexpr uint8_t noteFlag = 1;
    static constexpr uint8_t capitalFlag = 2;
    static constexpr uint8_t spaceFlag = 4;
    static constexpr uint8_t pauseFlag = 8;
    static constexpr uint8_t stopFlag = 16;
    static constexpr size_t flagValues = 2 * stopFlag;

    uint8_t flags;        // every mapping's but Letters'
    uint8_t letterFlags;  // Letters': only a letter is a note
    int8_t walk;          // Walk: the byte's move
    uint8_t folded;       // Scale: a letter as its small base letter
    int8_t letters[2];    // Letters: the pitch class in each Cipher

    // Byte `b`, of which ClassifyByte says `info`.
    static constexpr MelodyByte Of(uint8_t b, const ByteInfo& info);
};

// Between two notes, the spaces, pauses and phrase ends a byte of each
// flags adds, in fields of their own; a note's byte has noteCount.
struct GapCounts {
    static constexpr unsigned pauseShift = 21;
    static constexpr unsigned stopShift = 42;
    static constexpr uint64_t countMask = (uint64_t{1} << pauseShift) - 1;
    static constexpr uint64_t noteCount = uint64_t{1} << 63;
    uint64_t byFlags[MelodyByte::flagValues];

    constexpr GapCounts();
};

// The walk's moves go at most this many scale steps either way.
constexpr int longestWalkMove = 2;
constexpr int walkStride = 2 * longestWalkMove + 1;

// What valid, musical options make of every byte and of the piece, worked
// out once a call.
struct MelodyPlan {
    static constexpr uint8_t noteFlag = MelodyByte::noteFlag;
    static constexpr uint8_t capitalFlag = MelodyByte::capitalFlag;
    static constexpr uint8_t spaceFlag = MelodyByte::spaceFlag;
    static constexpr uint8_t pauseFlag = MelodyByte::pauseFlag;
    static constexpr uint8_t stopFlag = MelodyByte::stopFlag;

    explicit MelodyPlan(const NoteOptions& options);

    Meter meter;
    uint32_t spaceTicks;  // the even rhythm's rest for each space
    uint8_t firstNote;    // the key's note nearest the range's middle
    // Each byte's flags, and its note (AsIs, Range, Scale), its move (Walk)
    // or its pitch class (Letters): in the plan, which the loop reaches
    // from the stack pointer, so that no register holds where they are.
    uint8_t flags[256];
    int8_t values[256];
    // GapCounts for each byte where size matters less, which saves a
    // look-up, else for its flags.
    const uint64_t* gapCounts;
    uint64_t GapCountsOf(uint8_t b) const;
    // The velocity of each mix of a bar's first note, a capital and a
    // phrase's end, by the sum of those of them that hold: a byte's
    // capitalFlag is its capitalDynamics.
    static constexpr unsigned barDynamics = 1;
    static constexpr unsigned capitalDynamics = capitalFlag;
    static constexpr unsigned phraseEndDynamics = 4;
    uint8_t velocities[8];
    uint8_t noteVelocities[256];  // each byte's note's, but on a bar's first beat
    uint8_t barVelocities[256];   // and there, but at a phrase's end
    // By the flags of the byte after a note (a note's: inside a word; a
    // space's: at its end): the note's ticks, the Pattern rhythm's first
    // value's; and by each value of it (the other rhythms have one) and
    // whether a note follows, its ticks and the value after it.
    static constexpr size_t wordEnd = spaceFlag;
    static constexpr size_t inWord = noteFlag;
    // Flags no byte has, for a space and then a mark that takes no time.
    static constexpr size_t spaceThenMark = spaceFlag | pauseFlag;
    static constexpr size_t flagValues = MelodyByte::flagValues;
    uint32_t ticks[flagValues];
    uint32_t patternTicks[maxPatternLength][2];
    uint8_t nextValue[maxPatternLength];
    // By those flags: the rest after the note (the even rhythm's for the
    // space) and the bytes to the next note.
    uint32_t restAfter[flagValues];
    size_t advance[flagValues];
    bool oneByteTimes;  // every one of those ticks below 128
    // For Walk: the walk's place among the scale's notes in the range, as
    // walkStride times its index plus longestWalkMove, so that a place plus
    // a move leads to the next place (turned back at the range's ends) and
    // to its note.
    uint16_t firstPlace = 0;
    struct WalkPlaces {
        uint16_t next[walkStride * 128];
        uint8_t note[walkStride * 128];
    };
    // For Letters: from each note of the range, the nearest of each pitch
    // class (NearestNote), by the note and the class, in rows wide enough
    // to be filled 16 bytes at a time.
    static constexpr size_t letterRow = 16;
    union {
        WalkPlaces places;
        uint8_t letterNotes[128][letterRow];
    };
};

[[gnu::always_inline]] inline uint64_t MelodyPlan::GapCountsOf(uint8_t b) const {
#if defined(__OPTIMIZE_SIZE__)
    return gapCounts[flags[b]];
#else
    return gapCounts[b];
#endif
}

// How each mapping finds a note's pitch from its byte's value.
struct FixedPitch {
    explicit FixedPitch(const MelodyPlan&, const NoteOptions&) {}
    uint8_t Next(int value) { return static_cast<uint8_t>(value); }
};

struct WalkPitch {
    WalkPitch(const MelodyPlan& plan, const NoteOptions&)
        : nextPlace(plan.places.next), placeNote(plan.places.note), place(plan.firstPlace) {}
    uint8_t Next(int move) {
        place = nextPlace[place + move];
        return placeNote[place];
    }
    const uint16_t* nextPlace;
    const uint8_t* placeNote;
    size_t place;
};

// NearestNote from the last note, which is in the range, by the plan's
// table.
struct LetterPitch {
    LetterPitch(const MelodyPlan& plan, const NoteOptions& options)
        : notes(plan.letterNotes[0]), last(static_cast<size_t>(options.low + options.high) / 2) {}
    uint8_t Next(int pitchClass) {
        last = notes[last * MelodyPlan::letterRow + static_cast<size_t>(pitchClass)];
        return static_cast<uint8_t>(last);
    }
    const uint8_t* notes;
    size_t last;
};

// PlayMelodyWith for the options' rhythm, whichever it is.
constexpr int anyRhythm = -1;

// Any mapping's pitch, asked which at every note.
struct AnyPitch {
    AnyPitch(const MelodyPlan& plan, const NoteOptions& options)
        : mapping(options.mapping), walk(plan, options), letter(plan, options) {}
    uint8_t Next(int value) {
        return mapping == NoteMapping::Walk      ? walk.Next(value)
               : mapping == NoteMapping::Letters ? letter.Next(value)
                                                 : static_cast<uint8_t>(value);
    }
    NoteMapping mapping;
    WalkPitch walk;
    LetterPitch letter;
};

// What a sink is told of a note whose rest and length are each below 128
// ticks, a byte of the file each, if it takes a second argument: with the
// step's bytes from its source, as a pointer the loop holds.
struct OneByteTimes {
    const uint8_t* source;
    size_t bytes;  // sourceEnd - source
};
// Whether a sink puts notes of one-byte times faster than others: its
// putsOneByteTimes.
template <typename Sink, typename = void>
struct PutsOneByteTimes : std::false_type {};
template <typename Sink>
struct PutsOneByteTimes<Sink, std::void_t<decltype(Sink::putsOneByteTimes)>>
    : std::bool_constant<Sink::putsOneByteTimes> {};

// What a sink is told of a note of the Pattern rhythm with no rest before
// it, if it takes a second argument of this: the index of the pattern's
// value it plays, so that the sink may keep each value's note made up.
struct PatternValue {
    size_t index;
};

// The step to the sink with what it is told of it, if it takes that.
template <typename Sink, typename Told>
[[gnu::always_inline]] inline void PutStep(Sink& sink, const MelodyStep& step, Told told) {
    if constexpr (std::is_invocable_v<Sink&, const MelodyStep&, Told>) {
        sink(step, told);
    } else {
        sink(step);
    }
}

// Hands each note of `text` to `sink` in order, the ending last; returns
// the silence after the last, up to a bar line, for the end of the track.
// Most notes have another right after them, inside a word, or a space and
// another, ending one: those take a loop of their own, with what every
// note of theirs needs in registers. Made for one `rhythm` or for
// anyRhythm, the options'. Inlined, as PlayMelody is.
template <typename Pitch, int rhythm, typename Sink>
[[gnu::always_inline]] inline uint64_t PlayMelodyWith(const MelodyPlan& plan, const uint8_t* text,
                                                      size_t length, const NoteOptions& options,
                                                      Sink& sink) {
    using Plan = MelodyPlan;
    constexpr bool split = rhythm != anyRhythm;
    constexpr bool fixedEven = rhythm == static_cast<int>(Rhythm::Even);
    constexpr bool direct = split && PutsOneByteTimes<Sink>::value;
#if defined(__OPTIMIZE_SIZE__)
    constexpr bool fastLoop = split;
#else
    constexpr bool fastLoop = true;
#endif
    constexpr bool cycle = !split || rhythm == static_cast<int>(Rhythm::Pattern);
    // A pattern's notes after no rest, each as its value's, where the sink
    // keeps them so and not every value takes a byte.
    constexpr bool byValue =
        cycle && split && std::is_invocable_v<Sink&, const MelodyStep&, PatternValue>;
    const bool even = split ? rhythm == static_cast<int>(Rhythm::Even) : options.rhythm == Rhythm::Even;
    const uint32_t barTicks = plan.meter.barTicks;
    const auto toBarLine = [barTicks](uint64_t at) {
        const uint64_t over = at % barTicks;
        return over == 0 ? at : at + barTicks - over;
    };
    size_t i = 0;
    uint64_t rest = 0;
    // Before the first note only the even rhythm's spaces take time.
    while (i < length && (plan.flags[text[i]] & Plan::noteFlag) == 0) {
        rest += (plan.flags[text[i]] & Plan::spaceFlag) != 0 ? plan.spaceTicks : 0;
        ++i;
    }
    rest = rest < maxDelta ? rest : maxDelta;
    if (i == length) {
        return toBarLine(rest);
    }
    Pitch pitch(plan, options);
    // The first note from here on at or after nextBar starts a bar; the
    // last note ends untilBar before it (after it when negative).
    uint64_t nextBar = 0;
    int64_t untilBar = 0;
    // The velocity of `byte`'s note after `before`, which may start a bar.
    const auto velocityAt = [&](uint8_t byte, uint64_t before, unsigned dynamics)
                                __attribute__((always_inline)) {
        untilBar -= static_cast<int64_t>(before);
        if (untilBar > 0 && dynamics == 0) {
            return plan.noteVelocities[byte];
        }
        if (untilBar <= 0) {
            dynamics |= Plan::barDynamics;
            // The note starts `past` after nextBar: most often in the bar
            // from there.
            const uint64_t past = static_cast<uint64_t>(-untilBar);
            const uint64_t bars = past < barTicks ? 1 : past / barTicks + 1;
            nextBar += bars * barTicks;
            untilBar += static_cast<int64_t>(bars * barTicks);
        }
        return dynamics == Plan::barDynamics ? plan.barVelocities[byte]
                                             : plan.velocities[dynamics | (plan.flags[byte] &
                                                                           Plan::capitalFlag)];
    };
    size_t value = 0;  // the pattern's
    const uint8_t* at = text + i;
    const uint8_t* const textEnd = text + length;
    // The fast loop reads two bytes past its note, and a third only before
    // the text's end.
    const uint8_t* const fastEnd = length > 2 ? textEnd - 2 : text;
    uint8_t note;
    // A note with another right after it, or the end of a word before
    // another (below); false, putting nothing, for any other.
    // `oneByteTimes`: whether the note's times are known to take a byte
    // each. `rests`: whether a rest may follow a note of the fast loop, as
    // only in the even rhythm one does but after a pause. `values`: whether
    // the sink is told the pattern's value, and not the note's times.
    const auto FastNote = [&](auto oneByteTimes, auto rests, auto values)
        __attribute__((always_inline)) {
        constexpr bool anyRest = decltype(rests)::value;
        const uint8_t byte = at[0];
        const uint8_t after = plan.flags[at[1]];
        // The tables below are by the flags themselves, so that the kind of
        // note most often needs no instruction of its own, or by
        // spaceThenMark, which no byte's flags are.
        size_t kind = after;
        if (__builtin_expect((after & Plan::noteFlag) == 0, 0)) {
            // A word's end: a space and a note, a space before or after a
            // mark that takes no time, or where rests may follow, a pause
            // and a space.
            const uint8_t second = plan.flags[at[2]];
            if (after == Plan::spaceFlag) {
                if ((second & Plan::noteFlag) == 0) {
                    if (second != 0 || at + 3 >= textEnd ||
                        (plan.flags[at[3]] & Plan::noteFlag) == 0) {
                        return false;
                    }
                    kind = Plan::spaceThenMark;
                }
            } else if ((after != 0 && (!anyRest || after != Plan::pauseFlag)) ||
                       second != Plan::spaceFlag || at + 3 >= textEnd ||
                       (plan.flags[at[3]] & Plan::noteFlag) == 0) {
                return false;
            }
        }
        note = pitch.Next(plan.values[byte]);
        const size_t played = value;
        // The Pattern rhythm's values are as long inside a word as at its end.
        const uint32_t noteLength =
            cycle ? plan.patternTicks[value][split ? 0 : after & Plan::noteFlag] : plan.ticks[kind];
        value = cycle ? plan.nextValue[value] : 0;
        const uint64_t before = anyRest ? rest : 0;
        const uint8_t velocity = velocityAt(byte, before, 0);
        const size_t advance = plan.advance[kind];
        const MelodyStep step{before, noteLength, note, velocity, static_cast<uint16_t>(at - text),
                              static_cast<uint16_t>(at + advance - text)};
        if constexpr (decltype(values)::value) {
            PutStep(sink, step, PatternValue{played});
        } else if constexpr (decltype(oneByteTimes)::value) {
            PutStep(sink, step, OneByteTimes{at, advance});
        } else {
            sink(step);
        }
        untilBar -= noteLength;
        rest = anyRest ? plan.restAfter[kind] : 0;
        at += advance;
        return true;
    };
    for (;;) {
        // The first of the fast loop's notes may have any rest before it.
        // In the loops of known times each rest is one of restAfter's in
        // the even rhythm and none in the others (a pause's rest is left to
        // the loop around them), so that with the plan's ticks a note's
        // times are known to take a byte each, or to be its pattern value's.
        // Straight into those, for a sink that puts such notes faster, where
        // the rest before the first note allows. Built for size, every note
        // takes the path below.
        if constexpr (fastLoop) {
            const auto knownTimes = [&](auto values) __attribute__((always_inline)) {
                if (direct && (fixedEven ? rest <= maxOneByteVarLen : rest == 0)) {
                    while (at < fastEnd &&
                           FastNote(std::true_type(), std::bool_constant<fixedEven>(), values)) {
                    }
                }
                // Again after a note that loop does not take, as after a
                // pause's rest.
                while (at < fastEnd &&
                       FastNote(std::false_type(), std::true_type(), std::false_type())) {
                    while ((fixedEven || rest == 0) && at < fastEnd &&
                           FastNote(std::true_type(), std::bool_constant<fixedEven>(), values)) {
                    }
                }
            };
            if (split && plan.oneByteTimes) {
                knownTimes(std::false_type());
            } else if (byValue) {
                knownTimes(std::bool_constant<byValue>());
            } else {
                while (at < fastEnd &&
                       FastNote(std::false_type(), std::true_type(), std::false_type())) {
                }
            }
        }
        // Any other note, and how the bytes after it up to the next note end
        // it.
        const uint8_t byte = *at;
        note = pitch.Next(plan.values[byte]);
        // The spaces, pauses and phrase ends up to the next note, summed in
        // one pass.
        const uint8_t* end = at + 1;
        uint64_t gap = 0;
        for (; end < textEnd; ++end) {
            const uint64_t each = plan.GapCountsOf(*end);
            if ((each & GapCounts::noteCount) != 0) {
                break;
            }
            gap += each;
        }
        const uint64_t spaces = gap & GapCounts::countMask;
        const uint64_t pauses = gap >> GapCounts::pauseShift & GapCounts::countMask;
        const bool stop = (gap >> GapCounts::stopShift) != 0;
        const bool atEnd = end == textEnd;
        uint64_t noteLength;
        uint64_t restAfter = 0;
        uint8_t velocity;
        if (__builtin_expect(!atEnd && !stop && (even || pauses == 0) && end != at + 1, 1)) {
            // A word's end before no pause and no phrase's end: as before one
            // space, but for the even rhythm's spaces.
            noteLength = cycle ? plan.patternTicks[value][0] : plan.ticks[Plan::wordEnd];
            velocity = velocityAt(byte, rest, 0);
            restAfter = spaces * plan.spaceTicks;
        } else {
            const bool phraseEnd = stop || atEnd;
            const bool inWord = end == at + 1 && !atEnd;  // another note right after
            noteLength = cycle ? plan.patternTicks[value][inWord ? 1 : 0]
                               : plan.ticks[inWord ? Plan::inWord : Plan::wordEnd];
            velocity = velocityAt(byte, rest, phraseEnd ? Plan::phraseEndDynamics : 0);
            if (even) {
                restAfter = spaces * plan.spaceTicks;
            } else if (phraseEnd || pauses != 0) {
                if (phraseEnd) {
                    const uint64_t start = nextBar - static_cast<uint64_t>(untilBar);
                    noteLength = toBarLine(start + noteLength) - start;
                    noteLength = noteLength < maxDuration ? noteLength : maxDuration;
                }
                // A beat for the phrase's end and one for each pause; nothing
                // after the last note.
                restAfter = atEnd ? 0 : (stop ? 1 + pauses : pauses) * plan.meter.beatTicks;
            }
        }
        value = cycle ? plan.nextValue[value] : 0;
        // No delta holds more: the notes stand where the file puts them.
        restAfter = restAfter < maxDelta ? restAfter : maxDelta;
        sink(MelodyStep{rest, static_cast<uint32_t>(noteLength), note, velocity,
                        static_cast<uint16_t>(at - text), static_cast<uint16_t>(end - text)});
        untilBar -= static_cast<int64_t>(noteLength);
        rest = restAfter;
        if (atEnd) {
            break;
        }
        at = end;
    }
    const uint64_t position = nextBar - static_cast<uint64_t>(untilBar);
    const uint64_t barLine = toBarLine(position + rest);
    if (!HasKey(options)) {
        return barLine - position;
    }
    // The key's note, a bar long from the bar line after the last note.
    sink(MelodyStep{HeldRest(barLine - position), barTicks,
                    NearestNote(options.key % 12, note, options.low, options.high),
                    static_cast<uint8_t>(std::max(options.velocity - phraseEndSoftening, 1)),
                    static_cast<uint16_t>(length), static_cast<uint16_t>(length)});
    return 0;
}

// Whether `text` plays a note under valid `options`, as MelodyNotes would
// count one, without playing the melody: a byte of a note is one wherever
// it stands.
bool PlaysNotes(const NoteText& text, const NoteOptions& options);

// Calls `play` with the pitch type of the options' mapping and, where
// `split`, the options' rhythm (else anyRhythm): play(Tag<Pitch>(),
// std::integral_constant<int, rhythm>()).
template <typename Pitch>
struct PitchTag {
    using Type = Pitch;
};
template <bool split, typename Play>
[[gnu::always_inline]] inline uint64_t DispatchMelody(const NoteOptions& options, Play&& play) {
    const auto forRhythm = [&](auto pitch) __attribute__((always_inline)) {
        if constexpr (split) {
            switch (options.rhythm) {
            case Rhythm::Even:
                return play(pitch, std::integral_constant<int, static_cast<int>(Rhythm::Even)>());
            case Rhythm::Words:
                return play(pitch, std::integral_constant<int, static_cast<int>(Rhythm::Words)>());
            case Rhythm::Pattern:
                break;
            }
            return play(pitch, std::integral_constant<int, static_cast<int>(Rhythm::Pattern)>());
        } else {
            return play(pitch, std::integral_constant<int, anyRhythm>());
        }
    };
#if defined(__OPTIMIZE_SIZE__)
    // Built for size: one loop for every mapping.
    if constexpr (!split) {
        return forRhythm(PitchTag<AnyPitch>());
    }
#endif
    switch (options.mapping) {
    case NoteMapping::Walk:
        return forRhythm(PitchTag<WalkPitch>());
    case NoteMapping::Letters:
        return forRhythm(PitchTag<LetterPitch>());
    default:
        return forRhythm(PitchTag<FixedPitch>());
    }
}

// The notes of valid, musical options, each to `sink`, by one mapping's
// pitch and one rhythm (or anyRhythm); inlined, so that a sink made where
// it is called can be kept in registers.
template <typename Pitch, int rhythm, typename Sink>
[[gnu::always_inline]] inline uint64_t PlayMelodyAs(const char* text, size_t length,
                                                    const NoteOptions& options, Sink& sink) {
    const MelodyPlan plan(options);
    return PlayMelodyWith<Pitch, rhythm>(plan, reinterpret_cast<const uint8_t*>(text), length,
                                         options, sink);
}

// The same for any mapping and rhythm, in one loop for each mapping.
template <typename Sink>
[[gnu::always_inline]] inline uint64_t PlayMelody(const char* text, size_t length,
                                                  const NoteOptions& options, Sink& sink) {
    return DispatchMelody<false>(options, [&](auto pitch, auto rhythm) {
        return PlayMelodyAs<typename decltype(pitch)::Type, decltype(rhythm)::value>(
            text, length, options, sink);
    });
}

}  // namespace tarnwick
