// SPDX-License-Identifier: MIT
// tarnwick: writes a MIDI file from a line of text.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/tarnwick.hpp"
#include "tools/GeneralMIDI.h"
#include "tools/OutputFile.h"
#include "tarnwick/Version.h"

namespace {

constexpr const char* version = TARNWICK_VERSION_STRING;
constexpr const char* copyrightNotice =
    "Copyright 2026 Tarnwick developers\n"
    "MIT License: free to use, change and redistribute; there is no warranty.\n";
constexpr const char* defaultOutput = "tarnwick.mid";
constexpr uint32_t defaultDuration = 6;  // a quarter of a second at 24 ticks a second
constexpr int defaultProgram = 11;       // Vibraphone
using tarnwick::tool::exitUsage;
using tarnwick::tool::exitWriteFailed;

const char* programName = "tarnwick";

// The 128 programs in three columns, numbered down each column; each column
// as wide as its longest name, so the table fits 80 characters.
void PrintProgramTable(std::ostream& out) {
    constexpr int columns = 3;
    constexpr int rows = (tarnwick::programCount + columns - 1) / columns;
    size_t widths[columns] = {};
    for (int program = 0; program < tarnwick::programCount; ++program) {
        size_t& width = widths[program / rows];
        width = std::max(width, tarnwick::ProgramName(program).size());
    }
    for (int row = 0; row < rows; ++row) {
        std::string line = " ";
        for (int column = 0; column < columns; ++column) {
            const int program = column * rows + row;
            if (program >= tarnwick::programCount) {
                break;
            }
            const std::string number = std::to_string(program);
            const std::string_view name = tarnwick::ProgramName(program);
            line.append(3 - number.size() + 1, ' ').append(number).append(" ").append(name);
            if (column + 1 < columns) {
                line.append(widths[column] - name.size(), ' ');
            }
        }
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        out << line << "\n";
    }
}

void PrintUsage(std::ostream& out) {
    out << "Usage: " << programName << " [-o FILE] [-d TICKS] [-i PROGRAM] TEXT...\n"
        << "Writes TEXT as a Standard MIDI File: every character a note, every space a rest.\n"
        << "Several TEXT words are joined by single spaces; a lone '-' reads the text from\n"
        << "standard input (one trailing newline is dropped). The text is UTF-8 and plays\n"
        << "as its Windows-1252 bytes, at most " << tarnwick::maxNoteTextLength
        << " of them; a character outside that\n"
        << "code page plays as '?'.\n"
        << "\n"
        << "Options:\n"
        << "  -o, --output FILE       file to write (default " << defaultOutput << ", '-' for\n"
        << "                          standard output); replaced only once the new one is\n"
        << "                          complete, keeping the old one's mode, owner and ACL\n"
        << "  -d, --duration TICKS    length of every note and rest, 0.." << tarnwick::maxDuration
        << "\n"
        << "                          (24 ticks are one second; default " << defaultDuration
        << ")\n"
        << "  -i, --instrument PROGRAM\n"
        << "                          General MIDI program, 0..127 or a name from the table\n"
        << "                          below, any case (default " << defaultProgram << ", "
        << tarnwick::ProgramName(defaultProgram) << ")\n"
        << "  -l, --list-instruments  print the program numbers and names, then exit\n"
        << "  -h, --help              print this help, then exit\n"
        << "  -V, --version           print the version and the licence, then exit\n"
        << "  --                      end the options: every later argument is text\n"
        << "A value may follow its option directly (-d12) or after '=' (--duration=12).\n"
        << "\n"
        << "Exit status: 0 written, 1 the text could not be read or the file could not be\n"
        << "written, 2 a usage error.\n"
        << "\n"
        << "Examples:\n"
        << "  " << programName << " -o hello.mid \"Hello, world\"\n"
        << "  echo \"Greensleeves\" | " << programName
        << " -i \"Orchestral Harp\" -d 12 -o harp.mid -\n"
        << "\n"
        << "General MIDI programs:\n";
    PrintProgramTable(out);
}

int UsageError(const std::string& message) {
    std::cerr << programName << ": " << message << "\n"
              << "Try '" << programName << " --help' for more information.\n";
    return exitUsage;
}

std::optional<uint32_t> ParseNumber(std::string_view text, uint32_t max) {
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > max) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

void ListInstruments(std::ostream& out) {
    for (int program = 0; program < tarnwick::programCount; ++program) {
        out << program << "\t" << tarnwick::ProgramName(program) << "\n";
    }
}

// Writes what an informational option prints; a full or closed standard
// output is a failure, as in GNU tools.
int PrintAndExit(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            const int systemCode = written < 0 ? errno : ENOSPC;
            std::cerr << programName << ": cannot write standard output: "
                      << std::strerror(systemCode) << "\n";
            return exitWriteFailed;
        }
        done += static_cast<size_t>(written);
    }
    return 0;
}

