// SPDX-License-Identifier: MIT
// What the MIDI file's and the score's entries share: their failures and
// the file name as the system's open takes it.
#pragma once

#include <cstddef>

#include "platform/TextConversion.h"
#include "platform/UTF8.h"
#include "tarnwick/tarnwick.hpp"

namespace tarnwick {

StreamStatus Failure(StreamError error, int systemCode, size_t offset = 0);

// Room for a converted file name, in the caller's frame.
union PathRoom {
    NativePath wide;
    UTF8Path narrow;
};

// `fileName` as the system's open takes it, in `room`; null, with `status`
// failed as InvalidPath, when it cannot be.
const PathChar* SystemPath(TextView fileName, PathRoom& room, StreamStatus& status);

}  // namespace tarnwick
