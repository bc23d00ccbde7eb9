// SPDX-License-Identifier: MIT
#include <cerrno>
#include <cstdint>

#include "platform/CodePageConversion.h"
#include "platform/TextConversion.h"
#include "platform/UTF8.h"
#include "platform/Windows1252.h"

namespace tarnwick {

using windows1252::CopyWhile;
using windows1252::IsASCII;
using windows1252::IsHighSurrogate;
using windows1252::IsLowSurrogate;

// Turns UTF-16 note text into Windows-1252 bytes, and paths into UTF-8 for the system's open. Both
// note conversions run the same ConvertUnits pass, so they give the same bytes, and
// ConvertNoteText then counts the characters a cut left over. ConvertPath instead copies runs of
// ASCII and encodes the other characters one by one into the caller's storage, refusing a path
// rather than shortening it.
size_t ConvertToCodePage(const char16_t* text, char* out, size_t capacity) {
    return ConvertUnits(text, out, capacity, windows1252::SameBytes()).length;
}

NoteTextConversion ConvertNoteText(const char16_t* text, char* out, size_t capacity) {
    const CodePageRun run = ConvertUnits(text, out, capacity, windows1252::SameBytes());
    // Each character is one byte: only what was cut off needs counting.
    const size_t rest = text[run.units] != 0 ? CountCharacters(text + run.units) : 0;
    return {run.length, run.length + rest};
}

const PathChar* ConvertPath(const char16_t* path, NativePath& storage, int& systemCode) {
    if (path == nullptr) {
        systemCode = EINVAL;
        return nullptr;
    }
    char* out = storage.chars;
    char* const last = storage.chars + pathCapacity - 1;  // keeps room for the NUL
    for (;;) {
        // Paths are mostly ASCII, a byte each.
        const size_t copied = CopyWhile(path, out, static_cast<size_t>(last - out), IsASCII);
        path += copied;
        out += copied;
        // Whatever ended the run is taken singly: the terminator, a longer character, or an ASCII
        // one when little room is left.
        uint32_t code = *path++;
        if (code == 0) {
            break;
        }
        if (IsHighSurrogate(static_cast<char16_t>(code))) {
            // At worst this reads the terminator, which is no low surrogate, so a high surrogate
            // at the end is refused too.
            if (!IsLowSurrogate(*path)) {
                systemCode = EILSEQ;
                return nullptr;
            }
            // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint32_t>(*path++) - 0xDC00);
        } else if (IsLowSurrogate(static_cast<char16_t>(code))) {
            systemCode = EILSEQ;
            return nullptr;
        }
        size_t size = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        // Tested for the whole character, so no partial sequence is written; 4095 bytes fit, one
        // more does not.
        if (static_cast<size_t>(last - out) < size) {
            systemCode = ENAMETOOLONG;
            return nullptr;
        }
        switch (size) {
        case 1:
            *out++ = static_cast<char>(code);
            break;
        case 2:
            *out++ = static_cast<char>(0xC0 | (code >> 6));
            *out++ = static_cast<char>(0x80 | (code & 0x3F));
            break;
        case 3:
            *out++ = static_cast<char>(0xE0 | (code >> 12));
            *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (code & 0x3F));
            break;
        default:
            *out++ = static_cast<char>(0xF0 | (code >> 18));
            *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (code & 0x3F));
            break;
        }
    }
    *out = '\0';
    return storage.chars;
}

}  // namespace tarnwick
