// SPDX-License-Identifier: MIT
#include "tools/Picture.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "core/NoteNames.h"

namespace tarnwick::tool {

namespace {

// The title's size; a text too long for the picture's width is cut, and is
// whole in <title> and <desc>.
constexpr double titleFontSize = 14;
constexpr double legendFontSize = 10;
// The narrowest picture.
constexpr int minWidth = 320;

// The look, in one place; the elements carry only classes and places.
constexpr const char* style =
    "<style>"
    "text{font-family:sans-serif}"
    ".title{font-weight:bold;fill:#222}"
    ".legend{fill:#444}"
    ".key{fill:#e4ecf7}.key.odd{fill:#d9e4f3}.key.tonic{fill:#bcd2ee}"
    ".accompaniment-panel .key{fill:#f6ead9}.accompaniment-panel .key.odd{fill:#f1e0ca}"
    ".accompaniment-panel .key.tonic{fill:#ebcfa8}"
    ".separators{stroke:#ccd3de;stroke-width:.5;fill:none}"
    ".octaves{stroke:#9aa3b0;stroke-width:.75;fill:none}"
    ".bars{stroke:#777;stroke-width:.75;fill:none}"
    ".ticks{stroke:#444;stroke-width:.75;fill:none}"
    ".second{font-size:9px;fill:#444;text-anchor:middle}.second.end{text-anchor:end}"
    ".name{font-size:8px;fill:#555}.name.tonic-name{font-weight:bold;fill:#173a6b}"
    ".note rect{fill:#2f6fc4;stroke:#173a6b;stroke-width:.5}"
    ".character{font-size:9px;fill:#222;text-anchor:middle}"
    ".accompaniment rect{fill:#e0913a;stroke:#8a4f12;stroke-width:.5}"
    "</style>\n";

void AppendEscaped(std::string& out, const std::string& text) {
    const size_t from = out.size();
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
                out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        }
    }
    // Nor are U+FFFE and U+FFFF (EF BF BE, EF BF BF), though valid UTF-8.
    for (size_t at = out.find("\xEF\xBF", from); at != std::string::npos;
         at = out.find("\xEF\xBF", at + 1)) {
        if (at + 2 < out.size() && (out[at + 2] == '\xBE' || out[at + 2] == '\xBF')) {
            out.replace(at, 3, "?");
        }
    }
}

void AppendNumber(std::string& out, uint64_t value) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void AppendNumber(std::string& out, long long value) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// std::llround without the maths library, which the tool then need not load
// at every start: the truncation and the part it drops are both exact.
long long Rounded(double value) {
    const auto whole = static_cast<long long>(value);
    const double dropped = value - static_cast<double>(whole);
    return whole + (dropped >= 0.5 ? 1 : dropped <= -0.5 ? -1 : 0);
}

// To the hundredth, with no trailing zeros: 12.5, 12. By hand, as printf's
// exact decimal conversion was most of a long picture's time.
void AppendNumber(std::string& out, double value) {
    long long hundredths = Rounded(value * 100);
    if (hundredths < 0) {
        out += '-';
        hundredths = -hundredths;
    }
    AppendNumber(out, static_cast<uint64_t>(hundredths / 100));
    const int fraction = static_cast<int>(hundredths % 100);
    if (fraction != 0) {
        out += '.';
        out += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) {
            out += static_cast<char>('0' + fraction % 10);
        }
    }
}

template <typename... Values>
void Append(std::string& out, const Values&... values) {
    (
        [&](const auto& value) {
            using Value = std::decay_t<decltype(value)>;
            // By kind, not by type, as size_t is one type or another by platform.
            if constexpr (std::is_floating_point_v<Value>) {
                AppendNumber(out, static_cast<double>(value));
            } else if constexpr (std::is_integral_v<Value> && std::is_unsigned_v<Value>) {
                AppendNumber(out, static_cast<uint64_t>(value));
            } else if constexpr (std::is_integral_v<Value>) {
                AppendNumber(out, static_cast<long long>(value));
            } else {
                out += value;
            }
        }(values),
        ...);
}

