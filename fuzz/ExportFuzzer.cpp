// SPDX-License-Identifier: MIT
// libFuzzer target for the export: arbitrary UTF-16 text (surrogates, NULs,
// any length), any duration and instrument. The file must be sound to the
// strict reader and hold the notes that the fuzzers' own model
// (fuzz/NoteModel.h), not the library's conversion and mapping, expects.
// Input: duration (4 bytes, little endian), instrument (4 bytes), then the
// text's UTF-16LE units.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/NoteModel.h"
#include "fuzz/StrictMIDIReader.h"
#include "tarnwick/tarnwick.h"
#include "tarnwick/tarnwick.hpp"
#include "tests/Bytes.h"

namespace {

using tarnwick::fuzz::CodePageModel;
using tarnwick::fuzz::Fault;
using tarnwick::fuzz::NoteModel;

const std::string& OutputPath() {
    static const std::string path = [] {
        const char* shm = "/dev/shm";
        const std::string folder = access(shm, W_OK) == 0 ? shm : "/tmp";
        return folder + "/tarnwick-fuzz-" + std::to_string(getpid()) + ".mid";
    }();
    return path;
}

// The file written for each input goes with the process; a fork (libFuzzer's
// -fork, -jobs) has a file of its own under its own number.
void RemoveOutput() { std::remove(OutputPath().c_str()); }

// The characters of NUL-terminated UTF-16, as the manual counts them: a
// surrogate pair is one, a lone surrogate one of its own, which the code
// page lacks as it lacks the pair's.
std::vector<uint32_t> CharactersModel(const char16_t* text) {
    std::vector<uint32_t> codes;
    for (; *text != 0; ++text) {
        const uint32_t unit = text[0];
        const uint32_t next = text[1];
        if (unit >= 0xD800 && unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            codes.push_back(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
            ++text;
        } else {
            codes.push_back(unit);
        }
    }
    return codes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) {
        return 0;
    }
    auto word = [&](size_t at) {
        return static_cast<uint32_t>(data[at]) | (static_cast<uint32_t>(data[at + 1]) << 8) |
               (static_cast<uint32_t>(data[at + 2]) << 16) |
               (static_cast<uint32_t>(data[at + 3]) << 24);
    };
    const uint32_t duration = word(0);
    const int32_t instrument = static_cast<int32_t>(word(4));
    std::vector<char16_t> text((size - 8) / 2 + 1, u'\0');
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        text[i] = static_cast<char16_t>(data[8 + 2 * i] | (data[9 + 2 * i] << 8));
    }

    // The handler registered after the name, so that it runs while the name
    // is still there.
    static const std::string path = [] {
        const std::string& made = OutputPath();
        std::atexit(RemoveOutput);
        return made;
    }();
    std::u16string widePath(path.begin(), path.end());
    if (WriteMIDIInstruments(text.data(), static_cast<int32_t>(duration), widePath.c_str(),
                             instrument) != 999) {
        Fault("result is not 999");
    }
    const std::vector<uint8_t> file = tarnwick::test::ReadFileBytes(path);
    const tarnwick::fuzz::ReadResult read = tarnwick::fuzz::ReadStrict(file);
    if (!read.error.empty()) {
        Fault(read.error);
    }

    // The notes are the text's: one per byte but the space, each as long as
    // the duration, rests adding up to the format's largest delta at most.
    if (read.program != (static_cast<uint32_t>(instrument) & 0x7F)) {
        Fault("program");
    }
    const std::vector<uint32_t> codes = CharactersModel(text.data());
    const size_t played = std::min(codes.size(), tarnwick::maxNoteTextLength);
    std::vector<tarnwick::fuzz::ExpectedEntry> entries;
    for (size_t i = 0; i < played; ++i) {
        entries.push_back({NoteModel(CodePageModel(codes[i]), tarnwick::NoteOptions())});
    }
    const std::string differs = tarnwick::fuzz::CompareNotes(read, entries, duration);
    if (!differs.empty()) {
        Fault(differs);
    }
    return 0;
}
