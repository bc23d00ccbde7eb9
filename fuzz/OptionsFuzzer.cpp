// SPDX-License-Identifier: MIT
// libFuzzer target for the note options and the memory encoder: any
// options within their ranges, any bytes as UTF-8 text. The file must be
// sound to the strict reader and hold the notes that the fuzzers' own model
// (fuzz/NoteModel.h, fuzz/MelodyModel.h), not the library's conversion,
// mapping and rhythm, expects; refused patterns with the error it names.
//
// Input: duration (4 bytes, little endian), program, velocity, channel,
// mapping, low, high, scale, key, flags (bit 0 lyrics, bits 1-2 rhythm, bit 3
// cipher, bits 4-5 accidentals, bit 6 the C interface's truncate), division (2 bytes), tempo (2 bytes); for
// the Pattern rhythm its length and two bytes a value (see PatternFrom);
// then the text.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/MelodyModel.h"
#include "fuzz/NoteModel.h"
#include "fuzz/StrictMIDIReader.h"
#include "tarnwick/NoteFile.h"
#include "tarnwick/tarnwick.hpp"

namespace {

constexpr size_t optionBytes = 17;

using tarnwick::fuzz::CodePageModel;
using tarnwick::fuzz::Fault;
using tarnwick::fuzz::NoteModel;

// Strict UTF-8 as the standard has it (Unicode 3.9, table 3-7): the code
// points, or where the first ill-formed sequence starts. A NUL ends the text.
struct Decoded {
    std::vector<uint32_t> codes;
    std::optional<size_t> bad;
};

Decoded DecodeModel(const uint8_t* text, size_t size) {
    Decoded out;
    size_t i = 0;
    while (i < size && text[i] != 0) {
        const uint8_t b = text[i];
        size_t n;
        uint8_t low = 0x80, high = 0xBF;  // the second byte's range
        if (b <= 0x7F) {
            out.codes.push_back(b);
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            n = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 3;
            low = b == 0xE0 ? 0xA0 : 0x80;
            high = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 4;
            low = b == 0xF0 ? 0x90 : 0x80;
            high = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            out.bad = i;
            return out;
        }
        if (size - i < n || text[i + 1] < low || text[i + 1] > high) {
            out.bad = i;
            return out;
        }
        uint32_t code = b & (0xFF >> (n + 1));
        for (size_t k = 1; k < n; ++k) {
            if (k > 1 && (text[i + k] & 0xC0) != 0x80) {
                out.bad = i;
                return out;
            }
            code = code << 6 | (text[i + k] & 0x3F);
        }
        out.codes.push_back(code);
        i += n;
    }
    return out;
}

// A value of the table the manual allows, or (top bit of the first byte) any
// numerator up to 3 over any denominator, mostly refused.
tarnwick::NoteValue ValueFrom(uint8_t first, uint8_t second) {
    static const tarnwick::NoteValue allowed[] = {
        {1, 1}, {1, 2},  {1, 4},  {1, 8},  {1, 16}, {1, 32}, {1, 64}, {3, 1},  {3, 2}, {3, 4},
        {3, 8}, {3, 16}, {3, 32}, {3, 64}, {1, 3},  {1, 6},  {1, 12}, {1, 24}, {1, 48}};
    if (first & 0x80) {
        return {static_cast<uint8_t>(first & 0x03), second};
    }
    return allowed[second % std::size(allowed)];
}

// The pattern's bytes from `data`: a length of 0 to 17, then the values that
// fit; how many bytes it took.
size_t PatternFrom(const uint8_t* data, size_t size, tarnwick::NoteOptions& o) {
    if (size < 1) {
        return 0;
    }
    o.patternLength = static_cast<uint8_t>(data[0] % (tarnwick::maxPatternLength + 2));
    size_t at = 1;
    for (size_t i = 0;
         i < std::min<size_t>(o.patternLength, tarnwick::maxPatternLength) && size - at >= 2;
         ++i, at += 2) {
        o.pattern[i] = ValueFrom(data[at], data[at + 1]);
    }
    return at;
}

}  // namespace

