// SPDX-License-Identifier: MIT
#include "tools/Messages.h"

#include <poll.h>
#include <unistd.h>

#include "platform/SystemFile.h"

#include <cerrno>
#include <cstdio>

namespace tarnwick::tool {

namespace {

// The length of the well-formed UTF-8 sequence at `at` (1 for ASCII), or
// 0 when there is none.
size_t SequenceLength(std::string_view text, size_t at) {
    // Read as unsigned because a plain char may be negative from 0x80 up, which would break the
    // range checks below. `at` must lie inside the text, as the loop in Shown ensures.
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return 1;
    }
    // `low` and `high` bound the second byte only; the lead byte narrows them where some second
    // bytes would be ill-formed. Later bytes may be anything from 0x80 to 0xBF.
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Starts at 0xC2 because 0xC0 and 0xC1 could only lead overlong forms. They, stray
    // continuation bytes and 0xF5 upwards end in the last branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before the loop could read past it.
    if (text.size() - at < length) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) {
            return 0;
        }
    }
    return length;
}

// U+061C, U+200E, U+200F, U+202A..U+202E and U+2066..U+2069 in UTF-8.
bool IsDirectionMark(std::string_view sequence) {
    if (sequence == "\xD8\x9C") {
        return true;
    }
    if (sequence.size() != 3 || sequence[0] != '\xE2') {
        return false;
    }
    const auto second = static_cast<unsigned char>(sequence[1]);
    const auto third = static_cast<unsigned char>(sequence[2]);
    // The low six bits of each byte build the code point: 80 8E is U+200E, 80 AA to 80 AE are
    // U+202A to U+202E, and 81 A6 is U+2066.
    return (second == 0x80 &&
            (third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE))) ||
           (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}

}  // namespace

// Goes through the text one sequence at a time. Line feeds and tabs are escaped too, so a caller
// adds its own line ending afterwards. A backslash already in the text passes unchanged, so the
// result cannot be turned back with certainty.
std::string Shown(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    const auto escape = [&shown](unsigned value) {
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", value);
        shown += escaped;
    };
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // 0 for a malformed byte: the direction mark test then gets an empty view and fails, and
        // the byte reaches the branch for raw bytes.
        const size_t length = SequenceLength(text, i);
        if (byte < 0x20 || byte == 0x7F) {
            escape(byte);
        } else if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            // U+0080..U+009F: U+009B alone starts a terminal command.
            escape(static_cast<unsigned char>(text[i + 1]));
        } else if (IsDirectionMark(text.substr(i, length))) {
            // Marks that reorder what follows them on the line.
            char escaped[8];
            const unsigned codePoint =
                length == 2 ? 0x061C
                            : 0x2000 | (static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6 |
                                  (static_cast<unsigned char>(text[i + 2]) & 0x3F);
            std::snprintf(escaped, sizeof escaped, "\\u%04x", codePoint);
            shown += escaped;
        } else if (length == 0) {
            // Not UTF-8: a raw byte such as 0x9B is a command to an 8-bit terminal.
            escape(byte);
        } else {
            shown.append(text, i, length);
        }
        // After a malformed byte only that byte is passed, so the next is judged afresh: E2
        // followed by "A" shows as \xe2A.
        i += length == 0 ? 1 : length;
    }
    return shown;
}

// A write may take only part of the text, so each round continues from `done`. Empty text returns
// 0 without a write.
int WriteWhole(int descriptor, std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(descriptor, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // Handed over in non-blocking mode: wait for room rather than cut.
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Waits without a time limit. An error or hang-up also ends the wait, and the next
            // write then reports the reason.
            pollfd entry = {descriptor, POLLOUT, 0};
            if (poll(&entry, 1, -1) >= 0 || errno == EINTR) {
                continue;
            }
            return EAGAIN;
        }
        if (written <= 0) {
            // A write of 0 bytes sets no errno, and trying again might never end, so it gets a
            // code of its own.
            return written < 0 ? errno : ENOSPC;
        }
        done += static_cast<size_t>(written);
    }
    return 0;
}

// The kind of descriptor is looked up once and handed to each WriteOnce. Unlike WriteWhole, this
// loop retries nothing itself: a negative result ends it with errno.
int WriteWholeWithoutSignal(int descriptor, std::string_view text) {
    const FileKind kind = system::KindOf(descriptor);
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    size_t done = 0;
    while (done < text.size()) {
        const int64_t written = system::WriteOnce(descriptor, kind, data + done, text.size() - done);
        if (written <= 0) {
            return written < 0 ? errno : ENOSPC;
        }
        done += static_cast<size_t>(written);
    }
    return 0;
}

// Puts errno back, so a caller can still read the failure it is reporting after the message is
// out.
void SayRaw(std::string_view lines) {
    const int savedErrno = errno;
    WriteWhole(STDERR_FILENO, lines);  // if it fails, there is nowhere left to say so
    errno = savedErrno;
}

// Only the message is escaped: the line ending is added after Shown, which would otherwise print
// it as \x0a. Everything is joined first so that it goes out in one write.
void Say(std::string_view message) {
    SayRaw(std::string(programName) + ": " + Shown(message) + "\n");
}

// Returns the status so that a caller can report and leave in one statement, as WriteThrough does
// for a terminal.
int UsageError(const std::string& message) {
    SayRaw(std::string(programName) + ": " + Shown(message) + "\nTry '" + programName +
           " --help' for more information.\n");
    return exitUsage;
}

}  // namespace tarnwick::tool
