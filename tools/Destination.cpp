// SPDX-License-Identifier: MIT
#include "tools/Destination.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

namespace tarnwick::tool {

namespace {

// Links followed before giving up, as the kernel does (ELOOP).
constexpr int maxLinkHops = 40;

// Pushes the parts of `path` so that the first comes off the back first.
// A "." stays, and a trailing slash is one: the part before it must be a
// folder.
void PushParts(const std::string& path, std::vector<std::string>& parts) {
    if (!path.empty() && path.back() == '/') {
        parts.push_back(".");
    }
    size_t end = path.size();
    while (end > 0) {
        const size_t slash = path.rfind('/', end - 1);
        const size_t begin = slash == std::string::npos ? 0 : slash + 1;
        if (end > begin) {
            parts.push_back(path.substr(begin, end - begin));
        }
        if (slash == std::string::npos) {
            break;
        }
        end = slash;
    }
}

std::string FolderShown(const std::string& name) { return name.empty() ? "." : name; }

// Whether nothing but "." parts are left: a name before them must be a
// folder.
bool OnlyFolderMarks(const std::vector<std::string>& parts) {
    for (const std::string& part : parts) {
        if (part != ".") {
            return false;
        }
    }
    return true;
}

// The kernel's own links in /proc (a process's descriptors, cwd, root)
// name open files, not paths: their text leads elsewhere, or nowhere.
bool IsProcessLink(int folder, const std::string& text) {
    if (text[0] != '/' && text.find(":[") == std::string::npos) {
        return false;
    }
    struct statfs system;
    return fstatfs(folder, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

// A descriptor's name in /proc: digits, without leading zeros.
bool IsNumber(const std::string& text) {
    if (text.empty() || (text[0] == '0' && text.size() > 1)) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// A folder of this process in /proc, as the process and as its thread see
// it, found once.
class OwnFolder {
public:
    OwnFolder(const char* asProcess, const char* asThread)
        : known{stat(asProcess, &folders[0]) == 0, stat(asThread, &folders[1]) == 0} {}

    bool Is(const struct stat& folder) const {
        return (known[0] && SameFile(folder, folders[0])) ||
               (known[1] && SameFile(folder, folders[1]));
    }

private:
    struct stat folders[2];
    bool known[2];
};

// A number in this process's folder of descriptors is a descriptor the
// runner handed over, written as it is.
bool IsOwnDescriptorFolder(const struct stat& folder) {
    static const OwnFolder descriptors("/proc/self/fd", "/proc/thread-self/fd");
    return descriptors.Is(folder);
}

// This process's own folder in /proc, whose links (cwd, root) lead to
// folders it has open.
bool IsOwnProcessFolder(const struct stat& folder) {
    static const OwnFolder process("/proc/self", "/proc/thread-self");
    return process.Is(folder);
}

enum class Links { Refused, Followed };

// `links` Followed only for the kernel's links of this process to what it
// has open, which lead by no path.
bool OpenFolder(int at, const char* name, Destination& destination, int& systemCode,
                Links links = Links::Refused) {
    const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC | (links == Links::Refused ? O_NOFOLLOW : 0);
    int opened;
    do {
        opened = openat(at, name, flags);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) {
        systemCode = errno;
        return false;
    }
    const int folder = AboveStandardStreams(opened);
    if (folder < 0 || fstat(folder, &destination.folderInfo) != 0) {
        systemCode = errno;
        if (folder >= 0) {
            close(folder);
        }
        return false;
    }
    destination.folder.Reset(folder);
    return true;
}

bool UseDescriptor(int descriptor, Destination& destination, int& systemCode) {
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || (flags & O_PATH) != 0 || (flags & O_ACCMODE) == O_RDONLY) {
        systemCode = EBADF;
        return false;
    }
    if (fstat(descriptor, &destination.info) != 0) {
        systemCode = errno;
        return false;
    }
    if (S_ISDIR(destination.info.st_mode)) {
        systemCode = EISDIR;
        return false;
    }
    destination.kind = Destination::Kind::Descriptor;
    destination.descriptor = descriptor;
    destination.folder.Reset();
    return true;
}

}  // namespace

void Descriptor::Reset(int next) {
    if (value >= 0) {
        close(value);
    }
    value = next;
}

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

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool MayUseInSharedFolder(const struct stat& folder, const struct stat& entry) {
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || entry.st_uid == geteuid() || entry.st_uid == folder.st_uid;
}

bool Resolve(const std::string& path, Destination& destination, int& systemCode) {
    if (path == "-") {
        return UseDescriptor(STDOUT_FILENO, destination, systemCode);
    }
    if (path.empty()) {
        systemCode = ENOENT;
        return false;
    }
    std::vector<std::string> parts;
    PushParts(path, parts);
    bool absolute = path[0] == '/';
    if (!OpenFolder(AT_FDCWD, absolute ? "/" : ".", destination, systemCode)) {
        return false;
    }
    destination.folderName = absolute ? "/" : "";
    int hops = 0;
    while (!parts.empty()) {
        const std::string part = parts.back();
        parts.pop_back();
        const bool last = parts.empty();
        const int folder = destination.folder.Get();
        if (part == ".") {
            if (last) {
                systemCode = EISDIR;
                return false;
            }
            continue;
        }
        if (IsNumber(part) && IsOwnDescriptorFolder(destination.folderInfo)) {
            if (last) {
                return UseDescriptor(part.size() <= 9 ? std::stoi(part) : -1, destination,
                                     systemCode);
            }
            // A folder the runner handed over, such as /dev/fd/3/song.mid.
            Descriptor previous(destination.folder.Release());
            if (!OpenFolder(previous.Get(), part.c_str(), destination, systemCode,
                            Links::Followed)) {
                return false;
            }
            destination.folderName += "/" + part;
            continue;
        }
        struct stat info;
        if (part != ".." && fstatat(folder, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT && !last && OnlyFolderMarks(parts)) {
                systemCode = EISDIR;  // a folder's name, where no folder is
                return false;
            }
            if (errno != ENOENT || !last) {
                systemCode = errno;
                return false;
            }
            destination.kind = Destination::Kind::Missing;
            destination.name = part;
            destination.folderName = FolderShown(destination.folderName);
            return true;
        }
        if (part != ".." && S_ISLNK(info.st_mode)) {
            if (++hops > maxLinkHops) {
                systemCode = ELOOP;
                return false;
            }
            if (!MayUseInSharedFolder(destination.folderInfo, info)) {
                systemCode = EACCES;
                return false;
            }
            char link[PATH_MAX];
            const ssize_t length = readlinkat(folder, part.c_str(), link, sizeof link);
            if (length <= 0 || static_cast<size_t>(length) >= sizeof link) {
                systemCode = length < 0 ? errno : length == 0 ? ENOENT : ENAMETOOLONG;
                return false;
            }
            const std::string next(link, static_cast<size_t>(length));
            if (IsProcessLink(folder, next)) {
                // Only this process's own, to a folder it has open.
                if (!IsOwnProcessFolder(destination.folderInfo)) {
                    systemCode = ENXIO;
                    return false;
                }
                Descriptor previous(destination.folder.Release());
                if (last || !OpenFolder(previous.Get(), part.c_str(), destination, systemCode,
                                        Links::Followed)) {
                    systemCode = last ? EISDIR : ENXIO;
                    return false;
                }
                destination.folderName += "/" + part;
                continue;
            }
            PushParts(next, parts);
            if (next[0] == '/') {
                if (!OpenFolder(AT_FDCWD, "/", destination, systemCode)) {
                    return false;
                }
                destination.folderName = "/";
            }
            continue;
        }
        if (part == ".." || S_ISDIR(info.st_mode)) {
            if (last) {
                systemCode = EISDIR;
                return false;
            }
            Descriptor previous(destination.folder.Release());
            if (!OpenFolder(previous.Get(), part.c_str(), destination, systemCode)) {
                // Swapped for a link since it was looked at: look again.
                if (systemCode != ENOTDIR || ++hops > maxLinkHops) {
                    return false;
                }
                destination.folder.Reset(previous.Release());
                fstat(destination.folder.Get(), &destination.folderInfo);
                parts.push_back(part);
                continue;
            }
            const std::string& shown = destination.folderName;
            destination.folderName = shown.empty()  ? part
                                     : shown == "/" ? "/" + part
                                                    : shown + "/" + part;
            continue;
        }
        if (!last) {
            systemCode = ENOTDIR;
            return false;
        }
        destination.kind = Destination::Kind::Existing;
        destination.name = part;
        destination.info = info;
        destination.folderName = FolderShown(destination.folderName);
        return true;
    }
    // Only "." and "/" parts: the folder itself.
    systemCode = EISDIR;
    return false;
}

}  // namespace tarnwick::tool
