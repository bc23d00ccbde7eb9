// SPDX-License-Identifier: MIT
// Strict UTF-8, for texts and paths that hosts give as UTF-8: no overlong
// forms, no surrogates, nothing past U+10FFFF.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/FileStream.h"

namespace tarnwick {

struct UTF8Decoding {
    bool valid;
    size_t badOffset;   // the first byte of the first bad sequence, when not valid
    size_t characters;  // before the end or the first NUL
    size_t stored;      // of those, the first ones, that fit `out`
};

// Decodes `length` bytes of `text`, ending early at a NUL byte as a C string
// would, into UTF-16 at `out`: whole characters while they fit `capacity`
// less one units, then a NUL (when capacity > 0). The rest is still checked
// and counted.
UTF8Decoding DecodeUTF8(const char* text, size_t length, char16_t* out, size_t capacity);

// The characters of the NUL-terminated UTF-16 `text`: a surrogate pair is
// one, so is a lone surrogate, as the code page conversion counts them.
size_t CountCharacters(const char16_t* text);

#if defined(_WIN32)
constexpr size_t utf8PathCapacity = 32768;  // UTF-16 units: the system's longest path
#else
constexpr size_t utf8PathCapacity = 4096;
#endif

struct UTF8Path {
    PathChar chars[utf8PathCapacity];
};

// The UTF-8 `path` of `length` bytes in the form the system's open takes, in
// `storage`. Null when the path is null (EINVAL), holds a NUL (EINVAL: it
// would name another file), is not valid UTF-8 (EILSEQ) or does not fit
// (ENAMETOOLONG); `systemCode` then says which and `badOffset` where, for the
// first two kinds.
const PathChar* ConvertPath(const char* path, size_t length, UTF8Path& storage, int& systemCode,
                            size_t& badOffset);

}  // namespace tarnwick
