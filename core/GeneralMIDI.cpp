// SPDX-License-Identifier: MIT
#include "core/GeneralMIDI.h"

#include <cstddef>
#include <cstdint>

namespace tarnwick {

namespace {

// The names one after another, each ending in a NUL, and where each
// begins: a table of pointers would take more room than the names.
constexpr char programNameText[] =
    "Acoustic Grand Piano\0"
    "Bright Acoustic Piano\0"
    "Electric Grand Piano\0"
    "Honky-tonk Piano\0"
    "Electric Piano 1\0"
    "Electric Piano 2\0"
    "Harpsichord\0"
    "Clavi\0"
    "Celesta\0"
    "Glockenspiel\0"
    "Music Box\0"
    "Vibraphone\0"
    "Marimba\0"
    "Xylophone\0"
    "Tubular Bells\0"
    "Dulcimer\0"
    "Drawbar Organ\0"
    "Percussive Organ\0"
    "Rock Organ\0"
    "Church Organ\0"
    "Reed Organ\0"
    "Accordion\0"
    "Harmonica\0"
    "Tango Accordion\0"
    "Acoustic Guitar (nylon)\0"
    "Acoustic Guitar (steel)\0"
    "Electric Guitar (jazz)\0"
    "Electric Guitar (clean)\0"
    "Electric Guitar (muted)\0"
    "Overdriven Guitar\0"
    "Distortion Guitar\0"
    "Guitar Harmonics\0"
    "Acoustic Bass\0"
    "Electric Bass (finger)\0"
    "Electric Bass (pick)\0"
    "Fretless Bass\0"
    "Slap Bass 1\0"
    "Slap Bass 2\0"
    "Synth Bass 1\0"
    "Synth Bass 2\0"
    "Violin\0"
    "Viola\0"
    "Cello\0"
    "Contrabass\0"
    "Tremolo Strings\0"
    "Pizzicato Strings\0"
    "Orchestral Harp\0"
    "Timpani\0"
    "String Ensemble 1\0"
    "String Ensemble 2\0"
    "Synth Strings 1\0"
    "Synth Strings 2\0"
    "Choir Aahs\0"
    "Voice Oohs\0"
    "Synth Voice\0"
    "Orchestra Hit\0"
    "Trumpet\0"
    "Trombone\0"
    "Tuba\0"
    "Muted Trumpet\0"
    "French Horn\0"
    "Brass Section\0"
    "Synth Brass 1\0"
    "Synth Brass 2\0"
    "Soprano Sax\0"
    "Alto Sax\0"
    "Tenor Sax\0"
    "Baritone Sax\0"
    "Oboe\0"
    "English Horn\0"
    "Bassoon\0"
    "Clarinet\0"
    "Piccolo\0"
    "Flute\0"
    "Recorder\0"
    "Pan Flute\0"
    "Blown Bottle\0"
    "Shakuhachi\0"
    "Whistle\0"
    "Ocarina\0"
    "Lead 1 (square)\0"
    "Lead 2 (sawtooth)\0"
    "Lead 3 (calliope)\0"
    "Lead 4 (chiff)\0"
    "Lead 5 (charang)\0"
    "Lead 6 (voice)\0"
    "Lead 7 (fifths)\0"
    "Lead 8 (bass + lead)\0"
    "Pad 1 (new age)\0"
    "Pad 2 (warm)\0"
    "Pad 3 (polysynth)\0"
    "Pad 4 (choir)\0"
    "Pad 5 (bowed)\0"
    "Pad 6 (metallic)\0"
    "Pad 7 (halo)\0"
    "Pad 8 (sweep)\0"
    "FX 1 (rain)\0"
    "FX 2 (soundtrack)\0"
    "FX 3 (crystal)\0"
    "FX 4 (atmosphere)\0"
    "FX 5 (brightness)\0"
    "FX 6 (goblins)\0"
    "FX 7 (echoes)\0"
    "FX 8 (sci-fi)\0"
    "Sitar\0"
    "Banjo\0"
    "Shamisen\0"
    "Koto\0"
    "Kalimba\0"
    "Bag pipe\0"
    "Fiddle\0"
    "Shanai\0"
    "Tinkle Bell\0"
    "Agogo\0"
    "Steel Drums\0"
    "Woodblock\0"
    "Taiko Drum\0"
    "Melodic Tom\0"
    "Synth Drum\0"
    "Reverse Cymbal\0"
    "Guitar Fret Noise\0"
    "Breath Noise\0"
    "Seashore\0"
    "Bird Tweet\0"
    "Telephone Ring\0"
    "Helicopter\0"
    "Applause\0"
    "Gunshot\0";

// Offsets into programNameText, indexed by program number. The struct is there because a function
// cannot return a bare array.
struct NameStarts {
    uint16_t at[programCount];
};

// Walks the text once, noting where each name begins and stepping over its NUL. "Acoustic Grand
// Piano" has 20 characters, so program 1 starts at 21; "Bright Acoustic Piano" has 21, so program
// 2 starts at 43. The order of the names is therefore what numbers them: inserting or moving one
// renumbers those after it.
constexpr NameStarts FindStarts() {
    NameStarts starts{};
    size_t at = 0;
    for (int program = 0; program < programCount; ++program) {
        starts.at[program] = static_cast<uint16_t>(at);
        while (programNameText[at] != '\0') {
            ++at;
        }
        ++at;
    }
    return starts;
}
// Being constexpr, the walk is done while compiling, and a lookup at run time is a single index.
constexpr NameStarts nameStarts = FindStarts();
// Keeps the cast to uint16_t in FindStarts from cutting an offset short.
static_assert(sizeof programNameText < UINT16_MAX, "every start fits");

// The next letter or digit of `name` from `at`, in small letters, or 0 at
// its end: names match ignoring case, spaces and punctuation.
char NextKey(std::string_view name, size_t& at) {
    // `at` is left just past the character returned, so repeated calls step through the key: "Lead
    // 8 (bass + lead)" yields "lead8basslead". Bytes outside ASCII are skipped like punctuation.
    while (at < name.size()) {
        const char c = name[at++];
        if (c >= 'A' && c <= 'Z') {
            return static_cast<char>(c - 'A' + 'a');
        }
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            return c;
        }
    }
    return 0;
}

// Steps through both keys together without building either, so "honkytonk PIANO" equals
// "Honky-tonk Piano". The whole key has to match: "Lead" against "Lead 1 (square)" fails where 0
// meets '1'.
bool SameKey(std::string_view a, std::string_view b) {
    size_t i = 0;
    size_t j = 0;
    for (;;) {
        const char x = NextKey(a, i);
        if (x != NextKey(b, j)) {
            return false;
        }
        // The keys agree up to here, so a 0 means that both ended at once.
        if (x == 0) {
            return true;
        }
    }
}

}  // namespace

// Programs count from 0, so 11 is "Vibraphone"; a number out of range gives an empty view. The
// view ends before the name's NUL and points into the static text, so it stays valid.
std::string_view ProgramName(int program) {
    return program >= 0 && program < programCount
               ? std::string_view(programNameText + nameStarts.at[program])
               : std::string_view();
}

// Returns the first program whose key equals that of `name`, or -1. Digits are matched as part of
// a name, not read as a program number: "11" finds nothing.
int FindProgram(std::string_view name) {
    size_t at = 0;
    // A name that is empty or all spaces and punctuation has no key to search for. `at` serves
    // this test alone; SameKey starts again from the beginning.
    if (NextKey(name, at) == 0) {
        return -1;
    }
    for (int program = 0; program < programCount; ++program) {
        if (SameKey(ProgramName(program), name)) {
            return program;
        }
    }
    return -1;
}

}  // namespace tarnwick
