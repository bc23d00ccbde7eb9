// SPDX-License-Identifier: MIT
// tarnwick: writes a MIDI file from a line of text.
#include "tarnwick/tarnwick.hpp"
#include "tarnwick/NoteFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/GeneralMIDI.h"
#include "core/Melody.h"
#include "core/NoteNames.h"
#include "core/Score.h"
#include "tools/CommandLine.h"
#include "tools/Messages.h"
#include "tools/OutputFile.h"
#include "tools/Picture.h"
#include "tools/PictureFormat.h"
#include "tools/Wave.h"

namespace {

using tarnwick::tool::exitWriteFailed;
using tarnwick::tool::ParseCommandLine;
using tarnwick::tool::Say;
using tarnwick::tool::Settings;
using tarnwick::tool::UsageError;

// Editors on Windows begin UTF-8 files with a byte order mark; it is no text.
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
// Each note byte comes from at most four bytes of UTF-8, and a byte order
// mark and a line ending of two are dropped: anything longer cannot fit.
constexpr size_t maxInputLength = byteOrderMark.size() + 4 * tarnwick::maxNoteTextLength + 2;

// Reads `descriptor` to its end, but never more than one byte past what can
// fit. False on a read error, with `systemCode` set: a failed read is no
// text.
bool ReadBounded(int descriptor, std::string& text, bool& tooLong, int& systemCode) {
    char buffer[maxInputLength + 1];
    size_t filled = 0;
    while (filled < sizeof buffer) {
        const ssize_t got = read(descriptor, buffer + filled, sizeof buffer - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            systemCode = errno;
            return false;
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<size_t>(got);
    }
    tooLong = filled > maxInputLength;
    text.assign(buffer, filled);
    return true;
}

// The text from a file or from standard input ("-"), with one line ending
// dropped; an exit status when it cannot be had. A regular file read joins
// `keptApart`, so that no output replaces it.
std::optional<int> ReadText(const std::string& name, std::string& text,
                            tarnwick::tool::KeptApart& keptApart) {
    const bool standardInput = name == "-";
    const std::string shown = standardInput ? "standard input" : "'" + name + "'";
    int descriptor = STDIN_FILENO;
    if (!standardInput) {
        descriptor = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (descriptor < 0) {
            Say("cannot read the text from " + shown + ": " + std::strerror(errno));
            return exitWriteFailed;
        }
    }
    bool tooLong = false;
    int systemCode = 0;
    const bool read = ReadBounded(descriptor, text, tooLong, systemCode);
    struct stat info;
    if (read && fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) {
        keptApart.Add(info,
                      standardInput ? "the text file on standard input" : "the text file " + shown);
    }
    if (!standardInput) {
        close(descriptor);
    }
    if (!read) {
        Say("cannot read the text from " + shown + ": " + std::strerror(systemCode));
        return exitWriteFailed;
    }
    if (tooLong) {
        return UsageError("the text in " + shown + " is longer than " +
                          std::to_string(maxInputLength) + " bytes; at most " +
                          std::to_string(tarnwick::maxNoteTextLength) +
                          " bytes in Windows-1252 fit");
    }
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
    }
    if (std::string_view(text).substr(0, byteOrderMark.size()) == byteOrderMark) {
        text.erase(0, byteOrderMark.size());
    }
    return std::nullopt;
}

// The whole text's characters, one per note byte: the text is valid UTF-8,
// so a character starts at every byte that is not a continuation.
std::vector<std::string> Characters(const std::string& text) {
    std::vector<std::string> characters;
    for (char c : text) {
        if ((static_cast<uint8_t>(c) & 0xC0) != 0x80 || characters.empty()) {
            characters.emplace_back();
        }
        characters.back() += c;
    }
    return characters;
}

std::string Plural(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The characters the code page lacks, each once, that played as '?'.
std::vector<std::string> Unplayable(const tarnwick::NoteText& noteText,
                                    const std::vector<std::string>& characters) {
    std::vector<std::string> unplayable;
    for (size_t i = 0; i < noteText.length && i < characters.size(); ++i) {
        if (noteText.bytes[i] == '?' && characters[i] != "?" &&
            std::find(unplayable.begin(), unplayable.end(), characters[i]) == unplayable.end()) {
            unplayable.push_back(characters[i]);
        }
    }
    return unplayable;
}

// The notes as the options play them, each with its start and length.
std::vector<tarnwick::MelodyNote> MelodyOf(const tarnwick::NoteText& noteText,
                                           const tarnwick::NoteOptions& options) {
    // Each byte plays at most one note, and an ending may follow.
    std::vector<tarnwick::MelodyNote> notes(noteText.length + 1);
    size_t count = 0;
    tarnwick::MelodyNotes(noteText, options, notes.data(), notes.size(), count);
    notes.resize(std::min(count, notes.size()));
    return notes;
}

// The accompaniment's notes, each with its start and length.
std::vector<tarnwick::MelodyNote> AccompanimentOf(const tarnwick::NoteText& noteText,
                                                  const tarnwick::NoteOptions& options) {
    // Three a bar at the most for chords, a beat's each for the bass.
    std::vector<tarnwick::MelodyNote> notes(4 * (noteText.length + 1));
    size_t count = 0;
    tarnwick::AccompanimentNotes(noteText, options, notes.data(), notes.size(), count);
    if (count > notes.size()) {
        notes.resize(count);
        tarnwick::AccompanimentNotes(noteText, options, notes.data(), notes.size(), count);
    }
    notes.resize(std::min(count, notes.size()));
    return notes;
}

// What was written, for --verbose: notes, rests, how long it plays, and
// what the code page lacks.
void Summarise(const std::string& output, const tarnwick::NoteText& noteText,
               const std::vector<std::string>& characters, const tarnwick::NoteOptions& options,
               const std::vector<tarnwick::MelodyNote>& melody) {
    size_t rests = 0;
    uint64_t ticks = 0;
    uint64_t pending = 0;
    if (options.rhythm == tarnwick::Rhythm::Even && melody.size() <= noteText.length) {
        // Every byte a note or a rest of one length.
        const uint64_t each = std::min(options.duration, tarnwick::maxDuration);
        size_t next = 0;
        for (size_t i = 0; i < noteText.length; ++i) {
            if (next < melody.size() && melody[next].source == i) {
                ticks += pending + each;
                pending = 0;
                ++next;
            } else if (noteText.bytes[i] == ' ' || options.mapping == tarnwick::NoteMapping::AsIs ||
                       options.mapping == tarnwick::NoteMapping::Range) {
                ++rests;
                pending = std::min<uint64_t>(pending + each, tarnwick::maxDuration);
            }
        }
        ticks += pending;
    }
    uint64_t end = 0;
    for (const tarnwick::MelodyNote& note : melody) {
        rests += note.start > end && options.rhythm != tarnwick::Rhythm::Even ? 1 : 0;
        end = note.start + note.length;
    }
    ticks = std::max(ticks, end);
    // As the file has it: whole microseconds a quarter note.
    const uint32_t microseconds = 60000000 / options.tempo;
    const double seconds = static_cast<double>(ticks) * microseconds / 1e6 / options.division;
    char duration[64];
    std::snprintf(duration, sizeof duration, "%.2f", seconds);
    Say("wrote " + (output == "-" ? "standard output" : "'" + output + "'") + ": " +
        Plural(melody.size(), "note", "notes") + " and " + Plural(rests, "rest", "rests") + ", " +
        duration + " seconds at " + std::to_string(options.tempo) + " quarter notes a minute");
    const std::vector<std::string> unplayable = Unplayable(noteText, characters);
    if (!unplayable.empty()) {
        std::string message = "not in Windows-1252, played as '?':";
        for (const std::string& character : unplayable) {
            message += " " + character;
        }
        Say(message);
    }
}

// Writes all of `text` to `descriptor`.
tarnwick::StreamStatus WriteAll(int descriptor, std::string_view text) {
    tarnwick::StreamStatus status;
    if (const int systemCode = tarnwick::tool::WriteWholeWithoutSignal(descriptor, text)) {
        status.error = tarnwick::StreamError::Write;
        status.systemCode = systemCode;
    }
    return status;
}

// The text from the words or the file the settings name, and its bytes in
// the code page; the exit status when it cannot be had or cannot play.
std::optional<int> GatherText(Settings& settings, tarnwick::tool::KeptApart& keptApart,
                              std::string& text, tarnwick::NoteText& noteText) {
    if (settings.textFile && !settings.words.empty()) {
        return UsageError("give the text either as words or with -f, not both");
    }
    if (!settings.textFile && settings.words.empty()) {
        return UsageError("no text given");
    }
    if (!settings.textFile && settings.stdinWord) {
        settings.textFile = "-";
    }
    if (settings.textFile) {
        if (const std::optional<int> failed = ReadText(*settings.textFile, text, keptApart)) {
            return *failed;
        }
        // By the file read, whatever its name was.
        const std::string* kept =
            settings.picture ? tarnwick::tool::KeptAt(*settings.picture, keptApart) : nullptr;
        if (kept != nullptr) {
            return UsageError("the picture '" + *settings.picture + "' would replace " + *kept);
        }
        kept = settings.musicxml ? tarnwick::tool::KeptAt(*settings.musicxml, keptApart) : nullptr;
        if (kept != nullptr) {
            return UsageError("the MusicXML score " +
                              (*settings.musicxml == "-" ? std::string("on standard output")
                                                         : "'" + *settings.musicxml + "'") +
                              " would replace " + *kept);
        }
    } else {
        for (size_t i = 0; i < settings.words.size(); ++i) {
            text += i == 0 ? "" : " ";
            text += settings.words[i];
        }
    }

    if (text.find('\0') != std::string::npos) {
        return UsageError("the text contains a NUL character, which would end it");
    }
    const tarnwick::StreamStatus converted = tarnwick::ConvertText(text, noteText);
    // In the library's words, which its bindings give as well.
    TarnwickResult result{};
    result.error = !converted.Ok()                                     ? TARNWICK_INVALID_TEXT
                   : noteText.characters > tarnwick::maxNoteTextLength ? TARNWICK_TEXT_TOO_LONG
                                                                       : TARNWICK_OK;
    if (result.error != TARNWICK_OK) {
        result.offset = converted.offset;
        result.characters = noteText.characters;
        char words[128];
        TarnwickMessage(&result, words, sizeof words);
        return UsageError(words);
    }
    return std::nullopt;
}

// Room for the MIDI file of most texts; a longer file is encoded again into
// room of its size.
constexpr size_t usualFileRoom = 64 * 1024;

// Writes the MIDI file; the exit status. It is encoded into memory once and
// then written: through a descriptor the library would encode a melody twice,
// first only to count its track's length for a pipe, which cannot go back.
int WriteMIDIFile(const Settings& settings, const tarnwick::NoteText& noteText,
                  tarnwick::tool::KeptApart& keptApart) {
    if (const char* wrong = tarnwick::CheckOptions(settings.options)) {
        return UsageError(wrong);
    }
    size_t size = 0;
    std::unique_ptr<uint8_t[]> file(new uint8_t[usualFileRoom]);
    tarnwick::StreamStatus encoded =
        tarnwick::EncodeNoteFile(noteText, settings.options, file.get(), usualFileRoom, size);
    if (encoded.error == tarnwick::StreamError::BufferTooSmall) {
        file.reset(new uint8_t[size]);
        encoded = tarnwick::EncodeNoteFile(noteText, settings.options, file.get(), size, size);
    }
    if (!encoded.Ok()) {
        Say(std::string("cannot encode the MIDI file: ") + tarnwick::Describe(encoded.error));
        return exitWriteFailed;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(file.get()), size);
    const tarnwick::tool::WriteToDescriptor writeFile = [&](int descriptor) {
        return WriteAll(descriptor, bytes);
    };
    tarnwick::tool::RemoveTemporaryFileOnSignals();
    return tarnwick::tool::WriteOutputFile({settings.output, "the MIDI file", settings.verbose},
                                           writeFile, keptApart);
}

// Whether the settings' score can be written: a piece of too many measures
// is a usage error before any file is written.
std::optional<int> CheckScore(const Settings& settings, const tarnwick::NoteText& noteText) {
    if (!settings.musicxml) {
        return std::nullopt;
    }
    // Options out of range are the MIDI file's to report.
    if (tarnwick::CheckOptions(settings.options) != nullptr) {
        return std::nullopt;
    }
    const tarnwick::StreamStatus status = tarnwick::FindScoreError(noteText, settings.options);
    if (!status.Ok()) {
        return UsageError(std::string("--musicxml: ") + tarnwick::Describe(status.error));
    }
    return std::nullopt;
}

// Writes the MusicXML score; the exit status.
int WriteScore(const Settings& settings, const tarnwick::NoteText& noteText,
               tarnwick::tool::KeptApart& keptApart) {
    const tarnwick::tool::WriteToDescriptor writeFile = [&](int descriptor) {
        return tarnwick::WriteScoreTo(descriptor, noteText, settings.options);
    };
    return tarnwick::tool::WriteOutputFile(
        {*settings.musicxml, "the MusicXML score", settings.verbose}, writeFile, keptApart);
}

// The legend's lines: what plays, how fast, in which key.
std::vector<std::string> Legend(const tarnwick::NoteOptions& options, const tarnwick::Meter& meter,
                                bool flats) {
    std::vector<std::string> legend;
    legend.push_back("Instrument: " + std::string(tarnwick::ProgramName(options.program)) +
                     " (General MIDI " + std::to_string(options.program) + "), channel " +
                     std::to_string(options.channel));
    legend.push_back("Tempo: " + std::to_string(options.tempo) + " quarter notes a minute, " +
                     std::to_string(meter.numerator) + "/" + std::to_string(meter.denominator) +
                     ", " + std::to_string(options.division) + " ticks a quarter note");
    if (tarnwick::HasKey(options)) {
        std::string key = "Key: " + tarnwick::PitchClassName(options.key, flats) + " ";
        if (options.mapping == tarnwick::NoteMapping::Letters) {
            key += tarnwick::KeySignatureFor(options).minor ? "minor" : "major";
        } else {
            std::string scale = tarnwick::ScaleAt(static_cast<size_t>(options.scale))->name;
            std::replace(scale.begin(), scale.end(), '-', ' ');
            key += scale;
        }
        legend.push_back(key);
    }
    if (options.accompaniment != tarnwick::Accompaniment::None) {
        const char* kind = options.accompaniment == tarnwick::Accompaniment::Chords ? "chords"
                           : options.accompaniment == tarnwick::Accompaniment::Bass ? "a bass line"
                                                                                    : "a drone";
        const uint8_t program = tarnwick::AccompanimentProgram(options);
        legend.push_back("Accompaniment: " + std::string(kind) + " on " +
                         std::string(tarnwick::ProgramName(program)) + " (General MIDI " +
                         std::to_string(program) + "), channel " +
                         std::to_string(tarnwick::AccompanimentChannel(options)) + ", below");
    }
    return legend;
}

// The picture the settings name, as SVG.
std::string Picture(const Settings& settings, const std::string& text,
                    const std::vector<std::string>& characters,
                    const std::vector<tarnwick::MelodyNote>& melody,
                    const std::vector<tarnwick::MelodyNote>& accompaniment) {
    const tarnwick::NoteOptions& options = settings.options;
    tarnwick::tool::PictureScore score;
    score.title = text;
    const tarnwick::Meter meter = tarnwick::MeterFor(options);
    // As the file holds it: whole microseconds a quarter note.
    score.microsecondsPerQuarter = 60000000 / options.tempo;
    score.division = options.division;
    score.barTicks = meter.barTicks;
    for (const tarnwick::MelodyNote& note : melody) {
        score.melody.push_back({note.start, note.length, note.note,
                                note.source < characters.size() ? characters[note.source]
                                                                : std::string()});
    }
    for (const tarnwick::MelodyNote& note : accompaniment) {
        score.accompaniment.push_back({note.start, note.length, note.note, std::string()});
    }
    if (tarnwick::HasKey(options)) {
        score.tonic = options.key % 12;
        score.flats = tarnwick::KeySignatureFor(options).sharps < 0;
    }
    // On a scale every note is one of the key's, and the range, an octave
    // at least, holds each of its pitch classes.
    const tarnwick::NoteMapping mapping = options.mapping;
    if (mapping == tarnwick::NoteMapping::Scale || mapping == tarnwick::NoteMapping::Walk) {
        const tarnwick::ScaleInfo* scale = tarnwick::ScaleAt(static_cast<size_t>(options.scale));
        for (size_t step = 0; step < score.key.size(); ++step) {
            score.key[(step + options.key) % 12] = (scale->steps >> step & 1) != 0;
        }
    }
    score.legend = Legend(options, meter, score.flats);
    return tarnwick::tool::PiecePicture(score);
}

// Draws the picture the settings name; the exit status.
int DrawPicture(const Settings& settings, const std::string& text,
                const tarnwick::NoteText& noteText, const std::vector<std::string>& characters,
                const std::vector<tarnwick::MelodyNote>& melody,
                tarnwick::tool::KeptApart& keptApart) {
    std::string picture = Picture(settings, text, characters, melody,
                                  AccompanimentOf(noteText, settings.options));
    if (tarnwick::tool::PictureFormatOf(*settings.picture) == tarnwick::tool::PictureFormat::PNG) {
        std::string png;
        if (const std::optional<std::string> failed = tarnwick::tool::RenderPNG(picture, png)) {
            Say("cannot draw the picture '" + *settings.picture + "': " + *failed);
            return exitWriteFailed;
        }
        picture = std::move(png);
    }
    return tarnwick::tool::WriteOutputFile(
        {*settings.picture, "the picture", settings.verbose},
        [&](int descriptor) { return WriteAll(descriptor, picture); }, keptApart);
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (const std::optional<int> exit = ParseCommandLine(argc, argv, settings)) {
        return *exit;
    }
    // The text read and the files written, which no later output may replace.
    tarnwick::tool::KeptApart keptApart;
    std::string text;
    tarnwick::NoteText noteText;
    if (const std::optional<int> exit = GatherText(settings, keptApart, text, noteText)) {
        return *exit;
    }
    if (const std::optional<int> exit = CheckScore(settings, noteText)) {
        return *exit;
    }
    if (settings.picture &&
        tarnwick::tool::PictureFormatOf(*settings.picture) == tarnwick::tool::PictureFormat::PNG) {
        if (const std::optional<std::string> missing = tarnwick::tool::PreparePNG()) {
            Say("cannot draw the picture '" + *settings.picture + "': " + *missing);
            return exitWriteFailed;
        }
    }
    tarnwick::tool::WAVRendering wav;
    if (const std::optional<int> exit = wav.Prepare(settings, noteText, keptApart)) {
        return *exit;
    }
    // Each output checked before any is written.
    for (const auto& [target, what] :
         {std::pair(std::optional(settings.output), "the MIDI file"),
          std::pair(settings.musicxml, "the MusicXML score"),
          std::pair(settings.picture, "the picture"), std::pair(settings.wav, "the WAV file")}) {
        if (target) {
            if (const std::optional<int> exit = tarnwick::tool::CheckOutputFile({*target, what})) {
                return *exit;
            }
        }
    }
    int status = WriteMIDIFile(settings, noteText, keptApart);
    if (status != tarnwick::tool::exitWritten) {
        return status;
    }
    if (settings.musicxml) {
        status = WriteScore(settings, noteText, keptApart);
        if (status != tarnwick::tool::exitWritten) {
            return status;
        }
    }
    if (!tarnwick::PlaysNotes(noteText, settings.options)) {
        // Spaces, punctuation and control characters are no notes.
        Say("the text has no notes: the file is silent");
    }
    // The notes and the characters, which only these outputs show.
    if (settings.verbose || settings.picture) {
        const std::vector<std::string> characters = Characters(text);
        const std::vector<tarnwick::MelodyNote> melody = MelodyOf(noteText, settings.options);
        if (settings.verbose) {
            Summarise(settings.output, noteText, characters, settings.options, melody);
        }
        if (settings.picture) {
            status = DrawPicture(settings, text, noteText, characters, melody, keptApart);
        }
    }
    return status == tarnwick::tool::exitWritten ? wav.Write(settings, keptApart) : status;
}

