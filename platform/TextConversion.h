// SPDX-License-Identifier: MIT
// Conversions from UTF-16: to the 8-bit code page for note text, so that a
// text plays the same bytes on every system, and to the file system's own
// encoding for paths.
#pragma once

#include <cstddef>

#include "platform/FileStream.h"

namespace tarnwick {

// Converts the NUL-terminated `text` to the active 8-bit code page,
// Windows-1252, into `out` of `capacity` bytes, always NUL-terminated when
// capacity > 0. Each character the code page lacks becomes one '?' (a
// surrogate pair is one character, so is a lone surrogate). Reads no further
// than it can write, but for the rest of the aligned 16 bytes that hold the
// terminator, and returns the number of bytes before the terminator.
size_t ConvertToCodePage(const char16_t* text, char* out, size_t capacity);

// ConvertToCodePage's bytes, and the characters of the whole text, of
// which only the first `length` became bytes when it was cut.
struct NoteTextConversion {
    size_t length;
    size_t characters;
};
NoteTextConversion ConvertNoteText(const char16_t* text, char* out, size_t capacity);

// The longest path, with its terminator, that the system's open takes.
#if defined(_WIN32)
constexpr size_t pathCapacity = 1;  // Windows opens the UTF-16 path as it is
#else
constexpr size_t pathCapacity = 4096;
#endif

// Room for a converted path, bounded so that it can live in a caller's frame.
struct NativePath {
    PathChar chars[pathCapacity];
};

// The NUL-terminated UTF-16 `path` in the form the system's open takes:
// converted to UTF-8 into `storage` on POSIX, the path itself on Windows.
// Null when the path is null (EINVAL), not valid UTF-16 (EILSEQ) or does not
// fit (ENAMETOOLONG); `systemCode` then says which.
const PathChar* ConvertPath(const char16_t* path, NativePath& storage, int& systemCode);

}  // namespace tarnwick
