// SPDX-License-Identifier: MIT
// The General MIDI Level 1 instrument names, by program number.
#pragma once

#include <string_view>

namespace tarnwick {

constexpr int programCount = 128;

// "Acoustic Grand Piano" for 0 ... "Gunshot" for 127.
std::string_view ProgramName(int program);

// The program whose name matches `name` ignoring case, spaces and
// punctuation ("acoustic-grand-piano", "Acoustic Grand Piano"), or -1.
int FindProgram(std::string_view name);

}  // namespace tarnwick