// At most how wide a character is in a bold sans-serif, in ems: generous,
// as the font is the viewer's.
double MostWidth(unsigned char lead) {
    if (lead >= 0x80) {
        return 1.1;
    }
    if (std::strchr(" .,;:'!|iljtf()[]", lead) != nullptr) {
        return 0.45;
    }
    if (lead == 'M' || lead == 'W' || lead == 'm' || lead == 'w' || lead == '@') {
        return 1.1;
    }
    return lead >= 'A' && lead <= 'Z' ? 0.9 : 0.75;
}

// At most how wide `text` is at `fontSize`.
double MostWidth(const std::string& text, double fontSize) {
    double width = 0;
    for (char c : text) {
        const auto lead = static_cast<unsigned char>(c);
        width += (lead & 0xC0) == 0x80 ? 0 : MostWidth(lead) * fontSize;
    }
    return width;
}

// The first characters of a UTF-8 text that fit `width` pixels at
// `fontSize`, with an ellipsis when some are left out.
std::string Shortened(const std::string& text, double width, double fontSize) {
    const double ellipsis = fontSize;
    double used = 0;
    size_t fitting = 0;  // the bytes that fit with room for an ellipsis
    for (size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if ((lead & 0xC0) == 0x80) {
            continue;
        }
        used += MostWidth(lead) * fontSize;
        if (used + ellipsis <= width) {
            fitting = i + 1;
            while (fitting < text.size() && (text[fitting] & 0xC0) == 0x80) {
                ++fitting;
            }
        }
        if (used > width) {
            return text.substr(0, fitting) + "\xE2\x80\xA6";
        }
    }
    return text;
}

struct Range {
    int lowest = 128;
    int highest = -1;
};

Range NotesOf(const std::vector<PictureNote>& notes) {
    Range range;
    for (const PictureNote& note : notes) {
        range.lowest = std::min<int>(range.lowest, note.note);
        range.highest = std::max<int>(range.highest, note.note);
    }
    return range;
}

double SecondsPerTick(const PictureScore& score) {
    return score.microsecondsPerQuarter / 1e6 / std::max<int>(score.division, 1);
}

// The least of 1, 2 and 5 times a power of ten seconds, from a hundredth
// (as finely as the numbers are written), that leaves pictureMinSecondsGap
// between marks, and `words` pixels at the least.
double SecondsStep(double pixelsPerSecond, double words) {
    const double gap = std::max(pictureMinSecondsGap, words);
    for (double decade = 0.01;; decade *= 10) {
        for (double factor : {1.0, 2.0, 5.0}) {
            if (decade * factor * pixelsPerSecond >= gap) {
                return decade * factor;
            }
        }
    }
}

class Drawing {
public:
    Drawing(const PictureScore& score, const PictureLayout& layout)
        : score(score), layout(layout), secondsPerTick(SecondsPerTick(score)) {}

    std::string Draw();

private:
    double X(uint64_t tick, size_t system) const {
        return pictureRollLeft +
               static_cast<double>(tick - system * layout.systemTicks) * layout.pixelsPerTick;
    }
    int SystemTop(size_t system) const {
        return layout.headerHeight + static_cast<int>(system) * layout.systemHeight;
    }
    uint64_t SystemEnd(size_t system) const {
        return std::min(layout.endTicks, (system + 1) * layout.systemTicks);
    }
    void Header();
    void Panel(size_t system, int top, int highest, int lowest, bool accompaniment);
    void Axis(size_t system, int top, int bottom);
    void Notes(const std::vector<PictureNote>& notes, bool melody);

    const PictureScore& score;
    const PictureLayout& layout;
    const double secondsPerTick;
    std::string svg;
};

