// SPDX-License-Identifier: MIT
// Writes a 1999-note file to the path given, through the export and through
// the C++ entry, and says what the C++ entry reported:
//   tarnwick_fault_probe [--lone-surrogate] PATH
// exit 0 written, 1 failure reported, 3 the export did not return 999.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/NoteMapping.h"
#include "tarnwick/tarnwick.h"

int main(int argc, char** argv) {
    const bool loneSurrogate = argc == 3 && std::strcmp(argv[1], "--lone-surrogate") == 0;
    if (argc != 2 && !loneSurrogate) {
        std::fprintf(stderr, "usage: %s [--lone-surrogate] PATH\n", argv[0]);
        return 2;
    }
    std::u16string path;
    for (const char* c = argv[argc - 1]; *c != '\0'; ++c) {
        path += static_cast<char16_t>(static_cast<unsigned char>(*c));
    }
    if (loneSurrogate) {
        path += u'\xD800';
    }
    const std::u16string text(1999, u'A');
    if (WriteMIDIInstruments(text.c_str(), 48, path.c_str(), 0) != 999) {
        std::fprintf(stderr, "the export did not return 999\n");
        return 3;
    }
    const tarnwick::StreamStatus status = tarnwick::WriteNoteFile(text.c_str(), 48, path.c_str(), 0);
    if (status.Ok()) {
        std::printf("written\n");
        return 0;
    }
    std::printf("failed (%d): %s\n", static_cast<int>(status.error), std::strerror(status.systemCode));
    return 1;
}
