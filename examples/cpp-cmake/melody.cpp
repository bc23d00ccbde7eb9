// SPDX-License-Identifier: MIT
// Writes a text as a MIDI file through the C++ entry, which says whether the
// file was written and why not:
//   cmake -S . -B build -DCMAKE_PREFIX_PATH=PREFIX && cmake --build build
//   build/melody hello.mid "Hello, world"
#include <clocale>
#include <cstring>
#include <cuchar>
#include <iostream>
#include <optional>
#include <string>

#include <tarnwick/tarnwick.hpp>

namespace {

// The locale's multibyte string (as a rule UTF-8) as UTF-16, if it is valid.
std::optional<std::u16string> ToUTF16(const std::string& text) {
    std::u16string result;
    std::mbstate_t state{};
    size_t done = 0;
    while (done < text.size()) {
        char16_t unit = 0;
        const size_t used = std::mbrtoc16(&unit, text.data() + done, text.size() - done, &state);
        if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2)) {
            return std::nullopt;
        }
        if (used != static_cast<size_t>(-3)) {  // -3: the second half of a surrogate pair
            done += used;
        }
        result += unit;
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " FILE TEXT\n";
        return 2;
    }
    std::setlocale(LC_ALL, "");
    const auto fileName = ToUTF16(argv[1]);
    const auto text = ToUTF16(argv[2]);
    if (!fileName || !text) {
        std::cerr << argv[0] << ": the arguments are not valid text in this locale\n";
        return 2;
    }
    // Half a second a note (24 ticks are one second) on program 46, the
    // Orchestral Harp.
    const tarnwick::StreamStatus status =
        tarnwick::WriteNoteFile(text->c_str(), 12, fileName->c_str(), 46);
    if (!status.Ok()) {
        std::cerr << argv[0] << ": " << argv[1] << ": " << tarnwick::Describe(status.error) << ": "
                  << std::strerror(status.systemCode) << "\n";
        return 1;
    }
    std::cout << "wrote " << argv[1] << " with Tarnwick " << tarnwick::versionString << "\n";
    return 0;
}
