// SPDX-License-Identifier: MIT
#include <windows.h>

#include <cerrno>

#include "platform/TextConversion.h"
#include "platform/Windows1252.h"

namespace tarnwick {

using windows1252::IsHighSurrogate;

// The system's own conversion, so that Windows hosts get the bytes their
// own code page gives, as they always have: the active code page,
// no flags, no default character. It refuses a buffer that is too small, so
// the input is cut until its result fits instead.
size_t ConvertToCodePage(const char16_t* text, char* out, size_t capacity) {
    if (capacity == 0) {
        return 0;
    }
    out[0] = '\0';
    const wchar_t* wide = reinterpret_cast<const wchar_t*>(text);
    const size_t room = capacity - 1;
    size_t units = 0;
    while (units < 2 * room && wide[units] != L'\0') {
        ++units;
    }
    int bytes = 0;
    while (units > 0) {
        bytes = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(units), nullptr, 0,
                                    nullptr, nullptr);
        if (bytes > 0 && static_cast<size_t>(bytes) <= room) {
            break;
        }
        size_t excess = bytes > 0 ? static_cast<size_t>(bytes) - room : 1;
        units = excess < units ? units - excess : 0;
        if (units > 0 && IsHighSurrogate(static_cast<char16_t>(wide[units - 1]))) {
            --units;
        }
    }
    if (units == 0) {
        return 0;
    }
    bytes = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(units), out,
                                static_cast<int>(room), nullptr, nullptr);
    size_t length = bytes > 0 ? static_cast<size_t>(bytes) : 0;
    out[length] = '\0';
    return length;
}

const PathChar* ConvertPath(const char16_t* path, NativePath&, int& systemCode) {
    if (path == nullptr) {
        systemCode = EINVAL;
    }
    return reinterpret_cast<const PathChar*>(path);
}

}  // namespace tarnwick
