// SPDX-License-Identifier: MIT
// How the tool puts its file where the user asked, so that nothing is lost
// and nobody else's file is touched: a new file is written through the
// descriptor that created it under a temporary name beside the target, made
// like the old one (mode, owner, attributes), synced and renamed over it; a
// device or a FIFO is opened write-only and written in place.
#pragma once

#include <functional>
#include <string>

#include "tarnwick/StreamStatus.hpp"

namespace tarnwick::tool {

constexpr int exitWritten = 0;
constexpr int exitWriteFailed = 1;
constexpr int exitUsage = 2;

// Writes the whole file to an open descriptor.
using WriteToDescriptor = std::function<StreamStatus(int descriptor)>;

// Removes a temporary file left by SIGINT, SIGTERM or SIGHUP, then lets the
// signal end the process as usual. Call once, before WriteOutputFile.
void RemoveTemporaryFileOnSignals();

// Writes `target` (a file, a link to one, a device or a FIFO) and returns the
// exit status, having said on standard error what went wrong.
int WriteOutputFile(const std::string& target, const WriteToDescriptor& write);

// Writes standard output, which must not be a terminal.
int WriteStandardOutput(const WriteToDescriptor& write);

}  // namespace tarnwick::tool