// The C interface, given the same options field by field, writes the same
// file, refuses a duration past the file's limit that the C++ options take
// as the longest, a NUL, and a text too long to play whole unless told to
// cut it.
void CheckCInterface(const tarnwick::NoteOptions& o, bool truncate, std::string_view utf8,
                     size_t characters, const std::vector<uint8_t>& file) {
    TarnwickOptions c;
    TarnwickDefaultOptions(&c);
    c.duration = o.duration, c.tempo = o.tempo, c.division = o.division;
    c.program = o.program, c.velocity = o.velocity, c.channel = o.channel;
    c.mapping = static_cast<uint8_t>(o.mapping), c.low = o.low, c.high = o.high;
    c.scale = static_cast<uint8_t>(o.scale), c.key = o.key;
    c.accidentals = static_cast<uint8_t>(o.accidentals);
    c.cipher = static_cast<uint8_t>(o.cipher), c.rhythm = static_cast<uint8_t>(o.rhythm);
    c.patternLength = o.patternLength;
    for (size_t i = 0; i < tarnwick::maxPatternLength; ++i) {
        c.pattern[i] = {o.pattern[i].numerator, o.pattern[i].denominator};
    }
    c.lyrics = o.lyrics, c.truncate = truncate;
    std::vector<uint8_t> encoded(file.size() + 1, 0x5A);
    TarnwickResult result;
    const int32_t error = TarnwickEncode(utf8.data(), utf8.size(), &c, encoded.data(),
                                         encoded.size(), &result);
    // The C++ text ends at a NUL; the C interface says the rest would be lost.
    const int32_t expected = o.duration > tarnwick::maxDuration ? TARNWICK_DURATION_TOO_LONG
                             : utf8.find('\0') != std::string_view::npos ? TARNWICK_TEXT_HAS_NUL
                             : characters > tarnwick::maxNoteTextLength && !truncate
                                 ? TARNWICK_TEXT_TOO_LONG
                                 : TARNWICK_OK;
    if (error != expected) {
        Fault(std::string("the C interface: ") + TarnwickErrorName(error) + ", not " +
              TarnwickErrorName(expected));
    }
    if (error == TARNWICK_TEXT_TOO_LONG && result.characters != characters) {
        Fault("the C interface counts the text wrong");
    }
    if (error == TARNWICK_OK &&
        (result.size != file.size() ||
         !std::equal(file.begin(), file.end(), encoded.begin()) || encoded.back() != 0x5A)) {
        Fault("the C interface writes another file");
    }
}

