// Calls the export on texts of the sizes given, writing to /dev/null, so that
// callgrind can count the instructions of the calls alone:
//   valgrind --tool=callgrind --toggle-collect=WriteMIDIInstruments
//       tarnwick_call_cost 1999
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/BenchTexts.h"
#include "tarnwick/tarnwick.h"

int main(int argc, char** argv) {
    const std::u16string path = u"/dev/null";
    for (int i = 1; i < argc; ++i) {
        const std::u16string text = tarnwick::bench::Text(static_cast<size_t>(std::atoi(argv[i])));
        if (WriteMIDIInstruments(text.c_str(), 6, path.c_str(), 11) != 999) {
            return 1;
        }
    }
    return 0;
}
