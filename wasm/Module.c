/* SPDX-License-Identifier: MIT */
/* The module's calls are the core's C interface, linked from its archive;
 * the header is here so that the program has a source of its own. */
#include "tarnwick/NoteFile.h"