void Drawing::Header() {
    Append(svg,
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"",
           " width=\"", layout.width, "\" height=\"", layout.height, "\" viewBox=\"0 0 ",
           layout.width, " ", layout.height, "\" data-roll-left=\"", pictureRollLeft,
           "\" data-pixels-per-tick=\"");
    // Whole, for the tests that place the boxes by it.
    char exact[40];
    std::snprintf(exact, sizeof exact, "%.17g", layout.pixelsPerTick);
    Append(svg, exact, "\" data-system-ticks=\"", layout.systemTicks, "\" data-row-height=\"",
           layout.rowHeight, "\" data-melody-highest=\"", layout.melodyHighest,
           "\" data-melody-lowest=\"", layout.melodyLowest, "\" data-accompaniment-highest=\"",
           layout.accompanimentHighest, "\">\n<title>");
    AppendEscaped(svg, score.title);
    Append(svg, "</title>\n<desc>A piano roll: ", score.melody.size(), " melody notes");
    if (!score.accompaniment.empty()) {
        Append(svg, " and ", score.accompaniment.size(), " accompaniment notes below them");
    }
    Append(svg, ", ");
    AppendNumber(svg, static_cast<double>(layout.endTicks) * secondsPerTick);
    Append(svg, " seconds in ", static_cast<uint64_t>(layout.systems),
           layout.systems == 1 ? " line" : " lines");
    for (const std::string& line : score.legend) {
        Append(svg, "; ");
        AppendEscaped(svg, line);
    }
    Append(svg, ".</desc>\n", style, "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n");
    Append(svg, "<text class=\"title\" font-size=\"", titleFontSize, "\" x=\"", pictureMargin,
           "\" y=\"", pictureMargin + 16, "\">");
    AppendEscaped(svg, Shortened(score.title, layout.width - 2 * pictureMargin, titleFontSize));
    Append(svg, "</text>\n");
    int y = pictureMargin + pictureTitleHeight + 8;
    for (const std::string& line : score.legend) {
        Append(svg, "<text class=\"legend\" font-size=\"", legendFontSize, "\" x=\"", pictureMargin,
               "\" y=\"", y, "\">");
        AppendEscaped(svg, line);
        Append(svg, "</text>\n");
        y += pictureLegendLineHeight;
    }
}

// The rows from `highest` down to `lowest`, their top at `top`: shading,
// separators, octave lines and names.
void Drawing::Panel(size_t system, int top, int highest, int lowest, bool accompaniment) {
    const int rowHeight = layout.rowHeight;
    const double right = X(SystemEnd(system), system);
    const bool keyed = score.tonic >= 0;
    Append(svg, "<g class=\"", accompaniment ? "accompaniment-panel" : "melody-panel", "\">");
    std::string octaves;
    for (int note = highest; note >= lowest; --note) {
        const int y = top + (highest - note) * rowHeight;
        const int pitchClass = note % 12;
        const bool tonic = pitchClass == score.tonic;
        if (score.key[static_cast<size_t>(pitchClass)]) {
            // Neighbouring rows of the key in two shades, so that they stay apart
            // when the separators are too fine to see.
            Append(svg, "<rect class=\"",
                   tonic           ? "key tonic"
                   : note % 2 != 0 ? "key odd"
                                   : "key",
                   "\" data-note=\"", note, "\" x=\"", pictureRollLeft, "\" y=\"", y, "\" width=\"",
                   right - pictureRollLeft, "\" height=\"", rowHeight, "\"/>");
        }
        if (pitchClass == 0) {
            Append(octaves, "M", pictureRollLeft, " ", y + rowHeight, "H", right);
        }
        // The accompaniment's chords take notes of the seven-note scale that
        // a pentatonic or blues key lacks, so all its rows are named.
        const bool named =
            rowHeight >= pictureMinNameRow
                ? !keyed || accompaniment || score.key[static_cast<size_t>(pitchClass)]
                : pitchClass == 0 || tonic;
        if (named) {
            Append(svg, "<text class=\"name", tonic ? " tonic-name" : "", "\" data-note=\"", note,
                   "\" x=\"", pictureMargin, "\" y=\"", y + rowHeight / 2 + 3, "\">",
                   NoteName(note, score.flats), "</text>");
        }
    }
    if (rowHeight >= 4) {
        Append(svg, "<path class=\"separators\" d=\"");
        for (int row = 0; row <= highest - lowest + 1; ++row) {
            Append(svg, "M", pictureRollLeft, " ", top + row * rowHeight, "H", right);
        }
        Append(svg, "\"/>");
    }
    if (!octaves.empty()) {
        Append(svg, "<path class=\"octaves\" d=\"", octaves, "\"/>");
    }
    Append(svg, "</g>\n");
}

