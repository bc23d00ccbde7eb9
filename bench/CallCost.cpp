// SPDX-License-Identifier: MIT
// Calls the export on texts of the sizes given (mixed text; "plain:N" for
// plain ASCII), writing to /dev/null, so that callgrind can count the
// instructions of the calls alone:
//   valgrind --tool=callgrind --toggle-collect=WriteMIDIInstruments
//       tarnwick_call_cost 1999
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/BenchTexts.h"
#include "tarnwick/tarnwick.h"

int main(int argc, char** argv) {
    const std::u16string path = u"/dev/null";
    for (int i = 1; i < argc; ++i) {
        const bool plain = std::strncmp(argv[i], "plain:", 6) == 0;
        const size_t size = static_cast<size_t>(std::atoi(argv[i] + (plain ? 6 : 0)));
        const std::u16string text =
            plain ? tarnwick::bench::PlainText(size) : tarnwick::bench::Text(size);
        if (WriteMIDIInstruments(text.c_str(), 6, path.c_str(), 11) != 999) {
            return 1;
        }
    }
    return 0;
}
