// SPDX-License-Identifier: MIT
#include "core/Melody.h"

#include <cstring>

namespace tarnwick {

namespace {

uint32_t Saturated(uint64_t ticks) {
    return ticks < maxDuration ? static_cast<uint32_t>(ticks) : maxDuration;
}

}  // namespace

constexpr MelodyBytes::MelodyBytes() : flags(), letterFlags(), walk(), folded(), letters() {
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
        for (int cipher = 0; cipher < 2; ++cipher) {
            letters[cipher][b] =
                static_cast<int8_t>(LetterClass(info.letter, static_cast<Cipher>(cipher)));
        }
        // Only a letter has a name.
        letterFlags[b] = letters[0][b] < 0 ? flags[b] & ~noteFlag : flags[b];
    }
}

namespace {

constexpr MelodyBytes melodyBytes;
static_assert(static_cast<int>(Cipher::German) == 0 && static_cast<int>(Cipher::French) == 1,
              "a row of letters for each cipher");

}  // namespace

MelodyPlan::MelodyPlan(const NoteOptions& options)
    : meter(MeterFor(options)),
      spaceTicks(options.rhythm == Rhythm::Even ? Saturated(options.duration) : 0),
      firstNote(NearestNote(options.key % 12, (options.low + options.high) / 2, options.low,
                            options.high)),
      inScale(),
      flags(options.mapping == NoteMapping::Letters ? melodyBytes.letterFlags : melodyBytes.flags),
      values(notes) {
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
        const uint32_t ticks = pattern ? ValueTicks(options.pattern[i], options.division)
                                       : Saturated(options.duration);
        wordTicks[i] = ticks;
        wordEndTicks[i] =
            options.rhythm == Rhythm::Words ? Saturated(uint64_t{options.duration} * 2) : ticks;
        nextValue[i] = static_cast<uint8_t>(i + 1 == count ? 0 : i + 1);
    }
    switch (options.mapping) {
    case NoteMapping::Walk:
        scaleNotes = ScaleNotes(options, inScale);
        firstIndex = static_cast<int>(std::find(inScale, inScale + scaleNotes, firstNote) - inScale);
        values = melodyBytes.walk;
        break;
    case NoteMapping::Letters:
        values = melodyBytes.letters[static_cast<size_t>(options.cipher)];
        break;
    default: {
        const NoteMap map(options);
        const bool scale = options.mapping == NoteMapping::Scale;
        for (int b = 0; b < 256; ++b) {
            notes[b] = static_cast<int8_t>(map.notes[scale ? melodyBytes.folded[b] : b]);
        }
        break;
    }
    }
}

}  // namespace tarnwick
