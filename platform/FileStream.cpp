// SPDX-License-Identifier: MIT
#include "platform/FileStream.h"

#include <algorithm>
#include <cerrno>

#include "platform/SystemFile.h"

namespace tarnwick {

// The first failure sticks: a close that fails after a failed write leaves the status as it was.
// WriteAt tests the same status, so nothing more is stored or written until Reset clears it.
void FileStream::Fail(StreamError error, int systemCode) {
    if (status.Ok()) {
        status.error = error;
        status.systemCode = systemCode;
    }
}

void FileStream::Reset() {
    // Closing comes first because its flush still needs the old base, window and file. The status
    // is cleared last, so a caller that wants the old file's result must call Close itself
    // beforehand.
    if (open) {
        Close();
    }
    base = 0;
    cursor = 0;
    filled = 0;
    systemPosition = 0;
    origin = 0;
    owned = false;
    inMemory = false;
    UseBuffer();
    status = StreamStatus();
}

bool FileStream::Open(const PathChar* path) {
    Reset();
    if (path == nullptr) {
        Fail(StreamError::InvalidPath, EINVAL);
        return false;
    }
    if (!system::CreateOrTruncate(path, file, kind)) {
        Fail(StreamError::Open, system::LastSystemError());
        return false;
    }
    open = true;
    owned = true;
    return true;
}

bool FileStream::Attach(BorrowedFile borrowed) {
    Reset();
    if (!system::IsOpenForWriting(borrowed.handle)) {
        Fail(StreamError::Open, system::LastSystemError());
        return false;
    }
    file = borrowed.handle;
    kind = system::KindOf(file);
    // With the file at 100, stream offset 18 lies at 118. systemPosition 0 already stands for this
    // place, so bytes written in order need no seek.
    origin = system::CurrentPosition(file);
    open = true;
    return true;
}

bool FileStream::Attach(MemoryTarget target) {
    Reset();
    memory = target;
    inMemory = true;
    open = true;
    // The bytes go straight to the caller while they fit; a file that does
    // not goes on in the buffer, copied out as a file's would be written.
    if (target.data != nullptr) {
        window = target.data;
        windowSize = target.capacity;
        direct = true;
    }
    return true;
}

void FileStream::UseBuffer() {
    window = buffer;
    windowSize = bufferSize;
    direct = false;
}

bool FileStream::WriteAt(int64_t offset, const uint8_t* data, size_t count) {
    if (!status.Ok()) {
        return false;
    }
    if (inMemory) {
        const uint64_t at = static_cast<uint64_t>(offset);
        // Subtracting avoids a sum that could wrap, and the first test keeps the difference from
        // going below zero. With capacity 100 and offset 90, 10 bytes pass and 20 fail whole.
        if (at > memory.capacity || count > memory.capacity - at) {
            Fail(StreamError::BufferTooSmall, ENOBUFS);
            return false;
        }
        if (memory.data != nullptr) {
            std::memcpy(memory.data + at, data, count);
        }
        return true;
    }
    if (offset != systemPosition) {
        if (!system::SeekTo(file, origin + offset)) {
            Fail(StreamError::Seek, system::LastSystemError());
            return false;
        }
        systemPosition = offset;
    }
    // A write may take only part of the bytes; the loop goes on with the rest. One that takes none
    // counts as a failure, or the loop might never end.
    while (count > 0) {
        const int64_t written = system::WriteOnce(file, kind, data, count);
        if (written <= 0) {
            Fail(StreamError::Write, written < 0 ? system::LastSystemError() : system::NothingWrittenError());
            return false;
        }
        data += written;
        count -= static_cast<size_t>(written);
        systemPosition += written;
    }
    return true;
}

bool FileStream::Flush() {
    filled = std::max(filled, cursor);
    // The caller's memory holds its bytes already.
    bool ok = direct || filled == 0 || WriteAt(base, buffer, filled);
    UseBuffer();
    // The next byte belongs at the cursor, not at the end of what was written: with 100 bytes
    // filled and the cursor at 20, base moves on by 20 and the next WriteAt seeks back.
    base += static_cast<int64_t>(cursor);
    cursor = 0;
    filled = 0;
    return ok;
}

void FileStream::WriteSlow(const uint8_t* data, size_t count) {
    if (!open) {
        return;
    }
    Flush();
    // The flush left `buffer` as an empty window, so a smaller piece fits at its start; a larger
    // one skips the copy.
    if (count >= bufferSize) {
        WriteAt(base, data, count);
        base += static_cast<int64_t>(count);
        return;
    }
    std::memcpy(buffer, data, count);
    cursor = count;
}

void FileStream::Seek(int64_t offset) {
    if (!open) {
        return;
    }
    if (offset < 0) {
        Fail(StreamError::Seek, EINVAL);
        return;
    }
    // Remembers the end before the cursor moves back, so that a later flush still writes the bytes
    // beyond it.
    filled = std::max(filled, cursor);
    if (offset >= base && offset <= base + static_cast<int64_t>(filled)) {
        cursor = static_cast<size_t>(offset - base);
        return;
    }
    Flush();
    base = offset;
}

bool FileStream::Close() {
    if (!open) {
        return status.Ok();
    }
    // A failed flush does not keep an owned file from being closed.
    Flush();
    open = false;
    // A borrowed file stays open for its owner.
    if (owned && !system::CloseFile(file)) {
        Fail(StreamError::Close, system::LastSystemError());
    }
    owned = false;
    return status.Ok();
}

}  // namespace tarnwick
