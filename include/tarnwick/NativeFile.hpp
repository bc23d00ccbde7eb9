// SPDX-License-Identifier: MIT
// The system's handle of an open file, as the calls that write to one take it.
#pragma once

namespace tarnwick {

#if defined(_WIN32)
using NativeFile = void*;  // a HANDLE
#else
using NativeFile = int;  // a file descriptor
#endif

}  // namespace tarnwick
