// SPDX-License-Identifier: MIT
#include "tools/OutputFile.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>

#include "tools/Attributes.h"

namespace tarnwick::tool {

namespace {

const char* const programName = "tarnwick";
// Links followed before giving up, as the kernel does (ELOOP).
constexpr int maxLinkHops = 40;
// Times the target is looked at anew when it changes under the tool.
constexpr int maxAttempts = 3;
constexpr char temporaryPrefix[] = ".tarnwick-";

int CannotWrite(const char* what, const std::string& target, int systemCode) {
    std::cerr << programName << ": cannot " << what << " '" << target
              << "': " << std::strerror(systemCode) << "\n";
    return exitWriteFailed;
}

void Note(const std::string& message) { std::cerr << programName << ": " << message << "\n"; }

// Moves a descriptor that landed on 0, 1 or 2 (closed at start) above them,
// so that nothing meant for the standard streams reaches it; -1 with errno
// when no descriptor is free there.
int AboveStandardStreams(int descriptor) {
    if (descriptor > STDERR_FILENO || descriptor < 0) {
        return descriptor;
    }
    const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int savedErrno = errno;
    close(descriptor);
    errno = savedErrno;
    return moved;
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int value = -1) : value(value) {}
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return value; }
    void Reset(int next = -1) {
        if (value >= 0) {
            close(value);
        }
        value = next;
    }
    int Release() {
        const int released = value;
        value = -1;
        return released;
    }

private:
    int value;
};

// The temporary file for the signal handler, which may use nothing but
// what is async-signal-safe: its folder's descriptor, a fixed name and a
// flag.
int temporaryFolder = -1;
char temporaryName[sizeof temporaryPrefix + 8];
volatile sig_atomic_t temporaryExists = 0;
const int terminatingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};

void RemoveTemporaryAndDie(int signalNumber) {
    const int savedErrno = errno;
    if (temporaryExists) {
        unlinkat(temporaryFolder, temporaryName, 0);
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

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The kernel's rule for links in shared folders (fs.protected_symlinks),
// kept whatever the system's setting: a link in a sticky folder that anyone
// may write is followed only if it is the user's or the folder owner's.
bool MayFollow(const std::string& link, const struct stat& info) {
    struct stat folder;
    if (stat(DirectoryOf(link).c_str(), &folder) != 0) {
        return false;
    }
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || info.st_uid == geteuid() || info.st_uid == folder.st_uid;
}

// The path that `target`'s chain of links ends at: an existing file that is
// no link, or a name to be made.
bool FollowLinks(const std::string& target, std::string& destination, int& systemCode) {
    std::string path = target;
    for (int hop = 0; hop <= maxLinkHops; ++hop) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) {
            if (errno != ENOENT) {
                systemCode = errno;
                return false;
            }
            destination = path;
            return true;
        }
        if (!S_ISLNK(info.st_mode)) {
            destination = path;
            return true;
        }
        if (!MayFollow(path, info)) {
            systemCode = EACCES;
            return false;
        }
        char link[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), link, sizeof link);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof link) {
            systemCode = length < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        const std::string next(link, static_cast<size_t>(length));
        path = next[0] == '/' ? next : DirectoryOf(path) + "/" + next;
    }
    systemCode = ELOOP;
    return false;
}

// A device or a FIFO: opened write-only, as any tool does, so that a FIFO
// waits for its reader instead of swallowing the file.
int WriteInPlace(const std::string& target, const WriteToDescriptor& write) {
    Descriptor file;
    int opened;
    do {
        opened = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) {
        return CannotWrite("open", target, errno);
    }
    file.Reset(AboveStandardStreams(opened));
    if (file.Get() < 0) {
        return CannotWrite("open", target, errno);
    }
    struct stat info;
    if (fstat(file.Get(), &info) != 0) {
        return CannotWrite("open", target, errno);
    }
    // Swapped for a regular file since it was looked at: not ours to write
    // over in place.
    if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
        Note("cannot write '" + target + "': it changed from a device to a file meanwhile");
        return exitWriteFailed;
    }
    if (isatty(file.Get())) {
        Note("cannot write '" + target + "': it is a terminal, which shows no MIDI file");
        return exitUsage;
    }
    const StreamStatus status = write(file.Get());
    if (!status.Ok()) {
        return CannotWrite("write", target, status.systemCode);
    }
    if (close(file.Release()) != 0) {
        return CannotWrite("write", target, errno);
    }
    return exitWritten;
}

