// SPDX-License-Identifier: MIT
// The module's only export: the C surface over tarnwick::WriteNoteFile.
#include "tarnwick/tarnwick.h"

#include "tarnwick/tarnwick.hpp"

extern "C" TARNWICK_API int32_t WriteMIDIInstruments(const TarnwickChar16* text, int32_t duration,
                                                     const TarnwickChar16* fileName,
                                                     int32_t instrument) {
    // Hosts rely on the constant result; whether the file was written is
    // theirs to see on disk.
    constexpr int32_t result = 999;
    tarnwick::WriteNoteFile(reinterpret_cast<const char16_t*>(text),
                            static_cast<uint32_t>(duration),
                            reinterpret_cast<const char16_t*>(fileName), instrument);
    return result;
}
