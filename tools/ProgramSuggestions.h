// SPDX-License-Identifier: MIT
// Instruments a user may have meant by a name that matched none.
#pragma once

#include <string_view>
#include <vector>

namespace tarnwick {

// Up to `count` programs whose names are nearest to a `name` that matched
// none, nearest first: those that hold it, then those a few letters away.
std::vector<int> NearestPrograms(std::string_view name, size_t count);

}  // namespace tarnwick
