#include "tools/OutputFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include "tools/Attributes.h"

namespace tarnwick::tool {

namespace {

const char* const programName = "tarnwick";
// Links followed before giving up, as the kernel does (ELOOP).
constexpr int maxLinkHops = 40;

int CannotWrite(const char* what, const std::string& target, int systemCode) {
    std::cerr << programName << ": cannot " << what << " '" << target
              << "': " << std::strerror(systemCode) << "\n";
    return exitWriteFailed;
}

void Note(const std::string& message) { std::cerr << programName << ": " << message << "\n"; }

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The temporary file's name for the signal handler, which may use nothing
// but what is async-signal-safe: a fixed buffer and a flag.
char temporaryName[PATH_MAX + 1];
volatile sig_atomic_t temporaryExists = 0;
const int terminatingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveTemporaryAndDie(int signalNumber) {
    const int savedErrno = errno;
    if (temporaryExists) {
        unlink(temporaryName);
    }
    errno = savedErrno;
    // The handler was reset to the default on entry, so the signal, raised
    // again, ends the process once this handler returns.
    raise(signalNumber);
}

// Keeps the handler out while the name and the flag change together.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int signalNumber : terminatingSignals) {
            sigaddset(&held, signalNumber);
        }
        sigprocmask(SIG_BLOCK, &held, &previous);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous;
};

// The file a dangling link chain names, to be created; `target` itself when
// it is no link.
bool FollowDanglingLinks(const std::string& target, std::string& destination, int& systemCode) {
    std::string path = target;
    for (int hop = 0; hop <= maxLinkHops; ++hop) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) {
            if (errno == ENOENT) {
                destination = path;
                return true;
            }
            systemCode = errno;
            return false;
        }
        if (!S_ISLNK(info.st_mode)) {
            destination = path;
            return true;
        }
        char link[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), link, sizeof link);
        if (length < 0 || static_cast<size_t>(length) >= sizeof link) {
            systemCode = length < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        const std::string next(link, static_cast<size_t>(length));
        path = next[0] == '/' ? next : DirectoryOf(path) + "/" + next;
    }
    systemCode = ELOOP;
    return false;
}

bool WriteAll(int descriptor, const WriteToDescriptor& write, int& systemCode) {
    const StreamStatus status = write(descriptor);
    systemCode = status.systemCode;
    return status.Ok();
}

