// SPDX-License-Identifier: MIT
#include <windows.h>

#include <cerrno>

#include "platform/TextConversion.h"
#include "platform/UTF8.h"
#include "platform/Windows1252.h"

namespace tarnwick {

using windows1252::IsHighSurrogate;
using windows1252::IsLowSurrogate;

namespace {

// The most bytes one UTF-16 unit adds to the active code page's text: a
// character's longest, so one under a single-byte code page and two under a
// double-byte one. Asked only of a text that needs a cut.
size_t LongestUnitBytes() {
    CPINFO info;
    // GB 18030 and UTF-8, the code pages of the longest characters, take four.
    return GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 0 ? info.MaxCharSize : 4;
}

}  // namespace

// The system's own conversion, so that Windows hosts get the bytes their
// own code page gives, as they always have: the active code page,
// no flags, no default character. It refuses a buffer that is too small, so
// the input is cut until its result fits instead. As no unit adds more than
// LongestUnitBytes, cutting a unit for each that many bytes too many never
// cuts a character that would fit, and a double-byte character is cut whole,
// as the system converts whole characters only. A cut never ends on a high
// surrogate, so that no pair is split.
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
    size_t unitBytes = 0;
    int bytes = 0;
    while (units > 0) {
        bytes = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(units), nullptr, 0,
                                    nullptr, nullptr);
        if (bytes > 0 && static_cast<size_t>(bytes) <= room) {
            break;
        }
        if (unitBytes == 0) {
            unitBytes = LongestUnitBytes();
        }
        const size_t excess = bytes > 0 ? static_cast<size_t>(bytes) - room : 1;
        const size_t cut = (excess + unitBytes - 1) / unitBytes;
        units = cut < units ? units - cut : 0;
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

NoteTextConversion ConvertNoteText(const char16_t* text, char* out, size_t capacity) {
    const size_t length = ConvertToCodePage(text, out, capacity);
    // Each character is one byte: only a text that filled the room can have
    // more.
    if (length + 1 < capacity) {
        return {length, length};
    }
    size_t units = 0;
    while (units <= length && text[units] != 0) {
        ++units;
    }
    return {length, units <= length ? length : CountCharacters(text)};
}

// Windows opens the UTF-16 name as it is; a lone surrogate, which NTFS would
// take, is refused as on POSIX, so that every system names the same files.
const PathChar* ConvertPath(const char16_t* path, NativePath&, int& systemCode) {
    if (path == nullptr) {
        systemCode = EINVAL;
        return nullptr;
    }
    for (const char16_t* unit = path; *unit != u'\0'; ++unit) {
        if (IsHighSurrogate(*unit) && IsLowSurrogate(unit[1])) {
            ++unit;
        } else if (IsHighSurrogate(*unit) || IsLowSurrogate(*unit)) {
            systemCode = EILSEQ;
            return nullptr;
        }
    }
    return reinterpret_cast<const PathChar*>(path);
}

}  // namespace tarnwick
