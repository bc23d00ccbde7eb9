// SPDX-License-Identifier: MIT
// Writes a text as a MIDI file through the C++ library, to a file or, encoded
// in memory first, to standard output; the tool's melody, a singable line
// over C major pentatonic from C4 to C6 in the rhythm of the words, on the
// harp:
//   cmake -S . -B build -DCMAKE_PREFIX_PATH=PREFIX && cmake --build build
//   build/melody hello.mid "Hello, world"
//   build/melody - "Hello, world" | timidity -
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <tarnwick/tarnwick.hpp>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " FILE|- TEXT\n";
        return 2;
    }
    tarnwick::NoteOptions options = tarnwick::MelodyOptions();
    options.program = 46;  // Orchestral Harp

    const std::string file = argv[1];
    const char* text = argv[2];  // UTF-8, as the arguments are in a UTF-8 locale
    tarnwick::StreamStatus status;
    if (file != "-") {
        status = tarnwick::WriteNoteFile(text, file, options);
    } else {
        // In memory: the exact size first, then the file into a buffer of it.
        size_t size = 0;
        status = tarnwick::NoteFileSize(text, options, size);
        std::vector<unsigned char> midi(size);
        if (status.Ok()) {
            status = tarnwick::EncodeNoteFile(text, options, midi.data(), midi.size(), size);
        }
        if (status.Ok() &&
            (std::fwrite(midi.data(), 1, size, stdout) != size || std::fflush(stdout) != 0)) {
            std::cerr << argv[0] << ": cannot write standard output: " << std::strerror(errno)
                      << "\n";
            return 1;
        }
    }
    if (!status.Ok()) {
        std::cerr << argv[0] << ": " << file << ": " << tarnwick::Describe(status.error);
        if (status.error == tarnwick::StreamError::InvalidText) {
            std::cerr << " (at byte " << status.offset << ")\n";
        } else {
            std::cerr << ": " << std::strerror(status.systemCode) << "\n";
        }
        return 1;
    }
    if (file != "-") {
        std::cout << "wrote " << file << " with Tarnwick " << tarnwick::versionString << "\n";
    }
    return 0;
}