// The folder that will hold the file, open, so that every later step names
// the file relative to it and a swapped folder cannot move them elsewhere.
struct Place {
    Descriptor folder;
    std::string folderName;
    std::string name;
};

// The temporary file, created in the target's folder under a name nobody
// else has, and only ever used through its descriptor but for the rename.
class TemporaryFile {
public:
    explicit TemporaryFile(const Place& place) : place(place) {}
    ~TemporaryFile() { Discard(); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // `mode` before the umask and the folder's default ACL, as for any file
    // made there.
    bool Create(mode_t mode, int& systemCode) {
        constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        for (int attempt = 0; attempt < 100; ++attempt) {
            unsigned char random[sizeof temporaryName - sizeof temporaryPrefix];
            if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
                systemCode = errno;
                return false;
            }
            SignalsHeld held;
            std::memcpy(temporaryName, temporaryPrefix, sizeof temporaryPrefix - 1);
            for (size_t i = 0; i < sizeof random; ++i) {
                temporaryName[sizeof temporaryPrefix - 1 + i] = letters[random[i] % (sizeof letters - 1)];
            }
            temporaryName[sizeof temporaryName - 1] = '\0';
            const int created = openat(place.folder.Get(), temporaryName,
                                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (created < 0) {
                if (errno == EEXIST) {
                    continue;
                }
                systemCode = errno;
                return false;
            }
            temporaryFolder = place.folder.Get();
            temporaryExists = 1;
            file.Reset(AboveStandardStreams(created));
            if (file.Get() < 0) {
                systemCode = errno;
                return false;
            }
            return true;
        }
        systemCode = EEXIST;
        return false;
    }

    int Get() const { return file.Get(); }

    // Syncs and closes the file, then renames it to the place's name: over
    // the file there when `replacing`, and only where nothing is otherwise.
    // Fails with EEXIST when the temporary name no longer holds this file,
    // and with ENOTEMPTY when a file appeared under the new name meanwhile.
    bool Commit(bool replacing, int& systemCode) {
        struct stat written;
        if (fsync(file.Get()) != 0 || fstat(file.Get(), &written) != 0) {
            systemCode = errno;
            return false;
        }
        if (close(file.Release()) != 0) {
            systemCode = errno;
            return false;
        }
        SignalsHeld held;
        struct stat named;
        if (fstatat(place.folder.Get(), temporaryName, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !SameFile(named, written)) {
            // Not ours any more: leave the name alone.
            temporaryExists = 0;
            systemCode = EEXIST;
            return false;
        }
        const int folder = place.folder.Get();
        const char* const name = place.name.c_str();
        int renamed = replacing ? renameat(folder, temporaryName, folder, name)
                                : renameat2(folder, temporaryName, folder, name, RENAME_NOREPLACE);
        if (renamed != 0 && !replacing && errno == EINVAL) {
            // The file system cannot refuse to replace; ask first instead.
            struct stat existing;
            if (fstatat(folder, name, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
                errno = EEXIST;
            } else {
                renamed = renameat(folder, temporaryName, folder, name);
            }
        }
        if (renamed != 0) {
            systemCode = errno == EEXIST ? ENOTEMPTY : errno;
            return false;
        }
        temporaryExists = 0;
        return true;
    }

    void Discard() {
        file.Reset();
        SignalsHeld held;
        if (temporaryExists) {
            unlinkat(place.folder.Get(), temporaryName, 0);
            temporaryExists = 0;
        }
    }

private:
    const Place& place;
    Descriptor file;
};

// The old file's owner, group, mode and attributes onto the new one. Owner
// and group only as far as the runner may set them, and said when not.
bool MakeLike(int newFile, const struct stat& old, int oldFile, const std::string& target) {
    if (fchown(newFile, old.st_uid, old.st_gid) != 0) {
        const bool groupKept = fchown(newFile, static_cast<uid_t>(-1), old.st_gid) == 0;
        if (old.st_uid != geteuid()) {
            Note("'" + target + "' now belongs to you: its owner could not be kept");
        } else if (!groupKept) {
            Note("'" + target + "' now has your group: its group could not be kept");
        }
    }
    // After the owner, which may clear them. Set-user-ID and set-group-ID
    // go, as any write of the file would clear them.
    if (fchmod(newFile, old.st_mode & 01777) != 0) {
        CannotWrite("keep the mode of", target, errno);
        return false;
    }
    // An ACL the folder's default gave the new file is not the old one's.
    if (fremovexattr(newFile, "system.posix_acl_access") != 0 && errno != ENODATA &&
        errno != ENOTSUP) {
        CannotWrite("keep the ACL of", target, errno);
        return false;
    }
    if (oldFile < 0) {
        if (attributesKept) {
            Note("'" + target + "' cannot be read, so its ACL and extended attributes are not kept");
        }
        return true;
    }
    std::string failure;
    if (!CopyAttributes(oldFile, newFile, failure)) {
        std::cerr << programName << ": cannot keep the attributes of '" << target
                  << "': " << failure << "\n";
        return false;
    }
    return true;
}

// A crash soon after the rename could otherwise lose the new name.
bool SyncFolder(int folder, int& systemCode) {
    // EINVAL: the file system has no way to sync a folder; nothing to do.
    if (fsync(folder) == 0 || errno == EINVAL) {
        return true;
    }
    systemCode = errno;
    return false;
}

enum class Outcome { Done, Changed };

// A new or regular file: written under a temporary name beside it and
// renamed over it only when complete, so that a failure leaves any earlier
// file as it was and nothing half-written behind. `existing` is what the
// place's name held when it was looked at, or null for nothing.
Outcome WriteReplacing(const std::string& target, const Place& place, const struct stat* existing,
                       const WriteToDescriptor& write, int& exitStatus) {
    const int folder = place.folder.Get();
    const char* const name = place.name.c_str();
    struct stat old = {};
    Descriptor oldFile;
    if (existing != nullptr) {
        // Renaming over a file we may not write would replace it all the
        // same; a read-only file stays read-only instead.
        if (faccessat(folder, name, W_OK, 0) != 0) {
            exitStatus = CannotWrite("write", target, errno);
            return Outcome::Done;
        }
        const int opened =
            openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (opened >= 0) {
            oldFile.Reset(AboveStandardStreams(opened));
            if (oldFile.Get() < 0 || fstat(oldFile.Get(), &old) != 0) {
                exitStatus = CannotWrite("write", target, errno);
                return Outcome::Done;
            }
            if (!S_ISREG(old.st_mode) || !SameFile(old, *existing)) {
                return Outcome::Changed;
            }
        } else if (errno == EACCES) {
            // A file the user may write but not read: its attributes stay
            // unread, the rest is known.
            old = *existing;
        } else if (errno == ELOOP || errno == ENOENT) {
            return Outcome::Changed;
        } else {
            exitStatus = CannotWrite("write", target, errno);
            return Outcome::Done;
        }
        if (old.st_nlink > 1) {
            Note("'" + target + "' has other hard links; they keep the earlier file");
        }
    }

    TemporaryFile temporary(place);
    int systemCode = 0;
    // Private while it is written when it replaces a file of its own mode.
    if (!temporary.Create(existing != nullptr ? 0600 : 0666, systemCode)) {
        std::cerr << programName << ": cannot create '" << target << "' (a new file in '"
                  << place.folderName << "'): " << std::strerror(systemCode) << "\n";
        exitStatus = exitWriteFailed;
        return Outcome::Done;
    }
    const StreamStatus status = write(temporary.Get());
    if (!status.Ok()) {
        exitStatus = CannotWrite("write", target, status.systemCode);
        return Outcome::Done;
    }
    if (existing != nullptr && !MakeLike(temporary.Get(), old, oldFile.Get(), target)) {
        exitStatus = exitWriteFailed;
        return Outcome::Done;
    }
    if (!temporary.Commit(existing != nullptr, systemCode)) {
        if (systemCode == EEXIST) {
            Note("cannot replace '" + target +
                 "': its temporary file was swapped for another while it was written");
        } else if (systemCode == ENOTEMPTY) {
            Note("cannot create '" + target + "': a file of that name appeared meanwhile");
        } else {
            CannotWrite("replace", target, systemCode);
        }
        exitStatus = exitWriteFailed;
        return Outcome::Done;
    }
    if (!SyncFolder(folder, systemCode)) {
        std::cerr << programName << ": '" << target
                  << "' is written, but its folder could not be synced, so a crash may lose it: "
                  << std::strerror(systemCode) << "\n";
        exitStatus = exitWriteFailed;
        return Outcome::Done;
    }
    exitStatus = exitWritten;
    return Outcome::Done;
}

}  // namespace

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
    // A file size limit then fails the write (EFBIG) instead of killing the
    // tool with its temporary file in place.
    signal(SIGXFSZ, SIG_IGN);
}

int WriteOutputFile(const std::string& target, const WriteToDescriptor& write) {
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        struct stat info;
        if (stat(target.c_str(), &info) == 0) {
            if (S_ISDIR(info.st_mode)) {
                return CannotWrite("write", target, EISDIR);
            }
            if (!S_ISREG(info.st_mode)) {
                return WriteInPlace(target, write);
            }
        } else if (errno != ENOENT) {
            return CannotWrite("create", target, errno);
        }
        // A symbolic link keeps pointing where it did: the file it names is
        // the one replaced, or made.
        std::string destination;
        int systemCode = 0;
        if (!FollowLinks(target, destination, systemCode)) {
            return CannotWrite("create", target, systemCode);
        }
        Place place;
        place.folderName = DirectoryOf(destination);
        place.name = NameOf(destination);
        const int folder = open(place.folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) {
            return CannotWrite("create", target, errno);
        }
        place.folder.Reset(AboveStandardStreams(folder));
        if (place.folder.Get() < 0) {
            return CannotWrite("create", target, errno);
        }
        struct stat existing;
        const bool exists =
            fstatat(place.folder.Get(), place.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
        if (!exists && errno != ENOENT) {
            return CannotWrite("create", target, errno);
        }
        if (exists && !S_ISREG(existing.st_mode)) {
            continue;  // it changed since it was looked at: look again
        }
        int exitStatus = exitWriteFailed;
        if (WriteReplacing(target, place, exists ? &existing : nullptr, write, exitStatus) ==
            Outcome::Done) {
            return exitStatus;
        }
    }
    Note("cannot write '" + target + "': it kept changing while it was written");
    return exitWriteFailed;
}

int WriteStandardOutput(const WriteToDescriptor& write) {
    if (isatty(STDOUT_FILENO)) {
        std::cerr << programName << ": standard output is a terminal; a MIDI file is written "
                  << "to a file, a pipe or a player (-o FILE, or -o - | timidity -)\n"
                  << "Try '" << programName << " --help' for more information.\n";
        return exitUsage;
    }
    const StreamStatus status = write(STDOUT_FILENO);
    if (!status.Ok()) {
        std::cerr << programName << ": cannot write to standard output: "
                  << std::strerror(status.systemCode) << "\n";
        return exitWriteFailed;
    }
    return exitWritten;
}

}  // namespace tarnwick::tool
