// SPDX-License-Identifier: MIT
// The code page conversion's step where no wide instructions are built.
#pragma once

#include "platform/Windows1252.h"

namespace tarnwick {

template <typename Rule>
inline size_t ConvertOwnBytes(const char16_t* text, char* out, size_t room, const Rule& rule) {
    return windows1252::CopyWhile(text, out, room, windows1252::IsOwnByte, rule);
}

}  // namespace tarnwick
