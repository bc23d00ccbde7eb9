// SPDX-License-Identifier: MIT
#include "tarnwick/StreamStatus.hpp"

namespace tarnwick {

// Maps a stream error to a fixed English phrase in static storage, which the caller must not free;
// there is no default case, so a value matching none of the cases reaches the last return.
const char* Describe(StreamError error) {
    switch (error) {
    case StreamError::None:
        return "the file was written";
    case StreamError::InvalidPath:
        return "the file name is missing, not valid UTF-16 or too long for the system";
    case StreamError::Open:
        return "the file could not be created";
    case StreamError::Write:
        return "the file could not be written";
    case StreamError::Seek:
        return "the file could not be positioned";
    case StreamError::Close:
        return "the file could not be closed";
    }
    return "unknown failure";
}

}  // namespace tarnwick
