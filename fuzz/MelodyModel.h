// SPDX-License-Identifier: MIT
// The fuzzers' own model of the musical modes, from the manual's words and
// its worked examples, not from the library: which options it refuses, the
// meter and the key signature, and every note, rest, lyric and the ending.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/NoteModel.h"
#include "fuzz/StrictMIDIReader.h"
#include "tarnwick/tarnwick.hpp"

namespace tarnwick::fuzz {

inline bool MusicalModel(const tarnwick::NoteOptions& o) {
    return o.mapping == tarnwick::NoteMapping::Scale ||
           o.mapping == tarnwick::NoteMapping::Letters ||
           o.mapping == tarnwick::NoteMapping::Walk || o.rhythm != tarnwick::Rhythm::Even;
}

inline bool KeyedModel(const tarnwick::NoteOptions& o) {
    return o.mapping == tarnwick::NoteMapping::Scale ||
           o.mapping == tarnwick::NoteMapping::Letters || o.mapping == tarnwick::NoteMapping::Walk;
}

// The pattern's verdict, and for valid options the meter in ticks and each
// value's ticks.
struct MeterModel {
    tarnwick::OptionError error = tarnwick::OptionError::None;
    uint8_t numerator = 4;
    uint8_t denominator = 4;
    uint32_t barTicks = 0;
    uint32_t beatTicks = 0;
    std::vector<uint32_t> valueTicks;
};

inline bool ValueAllowedModel(tarnwick::NoteValue v) {
    const bool powerOfTwo =
        v.denominator != 0 && v.denominator <= 64 && (v.denominator & (v.denominator - 1)) == 0;
    if (v.numerator == 3) {
        return powerOfTwo;
    }
    return v.numerator == 1 && (powerOfTwo || v.denominator == 3 || v.denominator == 6 ||
                                v.denominator == 12 || v.denominator == 24 || v.denominator == 48);
}

// The options are valid but for the duration, which a melody needs, and the
// pattern, which counts only for Pattern.
inline MeterModel MeterModelFor(const tarnwick::NoteOptions& o) {
    using tarnwick::OptionError;
    MeterModel m;
    const uint32_t whole = 4u * o.division;
    m.barTicks = whole;
    m.beatTicks = o.division;
    // A melody's notes have a length.
    const bool musical = o.mapping == tarnwick::NoteMapping::Scale ||
                         o.mapping == tarnwick::NoteMapping::Letters ||
                         o.mapping == tarnwick::NoteMapping::Walk ||
                         o.rhythm != tarnwick::Rhythm::Even;
    if (musical && o.duration == 0) {
        m.error = OptionError::Duration;
        return m;
    }
    if (o.rhythm != tarnwick::Rhythm::Pattern) {
        return m;
    }
    if (o.patternLength == 0 || o.patternLength > tarnwick::maxPatternLength) {
        m.error = OptionError::PatternLength;
        return m;
    }
    for (size_t i = 0; i < o.patternLength; ++i) {
        if (!ValueAllowedModel(o.pattern[i])) {
            m.error = OptionError::PatternValue;
            return m;
        }
    }
    // Every allowed value is a whole number of 192nds of a whole note.
    uint32_t units = 0;
    for (size_t i = 0; i < o.patternLength; ++i) {
        const tarnwick::NoteValue v = o.pattern[i];
        if (whole * v.numerator % v.denominator != 0) {
            m.error = OptionError::PatternTicks;
            return m;
        }
        m.valueTicks.push_back(whole * v.numerator / v.denominator);
        units += 192u * v.numerator / v.denominator;
    }
    const uint32_t quarters = units % 48 == 0 ? units / 48 : 0;
    const uint32_t eighths = units % 24 == 0 ? units / 24 : 0;
    if (192 % units == 0 || units % 192 == 0) {
        // 4/4 as it is
    } else if (quarters >= 2 && quarters <= 7) {
        m.numerator = static_cast<uint8_t>(quarters);
    } else if (eighths % 2 == 1 && eighths >= 3 && eighths <= 11) {
        m.numerator = static_cast<uint8_t>(eighths);
        m.denominator = 8;
    } else {
        m.error = OptionError::PatternBar;
        return m;
    }
    m.beatTicks = whole / m.denominator;
    m.barTicks = m.beatTicks * m.numerator;
    return m;
}

// A key's signature in a spelling: sharps for a major key's pitch class,
// then as flats, each only while it takes at most seven.
inline int8_t SharpsModel(int majorClass, tarnwick::Accidentals accidentals) {
    const int sharps = majorClass * 7 % 12;  // a fifth up adds a sharp
    const int flats = sharps == 0 ? 0 : sharps - 12;
    switch (accidentals) {
        case tarnwick::Accidentals::Sharps:
            return static_cast<int8_t>(sharps <= 7 ? sharps : flats);
        case tarnwick::Accidentals::Flats:
            return static_cast<int8_t>(flats >= -7 ? flats : sharps);
        default:
            // F sharp with six sharps, D flat with five flats.
            return static_cast<int8_t>(sharps <= 6 ? sharps : flats);
    }
}

struct KeyModel {
    int8_t sharps;
    bool minor;
};

inline KeyModel KeySignatureModel(const tarnwick::NoteOptions& o) {
    const bool minor = ScaleModel(o.scale).minor;
    const int majorClass = (o.key % 12 + (minor ? 3 : 0)) % 12;
    return {SharpsModel(majorClass, o.accidentals), minor};
}

enum class ByteKindModel { Note, Space, LineBreak, Pause, Stop, Silent };

struct ByteModel {
    ByteKindModel kind;
    uint8_t letter;  // 'a'..'z' as folded, the digit itself, 0 for no note
    bool capital;
};

// The manual's table: letters, digits and the code page's letters are
// notes, accented ones as their base letter.
inline ByteModel ClassifyModel(uint8_t b) {
    if (b >= 'a' && b <= 'z') {
        return {ByteKindModel::Note, b, false};
    }
    if (b >= 'A' && b <= 'Z') {
        return {ByteKindModel::Note, static_cast<uint8_t>(b + 32), true};
    }
    if (b >= '0' && b <= '9') {
        return {ByteKindModel::Note, b, false};
    }
    switch (b) {
        case ' ':
        case '\t':
        case 0xA0:
            return {ByteKindModel::Space, 0, false};
        case '\n':
            return {ByteKindModel::LineBreak, 0, false};
        case ',':
        case ';':
        case ':':
            return {ByteKindModel::Pause, 0, false};
        case '.':
        case '!':
        case '?':
            return {ByteKindModel::Stop, 0, false};
        case 0x8A:  // S caron
            return {ByteKindModel::Note, 's', true};
        case 0x9A:
            return {ByteKindModel::Note, 's', false};
        case 0x8C:  // OE
            return {ByteKindModel::Note, 'o', true};
        case 0x9C:
            return {ByteKindModel::Note, 'o', false};
        case 0x8E:  // Z caron
            return {ByteKindModel::Note, 'z', true};
        case 0x9E:
            return {ByteKindModel::Note, 'z', false};
        case 0x9F:  // Y diaeresis
            return {ByteKindModel::Note, 'y', true};
        case 0xDF:  // sharp s
            return {ByteKindModel::Note, 's', false};
        case 0xFF:
            return {ByteKindModel::Note, 'y', false};
        case 0xD7:  // the multiplication and division signs
        case 0xF7:
            return {ByteKindModel::Silent, 0, false};
        default:
            break;
    }
    if (b >= 0xC0) {
        // U+00C0..U+00DE, the small letters 0x20 above; AE as a, eth as d,
        // thorn as t.
        static const char base[] = "aaaaaaaceeeeiiiidnooooo_ouuuuyt";
        return {ByteKindModel::Note, static_cast<uint8_t>(base[(b - 0xC0) & 0x1F]), b < 0xE0};
    }
    return {ByteKindModel::Silent, 0, false};
}

// The pitch class a letter names in a cipher.
inline int CipherClassModel(uint8_t letter, tarnwick::Cipher cipher) {
    if (cipher == tarnwick::Cipher::German) {
        switch (letter) {
            case 'b':
                return 10;
            case 'h':
                return 11;
            case 's':
                return 3;
            default:
                break;
        }
    }
    // A B C D E F G, row after row of seven; B natural.
    static const int columns[] = {9, 11, 0, 2, 4, 5, 7};
    return columns[(letter - 'a') % 7];
}

// Of the notes of a pitch class in low..high, the nearest `near`; upward on a
// tritone.
inline int NearestModel(int pitchClass, int near, int low, int high) {
    int best = -1;
    for (int n = low; n <= high; ++n) {
        if (n % 12 == pitchClass && (best < 0 || std::abs(n - near) <= std::abs(best - near))) {
            best = n;
        }
    }
    return best;
}

struct MelodyExpectation {
    std::vector<ExpectedNote> notes;
    uint64_t end = 0;
};

inline bool ControlModel(uint8_t b) { return b < 0x20 || b == 0x7F; }

// The notes of the played bytes of a text under valid musical options.
inline MelodyExpectation MelodyModel(const std::vector<uint8_t>& text,
                                     const tarnwick::NoteOptions& o, const MeterModel& meter) {
    using tarnwick::NoteMapping;
    using tarnwick::Rhythm;
    constexpr uint64_t maxDelta = tarnwick::maxDuration;
    const size_t size = text.size();
    std::vector<ByteModel> bytes;
    std::vector<bool> isNote;
    for (uint8_t b : text) {
        ByteModel info = ClassifyModel(b);
        // A digit is no letter name, so no note of Letters.
        if (o.mapping == NoteMapping::Letters && info.kind == ByteKindModel::Note &&
            info.letter < 'a') {
            info = {ByteKindModel::Silent, 0, false};
        }
        bytes.push_back(info);
        isNote.push_back(info.kind == ByteKindModel::Note);
    }
    const std::vector<int> scale = ScaleNotesModel(o);
    const int middle = (o.low + o.high) / 2;
    const int keyClass = o.key % 12;
    int walkAt = static_cast<int>(
        std::find(scale.begin(), scale.end(), NearestModel(keyClass, middle, o.low, o.high)) -
        scale.begin());
    int before = middle;  // the Letters' note before
    const uint64_t duration = std::min<uint64_t>(o.duration, tarnwick::maxDuration);
    const uint64_t bar = meter.barTicks;
    auto barLine = [bar](uint64_t tick) { return (tick + bar - 1) / bar * bar; };

    MelodyExpectation out;
    uint64_t now = 0;      // where the last note ended
    uint64_t pending = 0;  // the rests since
    uint64_t lastBar = UINT64_MAX;
    size_t cycle = 0;
    bool phraseOpen = false;
    for (size_t i = 0; i < size; ++i) {
        const ByteModel& info = bytes[i];
        switch (info.kind) {
            case ByteKindModel::Space:
                if (o.rhythm == Rhythm::Even) {
                    pending = std::min(pending + duration, maxDelta);
                }
                continue;
            // Nothing rests before the first note but the even rhythm's
            // spaces and line breaks.
            case ByteKindModel::Pause:
                if (o.rhythm != Rhythm::Even && !out.notes.empty()) {
                    pending = std::min<uint64_t>(pending + meter.beatTicks, maxDelta);
                }
                continue;
            case ByteKindModel::LineBreak:
                if (o.rhythm == Rhythm::Even) {
                    pending = std::min(pending + duration, maxDelta);
                }
                [[fallthrough]];
            case ByteKindModel::Stop:
                if (o.rhythm != Rhythm::Even && phraseOpen) {
                    pending = std::min<uint64_t>(pending + meter.beatTicks, maxDelta);
                }
                phraseOpen = false;
                continue;
            case ByteKindModel::Silent:
                continue;
            case ByteKindModel::Note:
                break;
        }
        const uint8_t b = text[i];
        const bool wordEnd = i + 1 == size || !isNote[i + 1];
        bool phraseEnd = true;
        for (size_t k = i + 1; k < size; ++k) {
            if (isNote[k]) {
                phraseEnd = false;
                break;
            }
            if (bytes[k].kind == ByteKindModel::Stop || bytes[k].kind == ByteKindModel::LineBreak) {
                break;
            }
        }
        int pitch = 0;
        switch (o.mapping) {
            case NoteMapping::Scale: {
                const int count = static_cast<int>(scale.size());
                pitch = scale[static_cast<size_t>(((info.letter - 97) % count + count) % count)];
                break;
            }
            case NoteMapping::Letters:
                pitch =
                    NearestModel(CipherClassModel(info.letter, o.cipher), before, o.low, o.high);
                break;
            case NoteMapping::Walk: {
                const int move = tarnwick::walkMoves[info.letter & 7];
                const int last = static_cast<int>(scale.size()) - 1;
                walkAt += walkAt + move < 0 || walkAt + move > last ? -move : move;
                pitch = scale[static_cast<size_t>(walkAt)];
                break;
            }
            default:
                pitch = NoteModel(b, o);
                break;
        }
        before = pitch;
        uint64_t length = duration;
        if (o.rhythm == Rhythm::Words && wordEnd) {
            length = 2 * duration;
        } else if (o.rhythm == Rhythm::Pattern) {
            length = meter.valueTicks[cycle++ % meter.valueTicks.size()];
        }
        const uint64_t start = now + pending;
        pending = 0;
        if (o.rhythm != Rhythm::Even && phraseEnd) {
            length = barLine(start + length) - start;
        }
        length = std::min<uint64_t>(length, tarnwick::maxDuration);
        const bool accent = start / bar != lastBar;
        lastBar = start / bar;
        const int velocity = o.velocity + (accent ? tarnwick::accentVelocity : 0) +
                             (info.capital ? tarnwick::accentVelocity : 0) -
                             (phraseEnd ? tarnwick::phraseEndSoftening : 0);
        ExpectedNote note{static_cast<uint8_t>(pitch),
                          start,
                          start + length,
                          static_cast<uint8_t>(std::clamp(velocity, 1, 127)),
                          o.lyrics,
                          {}};
        if (o.lyrics) {
            note.lyric.push_back(static_cast<char>(b));
            for (size_t k = i + 1; k < size && !isNote[k] && note.lyric.size() < maxLyricLength;
                 ++k) {
                if (!ControlModel(text[k])) {
                    note.lyric.push_back(static_cast<char>(text[k]));
                }
            }
        }
        out.notes.push_back(note);
        now = start + length;
        phraseOpen = true;
    }
    // A phrase's rest separates it from the next, so after the last one the
    // piece ends at the bar line; the even rhythm's spaces are rests of their own.
    const uint64_t rest = o.rhythm == Rhythm::Even ? pending : 0;
    const uint64_t close = now + std::min(barLine(now + rest) - now, maxDelta);
    out.end = close;
    if (KeyedModel(o) && !out.notes.empty()) {
        const int last = out.notes.back().note;
        out.notes.push_back(
            {static_cast<uint8_t>(NearestModel(keyClass, last, o.low, o.high)),
             close,
             close + bar,
             static_cast<uint8_t>(std::max(1, o.velocity - tarnwick::phraseEndSoftening)),
             false,
             {}});
        out.end = close + bar;
    }
    return out;
}

}  // namespace tarnwick::fuzz
