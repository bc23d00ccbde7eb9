// SPDX-License-Identifier: MIT
// The General MIDI Level 1 instrument names, by program number.
#pragma once

#include <string_view>
#include <vector>

namespace tarnwick {

constexpr int programCount = 128;

// "Acoustic Grand Piano" for 0 ... "Gunshot" for 127.
std::string_view ProgramName(int program);

// The program whose name matches `name` ignoring case, spaces and
// punctuation ("acoustic-grand-piano", "Acoustic Grand Piano"), or -1.
int FindProgram(std::string_view name);

// Up to `count` programs whose names are nearest to a `name` that matched
// none, nearest first: those that hold it, then those a few letters away.
std::vector<int> NearestPrograms(std::string_view name, size_t count);

}  // namespace tarnwick
