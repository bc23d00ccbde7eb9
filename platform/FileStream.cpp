// SPDX-License-Identifier: MIT
#include "platform/FileStream.h"

#include <algorithm>
#include <cerrno>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tarnwick {

namespace {

#if defined(_WIN32)
int LastSystemError() { return static_cast<int>(GetLastError()); }
#else
int LastSystemError() { return errno; }
#endif

}  // namespace

void FileStream::Fail(StreamError error, int systemCode) {
    if (status.Ok()) {
        status.error = error;
        status.systemCode = systemCode;
    }
}

bool FileStream::Open(const PathChar* path) {
    if (open) {
        Close();
    }
    base = 0;
    cursor = 0;
    filled = 0;
    systemPosition = 0;
    status = StreamStatus();
    if (path == nullptr) {
        Fail(StreamError::InvalidPath, EINVAL);
        return false;
    }
#if defined(_WIN32)
    HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Fail(StreamError::Open, LastSystemError());
        return false;
    }
    handle = h;
#else
    int fd;
    do {
        fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        Fail(StreamError::Open, LastSystemError());
        return false;
    }
    descriptor = fd;
#endif
    open = true;
    return true;
}

bool FileStream::WriteAt(int64_t offset, const uint8_t* data, size_t count) {
    if (!status.Ok()) {
        return false;
    }
#if defined(_WIN32)
    if (offset != systemPosition) {
        LARGE_INTEGER distance;
        distance.QuadPart = offset;
        if (!SetFilePointerEx(static_cast<HANDLE>(handle), distance, nullptr, FILE_BEGIN)) {
            Fail(StreamError::Seek, LastSystemError());
            return false;
        }
        systemPosition = offset;
    }
    while (count > 0) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(count, 0x40000000));
        DWORD written = 0;
        if (!WriteFile(static_cast<HANDLE>(handle), data, chunk, &written, nullptr) ||
            written == 0) {
            Fail(StreamError::Write, LastSystemError());
            return false;
        }
        data += written;
        count -= written;
        systemPosition += written;
    }
#else
    if (offset != systemPosition) {
        if (::lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) < 0) {
            Fail(StreamError::Seek, LastSystemError());
            return false;
        }
        systemPosition = offset;
    }
    while (count > 0) {
        ssize_t written = ::write(descriptor, data, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail(StreamError::Write, LastSystemError());
            return false;
        }
        if (written == 0) {
            Fail(StreamError::Write, ENOSPC);
            return false;
        }
        data += written;
        count -= static_cast<size_t>(written);
        systemPosition += written;
    }
#endif
    return true;
}

bool FileStream::Flush() {
    filled = std::max(filled, cursor);
    bool ok = filled == 0 || WriteAt(base, buffer, filled);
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
    Flush();
    open = false;
#if defined(_WIN32)
    if (!CloseHandle(static_cast<HANDLE>(handle))) {
        Fail(StreamError::Close, LastSystemError());
    }
    handle = nullptr;
#else
    // A close interrupted by a signal has still released the descriptor on
    // Linux, so it is not retried.
    if (::close(descriptor) != 0) {
        Fail(StreamError::Close, LastSystemError());
    }
    descriptor = -1;
#endif
    return status.Ok();
}

}  // namespace tarnwick
