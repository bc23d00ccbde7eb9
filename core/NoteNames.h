// SPDX-License-Identifier: MIT
// Notes by name, as musicians and MIDI tools write them: C4 is note 60,
// sharps and flats (F#3, Bb5), octaves from -1 to 9.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// A note name or number (0..127) at the start of `text`, which is advanced
// past it; nullopt if there is none or it is outside 0..127.
std::optional<int> TakeNote(std::string_view& text);

// The whole of `text` as one note.
std::optional<int> ParseNote(std::string_view text);

// "C4" for 60, with sharps: "C#4" for 61.
std::string NoteName(int note);

}  // namespace tarnwick