// Each note byte comes from at most four bytes of UTF-8, and a line ending
// of two is dropped: anything longer cannot fit.
constexpr size_t maxInputLength = 4 * tarnwick::maxNoteTextLength + 2;

// Reads standard input, but never more than one byte past what can fit.
// False on a read error, with `systemCode` set: a failed read is no text.
bool ReadStandardInput(std::string& text, bool& tooLong, int& systemCode) {
    char buffer[maxInputLength + 1];
    size_t filled = 0;
    while (filled < sizeof buffer) {
        const ssize_t got = read(STDIN_FILENO, buffer + filled, sizeof buffer - filled);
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

}  // namespace

int main(int argc, char** argv) {
    std::string output = defaultOutput;
    uint32_t duration = defaultDuration;
    int program = defaultProgram;
    std::vector<std::string> words;

    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (optionsEnded || argument == "-" || argument.size() < 2 || argument[0] != '-') {
            words.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "-h" || argument == "--help") {
            std::ostringstream help;
            PrintUsage(help);
            return PrintAndExit(help.str());
        }
        if (argument == "-V" || argument == "--version") {
            return PrintAndExit(std::string(programName) + " " + version + "\n" + copyrightNotice);
        }
        if (argument == "-l" || argument == "--list-instruments") {
            std::ostringstream list;
            ListInstruments(list);
            return PrintAndExit(list.str());
        }

        // Options with a value: "-o FILE", "-oFILE", "--output FILE", "--output=FILE".
        std::string name = argument;
        std::optional<std::string> value;
        if (argument.compare(0, 2, "--") == 0) {
            const size_t equals = argument.find('=');
            if (equals != std::string::npos) {
                name = argument.substr(0, equals);
                value = argument.substr(equals + 1);
            }
        } else if (argument.size() > 2) {
            name = argument.substr(0, 2);
            value = argument.substr(2);
        }
        const bool known = name == "-o" || name == "--output" || name == "-d" ||
                           name == "--duration" || name == "-i" || name == "--instrument";
        if (!known) {
            return UsageError("unknown option '" + argument + "'");
        }
        if (!value) {
            if (i + 1 >= argc) {
                return UsageError("option '" + name + "' needs a value");
            }
            value = argv[++i];
        }
        if (name == "-o" || name == "--output") {
            if (value->empty()) {
                return UsageError("the output file name is empty");
            }
            output = *value;
        } else if (name == "-d" || name == "--duration") {
            const std::optional<uint32_t> ticks = ParseNumber(*value, tarnwick::maxDuration);
            if (!ticks) {
                return UsageError("duration '" + *value + "' is not a number of ticks from 0 to " +
                                  std::to_string(tarnwick::maxDuration));
            }
            duration = *ticks;
        } else {
            const std::optional<uint32_t> number = ParseNumber(*value, 127);
            program = number ? static_cast<int>(*number) : tarnwick::FindProgram(*value);
            if (program < 0) {
                return UsageError("instrument '" + *value +
                                  "' is neither a program from 0 to 127 nor a General MIDI "
                                  "instrument name (see --list-instruments)");
            }
        }
    }

    if (words.empty()) {
        return UsageError("no text given");
    }
    std::string text;
    if (words.size() == 1 && words[0] == "-") {
        bool tooLong = false;
        int systemCode = 0;
        if (!ReadStandardInput(text, tooLong, systemCode)) {
            std::cerr << programName << ": cannot read the text from standard input: "
                      << std::strerror(systemCode) << "\n";
            return exitWriteFailed;
        }
        if (tooLong) {
            return UsageError("the text on standard input is longer than " +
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
    } else {
        for (size_t i = 0; i < words.size(); ++i) {
            text += i == 0 ? "" : " ";
            text += words[i];
        }
    }

    if (text.find('\0') != std::string::npos) {
        return UsageError("the text contains a NUL character, which would end it");
    }
    tarnwick::NoteText noteText;
    const tarnwick::StreamStatus converted = tarnwick::ConvertText(text, noteText);
    if (!converted.Ok()) {
        return UsageError("the text is not valid UTF-8 (at byte " +
                          std::to_string(converted.offset) + ")");
    }
    if (noteText.characters > tarnwick::maxNoteTextLength) {
        return UsageError("the text is " + std::to_string(noteText.characters) +
                          " bytes in Windows-1252; at most " +
                          std::to_string(tarnwick::maxNoteTextLength) + " fit");
    }
    tarnwick::NoteOptions options;
    options.duration = duration;
    options.program = static_cast<uint8_t>(program);
    const tarnwick::tool::WriteToDescriptor writeFile = [&](int descriptor) {
        return tarnwick::WriteNoteFileTo(descriptor, noteText, options);
    };
    if (output == "-") {
        return tarnwick::tool::WriteStandardOutput(writeFile);
    }
    tarnwick::tool::RemoveTemporaryFileOnSignals();
    return tarnwick::tool::WriteOutputFile(output, writeFile);
}