// The seconds above the system, and the bar lines from `top` to `bottom`.
void Drawing::Axis(size_t system, int top, int bottom) {
    const uint64_t from = system * layout.systemTicks;
    const uint64_t to = SystemEnd(system);
    // Wide enough apart for the longest mark's words ("12345.5 s").
    const double words =
        6 * (std::to_string(static_cast<uint64_t>(layout.endTicks * secondsPerTick)).size() + 5);
    const double step = SecondsStep(layout.pixelsPerTick / secondsPerTick, words);
    const double right = X(to, system);
    std::string ticks;
    for (auto mark = static_cast<uint64_t>(std::ceil(from * secondsPerTick / step - 1e-9));
         mark * step <= to * secondsPerTick + 1e-9; ++mark) {
        const double seconds = mark * step;
        const double x = pictureRollLeft + (seconds / secondsPerTick - from) * layout.pixelsPerTick;
        // The last mark's words end at it, so as not to pass the roll's end.
        Append(svg, "<text class=\"second", x + words / 2 > right ? " end" : "",
               "\" data-seconds=\"", seconds, "\" x=\"", x, "\" y=\"", top - 6, "\">", seconds,
               " s</text>");
        Append(ticks, "M", x, " ", top - 4, "V", top);
    }
    Append(svg, "<path class=\"ticks\" d=\"", ticks, "\"/>");
    const uint64_t barTicks = std::max<uint32_t>(score.barTicks, 1);
    // Every bar while the lines stay apart, every second or fifth and so on
    // when they would merge.
    const auto every = static_cast<uint64_t>(
        std::ceil(pictureMinBarGap / (static_cast<double>(barTicks) * layout.pixelsPerTick)));
    const uint64_t gap = barTicks * std::max<uint64_t>(every, 1);
    Append(svg, "<path class=\"bars\" d=\"");
    for (uint64_t bar = (from + gap - 1) / gap * gap; bar <= to; bar += gap) {
        Append(svg, "M", X(bar, system), " ", top, "V", bottom);
    }
    Append(svg, "\"/>\n");
}

void Drawing::Notes(const std::vector<PictureNote>& notes, bool melody) {
    const int rowHeight = layout.rowHeight;
    const int melodyRows = layout.melodyHighest - layout.melodyLowest + 1;
    for (const PictureNote& note : notes) {
        const uint64_t end = note.start + note.length;
        const size_t first = static_cast<size_t>(note.start / layout.systemTicks);
        const size_t last =
            end > note.start
                ? std::min(static_cast<size_t>((end - 1) / layout.systemTicks), layout.systems - 1)
                : first;
        Append(svg, "<g class=\"", melody ? "note" : "accompaniment", "\" data-start=\"",
               note.start, "\" data-length=\"", static_cast<uint64_t>(note.length),
               "\" data-note=\"", static_cast<int>(note.note), "\"><title>");
        if (melody) {
            AppendEscaped(svg, note.label);
            svg += ' ';
        }
        Append(svg, NoteName(note.note, score.flats), " at ");
        AppendNumber(svg, static_cast<double>(note.start) * secondsPerTick);
        Append(svg, " s</title>");
        for (size_t system = first; system <= last; ++system) {
            const int rollTop = SystemTop(system) + pictureAxisHeight;
            const int y = melody ? rollTop + (layout.melodyHighest - note.note) * rowHeight
                                 : rollTop + layout.accompanimentOffset +
                                       (layout.accompanimentHighest - note.note) * rowHeight;
            const double x = X(std::max(note.start, system * layout.systemTicks), system);
            // A hairline at the least, so that no note is lost however short.
            const double width = std::max(X(std::min(end, SystemEnd(system)), system) - x, 1.0);
            Append(svg, "<rect x=\"", x, "\" y=\"", y, "\" width=\"", width, "\" height=\"",
                   rowHeight, "\"/>");
            if (melody && system == first && width >= pictureMinLabelWidth && !note.label.empty()) {
                Append(svg, "<text class=\"character\" x=\"", x + width / 2, "\" y=\"",
                       rollTop + melodyRows * rowHeight + 11, "\">");
                AppendEscaped(svg, note.label);
                Append(svg, "</text>");
            }
        }
        Append(svg, "</g>\n");
    }
}

