// SPDX-License-Identifier: MIT
#include "tools/CommandLine.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/GeneralMIDI.h"
#include "core/Melody.h"
#include "core/NoteNames.h"
#include "tarnwick/Version.h"
#include "tarnwick/tarnwick.hpp"
#include "tools/Messages.h"
#include "tools/OutputFile.h"
#include "tools/PictureFormat.h"
#include "tools/ProgramSuggestions.h"
#include "tools/Wave.h"

namespace tarnwick::tool {

namespace {

constexpr const char* version = TARNWICK_VERSION_STRING;
constexpr const char* copyrightNotice =
    "Copyright 2026 Tarnwick developers\n"
    "MIT License: free to use, change and redistribute; there is no warranty.\n";
// The module's file, with --exact.
constexpr uint32_t exactDuration = 6;  // a quarter of a second at 24 ticks a second
constexpr uint8_t exactProgram = 11;   // Vibraphone
// Otherwise the library's melody.
const tarnwick::NoteOptions melodyDefaults = tarnwick::MelodyOptions();

// What an informational option prints, made up as one string: a string
// stream would bring the C++ runtime's locales, and their relocations and
// look-ups, into every start of the tool.
class PrintedText {
public:
    // Copies the part in, so the caller's text need not outlive the call. A C string passed here
    // must not be null, as a string_view cannot be made from one.
    PrintedText& operator<<(std::string_view part) {
        text.append(part);
        return *this;
    }
    // Takes the integer types, so a size or a limit can go between pieces of text. A single char
    // is an integral type too and would come out as its code, 'A' as 65; pass a one-character
    // string instead.
    template <typename Number, typename = std::enable_if_t<std::is_integral_v<Number>>>
    PrintedText& operator<<(Number number) {
        text += std::to_string(number);
        return *this;
    }
    // A reference into this object: use it while the PrintedText lives, as TakeHelp and
    // TakeListInstruments do by printing before they return.
    const std::string& str() const { return text; }

private:
    std::string text;
};

// The 128 programs in three columns, numbered down each column; each column
// as wide as its longest name, so the table fits 80 characters.
void PrintProgramTable(PrintedText& out) {
    constexpr int columns = 3;
    // Rounded up, so that no program is left over: 128 programs in 3 columns give (128 + 2) / 3 =
    // 43 rows, which leaves 42 names for the last column.
    constexpr int rows = (tarnwick::programCount + columns - 1) / columns;
    size_t widths[columns] = {};
    for (int program = 0; program < tarnwick::programCount; ++program) {
        // Programs run down the columns, so dividing by the rows gives the column: program 85 is
        // in column 85 / 43 = 1, program 86 in column 2.
        size_t& width = widths[program / rows];
        width = std::max(width, tarnwick::ProgramName(program).size());
    }
    for (int row = 0; row < rows; ++row) {
        std::string line = " ";
        for (int column = 0; column < columns; ++column) {
            const int program = column * rows + row;
            // The last column may be short. In row 42 the third column would hold program 2 * 43 +
            // 42 = 128, one past the end.
            if (program >= tarnwick::programCount) {
                break;
            }
            const std::string number = std::to_string(program);
            const std::string_view name = tarnwick::ProgramName(program);
            // Numbers are right-aligned to three digits after one blank: 5 gets three blanks
            // before it, 127 gets one. The count is unsigned, so a number of five digits would
            // wrap it to a huge padding.
            line.append(3 - number.size() + 1, ' ').append(number).append(" ").append(name);
            if (column + 1 < columns) {
                // The last column is not padded, since nothing follows it on the line.
                line.append(widths[column] - name.size(), ' ');
            }
        }
        // A row cut short by the break above ends in the padding of its second column, which goes
        // here.
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        out << line << "\n";
    }
}

// The unit stands directly before "from", so it brings its own trailing blank or is empty: "of
// ticks " gives "is not a number of ticks from 0 to ...", and "" gives "is not a number from 1 to
// 127". Returns the exit status from UsageError.
int NotANumber(const std::string& what, const std::string& value, const std::string& unit,
               uint32_t low, uint32_t high) {
    return UsageError(what + " '" + value + "' is not a number " + unit + "from " +
                      std::to_string(low) + " to " + std::to_string(high));
}

// One program a line, number and name with a tab between them and no padding, unlike the table in
// the help.
void ListInstruments(PrintedText& out) {
    for (int program = 0; program < tarnwick::programCount; ++program) {
        out << program << "\t" << tarnwick::ProgramName(program) << "\n";
    }
}

// Writes what an informational option prints; a full or closed standard
// output is a failure, as in GNU tools.
int PrintAndExit(const std::string& text) {
    // WriteWhole gives 0 on success and otherwise a system error code, which is kept in a variable
    // of its own because the message needs it.
    if (const int systemCode = tarnwick::tool::WriteWhole(STDOUT_FILENO, text)) {
        Say(std::string("cannot write standard output: ") + std::strerror(systemCode));
        return exitWriteFailed;
    }
    // This 0 reaches ParseCommandLine as an optional that holds a value, so it ends the run with
    // success; only an empty optional lets the parsing go on.
    return 0;
}


// Begins with the picture because that is the name the user would change; `other` is the
// destination it collides with, and "-" is put into words rather than quoted as a file name.
int WouldReplace(const std::string& picture, const std::string& what, const std::string& other) {
    return UsageError("the picture '" + picture + "' would replace " + what +
                      (other == "-" ? " on standard output" : " '" + other + "'"));
}

// Starts in lower case with "instrument", so that TakeChordInstrument can put "chord " before it.
// With no name near enough, it points to the list instead of asking a question.
std::string InstrumentError(const std::string& value) {
    std::string message = "instrument '" + value +
                          "' is neither a program from 0 to 127 nor a General MIDI instrument name";
    const std::vector<int> near = tarnwick::NearestPrograms(value, 3);
    if (near.empty()) {
        return message + " (see --list-instruments)";
    }
    message += "; did you mean ";
    for (size_t i = 0; i < near.size(); ++i) {
        // Three names read "'A', 'B' or 'C'", two read "'A' or 'B'". The test for the first comes
        // first, so that a single name gets no " or " before it.
        message += i == 0 ? "" : i + 1 == near.size() ? " or " : ", ";
        message += "'" + std::string(tarnwick::ProgramName(near[i])) + "'";
    }
    return message + "?";
}

// The options as they come: a note value, a key and a range mean something
// only with the others, so they wait until every option is read.
struct Parsing {
    // Filled while the options are read and moved to the caller only when everything is accepted.
    // Tempo, velocity, channel, rhythm, lyrics and cipher go straight into its `options`, from
    // which SettleMelody picks them up again.
    Settings settings;
    // The N of 1/N. When set it wins over `duration` in SettleMelody; TakeDuration clears it, and
    // so the later of the two options counts.
    std::optional<int> noteValue;
    // Empty when not given, which differs from 0, a duration the user may ask for.
    std::optional<uint32_t> duration;
    // Left empty rather than preset, because the default depends on --exact, which may come later
    // on the command line.
    std::optional<uint8_t> program;
    std::optional<tarnwick::ScaleName> scale;
    // A note number. TakeKey sets it together with `accidentals`, so a later --key replaces both.
    std::optional<int> key;
    tarnwick::Accidentals accidentals = tarnwick::Accidentals::Usual;
    // Lowest and highest note, both included. TakeRange has made sure that they are in order and
    // at least 11 apart.
    std::optional<std::pair<int, int>> range;
    // Set by --walk, --letters, --alphabet and --bytes; the last one given counts. AsIs may still
    // become Range in SettleMelody.
    tarnwick::NoteMapping mapping = tarnwick::MelodyOptions().mapping;
    bool exact = false;
    // The accompaniment as it was asked for: its option's name and kind.
    std::optional<std::pair<std::string, tarnwick::Accompaniment>> accompaniment;
    // Only meaningful beside an accompaniment. SettleOptions checks that at the end, so the two
    // options may come in either order.
    std::optional<uint8_t> chordProgram;
    // The sound options given, by their names, for --exact to refuse.
    std::vector<std::string> soundOptions;
};

// What an option does with its value: the exit status when the run ends
// there, after a usage error or what an informational option printed.
using TakeOption = std::optional<int> (*)(Parsing& parsing, const std::string& value);

// The help's groups of options, a blank line between them.
enum class Group : uint8_t { Run, Sound, Information };

// An option as the table below holds it.
struct ToolOption {
    // Also the name stored in Parsing::soundOptions and compared there as text, so renaming a row
    // means changing the names that SettleExact and SettleMelody look for.
    const char* name;   // the long option, without its "--"
    char letter;        // the short option, or 0
    // Also decides whether getopt asks for a value: a row with null here gets its `take` called
    // with an empty string.
    const char* value;  // the value's name in the help, or null for an option without one
    // Does more than lay out the help: ParseCommandLine records the options of the Sound group,
    // and SettleExact refuses those it does not know.
    Group group;
    // Its lines in the help, '\n' between them: made only for the help.
    std::string (*help)();
    // Called once for each time the option appears, in command-line order, so a plain store lets
    // the last one win.
    TakeOption take;
};

// An option's help starts in this column, beside the option or below it.
constexpr size_t helpColumn = 26;
// Only AppendWord measures against this. The other help texts carry their own line breaks, and
// PrintOptions does not wrap them.
constexpr size_t helpWidth = 80;

// Declared ahead because the functions go in a circle: the table holds TakeHelp, which calls
// PrintUsage, which prints the table.
void PrintUsage(PrintedText& out);

// `value` as a number from `low` to `high` into `field`.
template <typename Field>
std::optional<int> TakeNumber(const std::string& value, Field& field, const std::string& what,
                              const std::string& unit, uint32_t low, uint32_t high) {
    // The bounds are the only guard for the cast below, which would cut a larger number silently:
    // `low` and `high` must fit the type of the field. A refused value leaves the field as it was.
    const std::optional<uint32_t> number = tarnwick::NumberIn(value, low, high);
    if (!number) {
        return NotANumber(what, value, unit, low, high);
    }
    field = static_cast<Field>(*number);
    return std::nullopt;
}

// A "-" passes here and means standard output. Whether another output goes there too can only be
// told once all options are read, in SettleOptions.
std::optional<int> TakeOutput(Parsing& parsing, const std::string& value) {
    if (value.empty()) {
        return UsageError("the output file name is empty");
    }
    parsing.settings.output = value;
    return std::nullopt;
}

std::optional<int> TakeTextFile(Parsing& parsing, const std::string& value) {
    if (value.empty()) {
        return UsageError("the text file name is empty");
    }
    parsing.settings.textFile = value;
    return std::nullopt;
}

// Only emptiness is checked here; SettleOptions looks at the ending and at whether this build can
// draw the format.
std::optional<int> TakePicture(Parsing& parsing, const std::string& value) {
    if (value.empty()) {
        return UsageError("the picture needs a file name");
    }
    parsing.settings.picture = value;
    return std::nullopt;
}

std::optional<int> TakeMusicXML(Parsing& parsing, const std::string& value) {
    if (value.empty()) {
        return UsageError("the MusicXML score needs a file name ('-' for standard output)");
    }
    parsing.settings.musicxml = value;
    return std::nullopt;
}

// Unlike the MIDI file, the picture and the score, the WAV file cannot go to standard output, so
// "-" is refused at once.
std::optional<int> TakeWAV(Parsing& parsing, const std::string& value) {
    if (value.empty() || value == "-") {
        return UsageError("the WAV file needs a file name");
    }
    parsing.settings.wav = value;
    return std::nullopt;
}

std::optional<int> TakeSoundFont(Parsing& parsing, const std::string& value) {
    if (value.empty()) {
        return UsageError("the sound font's file name is empty");
    }
    parsing.settings.soundFont = value;
    return std::nullopt;
}

std::optional<int> TakeVerbose(Parsing& parsing, const std::string&) {
    parsing.settings.verbose = true;
    return std::nullopt;
}

std::optional<int> TakeInstrument(Parsing& parsing, const std::string& value) {
    // A number is tried first, then a name; a number above 127 is therefore looked up as a name as
    // well before it is refused.
    const std::optional<uint32_t> number = tarnwick::NumberIn(value, 0, 127);
    const int program = number ? static_cast<int>(*number) : tarnwick::FindProgram(value);
    // Checked before the cast below, which would turn -1 into 255.
    if (program < 0) {
        return UsageError(InstrumentError(value));
    }
    parsing.program = static_cast<uint8_t>(program);
    return std::nullopt;
}

// A MIDI file stores the tempo as microseconds a quarter note in three bytes, at most 16777215. A
// tempo of 4 needs 60000000 / 4 = 15000000, which fits; 3 would need 20000000. The upper limit,
// 60000000, comes to a single microsecond.
std::optional<int> TakeTempo(Parsing& parsing, const std::string& value) {
    // Below 4 a quarter note would last longer than the file's field holds.
    return TakeNumber(value, parsing.settings.options.tempo, "tempo", "of quarter notes a minute ",
                      4, 60000000);
}

std::optional<int> TakeNoteValue(Parsing& parsing, const std::string& value) {
    // The "1/" may be left out, so "1/8" and "8" mean the same. The view points into `value`,
    // which outlives it.
    const std::string_view fraction =
        value.compare(0, 2, "1/") == 0 ? std::string_view(value).substr(2) : value;
    const std::optional<uint32_t> n = tarnwick::NumberIn(fraction, 1, 64);
    // A power of two has a single bit set, so clearing its lowest bit leaves 0: 8 & 7 is 0, while
    // 12 & 11 is 8 and is refused. NumberIn has already kept out 0, which would pass this test.
    if (!n || (*n & (*n - 1)) != 0) {
        return UsageError("note value '" + value + "' is not 1/N with N 1, 2, 4, 8, 16, 32 or 64");
    }
    // Leaves `duration` alone: SettleMelody prefers the note value, so "-d 10 -n 8" plays eighth
    // notes. "-n 8 -d 10" plays 10 ticks, as TakeDuration clears this field.
    parsing.noteValue = static_cast<int>(*n);
    return std::nullopt;
}

std::optional<int> TakeDuration(Parsing& parsing, const std::string& value) {
    // Of a note value and a duration the later counts.
    parsing.noteValue.reset();
    uint32_t duration = 0;
    const std::optional<int> exit =
        TakeNumber(value, duration, "duration", "of ticks ", 0, tarnwick::maxDuration);
    // After a refused number this stores 0, which goes unused because the exit status returned
    // below ends the parsing.
    parsing.duration = duration;
    return exit;
}

std::optional<int> TakeVelocity(Parsing& parsing, const std::string& value) {
    return TakeNumber(value, parsing.settings.options.velocity, "velocity", "", 1, 127);
}

std::optional<int> TakeChannel(Parsing& parsing, const std::string& value) {
    return TakeNumber(value, parsing.settings.options.channel, "channel", "", 1, 16);
}

std::optional<int> TakeRange(Parsing& parsing, const std::string& value) {
    // TakeNote shortens this view by the note it reads. Splitting the value at its first '-' would
    // not do, since octaves start at -1 and a name such as C-1 holds a '-' itself.
    std::string_view rest = value;
    const std::optional<int> low = tarnwick::TakeNote(rest);
    std::optional<int> high;
    // The order matters: `rest` may be empty after the first note, as in "60", and then has no
    // character to look at. `high` stays empty and the message below follows.
    if (low && !rest.empty() && rest[0] == '-') {
        rest.remove_prefix(1);
        high = tarnwick::ParseNote(rest);
    }
    if (!low || !high) {
        return UsageError("range '" + value +
                          "' is not LOW-HIGH, two notes such as 60-84 or C4-C6");
    }
    // Comes before the test for width, which a downward range would fail too, so that the user
    // learns the real reason.
    if (*high < *low) {
        return UsageError("range '" + value + "' runs downward (" + tarnwick::NoteName(*low) +
                          " to " + tarnwick::NoteName(*high) + "); give the low note first");
    }
    // Both ends count, so 11 semitones apart makes twelve notes: 60-71 is accepted, 60-70 is not.
    // Every pitch class then has a place in the range.
    if (*high < *low + 11) {
        return UsageError("range '" + value + "' is narrower than an octave (" +
                          tarnwick::NoteName(*low) + " to " +
                          tarnwick::NoteName(*high) + ")");
    }
    parsing.range = std::make_pair(*low, *high);
    return std::nullopt;
}

// Declared ahead for TakeScale. The look-up function is a template argument, so nothing can be
// deduced and each use names both the row type and the function.
template <typename Info, const Info* (*At)(size_t)>
std::string Choices();

// A table's names are small letters; the user's may not be.
std::string Lowered(std::string value) {
    for (char& c : value) {
        // std::tolower is undefined for negative values, which a char above 127 may be, as in
        // UTF-8 text; hence the cast to unsigned char first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return value;
}

// Stores the result even when the name is unknown; the empty optional is then what brings up the
// message with the table's names.
std::optional<int> TakeScale(Parsing& parsing, const std::string& value) {
    parsing.scale = tarnwick::FindScale(Lowered(value));
    if (!parsing.scale) {
        return UsageError("scale '" + value + "' is not " +
                          Choices<tarnwick::ScaleInfo, tarnwick::ScaleAt>());
    }
    return std::nullopt;
}

// "C" has no octave and fails at first, then passes as "C4", note 60; "62" passes at once. The
// second character decides the spelling of the key signature: "F#" gives Sharps, "Bb" gives Flats,
// and "C" or "62" gives Usual.
std::optional<int> TakeKey(Parsing& parsing, const std::string& value) {
    parsing.key = tarnwick::ParseNote(value);
    // A value that begins with a digit is not tried again: a 4 put after it would make another
    // number, not add an octave.
    if (!parsing.key && !value.empty() && !std::isdigit(static_cast<unsigned char>(value[0]))) {
        // A key is a pitch class: "C", "F#" and "Bb" need no octave.
        parsing.key = tarnwick::ParseNote(value + "4");
    }
    if (!parsing.key) {
        return UsageError("key '" + value + "' is not a note such as C, F#, Bb or 62");
    }
    // Named with a sharp or a flat, the key signature is written so.
    parsing.accidentals = value.size() > 1 && value[1] == '#'   ? tarnwick::Accidentals::Sharps
                          : value.size() > 1 && value[1] == 'b' ? tarnwick::Accidentals::Flats
                                                                : tarnwick::Accidentals::Usual;
    return std::nullopt;
}

// Every name of a library table, as "german or french".
template <typename Info, const Info* (*At)(size_t)>
std::string Choices() {
    std::string names;
    // The table has no count: the look-up function returns null past the last row, and that ends
    // the loop.
    for (size_t i = 0; const Info* row = At(i); ++i) {
        // Looks one row ahead to find the last name, so three names read "x, y or z". Row i exists
        // here, so i + 1 is at most one past the end.
        names += i == 0 ? "" : At(i + 1) != nullptr ? ", " : " or ";
        names += row->name;
    }
    return names;
}

// Sets two things: the mapping and the cipher it uses. A later --walk or --alphabet replaces the
// mapping and leaves the cipher behind.
std::optional<int> TakeLetters(Parsing& parsing, const std::string& value) {
    const std::optional<tarnwick::Cipher> cipher = tarnwick::FindCipher(Lowered(value));
    if (!cipher) {
        return UsageError("letter names '" + value + "' are not " +
                          Choices<tarnwick::CipherInfo, tarnwick::CipherAt>());
    }
    parsing.mapping = tarnwick::NoteMapping::Letters;
    parsing.settings.options.cipher = *cipher;
    return std::nullopt;
}

std::optional<int> TakeWalk(Parsing& parsing, const std::string&) {
    parsing.mapping = tarnwick::NoteMapping::Walk;
    return std::nullopt;
}

std::optional<int> TakeAlphabet(Parsing& parsing, const std::string&) {
    parsing.mapping = tarnwick::NoteMapping::Scale;
    return std::nullopt;
}

// Stored as AsIs whether or not there is a range, since --range may still follow; SettleMelody
// decides.
std::optional<int> TakeBytes(Parsing& parsing, const std::string&) {
    parsing.mapping = tarnwick::NoteMapping::AsIs;
    return std::nullopt;
}

std::optional<int> TakeRhythm(Parsing& parsing, const std::string& value) {
    tarnwick::NoteOptions& options = parsing.settings.options;
    // Names are tried before patterns, so what reaches ParsePattern is not the name of a rhythm.
    if (const std::optional<tarnwick::Rhythm> rhythm = tarnwick::FindRhythm(Lowered(value))) {
        options.rhythm = *rhythm;
        return std::nullopt;
    }
    // Writes the pattern into the options itself; SettleMelody later carries over the rhythm, the
    // pattern and its length together.
    const tarnwick::OptionError error = tarnwick::ParsePattern(value, options);
    if (error != tarnwick::OptionError::None) {
        return UsageError("rhythm '" + value + "' is not " +
                          Choices<tarnwick::RhythmInfo, tarnwick::RhythmAt>() +
                          ", nor a pattern: " + tarnwick::DescribeOptionError(error));
    }
    return std::nullopt;
}

// Only noted here, because sound options may come before or after it; SettleExact goes through all
// of them at the end.
std::optional<int> TakeExact(Parsing& parsing, const std::string&) {
    parsing.exact = true;
    return std::nullopt;
}

std::optional<int> TakeLyrics(Parsing& parsing, const std::string&) {
    parsing.settings.options.lyrics = true;
    return std::nullopt;
}

std::optional<int> TakeAccompaniment(Parsing& parsing, const std::string& name,
                                     tarnwick::Accompaniment kind) {
    // Giving the same option twice is harmless; two different kinds are an error and not settled
    // by the later one, as --walk and --bytes are. The message names both, the earlier first.
    if (parsing.accompaniment && parsing.accompaniment->second != kind) {
        return UsageError("--" + parsing.accompaniment->first + " and --" + name +
                          " cannot be given together: the accompaniment is one of them");
    }
    parsing.accompaniment = std::pair(name, kind);
    return std::nullopt;
}

std::optional<int> TakeChords(Parsing& parsing, const std::string&) {
    return TakeAccompaniment(parsing, "chords", tarnwick::Accompaniment::Chords);
}

std::optional<int> TakeBass(Parsing& parsing, const std::string&) {
    return TakeAccompaniment(parsing, "bass", tarnwick::Accompaniment::Bass);
}

std::optional<int> TakeDrone(Parsing& parsing, const std::string&) {
    return TakeAccompaniment(parsing, "drone", tarnwick::Accompaniment::Drone);
}

// Reads its value as TakeInstrument does, but into a field of its own, and does not switch an
// accompaniment on by itself.
std::optional<int> TakeChordInstrument(Parsing& parsing, const std::string& value) {
    const std::optional<uint32_t> number = tarnwick::NumberIn(value, 0, 127);
    const int program = number ? static_cast<int>(*number) : tarnwick::FindProgram(value);
    if (program < 0) {
        return UsageError("chord " + InstrumentError(value));
    }
    parsing.chordProgram = static_cast<uint8_t>(program);
    return std::nullopt;
}

std::optional<int> TakeListInstruments(Parsing&, const std::string&) {
    PrintedText list;
    ListInstruments(list);
    return PrintAndExit(list.str());
}

// Runs as soon as getopt reaches it: a usage error earlier on the line is reported instead of the
// help, and whatever comes after it is not read.
std::optional<int> TakeHelp(Parsing&, const std::string&) {
    PrintedText help;
    PrintUsage(help);
    return PrintAndExit(help.str());
}

std::optional<int> TakeVersion(Parsing&, const std::string&) {
    return PrintAndExit(std::string(programName) + " " + version + "\n" + copyrightNotice);
}

// `lines` with `word` after a space, or on a line of its own where it would
// reach past the help's width.
void AppendWord(std::string& lines, const std::string& word) {
    // Without a '\n' rfind gives npos, the largest size_t, and adding 1 wraps it to 0, the start
    // of the text.
    const size_t lineStart = lines.rfind('\n') + 1;  // 0 when there is no line ending
    // The whole sum is the condition. It counts the indent that PrintOptions adds later, the line
    // so far, the blank and the word: with 50 characters on the line, a word of 3 ends at 26 + 50
    // + 1 + 3 = 80 and stays, and one of 4 goes to the next line.
    lines += helpColumn + lines.size() - lineStart + 1 + word.size() > helpWidth ? '\n' : ' ';
    lines += word;
}

// The default's name is found by using its enum value as a row number, so the enumerators and the
// rows of the scale table must keep the same order.
std::string ScaleHelp() {
    std::string help =
        "the melody's scale (default " +
        std::string(tarnwick::ScaleAt(static_cast<size_t>(melodyDefaults.scale))->name) + "):";
    for (size_t i = 0; const tarnwick::ScaleInfo* scale = tarnwick::ScaleAt(i); ++i) {
        // The comma is part of the word, so that a line break cannot separate them; the last name
        // gets none.
        AppendWord(help, scale->name + std::string(tarnwick::ScaleAt(i + 1) != nullptr ? "," : ""));
    }
    return help;
}

// Every option, in the order of the help: getopt's long and short options
// and the help's lines are made from it.
const std::vector<ToolOption>& OptionTable() {
    // Built on the first call and kept to the end of the program; getopt's long options point at
    // the names in it. To add an option, add a row within its group: its `take` function is
    // reached through the row, and the letters must differ from one another. A new Sound option is
    // refused by --exact unless SettleExact lets it through, and SettleMelody must carry its value
    // over.
    static const std::vector<ToolOption> table = {
        {"output", 'o', "FILE", Group::Run,
         []() -> std::string {
             // From column 26 to the width of 80 there is room for 54 characters a line, and the
             // breaks here are set by hand for that; PrintOptions only adds the indent.
             return "file to write (default " + std::string(defaultOutput) +
                    ", '-' for\n"
                    "standard output); replaced only once the new one is\n"
                    "complete, keeping the old one's mode, owner and ACL";
         },
         TakeOutput},
        {"file", 'f', "FILE", Group::Run,
         []() -> std::string { return "read the text from FILE ('-': standard input)"; },
         TakeTextFile},
        {"picture", 0, "FILE", Group::Run,
         []() -> std::string {
             return "also draw the piece as a piano roll: SVG for FILE.svg\n"
                    "or '-' (standard output, when -o is not '-'), PNG\n"
                    "for FILE.png" +
                    std::string(tarnwick::tool::RendersPNG() ? ""
                                                             : " (not in this build: no librsvg)");
         },
         TakePicture},
        {"musicxml", 0, "FILE", Group::Run,
         []() -> std::string {
             return "also write the melody as a MusicXML 4.0 score ('-' for\n"
                    "standard output when -o is not '-'), for notation\n"
                    "programs; replaced as -o is";
         },
         TakeMusicXML},
        {"wav", 0, "FILE.wav", Group::Run,
         []() -> std::string {
             return "also render the piece as a WAV file (16-bit stereo,\n"
                    "44100 Hz) through a sound font; it lasts as long as\n"
                    "the piece and " +
                    std::to_string(waveReleaseSeconds) + " seconds of release";
         },
         TakeWAV},
        {"soundfont", 0, "FILE.sf2", Group::Run,
         []() -> std::string {
             return "the General MIDI sound font for --wav (default\n" +
                    std::string(defaultSoundFont) + ", or where\nthat is missing " +
                    std::string(fallbackSoundFont) + ")";
         },
         TakeSoundFont},
        {"verbose", 'v', nullptr, Group::Run,
         []() -> std::string {
             return "say what was written: notes, rests, playing time and\n"
                    "the characters that became '?'";
         },
         TakeVerbose},
        {"exact", 0, nullptr, Group::Run,
         []() -> std::string {
             return "write the module's file: byte b is note b, every note\n"
                    "and space -d ticks (default " +
                    std::to_string(exactDuration) + ") at 15 quarter notes\n" +
                    "a minute, on program " + std::to_string(exactProgram) +
                    " unless -i; of the sound\n"
                    "options only -d and -i apply";
         },
         TakeExact},
        {"instrument", 'i', "PROGRAM", Group::Sound,
         []() -> std::string {
             return "General MIDI program, 0..127 or a name from the table\n"
                    "below, any case (default " +
                    std::to_string(melodyDefaults.program) + ", " +
                    std::string(tarnwick::ProgramName(melodyDefaults.program)) + ")";
         },
         TakeInstrument},
        {"tempo", 't', "BPM", Group::Sound,
         []() -> std::string {
             return "quarter notes a minute, 4..60000000 (default " +
                    std::to_string(melodyDefaults.tempo) + ")";
         },
         TakeTempo},
        {"note", 'n', "1/N", Group::Sound,
         []() -> std::string {
             // The reverse of the sum in SettleMelody: with 96 ticks a quarter note, a default of
             // 48 ticks shows as 1/8, since 4 * 96 / 48 = 8. This is exact only when the duration
             // divides a whole note.
             return "the notes' value, N 1, 2, 4 ... 64 (default 1/" +
                    std::to_string(4 * melodyDefaults.division / melodyDefaults.duration) + ")";
         },
         TakeNoteValue},
        {"duration", 'd', "TICKS", Group::Sound,
         []() -> std::string {
             return "or as TICKS, 0.." + std::to_string(tarnwick::maxDuration) +
                    " (96 a quarter note)";
         },
         TakeDuration},
        {"rhythm", 'r', "RHYTHM", Group::Sound,
         []() -> std::string {
             return "words (default): a word's last note twice as long,\n"
                    "a beat's rest at , ; : and a phrase's end at . ! ?\n"
                    "and line breaks; even: every note and space alike; or\n"
                    "a cycle of note values such as 1/8,1/8,1/4 (dotted\n"
                    "3/16, triplets 1/12), which sets the time signature";
         },
         TakeRhythm},
        {"velocity", 0, "V", Group::Sound,
         []() -> std::string {
             return "how hard the notes are struck, 1..127 (default " +
                    std::to_string(melodyDefaults.velocity) +
                    ");\n"
                    "a bar's first note and capitals " +
                    std::to_string(tarnwick::accentVelocity) + " harder, a phrase's\n" + "last " +
                    std::to_string(tarnwick::phraseEndSoftening) + " softer";
         },
         TakeVelocity},
        {"channel", 0, "C", Group::Sound,
         []() -> std::string { return "MIDI channel 1..16 (default 1; 10 is percussion)"; },
         TakeChannel},
        {"walk", 0, nullptr, Group::Sound,
         []() -> std::string {
             return "a singable line (default): each letter moves the\n"
                    "melody a step or two along the scale, within the range";
         },
         TakeWalk},
        {"letters", 0, "NAMES", Group::Sound,
         []() -> std::string {
             return "letters as note names, german (B is B flat, H is B,\n"
                    "S is E flat: BACH, DSCH) or french (H to Z in rows of\n"
                    "seven under A to G)";
         },
         TakeLetters},
        {"alphabet", 0, nullptr, Group::Sound,
         []() -> std::string {
             return "each letter the scale's note by its place in the\n"
                    "alphabet, 'a' the lowest in the range";
         },
         TakeAlphabet},
        {"bytes", 0, nullptr, Group::Sound,
         []() -> std::string {
             return "each byte b note b, folded into the range if one is\n"
                    "given";
         },
         TakeBytes},
        {"range", 0, "LOW-HIGH", Group::Sound,
         []() -> std::string {
             return "the melody's notes, at least an octave: note numbers\n"
                    "or names (default " +
                    tarnwick::NoteName(melodyDefaults.low) + "-" +
                    tarnwick::NoteName(melodyDefaults.high) + ", also " +
                    std::to_string(melodyDefaults.low) + "-" + std::to_string(melodyDefaults.high) +
                    ")";
         },
         TakeRange},
        {"scale", 0, "NAME", Group::Sound, []() -> std::string { return ScaleHelp(); }, TakeScale},
        {"key", 0, "NOTE", Group::Sound,
         []() -> std::string {
             return "the key: C, F#, Bb ... (default C); the melody ends on\n"
                    "it, and the key signature is spelt as it is named";
         },
         TakeKey},
        {"lyrics", 0, nullptr, Group::Sound,
         []() -> std::string {
             return "write each character as a lyric too, for karaoke\n"
                    "players and notation programs";
         },
         TakeLyrics},
        {"chords", 0, nullptr, Group::Sound,
         []() -> std::string {
             return "accompany the melody with a chord each bar, the key's\n"
                    "triad that holds most of the bar's notes, below the\n"
                    "range on the next channel (String Ensemble 1)";
         },
         TakeChords},
        {"bass", 0, nullptr, Group::Sound,
         []() -> std::string {
             return "accompany it with the chord's root on each beat, an\n"
                    "octave lower (Acoustic Bass)";
         },
         TakeBass},
        {"drone", 0, nullptr, Group::Sound,
         []() -> std::string {
             return "accompany it with the key's note and fifth, held\n"
                    "(String Ensemble 1)";
         },
         TakeDrone},
        {"chord-instrument", 0, "PROGRAM", Group::Sound,
         []() -> std::string { return "the accompaniment's program instead, as -i"; },
         TakeChordInstrument},
        {"list-instruments", 'l', nullptr, Group::Information,
         []() -> std::string { return "print the program numbers and names, then exit"; },
         TakeListInstruments},
        {"help", 'h', nullptr, Group::Information,
         []() -> std::string { return "print this help, then exit"; }, TakeHelp},
        {"version", 'V', nullptr, Group::Information,
         []() -> std::string { return "print the version and the licence, then exit"; },
         TakeVersion},
    };
    return table;
}

// Each option with its value's name, its help from helpColumn on: beside it,
// or below it where the option reaches that far.
void PrintOptions(PrintedText& out) {
    const std::vector<ToolOption>& table = OptionTable();
    const std::string indent(helpColumn, ' ');
    for (size_t i = 0; i < table.size(); ++i) {
        const ToolOption& row = table[i];
        // A blank line goes in at each change of group, so the rows of a group must stay together
        // in the table.
        if (i > 0 && table[i - 1].group != row.group) {
            out << "\n";
        }
        // Both forms are six characters wide, which lines up the long options whether or not they
        // have a letter.
        std::string line = row.letter != 0 ? std::string("  -") + row.letter + ", " : "      ";
        line += std::string("--") + row.name +
                (row.value != nullptr ? std::string(" ") + row.value : "");
        // The option needs two blanks after it to share a line with its help. "  -o, --output
        // FILE" is 19 characters and gets 7 blanks; "  -i, --instrument PROGRAM" is 26 already, so
        // its help starts below.
        line += line.size() + 2 > helpColumn ? "\n" + indent
                                             : std::string(helpColumn - line.size(), ' ');
        for (char c : row.help()) {
            line += c == '\n' ? "\n" + indent : std::string(1, c);
        }
        out << line << "\n";
    }
}

// Prints the options from the same table that parses them, so those two cannot differ. The text
// around them is written out here and must follow by hand when an option in the examples or the
// exit statuses change.
void PrintUsage(PrintedText& out) {
    out << "Usage: " << programName << " [OPTION]... TEXT...\n"
        << "       " << programName << " [OPTION]... -f FILE\n"
        << "Writes TEXT as a Standard MIDI File: a melody that walks the scale as the\n"
        << "letters say, in the rhythm of the words, ending on the key's note. Several TEXT\n"
        << "words are joined by single spaces; a lone '-' reads the text from standard\n"
        << "input, -f from a file (one trailing newline is dropped). The text is UTF-8 and\n"
        << "plays as its Windows-1252 bytes, at most " << tarnwick::maxNoteTextLength
        << " of them; punctuation, spaces and\n"
        << "control characters are no notes.\n"
        << "\n"
        << "Options:\n";
    PrintOptions(out);
    out << "  --                      end the options: every later argument is text\n"
        << "A value may follow its option directly (-d12) or after '=' (--duration=12).\n"
        << "Notes are named C4 (note 60), F#3, Bb5; octaves run from -1 to 9.\n"
        << "\n"
        << "Exit status: 0 written, 1 the text could not be read or the file could not be\n"
        << "written, 2 a usage error.\n"
        << "\n"
        << "Examples:\n"
        << "  " << programName << " -o hello.mid \"Hello, world\"\n"
        << "  " << programName << " --letters german --rhythm 1/4 -o bach.mid BACH\n"
        << "  echo \"Greensleeves\" | " << programName
        << " -i \"Orchestral Harp\" --scale minor -o harp.mid -\n"
        << "  " << programName << " --exact -o exact.mid \"HELLO, WORLD\"\n"
        << "\n"
        << "The first three sound in any General MIDI player; the last is the module's exact\n"
        << "file. To listen without a sound card, make a WAV file too:\n"
        << "  " << programName << " --wav hello.wav -o hello.mid \"Hello, world\"\n"
        << "\n"
        << "General MIDI programs:\n";
    PrintProgramTable(out);
}

// The code getopt returns for row `index`: its letter, or one past any
// character for an option without one.
int OptionCode(const std::vector<ToolOption>& table, size_t index) {
    // Starting at 256 keeps these codes apart from letters and from getopt's own results: 1 for a
    // word, ':' and '?'. --picture, row 2 and without a letter, has the code 258. The code follows
    // the row's position, so both callers must use the same table.
    return table[index].letter != 0 ? table[index].letter : 256 + static_cast<int>(index);
}

// What getopt refused, which is `argument` (the last it read) or a short
// option within it.
int UnknownOption(const std::string& argument) {
    if (argument.compare(0, 2, "--") == 0) {
        // getopt names the option when it was given a value it takes none of.
        if (optopt != 0) {
            // What follows the '=' is left out: "--verbose=yes" is reported as '--verbose'.
            // Without a '=' find gives npos and the whole argument is shown.
            return UsageError("option '" + argument.substr(0, argument.find('=')) +
                              "' takes no value");
        }
        return UsageError("unknown or ambiguous option '" + argument.substr(0, argument.find('=')) +
                          "'");
    }
    // A short option inside a group is shown alone.
    return UsageError("unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'");
}

// getopt_long's view of the option table.
struct GetoptOptions {
    // Ends with a row of zeros. The names are pointers into the option table, not copies.
    std::vector<struct option> longOptions;
    std::string shortOptions;
};

GetoptOptions GetoptOptionsOf(const std::vector<ToolOption>& table) {
    GetoptOptions options;
    // Words come back in order (code 1), so that a lone '-' before '--' reads
    // standard input while one after it is text; a missing value as ':'.
    options.shortOptions = "-:";
    for (size_t i = 0; i < table.size(); ++i) {
        const bool takesValue = table[i].value != nullptr;
        // The null pointer is getopt's flag field: with it getopt_long returns the code given here
        // instead of storing it somewhere. Giving the letter as the code makes "-o" and "--output"
        // the same to the caller.
        options.longOptions.push_back({table[i].name, takesValue ? required_argument : no_argument,
                                       nullptr, OptionCode(table, i)});
        if (table[i].letter != 0) {
            // A ':' after a letter says that it takes a value; with the rows above the string
            // becomes "-:o:f:vi:t:n:d:r:lhV".
            options.shortOptions += table[i].letter;
            options.shortOptions += takesValue ? ":" : "";
        }
    }
    // getopt_long is given no count and stops at this row of zeros; without it, it would read past
    // the array.
    options.longOptions.push_back({nullptr, 0, nullptr, 0});
    return options;
}

// The module's file, with only -d and -i of the sound options.
std::optional<int> SettleExact(Parsing& parsing) {
    // The names are the long ones even where the user wrote a letter, and they come in
    // command-line order, so the first that does not apply is the one reported.
    for (const std::string& name : parsing.soundOptions) {
        if (name != "duration" && name != "instrument") {
            return UsageError("--exact writes the module's file: --" + name +
                              " does not apply (of the sound options only -d and -i do)");
        }
    }
    tarnwick::NoteOptions& options = parsing.settings.options;
    // Starts from the plain NoteOptions and not from melodyDefaults, and drops whatever was
    // collected: the exact file takes nothing from the melody but the duration and program set
    // below.
    options = tarnwick::NoteOptions();
    // The default steps in only when the option was not given: "-d 0" stays 0.
    options.duration = parsing.duration.value_or(exactDuration);
    options.program = parsing.program.value_or(exactProgram);
    return std::nullopt;
}

// `name` is a long option's name without its "--". The strings are compared by content, so any
// equal text will do.
bool Given(const Parsing& parsing, const char* name) {
    return std::find(parsing.soundOptions.begin(), parsing.soundOptions.end(), name) !=
           parsing.soundOptions.end();
}

// The melody's options: the library's where none was given.
void SettleMelody(Parsing& parsing) {
    tarnwick::NoteOptions& options = parsing.settings.options;
    // A copy, because the next line overwrites the options in which the values from the command
    // line were collected.
    const tarnwick::NoteOptions given = options;
    options = melodyDefaults;
    // These three are taken over whether given or not, so without an option the melody has the
    // value NoteOptions starts with, not the one in melodyDefaults.
    options.channel = given.channel;
    options.lyrics = given.lyrics;
    options.cipher = given.cipher;
    options.program = parsing.program.value_or(melodyDefaults.program);
    // Tempo, velocity and rhythm need to be known as given: otherwise the start value of
    // NoteOptions would replace the melody's own default.
    if (Given(parsing, "tempo")) {
        options.tempo = given.tempo;
    }
    if (Given(parsing, "velocity")) {
        options.velocity = given.velocity;
    }
    if (Given(parsing, "rhythm")) {
        // Rhythm, length and note values belong together: the length says how much of the pattern
        // array counts, so copying one without the others would play a wrong cycle.
        options.rhythm = given.rhythm;
        options.patternLength = given.patternLength;
        std::copy(std::begin(given.pattern), std::end(given.pattern), std::begin(options.pattern));
    }
    options.duration = parsing.duration.value_or(melodyDefaults.duration);
    if (parsing.noteValue) {
        // A whole note is four quarter notes: with 96 ticks a quarter, 1/8 gives 384 / 8 = 48
        // ticks and 1/64 gives 6. Replaces the duration set just above, since TakeDuration would
        // have cleared a note value given before it.
        options.duration = 4u * options.division / static_cast<uint32_t>(*parsing.noteValue);
    }
    options.mapping = parsing.mapping;
    // Only here are both --bytes and --range known, in whichever order they came: bytes with a
    // range are folded into it, bytes without one play as they are.
    if (options.mapping == tarnwick::NoteMapping::AsIs && parsing.range) {
        options.mapping = tarnwick::NoteMapping::Range;
    }
    options.scale = parsing.scale.value_or(melodyDefaults.scale);
    options.key = static_cast<uint8_t>(parsing.key.value_or(melodyDefaults.key));
    options.accidentals = parsing.accidentals;
    // Without --range the low and high notes of melodyDefaults stay; the two are replaced
    // together, so they remain in order.
    if (parsing.range) {
        options.low = static_cast<uint8_t>(parsing.range->first);
        options.high = static_cast<uint8_t>(parsing.range->second);
    }
    if (parsing.accompaniment) {
        options.accompaniment = parsing.accompaniment->second;
    }
    options.chordProgram = parsing.chordProgram.value_or(tarnwick::accompanimentsProgram);
}

// Puts together what the options said once all are read.
std::optional<int> SettleOptions(Parsing& parsing) {
    // Has to come first, since the checks below read the settled options, not what was collected.
    if (!parsing.exact) {
        SettleMelody(parsing);
    } else if (const std::optional<int> exit = SettleExact(parsing)) {
        return exit;
    }
    const tarnwick::NoteOptions& options = parsing.settings.options;
    if (parsing.chordProgram && !parsing.accompaniment && !parsing.exact) {
        return UsageError("--chord-instrument plays only with --chords, --bass or --drone");
    }
    // The message takes its name from parsing.accompaniment, which is empty unless an option set
    // it. The default options must therefore have no accompaniment of their own.
    if (options.accompaniment != tarnwick::Accompaniment::None &&
        !tarnwick::HasKey(options)) {
        return UsageError("--" + parsing.accompaniment->first +
                          " needs a key: the walk, --alphabet or --letters, not --bytes");
    }
    // Said before anything is written; the writes check again by the
    // files' descriptors.
    const Settings& settings = parsing.settings;
    // The pairs of "-" are tested before SameDestination, so that the message speaks of standard
    // output and not of a file being replaced.
    if (settings.picture && *settings.picture == "-" && settings.output == "-") {
        return UsageError("the picture and the MIDI file cannot both go to standard output");
    }
    if (settings.picture && tarnwick::tool::SameDestination(*settings.picture, settings.output)) {
        return WouldReplace(*settings.picture, "the MIDI file", settings.output);
    }
    // With a score there are three outputs to keep apart. Picture against MIDI file is done above,
    // so what is left is score against MIDI file and picture against score.
    if (settings.musicxml) {
        const std::string& score = *settings.musicxml;
        const std::string shown = score == "-" ? "on standard output" : "'" + score + "'";
        if (score == "-" && settings.output == "-") {
            return UsageError(
                "the MusicXML score and the MIDI file cannot both go to standard "
                "output: give one of them a file name");
        }
        if (tarnwick::tool::SameDestination(score, settings.output)) {
            return UsageError(
                "the MusicXML score " + shown + " would replace the MIDI file" +
                (settings.output == "-" ? " on standard output" : " '" + settings.output + "'"));
        }
        if (settings.picture && *settings.picture == "-" && score == "-") {
            return UsageError("the picture and the MusicXML score cannot both go to standard output");
        }
        if (settings.picture && tarnwick::tool::SameDestination(*settings.picture, score)) {
            return WouldReplace(*settings.picture, "the MusicXML score", score);
        }
        // The score needs a melody to write down, so options that IsMusical rejects stop the run
        // here, before the MIDI file is written. The message adds the reason when --exact is the
        // cause.
        if (!tarnwick::IsMusical(settings.options)) {
            return UsageError(
                std::string("--musicxml: ") +
                tarnwick::Describe(tarnwick::StreamError::NotMusical) +
                (parsing.exact ? " (--exact writes the module's file, no melody)" : ""));
        }
    }
    if (!settings.picture) {
        return std::nullopt;
    }
    // Decided before anything is written, so a wrong ending or a build without librsvg does not
    // leave a MIDI file without its picture.
    switch (tarnwick::tool::PictureFormatOf(*settings.picture)) {
    case tarnwick::tool::PictureFormat::Unknown:
        return UsageError("the picture '" + *settings.picture +
                          "' is neither .svg nor .png: name it FILE.svg or FILE.png");
    case tarnwick::tool::PictureFormat::PNG:
        if (!tarnwick::tool::RendersPNG()) {
            return UsageError("this tarnwick was built without librsvg, so it draws no PNG: "
                              "name the picture FILE.svg");
        }
        break;
    case tarnwick::tool::PictureFormat::SVG:
        break;
    }
    return std::nullopt;
}

}  // namespace

// Reads each argument with getopt_long, hands each option to its row's `take`, gathers the words,
// then settles what depends on several options. An empty result means that `settings` is filled in
// and the run goes on; otherwise it holds the exit status and `settings` is untouched. getopt
// keeps its place in the global optind, which is not reset here, so a second call in one process
// would go on from there.
std::optional<int> ParseCommandLine(int argc, char** argv, Settings& settings) {
    const std::vector<ToolOption>& table = OptionTable();
    const GetoptOptions getoptOptions = GetoptOptionsOf(table);
    Parsing parsing;
    Settings& parsed = parsing.settings;
    opterr = 0;  // the messages below name the option as it was written
    for (;;) {
        // The index of the long option is not asked for (the last null), because the returned code
        // leads to the row for short and long options alike.
        const int code = getopt_long(argc, argv, getoptOptions.shortOptions.c_str(),
                                     getoptOptions.longOptions.data(), nullptr);
        // Reached at the end of the arguments or after "--"; in the second case optind points at
        // the text that follows.
        if (code == -1) {
            break;
        }
        // optarg is null for an option without a value, and a string must not be made from null.
        const std::string value = optarg != nullptr ? optarg : "";
        if (code == 1) {
            parsed.words.push_back(optarg);
            // Overwritten by each word, so at the end it tells only whether the last one before
            // any "--" was a '-'. The full condition is put together after the loop.
            parsed.stdinWord = value == "-";
            continue;
        }
        // Comes up only when the option is the last argument: otherwise getopt takes the next one
        // as the value, even if it begins with '-'.
        if (code == ':') {
            return UsageError("option '" + std::string(argv[optind - 1]) + "' needs a value");
        }
        size_t row = 0;
        while (row < table.size() && OptionCode(table, row) != code) {
            ++row;
        }
        // getopt's '?' is no row's code, so a refused option runs through the whole table and ends
        // up here.
        if (row == table.size()) {
            return UnknownOption(argv[optind - 1]);
        }
        // Recorded under the long name before the value is looked at, whichever form was used;
        // SettleExact and Given rely on this list.
        if (table[row].group == Group::Sound) {
            parsing.soundOptions.push_back(table[row].name);
        }
        if (const std::optional<int> exit = table[row].take(parsing, value)) {
            return exit;
        }
    }
    if (const std::optional<int> exit = SettleOptions(parsing)) {
        return exit;
    }
    // Everything after "--" is text, even what looks like an option, and follows the words found
    // before it in their order.
    parsed.words.insert(parsed.words.end(), argv + optind, argv + argc);
    // Standard input is read only for a '-' that is the sole word and not after "--": "-" alone
    // reads it, while "a -" has two words and "-- -" never set the flag, so both are text.
    parsed.stdinWord = parsed.stdinWord && optind == argc && parsed.words.size() == 1;
    // `parsed` refers to parsing.settings, so this takes the settled options along. It comes last
    // so that no error path leaves the caller's settings half filled.
    settings = std::move(parsed);
    return std::nullopt;
}

}  // namespace tarnwick::tool
