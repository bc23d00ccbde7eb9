// SPDX-License-Identifier: MIT
#include "core/Melody.h"

namespace tarnwick {

namespace {

uint32_t Saturated(uint64_t ticks) {
    return ticks < maxDuration ? static_cast<uint32_t>(ticks) : maxDuration;
}

}  // namespace

MelodyPlan::MelodyPlan(const NoteOptions& options)
    : meter(MeterFor(options)),
      noteTicks(Saturated(options.duration)),
      wordEndTicks(options.rhythm == Rhythm::Words ? Saturated(uint64_t{options.duration} * 2)
                                                   : Saturated(options.duration)),
      spaceTicks(options.rhythm == Rhythm::Even ? Saturated(options.duration) : 0),
      firstNote(NearestNote(options.key % 12, (options.low + options.high) / 2, options.low,
                            options.high)),
      inScale(),
      patternTicks(),
      patternLength(options.rhythm == Rhythm::Pattern ? options.patternLength : 1) {
    for (unsigned mix = 0; mix < 8; ++mix) {
        const int accents = ((mix & barDynamics) != 0 ? accentVelocity : 0) +
                            ((mix & capitalDynamics) != 0 ? accentVelocity : 0);
        const int softening = (mix & phraseEndDynamics) != 0 ? phraseEndSoftening : 0;
        velocities[mix] =
            static_cast<uint8_t>(std::clamp(options.velocity + accents - softening, 1, 127));
    }
    for (size_t i = 0; options.rhythm == Rhythm::Pattern && i < patternLength; ++i) {
        patternTicks[i] = ValueTicks(options.pattern[i], options.division);
    }
    if (options.mapping == NoteMapping::Walk) {
        scaleNotes = ScaleNotes(options, inScale);
        firstIndex = static_cast<int>(std::find(inScale, inScale + scaleNotes, firstNote) - inScale);
    }
    // Each kind's flags, in the order of ByteKind.
    constexpr uint8_t kindFlags[] = {noteFlag,  spaceFlag, spaceFlag | stopFlag,
                                     pauseFlag, stopFlag,  0};
    static_assert(sizeof kindFlags == static_cast<size_t>(ByteKind::Silent) + 1, "every kind");
    // Letters: the pitch class of each letter 'a' to 'z' (a byte of no
    // letter has none).
    int8_t letterClasses[26] = {};
    const NoteMapping mapping = options.mapping;
    for (int i = 0; mapping == NoteMapping::Letters && i < 26; ++i) {
        letterClasses[i] =
            static_cast<int8_t>(LetterClass(static_cast<char>('a' + i), options.cipher));
    }
    const NoteMap map(options);
    for (int b = 0; b < 256; ++b) {
        const ByteInfo& info = InfoFor(static_cast<uint8_t>(b));
        const uint8_t folded = info.letter != 0 ? static_cast<uint8_t>(info.letter) : b;
        uint8_t flags =
            kindFlags[static_cast<size_t>(info.kind)] | (info.capital ? capitalFlag : 0);
        int value;
        if (mapping == NoteMapping::Walk) {
            value = walkMoves[folded & 7];
        } else if (mapping == NoteMapping::Letters) {
            value =
                info.letter >= 'a' && info.letter <= 'z' ? letterClasses[info.letter - 'a'] : -1;
            // Only a letter has a name.
            flags = static_cast<uint8_t>(value < 0 ? flags & ~noteFlag : flags);
        } else {
            value = map.notes[mapping == NoteMapping::Scale ? folded : b];
        }
        actions[b] = {flags, static_cast<int8_t>(value)};
    }
}

}  // namespace tarnwick
