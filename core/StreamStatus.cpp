// SPDX-License-Identifier: MIT
#include "tarnwick/StreamStatus.hpp"
#include "tarnwick/tarnwick.hpp"

#include <cstddef>
#include <iterator>

namespace tarnwick {

// Looks the error's number up in a fixed table of string literals, so the result is never null and
// must not be freed.
const char* Describe(StreamError error) {
    // In the order of StreamError.
    static const char* const words[] = {
        "the file was written",
        "the file name is missing, not valid UTF-16 or UTF-8, holds a NUL, or is too long for the system",
        "the file could not be created",
        "the file could not be written",
        "the file could not be positioned",
        "the file could not be closed",
        "the text is not valid UTF-8",
        "a note option is out of its range",
        "the file does not fit the buffer",
        "a score needs a melody: a scale, letters or the walk, or the words' rhythm or a pattern",
        "the score would be longer than 10000 measures",
    };
    // Eleven entries require ScoreTooLong to be 10 and the last enumerator; two swapped entries
    // would still compile.
    static_assert(std::size(words) == static_cast<size_t>(StreamError::ScoreTooLong) + 1,
                  "words for every failure");
    // The last entry spells the limit out as text, so a changed constant stops the build here.
    static_assert(maxScoreMeasures == 10000, "the words' limit");
    const size_t index = static_cast<size_t>(error);
    // A value cast from outside the enumeration, such as 11, gets the fallback instead of reading
    // past the table.
    return index < std::size(words) ? words[index] : "unknown failure";
}

}  // namespace tarnwick
