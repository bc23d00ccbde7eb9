// SPDX-License-Identifier: MIT
// How writing a note file went: the first step that failed, if any, and the
// system's reason for it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick {

enum class StreamError : uint8_t {
    None,
    InvalidPath,  // not valid UTF-16 or UTF-8, too long for the system, or none at all
    Open,
    Write,
    Seek,
    Close,
    InvalidText,     // the text is not valid UTF-8
    InvalidOptions,  // a note option is out of its range (CheckOptions says which)
    BufferTooSmall,  // the file does not fit the caller's buffer
    NotMusical,      // a score needs a musical mode (IsMusical: a key or a rhythm)
    ScoreTooLong,    // the score would have more than maxScoreMeasures measures
};

// `systemCode` is errno (GetLastError on Windows) at the moment of the
// failure. `offset` is, for InvalidText and for InvalidPath of a UTF-8
// path, the first byte that is not valid UTF-8.
struct StreamStatus {
    StreamError error = StreamError::None;
    int systemCode = 0;
    size_t offset = 0;

    bool Ok() const { return error == StreamError::None; }
};

// Words for the step that failed, such as "the file could not be created";
// the system's reason for it is the text of `systemCode` (strerror).
const char* Describe(StreamError error);

}  // namespace tarnwick
