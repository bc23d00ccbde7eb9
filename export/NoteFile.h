// SPDX-License-Identifier: MIT
// The note-text rendering behind the exported call and the C++ entries
// declared in tarnwick/tarnwick.hpp.
#pragma once

#include "export/NoteMapping.h"
#include "tarnwick/tarnwick.hpp"
