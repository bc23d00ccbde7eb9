// SPDX-License-Identifier: MIT
// Extended attributes, ACLs among them, carried from an old file to the new
// one that replaces it.
#pragma once

#include <string>

namespace tarnwick::tool {

// True when the build can copy them (libattr); otherwise CopyAttributes
// copies nothing and succeeds.
extern const bool attributesKept;

// Copies every attribute of the open file `from` that a copy keeps (all but
// those the system's xattr.conf says to skip) onto the open file `to`. On
// failure `failure` says which attribute and why.
bool CopyAttributes(int from, int to, std::string& failure);

}  // namespace tarnwick::tool
