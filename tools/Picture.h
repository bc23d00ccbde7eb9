// SPDX-License-Identifier: MIT
// A picture of a melody as SVG, a piano roll any browser shows: time
// across, pitch up, a box for each note labelled with its character, rests
// as gaps, the key's notes shaded when the notes follow a scale.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace tarnwick::tool {

// Where things stand, in pixels: the step of note or rest i is
// [left + i * stepWidth, +stepWidth) across; note n's row is
// [top + (highest - n) * rowHeight, +rowHeight) down, where highest is one
// above the highest note played (or 61 when none is).
constexpr int pictureLeft = 44;
constexpr int pictureTop = 10;
constexpr int pictureStepWidth = 20;
constexpr int pictureRowHeight = 10;

struct PictureStep {
    int note;           // -1 for a rest
    std::string label;  // the character, UTF-8
};

// The pitch classes (0 C ... 11 B) whose rows are shaded: the key's notes.
using PitchClasses = std::array<bool, 12>;

std::string MelodyPicture(const std::vector<PictureStep>& steps, const PitchClasses& key);

}  // namespace tarnwick::tool
