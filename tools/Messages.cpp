// SPDX-License-Identifier: MIT
#include "tools/Messages.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tarnwick::tool {

std::string Shown(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    const auto escape = [&shown](unsigned value) {
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", value);
        shown += escaped;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
        if (byte < 0x20 || byte == 0x7F) {
            escape(byte);
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            // U+0080..U+009F in UTF-8: U+009B alone starts a terminal command.
            escape(next);
            ++i;
        } else {
            shown += text[i];
        }
    }
    return shown;
}

int WriteWhole(int descriptor, std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(descriptor, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return written < 0 ? errno : ENOSPC;
        }
        done += static_cast<size_t>(written);
    }
    return 0;
}

void SayRaw(std::string_view lines) {
    const int savedErrno = errno;
    WriteWhole(STDERR_FILENO, lines);  // if it fails, there is nowhere left to say so
    errno = savedErrno;
}

void Say(std::string_view message) {
    SayRaw(std::string(programName) + ": " + Shown(message) + "\n");
}

}  // namespace tarnwick::tool
