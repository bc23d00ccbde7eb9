// SPDX-License-Identifier: MIT
// The fuzzers' own model of what a text plays, written from the manual's
// words and not from the library, so that a fault in the library's
// conversion or mapping cannot hide in the expectation: the code page's
// table and the note each byte plays under the options.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tarnwick/tarnwick.hpp"

namespace tarnwick::fuzz {

[[noreturn]] inline void Fault(const std::string& what) {
    std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
    std::abort();
}

// Windows-1252: Latin-1, but for the 27 characters it puts at 0x80..0x9F.
inline uint8_t CodePageModel(uint32_t code) {
    static const struct {
        uint32_t code;
        uint8_t byte;
    } high[] = {{0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85},
                {0x2020, 0x86}, {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A},
                {0x2039, 0x8B}, {0x0152, 0x8C}, {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92},
                {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95}, {0x2013, 0x96}, {0x2014, 0x97},
                {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B}, {0x0153, 0x9C},
                {0x017E, 0x9E}, {0x0178, 0x9F}};
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
        return static_cast<uint8_t>(code);
    }
    // The five the code page leaves unassigned keep their value.
    if (code == 0x81 || code == 0x8D || code == 0x8F || code == 0x90 || code == 0x9D) {
        return static_cast<uint8_t>(code);
    }
    for (const auto& h : high) {
        if (h.code == code) {
            return h.byte;
        }
    }
    return '?';
}

// The scales' steps, by ScaleName, and whether each is written as a minor
// key: the blues as minor pentatonic with its blue note, the chromatic scale
// as C major.
struct ScaleModelRow {
    std::vector<int> steps;
    bool minor;
};

inline const ScaleModelRow& ScaleModel(tarnwick::ScaleName scale) {
    static const ScaleModelRow rows[] = {
        {{0, 2, 4, 5, 7, 9, 11}, false}, {{0, 2, 3, 5, 7, 8, 10}, true},
        {{0, 2, 4, 7, 9}, false},        {{0, 3, 5, 7, 10}, true},
        {{0, 3, 5, 6, 7, 10}, true},     {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, false}};
    const size_t index = static_cast<size_t>(scale);
    if (index >= sizeof rows / sizeof rows[0]) {
        Fault(std::string("no model of the scale ") + tarnwick::ScaleAt(index)->name);
    }
    return rows[index];
}

// The notes of the options' scale and key from low to high.
inline std::vector<int> ScaleNotesModel(const tarnwick::NoteOptions& o) {
    const std::vector<int>& scale = ScaleModel(o.scale).steps;
    std::vector<int> notes;
    for (int n = o.low; n <= o.high; ++n) {
        if (std::find(scale.begin(), scale.end(), (n - o.key % 12 + 12) % 12) != scale.end()) {
            notes.push_back(n);
        }
    }
    return notes;
}

// The note of byte b as the manual words it for the exported call's rule and
// the range; -1 for the space.
inline int NoteModel(uint8_t b, const tarnwick::NoteOptions& o) {
    if (b == ' ') {
        return -1;
    }
    const int asIs = b <= 127 ? b : b == 255 ? 127 : b - 127;
    switch (o.mapping) {
    case tarnwick::NoteMapping::AsIs:
        return asIs;
    case tarnwick::NoteMapping::Range: {
        int note = asIs;
        while (note < o.low)
            note += 12;
        while (note > o.high)
            note -= 12;
        return note;
    }
    default:
        break;
    }
    return -2;
}

}  // namespace tarnwick::fuzz
