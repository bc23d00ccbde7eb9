// SPDX-License-Identifier: MIT
// A picture of a piece as SVG, a piano roll any browser shows: the text as
// its title, a legend, then lines (systems) of time across and pitch up,
// each with its seconds and bar lines, a box for each melody note with its
// character under it, the accompaniment in a panel of its own below, rests
// as gaps, the key's rows shaded and its tonic marked.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::tool {

// The layout, in pixels. Neither side of a picture passes pictureMaxSide,
// whatever the piece: rsvg-convert refuses a side above 32767 and a browser
// shrinks a wide one to nothing, so a long piece is wrapped into systems.
constexpr int pictureMaxSide = 4000;
constexpr int pictureMargin = 10;
constexpr int pictureNameColumn = 44;  // the rows' names, left of the roll
constexpr int pictureTitleHeight = 24;
constexpr int pictureLegendLineHeight = 14;
constexpr int pictureAxisHeight = 16;       // the seconds, above each system
constexpr int pictureCharacterHeight = 14;  // the characters, under the melody
constexpr int picturePanelGap = 6;          // between melody and accompaniment
constexpr int pictureSystemGap = 14;
constexpr int pictureRowHeight = 10;         // a row's height while the picture fits
constexpr int pictureMinRowHeight = 2;       // the least a row shrinks to, so that 128 rows fit
constexpr double pictureNoteWidth = 16;      // the shortest melody note's width while it fits
constexpr double pictureMinLabelWidth = 7;   // a character is drawn under a note this wide
constexpr int pictureMinNameRow = 7;         // below this, only C and the tonic rows are named
constexpr double pictureMinSecondsGap = 60;  // between the time axis's marks
constexpr double pictureMinBarGap = 8;       // between bar lines drawn
constexpr int pictureRollLeft = pictureMargin + pictureNameColumn;
constexpr int pictureMaxRollWidth = pictureMaxSide - pictureRollLeft - pictureMargin;

// A note as drawn: from `start` ticks, `length` long; the melody's with the
// character it plays (UTF-8).
struct PictureNote {
    uint64_t start;
    uint32_t length;
    uint8_t note;
    std::string label;
};

// The pitch classes (0 C ... 11 B) whose rows are shaded: the key's notes.
using PitchClasses = std::array<bool, 12>;

struct PictureScore {
    std::string title;                // the text, UTF-8
    std::vector<std::string> legend;  // a line each: instrument, tempo, key, accompaniment
    uint32_t microsecondsPerQuarter;  // as the file holds the tempo
    uint16_t division;                // ticks a quarter note
    uint32_t barTicks;
    std::vector<PictureNote> melody;
    std::vector<PictureNote> accompaniment;
    PitchClasses key = {};
    int tonic = -1;      // the key's pitch class, -1 for none
    bool flats = false;  // rows named with flats, as the key signature has them
};

// Where everything stands. System s holds ticks [s * systemTicks, +systemTicks),
// tick t at x = pictureRollLeft + (t - s * systemTicks) * pixelsPerTick; its
// roll starts at top = headerHeight + s * systemHeight + pictureAxisHeight,
// where note n's melody row is [top + (melodyHighest - n) * rowHeight,
// +rowHeight) and its accompaniment's row likewise from top +
// accompanimentOffset with accompanimentHighest. The SVG states these on its
// elements (data-roll-left, data-pixels-per-tick, data-system-ticks,
// data-row-height, data-melody-highest and data-top on each system), and
// each note's start, length and pitch, for whoever checks it.
struct PictureLayout {
    int width;
    int height;
    int headerHeight;  // title and legend
    int rowHeight;
    int melodyHighest;  // the top row's note, one above the highest played
    int melodyLowest;   // the bottom row's, one below the lowest
    int accompanimentHighest;
    int accompanimentLowest;  // above accompanimentHighest when there is none
    int accompanimentOffset;  // from a system's top to its accompaniment's top row
    int systemHeight;         // gap included
    double pixelsPerTick;
    uint64_t systemTicks;
    uint64_t endTicks;  // the end of the last note
    size_t systems;
};

PictureLayout LayOut(const PictureScore& score);

std::string PiecePicture(const PictureScore& score);

}  // namespace tarnwick::tool
