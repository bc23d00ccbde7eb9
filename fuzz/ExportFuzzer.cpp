// SPDX-License-Identifier: MIT
// libFuzzer target for the export: arbitrary UTF-16 text (surrogates, NULs,
// any length), any duration and instrument. Input: duration (4 bytes, little
// endian), instrument (4 bytes), then the text's UTF-16LE units.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/NoteMapping.h"
#include "fuzz/StrictMIDIReader.h"
#include "midi/MIDIFileWriter.h"
#include "platform/TextConversion.h"
#include "tarnwick/tarnwick.h"
#include "tests/Bytes.h"

namespace {

std::string OutputPath() {
    const char* shm = "/dev/shm";
    const std::string folder = access(shm, W_OK) == 0 ? shm : "/tmp";
    return folder + "/tarnwick-fuzz-" + std::to_string(getpid()) + ".mid";
}

[[noreturn]] void Fault(const std::string& what) {
    std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
    std::abort();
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

    static const std::string path = OutputPath();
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
    char noteText[tarnwick::maxNoteTextLength + 1];
    const size_t length = tarnwick::ConvertToCodePage(text.data(), noteText, sizeof noteText);
    if (read.program != (static_cast<uint32_t>(instrument) & 0x7F)) {
        Fault("program");
    }
    std::vector<tarnwick::fuzz::ExpectedEntry> entries;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = static_cast<uint8_t>(noteText[i]);
        entries.push_back({b == ' ' ? -1 : tarnwick::NoteForByte(b)});
    }
    const std::string differs = tarnwick::fuzz::CompareNotes(read, entries, duration);
    if (!differs.empty()) {
        Fault(differs);
    }
    return 0;
}
