// SPDX-License-Identifier: MIT
#include "export/NoteMapping.h"

#include <cstddef>
#include <initializer_list>

namespace tarnwick {

namespace {

constexpr int octave = 12;
constexpr uint8_t highestNote = 127;
// Byte 97, 'a', plays a scale's first note, so that "abc" climbs it.
constexpr int firstScaleByte = 'a';

// Bit s set: the note s semitones above the key's note is in the scale.
constexpr uint16_t StepBits(std::initializer_list<int> steps) {
    uint16_t bits = 0;
    for (int step : steps) {
        bits = static_cast<uint16_t>(bits | 1u << step);
    }
    return bits;
}

// In the order of ScaleName.
constexpr uint16_t scaleSteps[] = {
    StepBits({0, 2, 4, 5, 7, 9, 11}),  // major
    StepBits({0, 2, 3, 5, 7, 8, 10}),  // natural minor
    StepBits({0, 2, 4, 7, 9}),         // major pentatonic
    StepBits({0, 3, 5, 7, 10}),        // minor pentatonic
    StepBits({0, 3, 5, 6, 7, 10}),     // blues
    0x0FFF,                            // chromatic
};
static_assert(sizeof scaleSteps / sizeof scaleSteps[0] ==
                  static_cast<size_t>(ScaleName::Chromatic) + 1,
              "steps for every scale");

// `note` moved by octaves into low..high, at least an octave wide.
uint8_t FoldIntoRange(int note, int low, int high) {
    if (note < low) {
        note += octave * ((low - note + octave - 1) / octave);
    } else if (note > high) {
        note -= octave * ((note - high + octave - 1) / octave);
    }
    return static_cast<uint8_t>(note);
}

}  // namespace

NoteMap::NoteMap(const NoteOptions& options) : notes() {
    switch (options.mapping) {
    case NoteMapping::AsIs:
        for (int b = 0; b < 256; ++b) {
            notes[b] = NoteForByte(static_cast<uint8_t>(b));
        }
        break;
    case NoteMapping::Range:
        for (int b = 0; b < 256; ++b) {
            notes[b] = FoldIntoRange(NoteForByte(static_cast<uint8_t>(b)), options.low, options.high);
        }
        break;
    case NoteMapping::Scale: {
        const uint16_t steps = scaleSteps[static_cast<size_t>(options.scale)];
        const int key = options.key % octave;
        uint8_t inScale[highestNote + 1];
        int count = 0;
        for (int note = options.low; note <= options.high; ++note) {
            if ((steps >> ((note - key + octave) % octave) & 1) != 0) {
                inScale[count++] = static_cast<uint8_t>(note);
            }
        }
        // An octave of range holds every step of the scale: count >= 5.
        for (int b = 0; b < 256; ++b) {
            notes[b] = inScale[((b - firstScaleByte) % count + count) % count];
        }
        break;
    }
    }
    notes[restByte] = MIDIFileWriter::rest;
}

}  // namespace tarnwick
