// SPDX-License-Identifier: MIT
// Texts and the files the export writes for them, shared by the tests of
// every target (natively linked, and the Windows DLL loaded at run time):
// the notes after the opening, the rest before the end of track, and the
// track's length as worked out by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/ExpectedFile.h"

namespace tarnwick::test {

struct WorkedExample {
    const char* name;
    std::u16string text;
    int32_t duration;
    int32_t instrument;
    const char* notes;    // hex
    const char* endDelta; // hex
    uint32_t trackLength;

    std::string File() const {
        return ToHex(ExpectedFile(static_cast<uint8_t>(instrument), Hex(notes), Hex(endDelta)));
    }
};

inline std::vector<WorkedExample> WorkedExamples() {
    return {
        {"AB C", u"AB C", 48, 0,
         "00 90 41 7F 30 80 41 00 00 90 42 7F 30 80 42 00 30 90 43 7F 30 80 43 00", "00", 57},
        {"two rests, A, two rests", u"  A  ", 10, 5, "14 90 41 7F 0A 80 41 00", "14", 41},
        {"A, 100 rests, B", u"A" + std::u16string(100, u' ') + u"B", 200, 0,
         "00 90 41 7F 81 48 80 41 00 81 9C 20 90 42 7F 81 48 80 42 00", "00", 53},
        {"empty", u"", 48, 0, "", "00", 33},
    };
}

}  // namespace tarnwick::test
