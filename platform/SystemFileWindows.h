// SPDX-License-Identifier: MIT
// The stream's system calls on Windows; included through
// platform/SystemFile.h, inline, so that a call costs no more than the system's.
#pragma once

#include <windows.h>

#include <algorithm>

#include "platform/FileStream.h"

namespace tarnwick::system {

inline int LastSystemError() { return static_cast<int>(GetLastError()); }
// A write that wrote nothing found no room, as ENOSPC says on POSIX: the
// system sets no error for a write that succeeds, so its last one is stale.
inline int NothingWrittenError() { return ERROR_DISK_FULL; }

inline bool CreateOrTruncate(const PathChar* path, NativeFile& file) {
    const HANDLE handle = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    file = handle;
    return handle != INVALID_HANDLE_VALUE;
}

// Windows has no cheap way to ask a handle's access; a write will say.
inline bool IsOpenForWriting(NativeFile file) {
    if (file == nullptr || file == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return true;
}

inline int64_t CurrentPosition(NativeFile file) {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    LARGE_INTEGER position;
    return SetFilePointerEx(static_cast<HANDLE>(file), zero, &position, FILE_CURRENT)
               ? position.QuadPart
               : 0;
}

inline bool SeekTo(NativeFile file, int64_t offset) {
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    return SetFilePointerEx(static_cast<HANDLE>(file), distance, nullptr, FILE_BEGIN) != 0;
}

inline int64_t WriteOnce(NativeFile file, const uint8_t* data, size_t count) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count, 0x40000000));
    if (!WriteFile(static_cast<HANDLE>(file), data, chunk, &written, nullptr)) {
        return -1;
    }
    return written;
}

inline bool CloseFile(NativeFile file) { return CloseHandle(static_cast<HANDLE>(file)) != 0; }

}  // namespace tarnwick::system
