// SPDX-License-Identifier: MIT
// Helpers shared by the GoogleTest programs: temporary folders and files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarnwick/tarnwick.hpp"
#include "tests/Bytes.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

// A WebAssembly build runs its tests under node, whose file layer lacks some
// of what a system's has; a test that needs it is skipped there, saying why.
#if defined(__EMSCRIPTEN__)
#define TARNWICK_SKIP_UNDER_NODE(reason) GTEST_SKIP() << "node: " << (reason)
#else
#define TARNWICK_SKIP_UNDER_NODE(reason) static_cast<void>(reason)
#endif

namespace tarnwick::test {

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The file of `text` under `options`, encoded into memory of its exact size.
inline Bytes Encode(TextView text, const NoteOptions& options) {
    size_t size = 0;
    EXPECT_TRUE(NoteFileSize(text, options, size).Ok());
    Bytes file(size);
    size_t written = 0;
    const StreamStatus status = EncodeNoteFile(text, options, file.data(), file.size(), written);
    EXPECT_TRUE(status.Ok()) << Describe(status.error);
    EXPECT_EQ(written, size);
    return file;
}

// The channel events of a format 0 file as they sound: absolute time,
// status with running status filled in, and how often it was left out.
struct ChannelEvent {
    uint64_t at;
    uint8_t status;
    uint8_t note;
    uint8_t velocity;
};
// A lyric event: its time, its text, and how many channel events came
// before it.
struct LyricEvent {
    uint64_t at;
    std::string text;
    size_t after;
    bool operator==(const LyricEvent& other) const {
        return at == other.at && text == other.text && after == other.after;
    }
};
inline std::ostream& operator<<(std::ostream& out, const LyricEvent& lyric) {
    return out << "{" << lyric.at << ", \"" << lyric.text << "\", " << lyric.after << "}";
}
struct Track {
    std::vector<ChannelEvent> events;
    std::vector<LyricEvent> lyrics;
    size_t statusOmitted = 0;
    size_t tracks = 0;
};

inline Track ReadTrack(const Bytes& file) {
    Track track;
    track.tracks = file.size() >= 12 ? size_t{file[10]} << 8 | file[11] : 0;
    size_t at = 22;
    uint64_t now = 0;
    uint8_t running = 0;
    while (at < file.size()) {
        uint64_t delta = 0;
        while (file[at] & 0x80) {
            delta = delta << 7 | (file[at++] & 0x7F);
        }
        delta = delta << 7 | file[at++];
        now += delta;
        uint8_t status = file[at];
        if (status == 0xFF) {
            const uint8_t type = file[at + 1];
            at += 2;
            size_t length = 0;
            while (file[at] & 0x80) {
                length = length << 7 | (file[at++] & 0x7F);
            }
            length = length << 7 | file[at++];
            if (type == 0x05) {
                track.lyrics.push_back(
                    {now, std::string(reinterpret_cast<const char*>(&file[at]), length),
                     track.events.size()});
            }
            at += length;
            continue;
        }
        if (status & 0x80) {
            ++at;
        } else {
            status = running;
            ++track.statusOmitted;
        }
        running = status;
        if ((status & 0xF0) == 0xC0) {
            track.events.push_back({now, status, file[at], 0});
            at += 1;
        } else {
            track.events.push_back({now, status, file[at], file[at + 1]});
            at += 2;
        }
    }
    return track;
}

inline bool FileExists(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f != nullptr) {
        std::fclose(f);
    }
    return f != nullptr;
}

inline void WriteFileBytes(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// ASCII (and any 8-bit) text as UTF-16 units, for paths and texts in tests.
inline std::u16string U16(const std::string& text) {
    std::u16string wide;
    for (char c : text) {
        wide += static_cast<char16_t>(static_cast<uint8_t>(c));
    }
    return wide;
}

// A fresh folder for one test, removed with what the test left in it. Under
// CTest it is made in TARNWICK_TEST_SCRATCH, a folder of the build tree that
// each run empties first, so that a test that crashes leaves nothing behind
// for long; elsewhere in TMPDIR or /tmp.
class TempDir {
public:
    TempDir() {
#if defined(_WIN32)
        char base[MAX_PATH];
        GetTempPathA(MAX_PATH, base);
        char name[MAX_PATH];
        GetTempFileNameA(base, "tw", 0, name);
        DeleteFileA(name);
        CreateDirectoryA(name, nullptr);
        path = name;
#else
        const char* scratch = std::getenv("TARNWICK_TEST_SCRATCH");
        const char* base = std::getenv("TMPDIR");
        std::string folder = base != nullptr && *base ? base : "/tmp";
        if (scratch != nullptr && *scratch) {
            folder = scratch;
            // Made here too, for a test program started by hand.
            if (mkdir(scratch, 0700) != 0 && errno != EEXIST) {
                ADD_FAILURE() << "cannot make " << scratch;
            }
        }
        std::string pattern = folder + "/tarnwick-test-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed";
        }
        path = name.data();
#endif
    }
    ~TempDir() {
        std::string command =
#if defined(_WIN32)
            "rmdir /s /q \"" + path + "\"";
#else
            "rm -rf '" + path + "'";
#endif
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "could not remove %s\n", path.c_str());
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string File(const std::string& name) const { return path + "/" + name; }

    std::string path;
};

}  // namespace tarnwick::test
