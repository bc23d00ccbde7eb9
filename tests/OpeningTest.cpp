// SPDX-License-Identifier: MIT
// The opening of files with options, byte for byte: the program change on
// the notes' channel, the tempo, the division and the scale's first notes.
#include <string>

#include "tarnwick/tarnwick.hpp"
#include "tests/TestSupport.h"

namespace tarnwick::test {
namespace {

NoteOptions ScaleOptions(ScaleName scale, uint8_t key, uint8_t low, uint8_t high) {
    NoteOptions options;
    options.mapping = NoteMapping::Scale;
    options.scale = scale;
    options.key = key;
    options.low = low;
    options.high = high;
    return options;
}

TEST(OpeningTest, ScaleFilesByteForByte) {
    NoteOptions eBlues = ScaleOptions(ScaleName::Blues, 64, 60, 84);
    eBlues.program = 5;
    eBlues.channel = 3;
    eBlues.velocity = 100;
    eBlues.tempo = 120;
    NoteOptions eBluesLyrics = eBlues;
    eBluesLyrics.lyrics = true;
    NoteOptions aMinor = ScaleOptions(ScaleName::Minor, 69, 57, 81);
    aMinor.program = 127;
    aMinor.channel = 16;
    aMinor.velocity = 1;
    aMinor.tempo = 60000000;
    aMinor.division = 480;
    aMinor.duration = 200;
    NoteOptions cPentatonic = ScaleOptions(ScaleName::MajorPentatonic, 0, 60, 72);
    cPentatonic.channel = 10;
    cPentatonic.tempo = 1;
    cPentatonic.lyrics = true;
    const struct {
        const char* name;
        const NoteOptions& options;
        std::string text;
        const char* file;
    } cases[] = {
        // A musical mode: 4/4 with a click a quarter note, the key's
        // signature, the bar's first note accented, the last note softer,
        // and the ending on the key's note a bar after the bar line.
        {"E blues from D4, 120 a minute, channel 3", eBlues, "ab",
         "4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B 00 00 00 41"
         " 00 FF 03 07 54 72 61 63 6B 20 31 00 C2 05 00 FF 58 04 04 02 18 08"
         " 00 FF 59 02 01 01 00 FF 51 03 07 A1 20"
         " 00 92 3E 74 06 82 3E 00 00 92 40 4C 06 82 40 00"
         " 82 74 92 40 4C 83 00 82 40 00"
         " 00 FF 2F 00"},
        {"the same with lyrics", eBluesLyrics, "a b",
         "4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B 00 00 00 4C"
         " 00 FF 03 07 54 72 61 63 6B 20 31 00 C2 05 00 FF 58 04 04 02 18 08"
         " 00 FF 59 02 01 01 00 FF 51 03 07 A1 20"
         " 00 FF 05 02 61 20 00 92 3E 74 06 82 3E 00 06 FF 05 01 62 00 92 40 4C 06 82 40 00"
         " 82 6E 92 40 4C 83 00 82 40 00"
         " 00 FF 2F 00"},
        {"A minor, the fastest tempo, channel 16, 480 ticks", aMinor, "ba",
         "4D 54 68 64 00 00 00 06 00 00 00 01 01 E0 4D 54 72 6B 00 00 00 43"
         " 00 FF 03 07 54 72 61 63 6B 20 31 00 CF 7F 00 FF 58 04 04 02 18 08"
         " 00 FF 59 02 00 01 00 FF 51 03 00 00 01"
         " 00 9F 3B 11 81 48 8F 3B 00 00 9F 39 01 81 48 8F 39 00"
         " 8B 70 9F 39 01 8F 00 8F 39 00"
         " 00 FF 2F 00"},
        {"C major pentatonic with lyrics, the slowest tempo, channel 10", cPentatonic, "c",
         "4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B 00 00 00 3E"
         " 00 FF 03 07 54 72 61 63 6B 20 31 00 C9 00 00 FF 58 04 04 02 18 08"
         " 00 FF 59 02 00 00 00 FF 51 03 FF FF FF"
         " 00 FF 05 01 63 00 99 40 77 06 89 40 00"
         " 82 7A 99 3C 67 83 00 89 3C 00"
         " 00 FF 2F 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(CheckOptions(c.options), nullptr);
        EXPECT_EQ(ToHex(Encode(c.text, c.options)), ToHex(Hex(c.file)));
    }
}

}  // namespace
}  // namespace tarnwick::test
