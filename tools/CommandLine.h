// SPDX-License-Identifier: MIT
// The tool's command line: what a run is asked to do, read from its options
// and words, with the help that lists them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/tarnwick.hpp"

namespace tarnwick::tool {

constexpr const char* defaultOutput = "tarnwick.mid";

// What a run is asked to do, from its command line.
struct Settings {
    std::string output = defaultOutput;
    std::optional<std::string> textFile;
    std::optional<std::string> picture;
    std::optional<std::string> musicxml;  // the score's file, "-" for standard output
    std::optional<std::string> wav;
    std::optional<std::string> soundFont;
    bool verbose = false;
    // The text as words, in order, where the command line holds them;
    // `stdinWord` when they are one '-' given before any '--', which reads
    // standard input.
    std::vector<std::string_view> words;
    bool stdinWord = false;
    // The file's, with the range and the scale in once every option is read.
    tarnwick::NoteOptions options;
};

// Reads `argv` into `settings`; the exit status when the run ends there.
std::optional<int> ParseCommandLine(int argc, char** argv, Settings& settings);

}  // namespace tarnwick::tool
