// SPDX-License-Identifier: MIT
// tarnwick: writes a MIDI file from a line of text.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/NoteFile.h"
#include "midi/MIDIFileWriter.h"
#include "platform/TextConversion.h"
#include "tools/GeneralMIDI.h"

namespace {

constexpr const char* version = "1.0.0.1";
constexpr const char* copyrightNotice =
    "Copyright 2026 Tarnwick developers\n"
    "MIT License: free to use, change and redistribute; there is no warranty.\n";
constexpr const char* defaultOutput = "tarnwick.mid";
constexpr uint32_t defaultDuration = 6;  // a quarter of a second at 24 ticks a second
constexpr int defaultProgram = 11;       // Vibraphone
constexpr int exitWriteFailed = 1;
constexpr int exitUsage = 2;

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
        << "  -o, --output FILE       file to write (default " << defaultOutput << "); it is\n"
        << "                          replaced only once the new one is complete\n"
        << "  -d, --duration TICKS    length of every note and rest, 0.." << tarnwick::maxDelta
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
        << "Exit status: 0 written, 1 the file could not be written, 2 a usage error.\n"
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

// Strict UTF-8 to UTF-16: no overlong forms, no surrogates, nothing past
// U+10FFFF. Returns the offset of the first bad byte, or npos.
size_t DecodeUTF8(std::string_view text, std::u16string& out) {
    size_t i = 0;
    while (i < text.size()) {
        const size_t start = i;
        const uint8_t lead = static_cast<uint8_t>(text[i++]);
        uint32_t code;
        size_t extra;
        uint32_t min;
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            code = lead & 0x1F;
            extra = 1;
            min = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            code = lead & 0x0F;
            extra = 2;
            min = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            code = lead & 0x07;
            extra = 3;
            min = 0x10000;
        } else {
            return start;
        }
        for (size_t k = 0; k < extra; ++k, ++i) {
            if (i >= text.size() || (static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) {
                return start;
            }
            code = (code << 6) | (static_cast<uint8_t>(text[i]) & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return start;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return std::string_view::npos;
}

std::string Reason(int systemCode) { return std::strerror(systemCode); }

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

int CannotWrite(const char* what, const std::string& target, int systemCode) {
    std::cerr << programName << ": cannot " << what << " '" << target
              << "': " << Reason(systemCode) << "\n";
    return exitWriteFailed;
}

// A device or a pipe is written as it is: there is nothing to replace.
int WriteInPlace(const std::string& target, const std::string& noteText, uint32_t duration,
                 int program) {
    const tarnwick::StreamStatus status = tarnwick::WriteNoteText(
        noteText.data(), noteText.size(), duration, target.c_str(), program);
    if (!status.Ok()) {
        return CannotWrite(status.error == tarnwick::StreamError::Open ? "open" : "write", target,
                           status.systemCode);
    }
    return 0;
}

// Writes the file beside the target under a temporary name and renames it
// over the target only when it is complete, so that a failure leaves any
// earlier file as it was and nothing half-written behind. A symbolic link
// keeps pointing where it did: the file it names is the one replaced.
int WriteReplacing(const std::string& target, const std::string& noteText, uint32_t duration,
                   int program) {
    std::string destination = target;
    struct stat info;
    if (stat(target.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return CannotWrite("write", target, EISDIR);
        }
        if (!S_ISREG(info.st_mode)) {
            return WriteInPlace(target, noteText, duration, program);
        }
        std::vector<char> resolved(PATH_MAX + 1);
        if (realpath(target.c_str(), resolved.data()) != nullptr) {
            destination = resolved.data();
        }
        // Renaming over a file we may not write would replace it all the
        // same; a read-only file stays read-only instead.
        if (access(destination.c_str(), W_OK) != 0) {
            return CannotWrite("write", target, errno);
        }
    }

    std::string temporary = DirectoryOf(destination) + "/.tarnwick-XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    const int reserved = mkstemp(name.data());
    if (reserved < 0) {
        return CannotWrite("create", target, errno);
    }
    temporary = name.data();
    // mkstemp makes the file private; the result gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(reserved, 0666 & ~mask);

    auto fail = [&](const char* what, int systemCode) {
        close(reserved);
        unlink(temporary.c_str());
        return CannotWrite(what, target, systemCode);
    };
    const tarnwick::StreamStatus status = tarnwick::WriteNoteText(
        noteText.data(), noteText.size(), duration, temporary.c_str(), program);
    if (!status.Ok()) {
        return fail("write", status.systemCode);
    }
    if (fsync(reserved) != 0) {
        return fail("write", errno);
    }
    if (rename(temporary.c_str(), destination.c_str()) != 0) {
        return fail("replace", errno);
    }
    close(reserved);
    return 0;
}

int ListInstruments() {
    for (int program = 0; program < tarnwick::programCount; ++program) {
        std::cout << program << "\t" << tarnwick::ProgramName(program) << "\n";
    }
    return 0;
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
            PrintUsage(std::cout);
            return 0;
        }
        if (argument == "-V" || argument == "--version") {
            std::cout << programName << " " << version << "\n" << copyrightNotice;
            return 0;
        }
        if (argument == "-l" || argument == "--list-instruments") {
            return ListInstruments();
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
            const std::optional<uint32_t> ticks = ParseNumber(*value, tarnwick::maxDelta);
            if (!ticks) {
                return UsageError("duration '" + *value + "' is not a number of ticks from 0 to " +
                                  std::to_string(tarnwick::maxDelta));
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
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        if (std::cin.bad()) {
            std::cerr << programName << ": cannot read the text from standard input\n";
            return exitWriteFailed;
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

    std::u16string wide;
    const size_t bad = DecodeUTF8(text, wide);
    if (bad != std::string_view::npos) {
        return UsageError("the text is not valid UTF-8 (at byte " + std::to_string(bad) + ")");
    }
    if (wide.find(u'\0') != std::u16string::npos) {
        return UsageError("the text contains a NUL character, which would end it");
    }
    std::string noteText(wide.size() + 1, '\0');
    noteText.resize(tarnwick::ConvertToCodePage(wide.c_str(), noteText.data(), noteText.size()));
    if (noteText.size() > tarnwick::maxNoteTextLength) {
        return UsageError("the text is " + std::to_string(noteText.size()) +
                          " bytes in Windows-1252; at most " +
                          std::to_string(tarnwick::maxNoteTextLength) + " fit");
    }
    return WriteReplacing(output, noteText, duration, program);
}
