// SPDX-License-Identifier: MIT
// A wide encoder for the common notes of a note sequence: those whose length
// is below 128 ticks, so that the length and the delta of a single rest in
// front each take one byte and every note is eight bytes long.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick {

// Where an encoder stands: the next entry, the next output byte and the
// ticks of rest waiting in front of the next note.
struct NoteRun {
    const uint8_t* in;
    uint8_t* out;
    uint32_t pending;
};

// Encodes entries of a note sequence (MIDIFileWriter::WriteNoteSequence)
// sixteen, then eight at a time while as many remain before `end`, and
// returns where it stopped, fewer than eight entries before `end`.
// `noteTemplate` is a note's eight bytes in memory order with the delta and
// both keys 0: 00 90 00 vv LL 80 00 00, LL being `ticks`, which must be
// below 128. Needs 14 bytes of room per entry and 16 more. Where the
// processor lacks the instructions it returns `run` as it came.
NoteRun EncodeShortNotes(NoteRun run, const uint8_t* end, const uint8_t* noteTemplate,
                         uint8_t ticks);

}  // namespace tarnwick
