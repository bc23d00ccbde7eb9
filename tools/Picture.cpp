// SPDX-License-Identifier: MIT
#include "tools/Picture.h"

#include <algorithm>

#include "core/NoteNames.h"

namespace tarnwick::tool {

namespace {

std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            // Control characters are not allowed in XML at all.
            if (static_cast<unsigned char>(c) < 0x20) {
                out += ' ';
            } else {
                out += c;
            }
        }
    }
    // Nor are U+FFFE and U+FFFF (EF BF BE, EF BF BF), though valid UTF-8.
    for (size_t at = out.find("\xEF\xBF"); at != std::string::npos;
         at = out.find("\xEF\xBF", at + 1)) {
        if (at + 2 < out.size() && (out[at + 2] == '\xBE' || out[at + 2] == '\xBF')) {
            out.replace(at, 3, "?");
        }
    }
    return out;
}

std::string Number(int value) {
    return std::to_string(value);
}

}  // namespace

std::string MelodyPicture(const std::vector<PictureStep>& steps, const PitchClasses& key) {
    int lowest = 128;
    int highest = -1;
    for (const PictureStep& step : steps) {
        if (step.note >= 0) {
            lowest = std::min(lowest, step.note);
            highest = std::max(highest, step.note);
        }
    }
    if (highest < 0) {
        lowest = highest = 60;
    }
    // A free row above and below the notes.
    const int top = highest + 1;
    const int bottom = lowest - 1;
    const int rows = top - bottom + 1;
    const int width = pictureLeft + static_cast<int>(steps.size()) * pictureStepWidth + 10;
    const int height = pictureTop + rows * pictureRowHeight + 10;
    const auto RowY = [&](int note) { return pictureTop + (top - note) * pictureRowHeight; };

    std::string svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(width) + "\" height=\"" +
           Number(height) + "\" viewBox=\"0 0 " + Number(width) + " " + Number(height) + "\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    for (int note = bottom; note <= top; ++note) {
        if (note >= 0 && key[static_cast<size_t>(note % 12)]) {
            svg += "<rect class=\"key\" x=\"" + Number(pictureLeft) + "\" y=\"" +
                   Number(RowY(note)) + "\" width=\"" + Number(width - pictureLeft) +
                   "\" height=\"" + Number(pictureRowHeight) + "\" fill=\"#e4ecf7\"/>\n";
        }
        if (note >= 0 && note <= 127 && note % 12 == 0) {
            svg += "<text x=\"4\" y=\"" + Number(RowY(note) + pictureRowHeight - 1) +
                   "\" font-family=\"sans-serif\" font-size=\"9\" fill=\"#444444\">" +
                   NoteName(note) + "</text>\n";
            svg += "<line x1=\"" + Number(pictureLeft) + "\" x2=\"" + Number(width) + "\" y1=\"" +
                   Number(RowY(note) + pictureRowHeight) + "\" y2=\"" +
                   Number(RowY(note) + pictureRowHeight) + "\" stroke=\"#bbbbbb\"/>\n";
        }
    }
    for (size_t i = 0; i < steps.size(); ++i) {
        const PictureStep& step = steps[i];
        if (step.note < 0) {
            continue;
        }
        const int x = pictureLeft + static_cast<int>(i) * pictureStepWidth;
        const int y = RowY(step.note);
        svg += "<g class=\"note\"><title>" + Escaped(step.label) + " " + NoteName(step.note) +
               "</title><rect x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" width=\"" +
               Number(pictureStepWidth) + "\" height=\"" + Number(pictureRowHeight) +
               "\" fill=\"#2f6fc4\" stroke=\"#173a6b\" stroke-width=\"0.5\"/>";
        svg += "<text x=\"" + Number(x + pictureStepWidth / 2) + "\" y=\"" +
               Number(y + pictureRowHeight - 2) +
               "\" text-anchor=\"middle\" font-family=\"sans-serif\" font-size=\"8\" "
               "fill=\"#ffffff\">" +
               Escaped(step.label) + "</text></g>\n";
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace tarnwick::tool
