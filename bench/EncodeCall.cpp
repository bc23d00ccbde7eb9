// SPDX-License-Identifier: MIT
// The native side of the WebAssembly benchmark (bench/wasm): one process
// gives the text, the file and the time of a call, so that the node script
// compares the module with this very build on the same text and options.
//   tarnwick_encode_call text             the 1999-unit benchmark text, UTF-8
//   tarnwick_encode_call file CASE        the file of CASE (export or melody)
//   tarnwick_encode_call time CASE CALLS  ns a call, the mean of CALLS calls
// export is the exported call's file at duration 48 on program 0; melody
// the tool's (MelodyOptions).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/BenchTexts.h"
#include "tarnwick/tarnwick.hpp"

namespace {

bool OptionsFor(const char* name, tarnwick::NoteOptions& options) {
    if (std::strcmp(name, "export") == 0) {
        options = tarnwick::NoteOptions();
        options.duration = 48;
        options.program = 0;
        return true;
    }
    if (std::strcmp(name, "melody") == 0) {
        options = tarnwick::MelodyOptions();
        return true;
    }
    return false;
}

int Usage() {
    std::fputs("usage: tarnwick_encode_call text | file export|melody | time export|melody CALLS\n",
               stderr);
    return 2;
}

// Large enough for any file of a 1999-byte text that the cases play.
unsigned char buffer[256 * 1024];

}  // namespace

int main(int argc, char** argv) {
    // UTF-8, as the module takes it, so that both sides convert it in the call.
    const std::string text = tarnwick::bench::UTF8(tarnwick::bench::Text(1999));
    if (argc == 2 && std::strcmp(argv[1], "text") == 0) {
        return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
    }
    tarnwick::NoteOptions options;
    if (argc < 3 || !OptionsFor(argv[2], options)) {
        return Usage();
    }
    size_t size = 0;
    if (argc == 3 && std::strcmp(argv[1], "file") == 0) {
        if (!tarnwick::EncodeNoteFile(text, options, buffer, sizeof buffer, size).Ok()) {
            return 1;
        }
        return std::fwrite(buffer, 1, size, stdout) == size ? 0 : 1;
    }
    if (argc != 4 || std::strcmp(argv[1], "time") != 0) {
        return Usage();
    }
    const long calls = std::atol(argv[3]);
    if (calls <= 0) {
        return Usage();
    }
    // As many calls again first, for the caches and the clock's frequency.
    size_t total = 0;
    for (long i = 0; i < calls; ++i) {
        tarnwick::EncodeNoteFile(text, options, buffer, sizeof buffer, size);
        total += size;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < calls; ++i) {
        if (!tarnwick::EncodeNoteFile(text, options, buffer, sizeof buffer, size).Ok()) {
            return 1;
        }
        total += size;
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    if (total == 0) {
        return 1;
    }
    std::printf("%.1f\n", ns / static_cast<double>(calls));
    return 0;
}