// A device or a FIFO: opened write-only, as any tool does, so that a FIFO
// waits for its reader instead of swallowing the file.
int WriteInPlace(const std::string& target, const std::string& path,
                 const WriteToDescriptor& write) {
    int descriptor;
    do {
        descriptor = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        return CannotWrite("open", target, errno);
    }
    descriptor = AboveStandardStreams(descriptor);
    struct stat info;
    // Swapped for a regular file since it was looked at: not ours to write
    // over in place.
    if (fstat(descriptor, &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
        close(descriptor);
        return CannotWrite("write", target, EAGAIN);
    }
    int systemCode = 0;
    if (!WriteAll(descriptor, write, systemCode)) {
        close(descriptor);
        return CannotWrite("write", target, systemCode);
    }
    if (close(descriptor) != 0) {
        return CannotWrite("write", target, errno);
    }
    return exitWritten;
}

// The old file's owner, group, mode and attributes onto the new one. Owner
// and group only as far as the runner may set them, and said when not.
bool MakeLike(int newFile, const struct stat& old, int oldFile, const std::string& target,
              int& systemCode) {
    if (fchown(newFile, old.st_uid, old.st_gid) != 0) {
        const bool groupKept = fchown(newFile, static_cast<uid_t>(-1), old.st_gid) == 0;
        if (old.st_uid != geteuid()) {
            Note("'" + target + "' now belongs to you: its owner could not be kept");
        } else if (!groupKept) {
            Note("'" + target + "' now has your group: its group could not be kept");
        }
    }
    // After the owner: a change of owner clears the set-user-ID bits.
    if (fchmod(newFile, old.st_mode & 07777) != 0) {
        systemCode = errno;
        return false;
    }
    if (oldFile < 0) {
        if (attributesKept) {
            Note("'" + target + "' cannot be read, so its extended attributes are not kept");
        }
        return true;
    }
    std::string failure;
    if (!CopyAttributes(oldFile, newFile, failure)) {
        std::cerr << programName << ": cannot keep the attributes of '" << target
                  << "': " << failure << "\n";
        systemCode = 0;
        return false;
    }
    return true;
}

class TemporaryFile {
public:
    ~TemporaryFile() { Discard(); }

    bool Create(const std::string& folder, int& systemCode) {
        const std::string pattern = folder + "/.tarnwick-XXXXXX";
        if (pattern.size() >= sizeof temporaryName) {
            systemCode = ENAMETOOLONG;
            return false;
        }
        SignalsHeld held;
        std::memcpy(temporaryName, pattern.c_str(), pattern.size() + 1);
        descriptor = mkostemp(temporaryName, O_CLOEXEC);
        if (descriptor < 0) {
            systemCode = errno;
            return false;
        }
        temporaryExists = 1;
        descriptor = AboveStandardStreams(descriptor);
        return true;
    }

    int Descriptor() const { return descriptor; }

    // Syncs and closes the file, then renames it to `destination`, unless
    // the name no longer holds this file (someone swapped it).
    bool Commit(const std::string& destination, int& systemCode) {
        struct stat written;
        if (fsync(descriptor) != 0 || fstat(descriptor, &written) != 0) {
            systemCode = errno;
            return false;
        }
        const int closing = close(descriptor);
        descriptor = -1;
        if (closing != 0) {
            systemCode = errno;
            return false;
        }
        SignalsHeld held;
        struct stat named;
        if (lstat(temporaryName, &named) != 0 || named.st_dev != written.st_dev ||
            named.st_ino != written.st_ino) {
            // Not ours any more: leave the name alone.
            temporaryExists = 0;
            systemCode = EEXIST;
            return false;
        }
        if (rename(temporaryName, destination.c_str()) != 0) {
            systemCode = errno;
            return false;
        }
        temporaryExists = 0;
        return true;
    }

    void Discard() {
        if (descriptor >= 0) {
            close(descriptor);
            descriptor = -1;
        }
        SignalsHeld held;
        if (temporaryExists) {
            unlink(temporaryName);
            temporaryExists = 0;
        }
    }

private:
    int descriptor = -1;
};

// A crash soon after the rename could otherwise lose the new name.
bool SyncFolder(const std::string& folder, int& systemCode) {
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        systemCode = errno;
        return false;
    }
    // EINVAL: the file system has no way to sync a folder; nothing to do.
    const bool synced = fsync(descriptor) == 0 || errno == EINVAL;
    systemCode = errno;
    close(descriptor);
    return synced;
}