std::string Drawing::Draw() {
    svg.reserve(4096 + 320 * (score.melody.size() + score.accompaniment.size()));
    Header();
    const int melodyRows = layout.melodyHighest - layout.melodyLowest + 1;
    const bool accompanied = layout.accompanimentHighest >= layout.accompanimentLowest;
    for (size_t system = 0; system < layout.systems; ++system) {
        const int rollTop = SystemTop(system) + pictureAxisHeight;
        Append(svg, "<g class=\"system\" data-from=\"", system * layout.systemTicks,
               "\" data-to=\"", SystemEnd(system), "\" data-top=\"", rollTop, "\">\n");
        Panel(system, rollTop, layout.melodyHighest, layout.melodyLowest, false);
        int bottom = rollTop + melodyRows * layout.rowHeight;
        if (accompanied) {
            Panel(system, rollTop + layout.accompanimentOffset, layout.accompanimentHighest,
                  layout.accompanimentLowest, true);
            bottom =
                rollTop + layout.accompanimentOffset +
                (layout.accompanimentHighest - layout.accompanimentLowest + 1) * layout.rowHeight;
        }
        Axis(system, rollTop, bottom);
        Append(svg, "</g>\n");
    }
    // After every panel, so that nothing covers a note; the accompaniment's
    // panel is its own, so it never covers the melody.
    Notes(score.accompaniment, false);
    Notes(score.melody, true);
    Append(svg, "</svg>\n");
    return std::move(svg);
}

}  // namespace

