// SPDX-License-Identifier: MIT
#include "core/Harmony.h"

namespace tarnwick {

// Chooses a chord for each bar in which a melody note starts and hands the accompaniment and the
// melody to one sink. PlayPiece runs the melody twice through PlayMelodySteps: PlanChords listens
// first and fills a ChordPlan, then the second pass takes the next planned degree whenever a note
// opens a new bar. The plan stores no bar numbers, so both passes must work out starts and bars by
// the same arithmetic, or the chords would slip against the melody. Harmony supplies the triads
// and masks for the choice and the pitches for the sound.
uint64_t PlayMelodySteps(const char* noteText, size_t length, const NoteOptions& options,
                         SinkThrough<MelodyStep> sink) {
    return PlayMelody(noteText, length, options, sink);
}

Harmony::Harmony(const NoteOptions& options)
    : triads(), masks(), low(options.low), tonic(static_cast<uint8_t>(options.key % 12)) {
    // A scale that is not found counts as major.
    const ScaleInfo* scale = ScaleAt(static_cast<size_t>(options.scale));
    // The triads are built on the scale table's major or natural minor.
    const bool minor = scale != nullptr && scale->tonality == Tonality::Minor;
    const uint16_t bits =
        ScaleAt(static_cast<size_t>(minor ? ScaleName::Minor : ScaleName::Major))->steps;
    uint8_t steps[scaleDegrees] = {};
    // Turns the set bits into semitones above the tonic, in rising order: a major scale gives 0,
    // 2, 4, 5, 7, 9, 11.
    for (uint8_t step = 0, count = 0; step < 12; ++step) {
        if ((bits >> step & 1) != 0 && count < scaleDegrees) {
            steps[count++] = step;
        }
    }
    // A triad takes every other step of the scale, wrapping past the seventh. In major with tonic
    // 0, degree 4 takes steps 4, 6 and 1, which are the pitch classes 7, 11 and 2.
    for (int degree = 0; degree < scaleDegrees; ++degree) {
        for (int tone = 0; tone < 3; ++tone) {
            const uint8_t pitchClass =
                static_cast<uint8_t>((tonic + steps[(degree + 2 * tone) % scaleDegrees]) % 12);
            triads[degree][tone] = pitchClass;
            masks[degree] = static_cast<uint16_t>(masks[degree] | 1u << pitchClass);
        }
    }
}

void Harmony::ChordNotes(int degree, uint8_t (&notes)[3]) const {
    // Finds the highest note of the root's class at or below `low` - 8. With `low` 60 and root 7
    // that is 43, since (52 - 7) % 12 is 9. The second modulo keeps the distance positive when
    // `low` - 8 is less than the root.
    const int root = triads[degree][0];
    // Room for a fifth, seven semitones, below `low`.
    int note = low - 8 - ((low - 8 - root) % 12 + 12) % 12;
    // Whole octaves keep the pitch class, but a chord raised here may reach `low` or pass it: with
    // `low` 40 and root 4, 28 becomes 40.
    while (note < lowestChordRoot) {
        note += 12;
    }
    for (int tone = 0; tone < 3; ++tone) {
        // Adding 12 before the modulo places a tone whose class is below the root's above it: root
        // 7 at 43 with tone 2 gives 50.
        notes[tone] = static_cast<uint8_t>(note + (triads[degree][tone] - root + 12) % 12);
    }
}

uint8_t Harmony::BassNote(int pitchClass) const {
    // This is 12 less than ChordNotes starts from, and the two floors also differ by 12, so the
    // bass stays exactly an octave below the chord's root.
    int note = low - 20 - ((low - 20 - pitchClass) % 12 + 12) % 12;
    while (note < lowestBassNote) {
        note += 12;
    }
    return static_cast<uint8_t>(note);
}

int ChooseDegree(const uint16_t (&counts)[scaleDegrees]) {
    int best = chordPreference[0];
    for (uint8_t degree : chordPreference) {
        // Only a strictly greater count wins, so the degree earlier in chordPreference keeps a
        // tie, and counts that are all zero give degree 0.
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
    // Stores the chord of the bar just finished. Before the first note there is none, and nothing
    // is stored.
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
        // Only the closing key note has the text's length as its source. This is set after
        // close(), so that the bar before it is still chosen by its counts.
        ending = step.source == length;
        for (int degree = 0; degree < scaleDegrees; ++degree) {
            // A note counts for each triad that holds its pitch class: in C major, note 60 counts
            // for degrees 0, 3 and 5.
            counts[degree] = static_cast<uint16_t>(counts[degree] +
                                                   (harmony.masks[degree] >> (step.note % 12) & 1));
        }
    };
    const uint64_t trailing =
        PlayMelodySteps(noteText, length, options, SinkThrough<MelodyStep>(count));
    plan.end = end + trailing;
    // No later note closes the last bar, so it is closed here.
    close();
}

uint64_t PlayPiece(const char* noteText, size_t length, const NoteOptions& options,
                   const SinkThrough<PieceNote>& sink) {
    ChordPlan plan;
    const Accompaniment accompaniment = options.accompaniment;
    if (accompaniment != Accompaniment::None) {
        PlanChords(noteText, length, options, plan);
    }
    const Harmony harmony(options);
    const Meter meter = MeterFor(options);
    const uint8_t velocity = AccompanimentVelocity(accompaniment, options.velocity);
    uint64_t end = 0;
    uint64_t bar = UINT64_MAX;
    size_t chord = 0;
    auto play = [&](const MelodyStep& step) {
        const uint64_t start = end + HeldRest(step.rest);
        end = start + step.length;
        if (accompaniment != Accompaniment::None && start / meter.barTicks != bar &&
            chord < plan.count) {
            // Has to be read before `bar` is overwritten below.
            const bool first = bar == UINT64_MAX;
            bar = start / meter.barTicks;
            // The accompaniment enters on the bar line even when the melody comes in later: with
            // 384 ticks to a bar, a note at 480 gives 384.
            const uint64_t line = bar * meter.barTicks;
            const int degree = plan.degrees[chord++];
            const uint8_t* triad = harmony.triads[degree];
            if (accompaniment == Accompaniment::Chords) {
                uint8_t notes[3];
                harmony.ChordNotes(degree, notes);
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
                // The drone is put once, at the first bar, and held to the end of the piece,
                // including the silence after the last note.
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
        // The step's address holds only during this call, so a sink that needs the step later has
        // to copy it.
        sink(PieceNote{start, step.length, step.note, step.velocity, step.source, -1, true, &step});
    };
    return PlayMelodySteps(noteText, length, options, SinkThrough<MelodyStep>(play));
}

}  // namespace tarnwick
