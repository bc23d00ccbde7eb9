// SPDX-License-Identifier: MIT
// The step of the code page conversion that takes many units at once, one
// header with SSE2 and one without; the build says which (TARNWICK_HAVE_SSE2).
//   size_t ConvertOwnBytes(const char16_t* text, char* out, size_t room);
// converts units of `text` to `out` while they can be taken in bulk: units
// that are no terminator and no surrogate, at most `room` of them, one byte
// each. It returns how many it converted, which may be 0; the caller takes
// the next unit on its own. It reads no further than the aligned 16 bytes
// that hold the last unit it looks at.
#pragma once

#if !defined(TARNWICK_HAVE_SSE2)
#error the build says whether SSE2 is used: TARNWICK_HAVE_SSE2 is 0 or 1
#elif TARNWICK_HAVE_SSE2
#include "platform/CodePageRunSSE2.h"
#else
#include "platform/CodePageRunScalar.h"
#endif
