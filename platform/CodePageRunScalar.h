// SPDX-License-Identifier: MIT
// The code page conversion's step where no wide instructions are built.
#pragma once

#include <type_traits>

#include "platform/Windows1252.h"

namespace tarnwick {

// Without wide steps a rule is cheaper in a pass of its own, which the
// compiler can vectorise, than tested in each unit's step.
constexpr bool ruleInConversion = false;

template <typename Rule>
inline size_t ConvertOwnBytes(const char16_t* text, char* out, size_t room, const Rule&) {
    static_assert(std::is_same_v<Rule, windows1252::SameBytes>, "the rule goes in its own pass");
    return windows1252::CopyWhile(text, out, room, windows1252::IsOwnByte);
}

}  // namespace tarnwick
