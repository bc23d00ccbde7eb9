// SPDX-License-Identifier: MIT
// A library the tool needs for one kind of output only (libfluidsynth for a
// WAV file, librsvg for a PNG picture), loaded by its soname when that output
// is asked for: linked, it and the dozens of libraries it brings would be
// loaded and relocated at every start, which costs far more than writing a
// MIDI file.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>

namespace tarnwick::tool {

// A function to be found in a loaded library, into a pointer of its type.
// Without it an optional one leaves its pointer null; a required one fails
// the load.
struct WantedFunction {
    const char* name;
    void* slot;
    void (*store)(void* slot, void* found);
    bool required;
};

template <typename Function>
WantedFunction Wanted(const char* name, Function*& function, bool required = true) {
    return {name, &function,
            [](void* slot, void* found) {
                *static_cast<Function**>(slot) = reinterpret_cast<Function*>(found);
            },
            required};
}

// Loads `soname` once and finds each of `functions` in it or in the libraries
// it needs; the words of why not ("libx.so.1 cannot be loaded: ..."). The
// library stays loaded until the tool ends.
std::optional<std::string> LoadLibrary(const char* soname,
                                       std::initializer_list<WantedFunction> functions);

}  // namespace tarnwick::tool
