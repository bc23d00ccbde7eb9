// SPDX-License-Identifier: MIT
// The exported call's file of 1999 bytes of each shape of text (plain
// prose, every other byte a space, mixed characters, long rests), encoded
// into memory as the export encodes it, timed call by call: the same
// program built with and without SIMD (TARNWICK_SIMD) shows which path is
// faster on which shape (bench/shapes.sh runs both, alternately).
//   tarnwick_shape_benchmark [ROUNDS [MILLISECONDS]]
// prints, per shape, the median over the rounds of the time a call takes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchTexts.h"
#include "tarnwick/tarnwick.hpp"

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const double milliseconds = argc > 2 ? std::atof(argv[2]) : 50.0;
    const char* const shapes[] = {"plain", "spaced", "mixed", "rests"};
    std::vector<std::u16string> texts;
    for (const char* shape : shapes) {
        texts.push_back(tarnwick::bench::ShapeText(shape, 1999));
    }
    tarnwick::NoteOptions options;
    options.duration = 6;
    options.program = 11;
    std::vector<uint8_t> buffer(64 * 1024);
    std::vector<std::vector<double>> times(texts.size());
    for (int round = 0; round < rounds; ++round) {
        // Each round starts one shape later, so that none always comes first.
        for (size_t k = 0; k < texts.size(); ++k) {
            const size_t s = (k + static_cast<size_t>(round)) % texts.size();
            using Clock = std::chrono::steady_clock;
            const Clock::time_point start = Clock::now();
            const Clock::time_point until =
                start + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double, std::milli>(milliseconds));
            size_t calls = 0;
            Clock::time_point now = start;
            do {
                for (int i = 0; i < 64; ++i) {
                    size_t size = 0;
                    if (!tarnwick::EncodeNoteFile(texts[s].c_str(), options, buffer.data(),
                                                  buffer.size(), size)
                             .Ok()) {
                        std::fprintf(stderr, "encoding the %s text failed\n", shapes[s]);
                        return 1;
                    }
                }
                calls += 64;
                now = Clock::now();
            } while (now < until);
            times[s].push_back(std::chrono::duration<double, std::nano>(now - start).count() /
                               static_cast<double>(calls));
        }
    }
    for (size_t s = 0; s < texts.size(); ++s) {
        std::sort(times[s].begin(), times[s].end());
        std::printf("%s %.1f %.1f %.1f\n", shapes[s], times[s][times[s].size() / 2],
                    times[s].front(), times[s].back());
    }
    return 0;
}
