// SPDX-License-Identifier: MIT
// libFuzzer target for the note options and the memory encoder: any
// options within their ranges, any bytes as UTF-8 text. The file must be
// sound to the strict reader and hold the notes that the fuzzers' own model
// (fuzz/NoteModel.h), not the library's conversion and mapping, expects.
//
// Input: duration (4 bytes, little endian), program, velocity, channel,
// mapping, low, high, scale, key, flags (bit 0 lyrics), division (2 bytes),
// tempo (2 bytes), then the text.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/NoteModel.h"
#include "fuzz/StrictMIDIReader.h"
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

}  // namespace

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
    o.mapping = static_cast<tarnwick::NoteMapping>(data[7] % 3);
    o.low = static_cast<uint8_t>(data[8] % 117);
    o.high = static_cast<uint8_t>(o.low + 11 + data[9] % (117 - o.low));
    o.scale = static_cast<tarnwick::ScaleName>(data[10] % tarnwick::scaleCount);
    o.key = data[11] & 0x7F;
    o.lyrics = (data[12] & 1) != 0;
    o.division = static_cast<uint16_t>(1 + (data[13] | data[14] << 8) % 32767);
    o.tempo = 1 + (data[15] | data[16] << 8);
    if (const char* wrong = tarnwick::CheckOptions(o)) {
        Fault(std::string("valid options refused: ") + wrong);
    }
    const uint8_t* text = data + optionBytes;
    const size_t textSize = size - optionBytes;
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

    tarnwick::fuzz::Expectation expect;
    expect.division = o.division;
    expect.microsecondsPerQuarter =
        std::max<uint32_t>(1, std::min<uint32_t>(60000000 / o.tempo, 0xFFFFFF));
    expect.channel = static_cast<uint8_t>(o.channel - 1);
    expect.velocity = o.velocity;
    expect.lyrics = o.lyrics;
    const tarnwick::fuzz::ReadResult read = tarnwick::fuzz::ReadStrict(file, expect);
    if (!read.error.empty()) {
        Fault(read.error);
    }
    if (read.program != o.program) {
        Fault("program");
    }
    const size_t played = std::min(decoded.codes.size(), tarnwick::maxNoteTextLength);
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