PictureLayout LayOut(const PictureScore& score) {
    PictureLayout layout{};
    Range melody = NotesOf(score.melody);
    if (melody.highest < 0) {
        melody.lowest = melody.highest = 60;
    }
    // A free row above and below the notes.
    layout.melodyHighest = std::min(melody.highest + 1, 127);
    layout.melodyLowest = std::max(melody.lowest - 1, 0);
    const Range accompaniment = NotesOf(score.accompaniment);
    layout.accompanimentHighest = accompaniment.highest;
    layout.accompanimentLowest = accompaniment.lowest;
    if (accompaniment.highest >= 0) {
        layout.accompanimentHighest = std::min(accompaniment.highest + 1, 127);
        layout.accompanimentLowest = std::max(accompaniment.lowest - 1, 0);
    }
    const int melodyRows = layout.melodyHighest - layout.melodyLowest + 1;
    // With the free rows its panel draws too.
    const int accompanimentRows = accompaniment.highest >= 0
                                      ? layout.accompanimentHighest - layout.accompanimentLowest + 1
                                      : 0;

    uint64_t shortest = UINT32_MAX;
    for (const std::vector<PictureNote>* notes : {&score.melody, &score.accompaniment}) {
        for (const PictureNote& note : *notes) {
            layout.endTicks = std::max(layout.endTicks, note.start + note.length);
            if (notes == &score.melody || score.melody.empty()) {
                shortest = std::min<uint64_t>(shortest, note.length);
            }
        }
    }
    layout.endTicks = std::max<uint64_t>(layout.endTicks, 1);
    shortest = std::clamp<uint64_t>(shortest, 1, layout.endTicks);

    layout.headerHeight = pictureMargin + pictureTitleHeight +
                          static_cast<int>(score.legend.size()) * pictureLegendLineHeight +
                          pictureMargin;
    const auto SystemHeight = [&](int rowHeight) {
        return pictureAxisHeight + melodyRows * rowHeight + pictureCharacterHeight +
               (accompanimentRows > 0 ? picturePanelGap + accompanimentRows * rowHeight : 0) +
               pictureSystemGap;
    };
    const int available = pictureMaxSide - layout.headerHeight - pictureMargin;
    const uint64_t barTicks = std::max<uint32_t>(score.barTicks, 1);
    // A system ends at a bar line where it holds a bar.
    const auto TicksOfSystems = [&](uint64_t ticks) {
        return ticks >= barTicks ? ticks / barTicks * barTicks : std::max<uint64_t>(ticks, 1);
    };
    const auto Count = [&](uint64_t systemTicks) {
        return static_cast<size_t>((layout.endTicks + systemTicks - 1) / systemTicks);
    };

    // First the shortest note pictureNoteWidth wide, wrapped into as many
    // systems as that takes; where they do not fit under each other the rows
    // shrink to pictureMinRowHeight, and then time is compressed: the
    // systems that fit share the piece evenly, at a bar line where a system
    // holds a bar, and a note too short for a pixel is drawn a pixel wide.
    // A character is drawn under a note pictureMinLabelWidth wide or more;
    // every note keeps its character in its <title>.
    layout.pixelsPerTick = pictureNoteWidth / static_cast<double>(shortest);
    layout.systemTicks = TicksOfSystems(
        static_cast<uint64_t>(std::floor(pictureMaxRollWidth / layout.pixelsPerTick)));
    layout.systems = Count(layout.systemTicks);
    layout.rowHeight = pictureRowHeight;
    while (static_cast<int>(layout.systems) * SystemHeight(layout.rowHeight) > available &&
           layout.rowHeight > pictureMinRowHeight) {
        --layout.rowHeight;
    }
    const auto fitting =
        static_cast<size_t>(std::max(available / SystemHeight(layout.rowHeight), 1));
    if (layout.systems > fitting) {
        uint64_t ticks = (layout.endTicks + fitting - 1) / fitting;
        if (ticks >= barTicks) {
            ticks = (ticks + barTicks - 1) / barTicks * barTicks;
        }
        layout.systemTicks = ticks;
        layout.systems = Count(ticks);
        layout.pixelsPerTick = pictureMaxRollWidth / static_cast<double>(ticks);
    }
    if (layout.systems == 1) {
        layout.systemTicks = layout.endTicks;
    }
    const double rollWidth = static_cast<double>(layout.systemTicks) * layout.pixelsPerTick;
    layout.width = std::max(
        pictureRollLeft + static_cast<int>(std::ceil(rollWidth)) + pictureMargin, minWidth);
    for (const std::string& line : score.legend) {
        layout.width = std::max(
            layout.width,
            2 * pictureMargin + static_cast<int>(std::ceil(MostWidth(line, legendFontSize))));
    }
    layout.accompanimentOffset =
        melodyRows * layout.rowHeight + pictureCharacterHeight + picturePanelGap;
    layout.systemHeight = SystemHeight(layout.rowHeight);
    layout.height = layout.headerHeight + static_cast<int>(layout.systems) * layout.systemHeight +
                    pictureMargin;
    return layout;
}

std::string PiecePicture(const PictureScore& score) {
    const PictureLayout layout = LayOut(score);
    return Drawing(score, layout).Draw();
}

}  // namespace tarnwick::tool
