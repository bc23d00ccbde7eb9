// SPDX-License-Identifier: MIT
// Calls the export on texts of the sizes given (mixed text; "plain:N" for
// plain ASCII, "spaced:N" and "rests:N" for the other shapes of
// bench/BenchTexts.h), writing to /dev/null, or the same file into memory
// ("memory:N", "memory:plain:N"), or its size alone ("size:N",
// "size:plain:N"), or ("CASE:N") encodes the mixed text into memory with a
// case's options (below), converted first as the tool converts its text,
// or ("score:N") the melody's MusicXML score, so that callgrind can count
// the instructions of the calls alone:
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

namespace {

using tarnwick::NoteOptions;

// The export's file as the call below makes it (duration 6, program 11).
NoteOptions ExportLike() {
    NoteOptions options;
    options.program = 11;
    return options;
}

// The encoded cases: the tool's melody ("melody"), and the paths beside it.
struct Case {
    const char* name;
    NoteOptions (*options)();
};
const Case cases[] = {
    {"melody", tarnwick::MelodyOptions},
    {"score", tarnwick::MelodyOptions},
    // The melody and its chords, through the accompaniment's path.
    {"chords",
     [] {
         NoteOptions options = tarnwick::MelodyOptions();
         options.accompaniment = tarnwick::Accompaniment::Chords;
         return options;
     }},
    // The melody with its lyrics.
    {"sung",
     [] {
         NoteOptions options = tarnwick::MelodyOptions();
         options.lyrics = true;
         return options;
     }},
    // The export's file with lyrics, the plain mode's own path.
    {"lyrics",
     [] {
         NoteOptions options = ExportLike();
         options.lyrics = true;
         return options;
     }},
    // A scale in the even rhythm: spaces are rests of the note's length.
    {"scale",
     [] {
         NoteOptions options = ExportLike();
         options.mapping = tarnwick::NoteMapping::Scale;
         options.low = 48;
         options.high = 72;
         return options;
     }},
    // Letter names in the words' rhythm.
    {"letters",
     [] {
         NoteOptions options = tarnwick::MelodyOptions();
         options.mapping = tarnwick::NoteMapping::Letters;
         return options;
     }},
    // The range mapping in a pattern of a dotted quarter and two eighths.
    {"pattern",
     [] {
         NoteOptions options = tarnwick::MelodyOptions();
         options.mapping = tarnwick::NoteMapping::Range;
         options.rhythm = tarnwick::Rhythm::Pattern;
         options.patternLength = 3;
         options.pattern[0] = {3, 8};
         options.pattern[1] = {1, 8};
         options.pattern[2] = {1, 8};
         return options;
     }},
};

// The case `argument` names before its colon, or null.
const Case* CaseFor(const char* argument) {
    const char* const colon = std::strchr(argument, ':');
    for (const Case& entry : cases) {
        if (colon != nullptr && std::strlen(entry.name) == static_cast<size_t>(colon - argument) &&
            std::strncmp(argument, entry.name, static_cast<size_t>(colon - argument)) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const std::u16string path = u"/dev/null";
    std::vector<uint8_t> buffer(8 << 20);
    for (int i = 1; i < argc; ++i) {
        if (const Case* encoded = CaseFor(argv[i])) {
            const NoteOptions options = encoded->options();
            tarnwick::NoteText text;
            size_t size = 0;
            const char* const count = std::strchr(argv[i], ':') + 1;
            if (!tarnwick::ConvertText(
                     tarnwick::bench::UTF8(tarnwick::bench::Text(std::atoi(count))), text)
                     .Ok()) {
                return 1;
            }
            const bool score = std::strcmp(encoded->name, "score") == 0;
            const tarnwick::StreamStatus status =
                score ? tarnwick::EncodeScore(text, options, buffer.data(), buffer.size(), size)
                      : tarnwick::EncodeNoteFile(text, options, buffer.data(), buffer.size(), size);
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
