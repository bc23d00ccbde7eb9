// SPDX-License-Identifier: MIT
#include "core/Melody.h"

#include <algorithm>

namespace tarnwick {

namespace {

constexpr int octave = 12;

uint8_t Clamped(int velocity) { return static_cast<uint8_t>(std::clamp(velocity, 1, 127)); }

uint32_t Saturated(uint64_t ticks) {
    return ticks < maxDuration ? static_cast<uint32_t>(ticks) : maxDuration;
}

}  // namespace

Melody::Melody(const char* bytes, size_t count, const NoteOptions& chosen)
    : meter(MeterFor(chosen)),
      text(reinterpret_cast<const uint8_t*>(bytes)),
      length(count),
      options(chosen),
      inScale(),
      map(chosen) {
    if (options.mapping == NoteMapping::Scale || options.mapping == NoteMapping::Walk) {
        scaleNotes = ScaleNotes(options, inScale);
    }
    // Melodies start from the key's note nearest the range's middle.
    const int middle = (options.low + options.high) / 2;
    lastNote = NearestNote(options.key % octave, middle, options.low, options.high);
    if (options.mapping == NoteMapping::Walk) {
        walkIndex = static_cast<int>(std::find(inScale, inScale + scaleNotes, lastNote) - inScale);
    }
    if (options.mapping == NoteMapping::Letters) {
        lastNote = static_cast<uint8_t>(middle);
    }
    // Before the first note, only the even rhythm's spaces take time.
    size_t end = 0;
    bool phraseEnd = false;
    bool wordEnd = false;
    uint32_t pauses = 0;
    uint32_t spaces = 0;
    TakeGap(0, end, phraseEnd, wordEnd, pauses, spaces);
    next = end;
    if (options.rhythm == Rhythm::Even) {
        pendingRest = uint64_t{spaces} * Saturated(options.duration);
    }
}

uint8_t Melody::PitchOf(uint8_t value, const ByteInfo& info) {
    const uint8_t folded = info.letter != 0 ? static_cast<uint8_t>(info.letter) : value;
    switch (options.mapping) {
    case NoteMapping::Scale:
        return map.notes[folded];
    case NoteMapping::Walk: {
        const int move = walkMoves[folded & 7];
        const int to = walkIndex + move;
        walkIndex = to >= 0 && to < scaleNotes ? to : walkIndex - move;
        return inScale[walkIndex];
    }
    case NoteMapping::Letters:
        return NearestNote(LetterClass(info.letter, options.cipher), lastNote, options.low,
                           options.high);
    default:
        return map.notes[value];
    }
}

// Reads the bytes from `from` up to the next note (or the end) into `end`:
// whether they close a phrase or a word, and their pauses and spaces.
void Melody::TakeGap(size_t from, size_t& end, bool& phraseEnd, bool& wordEnd, uint32_t& pauses,
                     uint32_t& spaces) const {
    size_t at = from;
    for (; at < length; ++at) {
        const ByteInfo info = InfoFor(text[at]);
        if (info.kind == ByteKind::Note && (options.mapping != NoteMapping::Letters ||
                                            LetterClass(info.letter, options.cipher) >= 0)) {
            break;
        }
        switch (info.kind) {
        case ByteKind::LineBreak:
            phraseEnd = true;
            ++spaces;
            break;
        case ByteKind::Stop:
            phraseEnd = true;
            break;
        case ByteKind::Pause:
            ++pauses;
            break;
        case ByteKind::Space:
            ++spaces;
            break;
        default:
            break;
        }
    }
    end = at;
    wordEnd = at != from || at == length;
    phraseEnd = phraseEnd || at == length;
}

uint32_t Melody::LengthOf(bool wordEnd) {
    switch (options.rhythm) {
    case Rhythm::Words:
        return Saturated(uint64_t{options.duration} * (wordEnd ? 2 : 1));
    case Rhythm::Pattern: {
        const NoteValue value = options.pattern[patternIndex];
        patternIndex = patternIndex + 1 == options.patternLength ? 0 : patternIndex + 1;
        return ValueTicks(value, options.division);
    }
    default:
        return Saturated(options.duration);
    }
}

uint64_t Melody::ToBarLine(uint64_t at) const {
    const uint64_t over = at % meter.barTicks;
    return over == 0 ? at : at + meter.barTicks - over;
}

bool Melody::Next(MelodyStep& step) {
    if (ended) {
        return false;
    }
    const uint64_t start = position + pendingRest;
    if (next >= length) {
        ended = true;
        // The key's note, a bar long from the bar line after the last note.
        const bool ending = played && HasKey(options);
        pendingRest = ToBarLine(start) - position;
        if (!ending) {
            return false;
        }
        step = {pendingRest,
                meter.barTicks,
                NearestNote(options.key % octave, lastNote, options.low, options.high),
                Clamped(options.velocity - phraseEndSoftening),
                static_cast<uint16_t>(length),
                static_cast<uint16_t>(length)};
        position = ToBarLine(start) + meter.barTicks;
        pendingRest = 0;
        return true;
    }
    const size_t source = next;
    const ByteInfo info = InfoFor(text[source]);
    const uint8_t note = PitchOf(text[source], info);
    size_t end = 0;
    bool phraseEnd = false;
    bool wordEnd = false;
    uint32_t pauses = 0;
    uint32_t spaces = 0;
    TakeGap(source + 1, end, phraseEnd, wordEnd, pauses, spaces);

    uint64_t noteLength = LengthOf(wordEnd);
    uint64_t restAfter = 0;
    if (options.rhythm == Rhythm::Even) {
        restAfter = uint64_t{spaces} * Saturated(options.duration);
    } else if (phraseEnd) {
        noteLength = ToBarLine(start + noteLength) - start;
        restAfter = end < length ? meter.beatTicks : 0;
    } else if (pauses > 0) {
        restAfter = meter.beatTicks;
    }

    int velocity = options.velocity;
    const uint64_t bar = start / meter.barTicks;
    if (bar != lastAccentedBar) {
        velocity += accentVelocity;
        lastAccentedBar = bar;
    }
    if (info.capital && HasKey(options)) {
        velocity += accentVelocity;
    }
    if (phraseEnd) {
        velocity -= phraseEndSoftening;
    }

    step = {pendingRest,      Saturated(noteLength), note, Clamped(velocity),
            static_cast<uint16_t>(source), static_cast<uint16_t>(end)};
    position = start + noteLength;
    pendingRest = restAfter;
    lastNote = note;
    played = true;
    next = end;
    return true;
}

}  // namespace tarnwick