// The score of the same text and options: refused where no melody or too
// long a piece would make it, else of the size it says, every measure's
// durations adding up to the bar, nothing written past a buffer one byte
// short.
void CheckScore(std::string_view utf8, const tarnwick::NoteOptions& o, bool musical) {
    size_t needed = 0;
    const tarnwick::StreamStatus sized = tarnwick::ScoreSize(utf8, o, needed);
    if (!musical) {
        if (sized.error != tarnwick::StreamError::NotMusical) {
            Fault("a score of options that make no melody");
        }
        return;
    }
    if (sized.error == tarnwick::StreamError::ScoreTooLong || (sized.Ok() && needed > (8u << 20))) {
        return;
    }
    if (!sized.Ok()) {
        Fault("a melody's score refused");
    }
    std::string score(needed + 1, '\x5A');
    size_t written = 0;
    if (tarnwick::EncodeScore(utf8, o, score.data(), needed - 1, written).error !=
            tarnwick::StreamError::BufferTooSmall ||
        written != needed || score[needed - 1] != '\x5A' || score[needed] != '\x5A') {
        Fault("a score's buffer one byte short");
    }
    if (!tarnwick::EncodeScore(utf8, o, score.data(), needed, written).Ok() || written != needed) {
        Fault("the score's size is not the score's");
    }
    score.resize(needed);
    const uint64_t bar = tarnwick::MeterFor(o).barTicks;
    for (size_t at = score.find("<measure "); at != std::string::npos;
         at = score.find("<measure ", at + 1)) {
        const size_t end = score.find("</measure>", at);
        uint64_t sum = 0;
        // A chord's other tones (<note><chord/>) last as its first.
        for (size_t note = score.find("<note>", at); note < end;
             note = score.find("<note>", note + 1)) {
            if (score.compare(note + 6, 8, "<chord/>") != 0) {
                sum += std::stoull(score.substr(score.find("<duration>", note) + 10, 20));
            }
        }
        if (sum != bar) {
            Fault("a measure of " + std::to_string(sum) + " ticks in a bar of " +
                  std::to_string(bar));
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < optionBytes) {
        return 0;
    }
    tarnwick::NoteOptions o;
    o.duration = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                 static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
    o.program = data[4] & 0x7F;
    o.velocity = static_cast<uint8_t>(1 + data[5] % 127);
    o.channel = static_cast<uint8_t>(1 + data[6] % 16);
    o.mapping = static_cast<tarnwick::NoteMapping>(data[7] % 5);
    o.low = static_cast<uint8_t>(data[8] % 117);
    o.high = static_cast<uint8_t>(o.low + 11 + data[9] % (117 - o.low));
    o.scale = static_cast<tarnwick::ScaleName>(data[10] % tarnwick::scaleCount);
    o.key = data[11] & 0x7F;
    o.lyrics = (data[12] & 1) != 0;
    o.rhythm = static_cast<tarnwick::Rhythm>((data[12] >> 1 & 3) % 3);
    o.cipher = static_cast<tarnwick::Cipher>(data[12] >> 3 & 1);
    o.accidentals = static_cast<tarnwick::Accidentals>((data[12] >> 4 & 3) % 3);
    o.division = static_cast<uint16_t>(1 + (data[13] | data[14] << 8) % 32767);
    o.tempo = 1 + (data[15] | data[16] << 8);
    size_t optionSize = optionBytes;
    if (o.rhythm == tarnwick::Rhythm::Pattern) {
        optionSize += PatternFrom(data + optionBytes, size - optionBytes, o);
    }
    const tarnwick::fuzz::MeterModel meter = tarnwick::fuzz::MeterModelFor(o);
    const char* wrong = tarnwick::CheckOptions(o);
    if (meter.error == tarnwick::OptionError::None) {
        if (wrong != nullptr || tarnwick::FindOptionError(o) != tarnwick::OptionError::None) {
            Fault(std::string("valid options refused: ") + (wrong ? wrong : "(no words)"));
        }
    } else {
        const tarnwick::OptionError found = tarnwick::FindOptionError(o);
        if (found != meter.error) {
            Fault("the error " + std::to_string(static_cast<int>(found)) +
                  ", the model says " + std::to_string(static_cast<int>(meter.error)));
        }
        const char* words = tarnwick::DescribeOptionError(meter.error);
        if (wrong == nullptr || words == nullptr || std::string(wrong) != words) {
            Fault("the options refused without their words");
        }
        size_t ignored = 0;
        uint8_t buffer[64];
        if (tarnwick::NoteFileSize("a", o, ignored).error !=
                tarnwick::StreamError::InvalidOptions ||
            tarnwick::EncodeNoteFile("a", o, buffer, sizeof buffer, ignored).error !=
                tarnwick::StreamError::InvalidOptions) {
            Fault("refused options written");
        }
        return 0;
    }
    const uint8_t* text = data + optionSize;
    const size_t textSize = size - optionSize;
    const std::string_view utf8(reinterpret_cast<const char*>(text), textSize);

    size_t needed = 0;
    const tarnwick::StreamStatus sized = tarnwick::NoteFileSize(utf8, o, needed);
    const Decoded decoded = DecodeModel(text, textSize);
    if (decoded.bad) {
        if (sized.error != tarnwick::StreamError::InvalidText || sized.offset != *decoded.bad) {
            Fault("invalid UTF-8 at " + std::to_string(*decoded.bad) + " not reported there");
        }
        return 0;
    }
    if (!sized.Ok()) {
        Fault("valid text refused");
    }
    // One byte short fails and leaves the byte past the buffer alone.
    std::vector<uint8_t> file(needed + 1, 0x5A);
    size_t written = 0;
    if (tarnwick::EncodeNoteFile(utf8, o, file.data(), needed - 1, written).error !=
            tarnwick::StreamError::BufferTooSmall ||
        written != needed || file[needed - 1] != 0x5A || file[needed] != 0x5A) {
        Fault("a buffer one byte short");
    }
    if (!tarnwick::EncodeNoteFile(utf8, o, file.data(), file.size(), written).Ok() ||
        written != needed || file[needed] != 0x5A) {
        Fault("the size is not the file's");
    }
    file.resize(needed);
    CheckCInterface(o, data[12] >> 6 & 1, utf8, decoded.codes.size(), file);
    CheckScore(utf8, o, tarnwick::fuzz::MusicalModel(o));

    tarnwick::fuzz::Expectation expect;
    expect.division = o.division;
    expect.microsecondsPerQuarter =
        std::max<uint32_t>(1, std::min<uint32_t>(60000000 / o.tempo, 0xFFFFFF));
    expect.channel = static_cast<uint8_t>(o.channel - 1);
    expect.velocity = o.velocity;
    expect.lyrics = o.lyrics;
    const bool musical = tarnwick::fuzz::MusicalModel(o);
    if (musical) {
        expect.musical = true;
        expect.numerator = meter.numerator;
        expect.denominator = meter.denominator;
        if (tarnwick::fuzz::KeyedModel(o)) {
            const tarnwick::fuzz::KeyModel key = tarnwick::fuzz::KeySignatureModel(o);
            expect.keySignature = true;
            expect.sharps = key.sharps;
            expect.minor = key.minor;
        }
    }
    const tarnwick::fuzz::ReadResult read = tarnwick::fuzz::ReadStrict(file, expect);
    if (!read.error.empty()) {
        Fault(read.error);
    }
    if (read.program != o.program) {
        Fault("program");
    }
    const size_t played = std::min(decoded.codes.size(), tarnwick::maxNoteTextLength);
    if (musical) {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < played; ++i) {
            bytes.push_back(CodePageModel(decoded.codes[i]));
        }
        const tarnwick::fuzz::MelodyExpectation melody =
            tarnwick::fuzz::MelodyModel(bytes, o, meter);
        const std::string differs = tarnwick::fuzz::CompareMelody(read, melody.notes, melody.end);
        if (!differs.empty()) {
            Fault(differs);
        }
        return 0;
    }
    std::vector<tarnwick::fuzz::ExpectedEntry> entries;
    for (size_t i = 0; i < played; ++i) {
        const uint8_t b = CodePageModel(decoded.codes[i]);
        // A lyric before a rest ends in the space.
        const bool restNext = i + 1 < played && CodePageModel(decoded.codes[i + 1]) == ' ';
        entries.push_back({NoteModel(b, o), o.lyrics ? b : -1, o.lyrics && restNext});
    }
    const std::string differs = tarnwick::fuzz::CompareNotes(read, entries, o.duration);
    if (!differs.empty()) {
        Fault(differs);
    }
    return 0;
}
