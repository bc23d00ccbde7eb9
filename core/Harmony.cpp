// SPDX-License-Identifier: MIT
#include "core/Harmony.h"

namespace tarnwick {

namespace {

// The seven-note scales the triads are built on.
constexpr uint8_t majorSteps[scaleDegrees] = {0, 2, 4, 5, 7, 9, 11};
constexpr uint8_t minorSteps[scaleDegrees] = {0, 2, 3, 5, 7, 8, 10};

}  // namespace

Harmony::Harmony(const NoteOptions& options)
    : triads(), masks(), low(options.low), tonic(static_cast<uint8_t>(options.key % 12)) {
    const ScaleInfo* scale = ScaleAt(static_cast<size_t>(options.scale));
    const uint8_t* steps =
        scale != nullptr && scale->tonality == Tonality::Minor ? minorSteps : majorSteps;
    for (int degree = 0; degree < scaleDegrees; ++degree) {
        for (int tone = 0; tone < 3; ++tone) {
            const uint8_t pitchClass =
                static_cast<uint8_t>((tonic + steps[(degree + 2 * tone) % scaleDegrees]) % 12);
            triads[degree][tone] = pitchClass;
            masks[degree] = static_cast<uint16_t>(masks[degree] | 1u << pitchClass);
        }
    }
}

uint8_t Harmony::ChordNote(int pitchClass) const {
    const int below = low - 1 - ((low - 1 - pitchClass) % 12 + 12) % 12;
    return static_cast<uint8_t>(below >= 0 ? below : below + 12);
}

uint8_t Harmony::BassNote(int pitchClass) const {
    const int chord = ChordNote(pitchClass);
    return static_cast<uint8_t>(chord >= 12 ? chord - 12 : chord);
}

int ChooseDegree(const uint16_t (&counts)[scaleDegrees]) {
    int best = chordPreference[0];
    for (uint8_t degree : chordPreference) {
        best = counts[degree] > counts[best] ? degree : best;
    }
    return best;
}

void PlanChords(const char* noteText, size_t length, const NoteOptions& options, ChordPlan& plan) {
    const Harmony harmony(options);
    const uint32_t barTicks = MeterFor(options).barTicks;
    uint16_t counts[scaleDegrees] = {};
    uint64_t bar = UINT64_MAX;
    uint64_t end = 0;
    bool ending = false;
    plan.count = 0;
    const auto close = [&]() {
        if (bar != UINT64_MAX) {
            plan.degrees[plan.count++] = static_cast<uint8_t>(ending ? 0 : ChooseDegree(counts));
        }
    };
    auto count = [&](const MelodyStep& step) {
        const uint64_t start = end + HeldRest(step.rest);
        end = start + step.length;
        if (start / barTicks != bar) {
            close();
            bar = start / barTicks;
            for (uint16_t& each : counts) {
                each = 0;
            }
        }
        ending = step.source == length;
        for (int degree = 0; degree < scaleDegrees; ++degree) {
            counts[degree] = static_cast<uint16_t>(counts[degree] +
                                                   (harmony.masks[degree] >> (step.note % 12) & 1));
        }
    };
    const uint64_t trailing = PlayMelody(noteText, length, options, count);
    plan.end = end + trailing;
    close();
}

}  // namespace tarnwick
