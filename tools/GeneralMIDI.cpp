// SPDX-License-Identifier: MIT
#include "tools/GeneralMIDI.h"

#include <algorithm>
#include <string>
#include <utility>

namespace tarnwick {

namespace {

// Turns General MIDI program numbers into instrument names and typed names back into numbers, all
// from one table indexed by program number from 0. Both searches compare names only after
// Normalized has reduced them, the typed one and the table's alike. FindProgram wants an exact
// match of those keys, while NearestPrograms ranks the table by whether a name holds the key and
// otherwise by EditDistance. The order of the entries is the data itself: moving or inserting one
// would renumber those after it.
constexpr std::string_view programNames[programCount] = {
    "Acoustic Grand Piano",
    "Bright Acoustic Piano",
    "Electric Grand Piano",
    "Honky-tonk Piano",
    "Electric Piano 1",
    "Electric Piano 2",
    "Harpsichord",
    "Clavi",
    "Celesta",
    "Glockenspiel",
    "Music Box",
    "Vibraphone",
    "Marimba",
    "Xylophone",
    "Tubular Bells",
    "Dulcimer",
    "Drawbar Organ",
    "Percussive Organ",
    "Rock Organ",
    "Church Organ",
    "Reed Organ",
    "Accordion",
    "Harmonica",
    "Tango Accordion",
    "Acoustic Guitar (nylon)",
    "Acoustic Guitar (steel)",
    "Electric Guitar (jazz)",
    "Electric Guitar (clean)",
    "Electric Guitar (muted)",
    "Overdriven Guitar",
    "Distortion Guitar",
    "Guitar Harmonics",
    "Acoustic Bass",
    "Electric Bass (finger)",
    "Electric Bass (pick)",
    "Fretless Bass",
    "Slap Bass 1",
    "Slap Bass 2",
    "Synth Bass 1",
    "Synth Bass 2",
    "Violin",
    "Viola",
    "Cello",
    "Contrabass",
    "Tremolo Strings",
    "Pizzicato Strings",
    "Orchestral Harp",
    "Timpani",
    "String Ensemble 1",
    "String Ensemble 2",
    "Synth Strings 1",
    "Synth Strings 2",
    "Choir Aahs",
    "Voice Oohs",
    "Synth Voice",
    "Orchestra Hit",
    "Trumpet",
    "Trombone",
    "Tuba",
    "Muted Trumpet",
    "French Horn",
    "Brass Section",
    "Synth Brass 1",
    "Synth Brass 2",
    "Soprano Sax",
    "Alto Sax",
    "Tenor Sax",
    "Baritone Sax",
    "Oboe",
    "English Horn",
    "Bassoon",
    "Clarinet",
    "Piccolo",
    "Flute",
    "Recorder",
    "Pan Flute",
    "Blown Bottle",
    "Shakuhachi",
    "Whistle",
    "Ocarina",
    "Lead 1 (square)",
    "Lead 2 (sawtooth)",
    "Lead 3 (calliope)",
    "Lead 4 (chiff)",
    "Lead 5 (charang)",
    "Lead 6 (voice)",
    "Lead 7 (fifths)",
    "Lead 8 (bass + lead)",
    "Pad 1 (new age)",
    "Pad 2 (warm)",
    "Pad 3 (polysynth)",
    "Pad 4 (choir)",
    "Pad 5 (bowed)",
    "Pad 6 (metallic)",
    "Pad 7 (halo)",
    "Pad 8 (sweep)",
    "FX 1 (rain)",
    "FX 2 (soundtrack)",
    "FX 3 (crystal)",
    "FX 4 (atmosphere)",
    "FX 5 (brightness)",
    "FX 6 (goblins)",
    "FX 7 (echoes)",
    "FX 8 (sci-fi)",
    "Sitar",
    "Banjo",
    "Shamisen",
    "Koto",
    "Kalimba",
    "Bag pipe",
    "Fiddle",
    "Shanai",
    "Tinkle Bell",
    "Agogo",
    "Steel Drums",
    "Woodblock",
    "Taiko Drum",
    "Melodic Tom",
    "Synth Drum",
    "Reverse Cymbal",
    "Guitar Fret Noise",
    "Breath Noise",
    "Seashore",
    "Bird Tweet",
    "Telephone Ring",
    "Helicopter",
    "Applause",
    "Gunshot",
};

// Keeps ASCII letters, in lower case, and digits, and drops every other byte: "Lead 8 (bass +
// lead)" becomes "lead8basslead". A name made only of punctuation or non-ASCII bytes gives an
// empty key, which both searches turn away.
std::string Normalized(std::string_view name) {
    std::string key;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') {
            key += static_cast<char>(c - 'A' + 'a');
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            key += c;
        }
    }
    return key;
}

// Letters to insert, delete or change to turn `a` into `b`.
size_t EditDistance(const std::string& a, const std::string& b) {
    // One row stands in for the whole table of distances: after round i, row[j] is the distance
    // from the first i letters of `a` to the first j of `b`. It starts at i = 0, where j letters
    // must be inserted.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        // The previous round's value at j - 1, kept aside because row[j - 1] is already
        // overwritten when row[j] needs it.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            // In order: delete a letter of `a`, insert one of `b`, or keep or change the letter,
            // which costs 0 or 1. "viola" to "violin" comes to 2: the a changes to i and an n is
            // inserted.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

// A number outside 0 to 127 gives an empty view instead of indexing past the table.
std::string_view ProgramName(int program) {
    return program >= 0 && program < programCount ? programNames[program] : std::string_view();
}

int FindProgram(std::string_view name) {
    const std::string key = Normalized(name);
    if (key.empty()) {
        return -1;
    }
    for (int program = 0; program < programCount; ++program) {
        if (Normalized(programNames[program]) == key) {
            return program;
        }
    }
    return -1;
}

}  // namespace tarnwick

namespace tarnwick {

std::vector<int> NearestPrograms(std::string_view name, size_t count) {
    const std::string key = Normalized(name);
    if (key.empty()) {
        return {};
    }
    // A name that holds the key counts as no letter away, ahead of any misspelling.
    const size_t farthest = std::max<size_t>(2, key.size() / 3);
    std::vector<std::pair<size_t, int>> near;
    for (int program = 0; program < programCount; ++program) {
        const std::string candidate = Normalized(programNames[program]);
        // Keys of one or two letters would sit inside many unrelated names, so they are only
        // measured by distance.
        const size_t distance = key.size() >= 3 && candidate.find(key) != std::string::npos
                                    ? 0
                                    : EditDistance(key, candidate);
        // The limit grows with the key: "trumpt" has 6 letters and may be 2 away, so "trumpet" at
        // 1 is taken, while a key of 12 letters may be 4 away.
        if (distance <= farthest) {
            near.emplace_back(distance, program);
        }
    }
    // Only distances are compared, so the stable sort leaves ties in program order: "sax" is held
    // by four names and gives 64, 65, 66, 67.
    std::stable_sort(near.begin(), near.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> programs;
    for (size_t i = 0; i < near.size() && i < count; ++i) {
        programs.push_back(near[i].second);
    }
    return programs;
}

}  // namespace tarnwick
