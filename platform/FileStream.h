// SPDX-License-Identifier: MIT
// A small seekable output stream over the operating system's file calls.
//
// The buffer lives inside the stream, so a stream on the stack costs no heap,
// and it is large enough that a whole note file reaches the system in one
// write: the track length patch lands in the buffer instead of the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tarnwick/NativeFile.hpp"
#include "tarnwick/StreamStatus.hpp"

namespace tarnwick {

#if defined(_WIN32)
using PathChar = wchar_t;
#else
using PathChar = char;
#endif

// An open file the caller owns (NativeFile: a descriptor, or a HANDLE on
// Windows): the stream writes it from its current position and leaves it
// open.
struct BorrowedFile {
    NativeFile handle;
};

// A caller's memory: the stream's bytes go to `data`, which holds
// `capacity` of them; a longer stream fails as BufferTooSmall and stores
// nothing past it. With `data` null nothing is stored: the stream only
// counts, for the size of what it would write.
struct MemoryTarget {
    uint8_t* data;
    size_t capacity;
};

// How a file takes its bytes, found once when the stream opens or attaches
// it: a regular file by plain writes, a pipe or a socket so that a reader
// that is gone fails the write instead of raising SIGPIPE.
enum class FileKind : uint8_t { Regular, Pipe, Socket, Other };

class FileStream {
public:
    // Holds the largest file the export can write (1999 notes with four-byte
    // deltas and lengths, 28,060 bytes with the encoder's room), so that it
    // reaches the system in one write; export/NoteFile.cpp checks it.
    static constexpr size_t bufferSize = 28 * 1024;

    FileStream() {}  // the buffer is deliberately left uninitialised
    ~FileStream() { Close(); }
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Create or truncate for writing, untranslated bytes. A FIFO with no
    // reader fails as Open (ENXIO) rather than wait or swallow the file. A
    // null path fails as InvalidPath.
    bool Open(const PathChar* path);
    // Writes `file` instead; fails as Open when it is not open for writing.
    bool Attach(BorrowedFile file);
    bool Attach(MemoryTarget memory);
    bool IsOpen() const { return open; }

    void Write(const void* data, size_t count) {
        if (count <= windowSize - cursor) {
            std::memcpy(window + cursor, data, count);
            cursor += count;
        } else {
            WriteSlow(static_cast<const uint8_t*>(data), count);
        }
    }

    void Put(uint8_t value) {
        if (cursor < windowSize) {
            window[cursor++] = value;
        } else {
            WriteSlow(&value, 1);
        }
    }

    // Direct access for encoders that produce many bytes at once: the
    // buffer at the write position, which has Room() bytes free, and
    // Advance to take what was put there. MakeRoom flushes when fewer than
    // `count` bytes are free; false if the stream is not open.
    uint8_t* Position() { return window + cursor; }
    size_t Room() const { return windowSize - cursor; }
    void Advance(size_t count) { cursor += count; }
    bool MakeRoom(size_t count) {
        if (count > Room() && open) {
            Flush();
        }
        return open;
    }

    // A stream on memory without data only counts: `count` bytes counted as
    // written that were never put.
    bool IsCounter() const { return inMemory && memory.data == nullptr; }
    void Count(size_t count) {
        Flush();
        base += static_cast<int64_t>(count);
    }

    int64_t Tell() const { return base + static_cast<int64_t>(cursor); }
    void Seek(int64_t offset);

    // Hands everything to the system and closes; true when the file was
    // written whole and closed. Closing a closed stream changes nothing.
    bool Close();

    const StreamStatus& Status() const { return status; }

private:
    void WriteSlow(const uint8_t* data, size_t count);
    bool Flush();
    bool WriteAt(int64_t offset, const uint8_t* data, size_t count);
    void Fail(StreamError error, int systemCode);
    void Reset();
    void UseBuffer();

    // The window holds the file's bytes from `base`: the buffer, or at first
    // the caller's memory itself, so that a file that fits there is never
    // copied. `cursor` is the write position within it and `filled` the end
    // of what it holds, kept up to date only when the cursor moves back, so
    // that Put stays one store.
    uint8_t* window = buffer;
    size_t windowSize = bufferSize;
    int64_t base = 0;
    size_t cursor = 0;
    size_t filled = 0;
    int64_t systemPosition = 0;
    // Where offset 0 of the stream lies in the file: not 0 for a borrowed
    // file that was already written to.
    int64_t origin = 0;
    NativeFile file = {};
    FileKind kind = FileKind::Regular;
    bool open = false;
    bool owned = false;
    MemoryTarget memory;  // read only when inMemory
    bool inMemory = false;
    bool direct = false;  // the window is the caller's memory
    StreamStatus status;
    uint8_t buffer[bufferSize];
};

}  // namespace tarnwick
