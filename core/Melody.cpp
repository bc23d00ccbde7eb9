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
      actions(),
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
    const NoteMap map(options);
    for (int b = 0; b < 256; ++b) {
        const ByteInfo& info = InfoFor(static_cast<uint8_t>(b));
        const uint8_t folded = info.letter != 0 ? static_cast<uint8_t>(info.letter) : b;
        Action& action = actions[b];
        switch (info.kind) {
        case ByteKind::Note:
            action.flags = noteFlag | (info.capital ? capitalFlag : 0);
            break;
        case ByteKind::Space:
            action.flags = spaceFlag;
            break;
        case ByteKind::LineBreak:
            action.flags = spaceFlag | stopFlag;
            break;
        case ByteKind::Pause:
            action.flags = pauseFlag;
            break;
        case ByteKind::Stop:
            action.flags = stopFlag;
            break;
        case ByteKind::Silent:
            action.flags = 0;
            break;
        }
        switch (options.mapping) {
        case NoteMapping::Scale:
            action.value = static_cast<int8_t>(map.notes[folded]);
            break;
        case NoteMapping::Walk:
            action.value = walkMoves[folded & 7];
            break;
        case NoteMapping::Letters:
            action.value = static_cast<int8_t>(LetterClass(info.letter, options.cipher));
            // Only a letter has a name.
            if (action.value < 0) {
                action.flags = static_cast<uint8_t>(action.flags & ~noteFlag);
            }
            break;
        default:
            action.value = static_cast<int8_t>(map.notes[b]);
            break;
        }
    }
}

}  // namespace tarnwick
