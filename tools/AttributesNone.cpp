// SPDX-License-Identifier: MIT
// Built where libattr is not at hand (a cross build): attributes are not
// carried over.
#include "tools/Attributes.h"

namespace tarnwick::tool {

const bool attributesKept = false;

bool CopyAttributes(int, int, std::string& failure) {
    failure.clear();
    return true;
}

}  // namespace tarnwick::tool
