// SPDX-License-Identifier: MIT
// Where no SSSE3 encoder is built, every entry goes the scalar way.
#include "midi/ShortNotes.h"

namespace tarnwick {

NoteRun EncodeShortNotes(NoteRun run, const uint8_t*, const uint8_t*, uint8_t) { return run; }

}  // namespace tarnwick
