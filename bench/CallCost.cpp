// SPDX-License-Identifier: MIT
// Calls the export on texts of the sizes given (mixed text; "plain:N" for
// plain ASCII, "spaced:N" and "rests:N" for the other shapes of
// bench/BenchTexts.h), writing to /dev/null, or the same file into memory
// ("memory:N", "memory:plain:N"), or its size alone ("size:N",
// "size:plain:N"), or ("melody:N") encodes the mixed text
// into memory with the tool's melody (MelodyOptions), converted first as the
// tool converts its text, or ("score:N") the same melody's MusicXML score, so
// that
// callgrind can count the instructions of the calls alone:
//   valgrind --tool=callgrind --toggle-collect=WriteMIDIInstruments
//       --toggle-collect='tarnwick::EncodeNoteFile*' --toggle-collect='tarnwick::EncodeScore*'
//       tarnwick_call_cost 1999
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <vector>

#include "bench/BenchTexts.h"
#include "tarnwick/tarnwick.h"
#include "tarnwick/tarnwick.hpp"

int main(int argc, char** argv) {
    const std::u16string path = u"/dev/null";
    const tarnwick::NoteOptions melody = tarnwick::MelodyOptions();
    std::vector<uint8_t> buffer(8 << 20);
    for (int i = 1; i < argc; ++i) {
        // The melody's MIDI file, or its MusicXML score, of the same text.
        const bool score = std::strncmp(argv[i], "score:", 6) == 0;
        if (score || std::strncmp(argv[i], "melody:", 7) == 0) {
            tarnwick::NoteText text;
            size_t size = 0;
            if (!tarnwick::ConvertText(tarnwick::bench::UTF8(tarnwick::bench::Text(
                                           std::atoi(argv[i] + (score ? 6 : 7)))),
                                       text)
                     .Ok()) {
                return 1;
            }
            const tarnwick::StreamStatus status =
                score ? tarnwick::EncodeScore(text, melody, buffer.data(), buffer.size(), size)
                      : tarnwick::EncodeNoteFile(text, melody, buffer.data(), buffer.size(), size);
            if (!status.Ok()) {
                return 1;
            }
            continue;
        }
        // The exported call's file into memory by the C++ call ("memory:N",
        // "memory:plain:N"), with the same arguments.
        const char* arg = argv[i];
        const bool memory = std::strncmp(arg, "memory:", 7) == 0;
        const bool sized = std::strncmp(arg, "size:", 5) == 0;
        arg += memory ? 7 : sized ? 5 : 0;
        // A shape's name in front ("plain:N", "spaced:N", "rests:N"), or
        // the mixed text.
        const char* const colon = std::strchr(arg, ':');
        const std::string shape = colon != nullptr ? std::string(arg, colon) : "mixed";
        const size_t size = static_cast<size_t>(std::atoi(colon != nullptr ? colon + 1 : arg));
        const std::u16string text = tarnwick::bench::ShapeText(shape, size);
        if (memory || sized) {
            tarnwick::NoteOptions options;
            options.duration = 6;
            options.program = 11;
            size_t written = 0;
            const tarnwick::StreamStatus status =
                sized ? tarnwick::NoteFileSize(text.c_str(), options, written)
                      : tarnwick::EncodeNoteFile(text.c_str(), options, buffer.data(),
                                                 buffer.size(), written);
            if (!status.Ok()) {
                return 1;
            }
            continue;
        }
        if (WriteMIDIInstruments(text.c_str(), 6, path.c_str(), 11) != 999) {
            return 1;
        }
    }
    return 0;
}
