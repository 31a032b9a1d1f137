#include "runtime/platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include "runtime/core/interrupt.h"

namespace kel::files {

namespace {

// A path the system would read only up to its first NUL names another file.
bool usable(const std::string& path) {
    if (path.find('\0') == std::string::npos) return true;
    errno = EINVAL;
    return false;
}

// The largest count one read(2) or write(2) call takes on Linux.
constexpr int64_t MAX_CHUNK = 0x7FFFF000;

Info info_of(const struct stat& st) {
    Info info;
    if (S_ISREG(st.st_mode))
        info.kind = Kind::regular;
    else if (S_ISDIR(st.st_mode))
        info.kind = Kind::directory;
    info.size = int64_t(st.st_size);
    info.modified_seconds = int64_t(st.st_mtim.tv_sec);
    info.modified_nanoseconds = int32_t(st.st_mtim.tv_nsec);
    return info;
}

// Keeps errno across the clean-up after a failure.
struct KeptErrno {
    int saved = errno;
    ~KeptErrno() { errno = saved; }
};

// A path cut after its last "/": the directory part with its "/" (empty for
// a bare name) and the name.
std::pair<std::string, std::string> split_name(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {std::string(), path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// Where a path finally leads once its symbolic links are followed, each
// relative target read from its link's directory. A link that lies in /proc
// names an open descriptor or a process's file: its text is no path to
// replace.
enum class Leads : uint8_t { name, proc_link, nowhere };
Leads follow_links(std::string& path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return Leads::name;
        std::string directory = split_name(path).first;
        struct statfs fs;
        if (::statfs(directory.empty() ? "." : directory.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC)
            return Leads::proc_link;
        std::string target(PATH_MAX, '\0');
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return Leads::nowhere;
        if (size_t(n) == target.size()) {
            errno = ENAMETOOLONG;
            return Leads::nowhere;
        }
        target.resize(size_t(n));
        path = target[0] == '/' ? target : directory + target;
    }
    errno = ELOOP;
    return Leads::nowhere;
}

// Makes a new file beside `path`, named after it with a dot in front and a
// varying suffix (the name cut so that the whole stays within a file
// name's 255 bytes), created exclusively with `mode` under the umask. The
// descriptor, or -1.
int make_beside(const std::string& path, mode_t mode, std::string& made) {
    static uint32_t counter = 0;
    auto [directory, name] = split_name(path);
    if (name.size() > 200) name.resize(200);
    for (int tries = 0; tries < 100; ++tries) {
        timespec t{};
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        uint64_t mix = (uint64_t(::getpid()) << 32) ^ uint64_t(t.tv_nsec) ^ (uint64_t(++counter) * 0x9E3779B97F4A7C15u);
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%012llx", static_cast<unsigned long long>(mix & 0xFFFFFFFFFFFFu));
        made = directory + "." + name + suffix;
        int fd;
        do fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        while (fd < 0 && errno == EINTR);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The new file takes the old one's owner and group (where they differ from
// what it got) and its mode; false when the system refuses.
bool take_owner_and_mode(int fd, const struct stat& old) {
    struct stat made;
    if (::fstat(fd, &made) != 0) return false;
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    // After fchown, which clears the set-user-id and set-group-id bits.
    return ::fchmod(fd, old.st_mode & 07777) == 0;
}

}  // namespace

int open_read(const std::string& path, bool probe) {
    if (!usable(path)) return -1;
    int fd;
    // Opening a FIFO waits for a writer: Control-C ends that wait. A halt
    // asked for before the wait began is seen here, not lost in a wait that
    // no signal interrupts any more.
    for (;;) {
        if (!probe && interrupt::halting()) {
            errno = EINTR;
            return -1;
        }
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (probe ? O_NONBLOCK : 0));
        if (fd >= 0 || errno != EINTR || interrupt::halting()) return fd;
    }
}

int open_write(const std::string& path, WriteMode mode) {
    if (!usable(path)) return -1;
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (mode.append)
        flags |= O_APPEND;
    else if (!mode.seek)
        flags |= O_TRUNC;
    int fd;
    do fd = ::open(path.c_str(), flags, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool close_fd(int fd) { return ::close(fd) == 0; }

WriteResult write_file(const std::string& path, WriteMode mode, int64_t offset, const void* data, int64_t count) {
    int fd = open_write(path, mode);
    if (fd < 0) return WriteResult::not_opened;
    bool ok = (offset <= 0 || mode.append || seek(fd, offset)) && write_fully(fd, data, count);
    if (!ok) {
        KeptErrno kept;
        close_fd(fd);
        return WriteResult::not_written;
    }
    // A failed close may be the first report of a failed write (a full disk
    // on a network file system).
    return close_fd(fd) ? WriteResult::written : WriteResult::not_written;
}

WriteResult replace_file(const std::string& path, const void* data, int64_t count) {
    auto in_place = [&] { return write_file(path, WriteMode{}, -1, data, count); };
    if (!usable(path) || path.empty() || path.back() == '/') return in_place();
    struct stat old;
    bool exists = ::stat(path.c_str(), &old) == 0;
    if (exists && (!S_ISREG(old.st_mode) || old.st_nlink > 1)) return in_place();
    std::string target = path;
    Leads leads = follow_links(target);
    if (leads == Leads::proc_link || (leads == Leads::nowhere && exists)) return in_place();
    if (leads == Leads::nowhere) return WriteResult::not_opened;
    if (exists) {
        // The old file must be open to writing, as a write in place needs.
        int probe;
        do probe = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        while (probe < 0 && errno == EINTR);
        if (probe < 0) return WriteResult::not_opened;
        close_fd(probe);
    }
    std::string made;
    int fd = make_beside(target, exists ? 0600 : 0666, made);
    if (fd < 0) {
        // Without room for a second copy, the old file is left as it is.
        if (!exists) return WriteResult::not_opened;
        if (errno == ENOSPC || errno == EDQUOT) return WriteResult::not_written;
        return in_place();
    }
    if (exists && !take_owner_and_mode(fd, old)) {
        close_fd(fd);
        ::unlink(made.c_str());
        return in_place();
    }
    bool ok = write_fully(fd, data, count);
    if (ok) {
        ok = close_fd(fd);
    } else {
        KeptErrno kept;
        close_fd(fd);
    }
    bool named = ok && ::rename(made.c_str(), target.c_str()) == 0;
    if (!named) {
        KeptErrno kept;
        ::unlink(made.c_str());
        // A new name the directory refuses (too long, say) fails as its
        // open would have.
        return ok && !exists ? WriteResult::not_opened : WriteResult::not_written;
    }
    return WriteResult::written;
}

bool seek(int fd, int64_t offset) { return ::lseek(fd, off_t(offset), SEEK_SET) == off_t(offset); }

int64_t read_fully(int fd, void* out, int64_t count) {
    auto* p = static_cast<uint8_t*>(out);
    int64_t done = 0;
    while (done < count) {
        int64_t want = count - done < MAX_CHUNK ? count - done : MAX_CHUNK;
        // A pipe or a device may wait long: Control-C ends the read, also
        // when it came before the read began.
        if (interrupt::halting()) {
            errno = EINTR;
            return -1;
        }
        ssize_t n = ::read(fd, p + done, size_t(want));
        if (n < 0) {
            if (errno == EINTR && !interrupt::halting()) continue;
            return -1;
        }
        if (n == 0) break;  // end of file
        done += n;
    }
    return done;
}

int64_t read_some(int fd, void* out, int64_t count) {
    int64_t want = count < MAX_CHUNK ? count : MAX_CHUNK;
    for (;;) {
        ssize_t n = ::read(fd, out, size_t(want));
        if (n >= 0) return n;
        if (errno != EINTR) return -1;
    }
}

bool write_fully(int fd, const void* data, int64_t count) {
    auto* p = static_cast<const uint8_t*>(data);
    int64_t done = 0;
    while (done < count) {
        int64_t want = count - done < MAX_CHUNK ? count - done : MAX_CHUNK;
        ssize_t n = ::write(fd, p + done, size_t(want));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;  // no progress: the device takes no more
        done += n;
    }
    return true;
}

std::optional<Info> fstat_fd(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return info_of(st);
}

std::optional<Info> stat_path(const std::string& path) {
    struct stat st;
    if (!usable(path) || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return info_of(st);
}

bool lstat_exists(const std::string& path) {
    struct stat st;
    return usable(path) && ::lstat(path.c_str(), &st) == 0;
}

bool list_directory(const std::string& path, std::vector<Entry>& out) {
    if (!usable(path)) return false;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return false;
    int dfd = ::dirfd(dir);
    bool ok = true;
    for (;;) {
        errno = 0;
        struct dirent* e = ::readdir(dir);
        if (!e) {
            ok = errno == 0;  // null with errno set is a failed read, not the end
            break;
        }
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        bool directory;
        if (e->d_type == DT_DIR) {
            directory = true;
        } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            // Follow a link: a link to a directory lists as one; a dangling
            // link (or one that cannot be followed) as a plain name.
            struct stat st;
            directory = ::fstatat(dfd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        } else {
            directory = false;
        }
        out.push_back(Entry{name, directory});
    }
    ::closedir(dir);
    return ok;
}

bool make_directory(const std::string& path) { return usable(path) && ::mkdir(path.c_str(), 0777) == 0; }

bool remove_directory(const std::string& path) { return usable(path) && ::rmdir(path.c_str()) == 0; }

bool unlink_file(const std::string& path) { return usable(path) && ::unlink(path.c_str()) == 0; }

bool rename_unless_target_exists(const std::string& from, const std::string& to) {
    if (!usable(from) || !usable(to)) return false;
    if (lstat_exists(to)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool rename_no_replace(const std::string& from, const std::string& to) {
    if (!usable(from) || !usable(to)) return false;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // EINVAL: the file system does not take the flag; ENOSYS: the kernel has
    // no renameat2.
    if (errno == EINVAL || errno == ENOSYS) return rename_unless_target_exists(from, to);
    return false;
}

std::optional<std::string> current_directory() {
    std::string buffer(PATH_MAX, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) {
            buffer.resize(std::strlen(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

bool change_directory(const std::string& path) { return usable(path) && ::chdir(path.c_str()) == 0; }

}  // namespace kel::files
