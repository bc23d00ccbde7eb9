// SPDX-License-Identifier: MIT
// The whole file the export writes, made from the fixed parts every file
// shares (tests/Opening.txt) and what a text adds to them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tests/Bytes.h"
#include "tests/Opening.h"

namespace tarnwick::test {

// The opening events with `program` in the program change.
inline Bytes Opening(uint8_t program) {
    Bytes opening = Hex(TARNWICK_OPENING_EVENTS);
    opening[TARNWICK_OPENING_PROGRAM_OFFSET] = program;
    return opening;
}

// Header, opening, `notes`, and the end of track after `endDelta`.
inline Bytes ExpectedFile(uint8_t program, const Bytes& notes, const Bytes& endDelta = Hex("00")) {
    Bytes events = Opening(program);
    events.insert(events.end(), notes.begin(), notes.end());
    events.insert(events.end(), endDelta.begin(), endDelta.end());
    const Bytes end = Hex(TARNWICK_OPENING_END);
    events.insert(events.end(), end.begin() + 1, end.end());  // its own delta is endDelta
    const uint32_t n = static_cast<uint32_t>(events.size());
    Bytes file = Hex(TARNWICK_OPENING_HEADER);
    const Bytes length = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                          static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    file.insert(file.end(), length.begin(), length.end());
    file.insert(file.end(), events.begin(), events.end());
    return file;
}

// The file of an empty text, which every other file extends.
inline size_t EmptyFileSize() { return ExpectedFile(0, {}).size(); }

}  // namespace tarnwick::test
