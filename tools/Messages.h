// SPDX-License-Identifier: MIT
// What the tool says on standard error: each message in one write, so that
// the lines of runs at once never interleave, and with control characters
// shown as escapes, so that a file name or a text cannot command a terminal.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::tool {

constexpr const char* programName = "tarnwick";

// The tool's exit statuses, as its help and manual give them.
constexpr int exitWritten = 0;
constexpr int exitWriteFailed = 1;
constexpr int exitUsage = 2;

// `text` with C0 and C1 control characters, DEL and bytes that are not
// UTF-8 as \xNN.
std::string Shown(std::string_view text);

// "tarnwick: MESSAGE" and a line ending, the message Shown.
void Say(std::string_view message);

// Writes all of `text` to `descriptor`; 0, or the reason it could not
// (ENOSPC for a write that took nothing).
int WriteWhole(int descriptor, std::string_view text);

// WriteWhole, but a pipe or a socket whose reader is gone fails with EPIPE
// instead of ending the tool with SIGPIPE, as the library's writes do.
int WriteWholeWithoutSignal(int descriptor, std::string_view text);

// `lines` as they are, in one write.
void SayRaw(std::string_view lines);

// Says `message` with the pointer to the help; exitUsage.
int UsageError(const std::string& message);

}  // namespace tarnwick::tool
