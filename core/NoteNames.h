// SPDX-License-Identifier: MIT
// Notes by name, as musicians and MIDI tools write them: C4 is note 60,
// sharps and flats (F#3, Bb5), octaves from -1 to 9; and the plain numbers
// of options, as the tool and the C interface take them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// A note name or number (0..127) at the start of `text`, which is advanced
// past it; nullopt if there is none or it is outside 0..127.
std::optional<int> TakeNote(std::string_view& text);

// The whole of `text` as one note.
std::optional<int> ParseNote(std::string_view text);

// `text` as a decimal number from `low` to `high`: digits only, no sign, no
// spaces, no fraction; nothing otherwise.
std::optional<uint32_t> NumberIn(std::string_view text, uint32_t low, uint32_t high);

// The name of pitch class `note` % 12 without its octave, with sharps
// ("C#") or flats ("Db"), as a key signature spells it.
std::string PitchClassName(int note, bool flats = false);

// "C4" for 60, with sharps: "C#4" for 61 (or flats: "Db4").
std::string NoteName(int note, bool flats = false);

}  // namespace tarnwick
