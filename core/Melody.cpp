// SPDX-License-Identifier: MIT
#include "core/Melody.h"

#include <cstring>

namespace tarnwick {

namespace {

uint32_t Saturated(uint64_t ticks) {
    return ticks < maxDuration ? static_cast<uint32_t>(ticks) : maxDuration;
}

}  // namespace

constexpr MelodyBytes::MelodyBytes()
    : flags(),
      letterFlags(),
      walk(),
      folded(),
      foldingBytes(),
      foldingCount(0),
      letters(),
      counts(),
      letterCounts() {
    // Each kind's flags, in the order of ByteKind.
    constexpr uint8_t kindFlags[] = {noteFlag,  spaceFlag, spaceFlag | stopFlag,
                                     pauseFlag, stopFlag,  0};
    static_assert(sizeof kindFlags == static_cast<size_t>(ByteKind::Silent) + 1, "every kind");
    for (int b = 0; b < 256; ++b) {
        const ByteInfo info = ClassifyByte(static_cast<uint8_t>(b));
        const uint8_t base = info.letter != 0 ? static_cast<uint8_t>(info.letter) : b;
        flags[b] = kindFlags[static_cast<size_t>(info.kind)] | (info.capital ? capitalFlag : 0);
        walk[b] = walkMoves[base & 7];
        folded[b] = base;
        if (base != b) {
            foldingBytes[foldingCount++] = static_cast<uint8_t>(b);
        }
        for (int cipher = 0; cipher < 2; ++cipher) {
            letters[cipher][b] =
                static_cast<int8_t>(LetterClass(info.letter, static_cast<Cipher>(cipher)));
        }
        // Only a letter has a name.
        letterFlags[b] = letters[0][b] < 0 ? flags[b] & ~noteFlag : flags[b];
        const auto countsOf = [](uint8_t each) {
            return ((each & noteFlag) != 0 ? noteCount : 0) | ((each & spaceFlag) != 0 ? 1 : 0) |
                   uint64_t{(each & pauseFlag) != 0 ? 1u : 0u} << pauseShift |
                   uint64_t{(each & stopFlag) != 0 ? 1u : 0u} << stopShift;
        };
        counts[b] = countsOf(flags[b]);
        letterCounts[b] = countsOf(letterFlags[b]);
    }
}

namespace {

constexpr MelodyBytes melodyBytes;
constexpr bool MovesFitPlaces() {
    for (const int8_t move : walkMoves) {
        if (move < -longestWalkMove || move > longestWalkMove) {
            return false;
        }
    }
    return true;
}
static_assert(MovesFitPlaces(), "the walk's places hold every move");
static_assert(static_cast<int>(Cipher::German) == 0 && static_cast<int>(Cipher::French) == 1,
              "a row of letters for each cipher");

}  // namespace

MelodyPlan::MelodyPlan(const NoteOptions& options)
    : meter(MeterFor(options)),
      spaceTicks(options.rhythm == Rhythm::Even ? Saturated(options.duration) : 0),
      firstNote(NearestNote(options.key % 12, (options.low + options.high) / 2, options.low,
                            options.high)) {
    for (unsigned mix = 0; mix < 8; ++mix) {
        const int accents = ((mix & barDynamics) != 0 ? accentVelocity : 0) +
                            ((mix & capitalDynamics) != 0 ? accentVelocity : 0);
        const int softening = (mix & phraseEndDynamics) != 0 ? phraseEndSoftening : 0;
        velocities[mix] =
            static_cast<uint8_t>(std::clamp(options.velocity + accents - softening, 1, 127));
    }
    const bool pattern = options.rhythm == Rhythm::Pattern;
    const size_t count = pattern ? options.patternLength : 1;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t noteTicks = pattern ? ValueTicks(options.pattern[i], options.division)
                                           : Saturated(options.duration);
        const uint32_t endTicks =
            options.rhythm == Rhythm::Words ? Saturated(uint64_t{options.duration} * 2) : noteTicks;
        for (size_t after = 0; after < flagValues; ++after) {
            ticks[i][after] = (after & noteFlag) != 0 ? noteTicks : endTicks;
        }
        nextValue[i] = static_cast<uint8_t>(i + 1 == count ? 0 : i + 1);
    }
    for (size_t after = 0; after < flagValues; ++after) {
        restAfter[after] = (after & noteFlag) != 0 ? 0 : spaceTicks;
        advance[after] = (after & noteFlag) != 0 ? 1 : 2;
    }
    oneByteTimes = spaceTicks <= maxOneByteVarLen;
    for (size_t i = 0; i < count; ++i) {
        oneByteTimes = oneByteTimes && ticks[i][inWord] <= maxOneByteVarLen &&
                       ticks[i][wordEnd] <= maxOneByteVarLen;
    }
    const bool letters = options.mapping == NoteMapping::Letters;
    std::memcpy(flags, letters ? melodyBytes.letterFlags : melodyBytes.flags, sizeof flags);
    gapCounts = letters ? melodyBytes.letterCounts : melodyBytes.counts;
    // A choice, not a look-up, so that the compiler can do it in wide steps.
    const uint8_t capitalVelocity = velocities[capitalDynamics];
    const uint8_t plainVelocity = velocities[0];
    const uint8_t capitalBarVelocity = velocities[capitalDynamics | barDynamics];
    const uint8_t barVelocity = velocities[barDynamics];
    for (int b = 0; b < 256; ++b) {
        const bool capital = (flags[b] & capitalFlag) != 0;
        noteVelocities[b] = capital ? capitalVelocity : plainVelocity;
        barVelocities[b] = capital ? capitalBarVelocity : barVelocity;
    }
    switch (options.mapping) {
    case NoteMapping::Walk: {
        std::memcpy(values, melodyBytes.walk, sizeof values);
        uint8_t inScale[128];
        const int notes = ScaleNotes(options, inScale);
        for (int index = 0; index < notes; ++index) {
            const int place = walkStride * index + longestWalkMove;
            placeNote[place] = inScale[index];
            for (int move = -longestWalkMove; move <= longestWalkMove; ++move) {
                const int to = index + move;
                // Turning back at the range's ends.
                const int next = to >= 0 && to < notes ? to : index - move;
                nextPlace[place + move] =
                    static_cast<uint16_t>(walkStride * next + longestWalkMove);
            }
            if (inScale[index] == firstNote) {
                firstPlace = static_cast<uint16_t>(place);
            }
        }
        break;
    }
    case NoteMapping::Letters:
        std::memcpy(values, melodyBytes.letters[static_cast<size_t>(options.cipher)],
                    sizeof values);
        for (int difference = -11; difference <= 11; ++difference) {
            const int up = difference < 0 ? difference + 12 : difference;
            // Upward on a tritone.
            letterMoves[difference + 11] = static_cast<int8_t>(up <= 6 ? up : up - 12);
        }
        for (int note = options.low - 6; note <= options.high + 6; ++note) {
            letterFolded[note + 6] = static_cast<uint8_t>(
                note < options.low ? note + 12 : note > options.high ? note - 12 : note);
        }
        break;
    default: {
        const NoteMap map(options);
        std::memcpy(values, map.notes, sizeof values);
        // A scale's letters play as their small base letters.
        for (size_t i = 0; options.mapping == NoteMapping::Scale && i < melodyBytes.foldingCount;
             ++i) {
            const uint8_t b = melodyBytes.foldingBytes[i];
            values[b] = static_cast<int8_t>(map.notes[melodyBytes.folded[b]]);
        }
        break;
    }
    }
}

}  // namespace tarnwick
