// SPDX-License-Identifier: MIT
// The system calls behind FileStream, one header for each system: the
// build's target picks SystemFilePOSIX.h or SystemFileWindows.h. Each call
// that fails leaves the system's reason for LastSystemError:
//   int LastSystemError();       errno, or GetLastError on Windows
//   int NothingWrittenError();   the reason for a write that wrote nothing
//   bool CreateOrTruncate(path, file&)   for reading and writing, binary
//   bool IsOpenForWriting(file)
//   int64_t CurrentPosition(file)        0 where there is none (a pipe)
//   bool SeekTo(file, offset)
//   int64_t WriteOnce(file, data, count) bytes written, 0 none, -1 failed;
//                                        retried when interrupted
//   bool CloseFile(file)
#pragma once

#if defined(_WIN32)
#include "platform/SystemFileWindows.h"
#else
#include "platform/SystemFilePOSIX.h"
#endif