// A new or regular file: written under a temporary name beside it and
// renamed over it only when complete, so that a failure leaves any earlier
// file as it was and nothing half-written behind.
int WriteReplacing(const std::string& target, const std::string& destination, bool exists,
                   const WriteToDescriptor& write) {
    struct stat old = {};
    int oldFile = -1;
    if (exists) {
        // Renaming over a file we may not write would replace it all the
        // same; a read-only file stays read-only instead.
        if (access(destination.c_str(), W_OK) != 0) {
            return CannotWrite("write", target, errno);
        }
        oldFile = open(destination.c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (oldFile >= 0) {
            oldFile = AboveStandardStreams(oldFile);
        }
        if ((oldFile >= 0 ? fstat(oldFile, &old) : lstat(destination.c_str(), &old)) != 0) {
            const int systemCode = errno;
            if (oldFile >= 0) {
                close(oldFile);
            }
            return CannotWrite("write", target, systemCode);
        }
        if (old.st_nlink > 1) {
            Note("'" + target + "' has other hard links; they keep the earlier file");
        }
    }
    struct OldFile {
        int descriptor;
        ~OldFile() {
            if (descriptor >= 0) {
                close(descriptor);
            }
        }
    } oldFileCloser{oldFile};

    const std::string folder = DirectoryOf(destination);
    TemporaryFile temporary;
    int systemCode = 0;
    if (!temporary.Create(folder, systemCode)) {
        return CannotWrite("create", target, systemCode);
    }
    if (!WriteAll(temporary.Descriptor(), write, systemCode)) {
        return CannotWrite("write", target, systemCode);
    }
    if (exists) {
        if (!MakeLike(temporary.Descriptor(), old, oldFile, target, systemCode)) {
            return systemCode != 0 ? CannotWrite("write", target, systemCode) : exitWriteFailed;
        }
    } else {
        // mkostemp makes the file private; a new file gets the usual mode.
        const mode_t mask = umask(0);
        umask(mask);
        if (fchmod(temporary.Descriptor(), 0666 & ~mask) != 0) {
            return CannotWrite("write", target, errno);
        }
    }
    if (!temporary.Commit(destination, systemCode)) {
        if (systemCode == EEXIST) {
            Note("cannot replace '" + target +
                 "': its temporary file was swapped for another while it was written");
            return exitWriteFailed;
        }
        return CannotWrite("replace", target, systemCode);
    }
    if (!SyncFolder(folder, systemCode)) {
        std::cerr << programName << ": '" << target
                  << "' is written, but its folder could not be synced, so a crash may lose it: "
                  << std::strerror(systemCode) << "\n";
        return exitWriteFailed;
    }
    return exitWritten;
}

}  // namespace

int AboveStandardStreams(int descriptor) {
    if (descriptor > STDERR_FILENO) {
        return descriptor;
    }
    const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) {
        return descriptor;
    }
    close(descriptor);
    return moved;
}

void RemoveTemporaryFileOnSignals() {
    struct sigaction action = {};
    action.sa_handler = RemoveTemporaryAndDie;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : terminatingSignals) {
        struct sigaction previous;
        // A signal the caller chose to ignore stays ignored (nohup).
        if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
            sigaction(signalNumber, &action, nullptr);
        }
    }
}

int WriteOutputFile(const std::string& target, const WriteToDescriptor& write) {
    struct stat info;
    if (stat(target.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return CannotWrite("write", target, EISDIR);
        }
        if (!S_ISREG(info.st_mode)) {
            return WriteInPlace(target, target, write);
        }
        // A symbolic link keeps pointing where it did: the file it names is
        // the one replaced.
        char resolved[PATH_MAX];
        if (realpath(target.c_str(), resolved) == nullptr) {
            return CannotWrite("write", target, errno);
        }
        return WriteReplacing(target, resolved, true, write);
    }
    if (errno != ENOENT) {
        return CannotWrite("create", target, errno);
    }
    // Nothing there, or a link to nothing: the file the links name is made.
    std::string destination;
    int systemCode = 0;
    if (!FollowDanglingLinks(target, destination, systemCode)) {
        return CannotWrite("create", target, systemCode);
    }
    return WriteReplacing(target, destination, false, write);
}

int WriteStandardOutput(const WriteToDescriptor& write) {
    const std::string name = "standard output";
    if (isatty(STDOUT_FILENO)) {
        std::cerr << programName << ": standard output is a terminal; a MIDI file is written "
                  << "to a file, a pipe or a player (-o FILE, or -o - | timidity -)\n"
                  << "Try '" << programName << " --help' for more information.\n";
        return exitUsage;
    }
    int systemCode = 0;
    if (!WriteAll(STDOUT_FILENO, write, systemCode)) {
        return CannotWrite("write", name, systemCode);
    }
    return exitWritten;
}

}  // namespace tarnwick::tool
