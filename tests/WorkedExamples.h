// SPDX-License-Identifier: MIT
// Texts and the whole files the export writes for them, shared by the tests
// of every target (natively linked, and the Windows DLL loaded at run time).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::test {

struct WorkedExample {
    const char* name;
    std::u16string text;
    int32_t duration;
    int32_t instrument;
    const char* file;  // hex
};

inline std::vector<WorkedExample> WorkedExamples() {
    return {
        {"AB C", u"AB C", 48, 0,
         "4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B 00 00 00 39 "
         "00 FF 03 07 54 72 61 63 6B 20 31 00 C0 00 00 FF 58 04 04 02 24 08 "
         "00 FF 51 03 3D 09 00 00 90 41 7F 30 80 41 00 00 90 42 7F 30 80 42 00 "
         "30 90 43 7F 30 80 43 00 00 FF 2F 00"},
        {"two rests, A, two rests", u"  A  ", 10, 5,
         "4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B 00 00 00 29 "
         "00 FF 03 07 54 72 61 63 6B 20 31 00 C0 05 00 FF 58 04 04 02 24 08 "
         "00 FF 51 03 3D 09 00 14 90 41 7F 0A 80 41 00 14 FF 2F 00"},
        {"A, 100 rests, B", u"A" + std::u16string(100, u' ') + u"B", 200, 0,
         "4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B 00 00 00 35 "
         "00 FF 03 07 54 72 61 63 6B 20 31 00 C0 00 00 FF 58 04 04 02 24 08 "
         "00 FF 51 03 3D 09 00 00 90 41 7F 81 48 80 41 00 "
         "81 9C 20 90 42 7F 81 48 80 42 00 00 FF 2F 00"},
        {"empty", u"", 48, 0,
         "4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B 00 00 00 21 "
         "00 FF 03 07 54 72 61 63 6B 20 31 00 C0 00 00 FF 58 04 04 02 24 08 "
         "00 FF 51 03 3D 09 00 00 FF 2F 00"},
    };
}

}  // namespace tarnwick::test
