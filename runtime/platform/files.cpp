#include "runtime/platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstring>

#include "runtime/core/interrupt.h"
#include "runtime/platform/files-detail.h"

namespace kel::files {

using detail::KeptErrno;
using detail::usable;

namespace {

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
    // Opening a FIFO waits for a reader: Control-C ends that wait, as it
    // ends open_read's wait for a writer.
    for (;;) {
        if (interrupt::halting()) {
            errno = EINTR;
            return -1;
        }
        int fd = ::open(path.c_str(), flags, 0666);
        if (fd >= 0 || errno != EINTR || interrupt::halting()) return fd;
    }
}

bool close_fd(int fd) { return ::close(fd) == 0; }

WriteResult write_file(const std::string& path, WriteMode mode, int64_t offset, Source& source) {
    int fd = open_write(path, mode);
    if (fd < 0) return WriteResult::not_opened;
    bool ok = (offset <= 0 || mode.append || seek(fd, offset)) && write_fully(fd, source);
    if (!ok) {
        KeptErrno kept;
        close_fd(fd);
        return WriteResult::not_written;
    }
    // A failed close may be the first report of a failed write (a full disk
    // on a network file system).
    return close_fd(fd) ? WriteResult::written : WriteResult::not_written;
}

WriteResult write_descriptor(int fd, int64_t offset, Source& source) {
    if (!open_for_writing(fd)) return WriteResult::not_opened;
    if (offset >= 0 && !seek(fd, offset)) return WriteResult::not_written;
    return write_fully(fd, source) ? WriteResult::written : WriteResult::not_written;
}

bool seek(int fd, int64_t offset) { return ::lseek(fd, off_t(offset), SEEK_SET) == off_t(offset); }

int64_t position(int fd) { return int64_t(::lseek(fd, 0, SEEK_CUR)); }

namespace {
// The access mode of an open descriptor, else -1.
int access_mode(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    return flags < 0 ? -1 : flags & O_ACCMODE;
}
}  // namespace

bool open_for_reading(int fd) {
    int mode = access_mode(fd);
    return mode == O_RDONLY || mode == O_RDWR;
}

bool open_for_writing(int fd) {
    int mode = access_mode(fd);
    return mode == O_WRONLY || mode == O_RDWR;
}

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
            // Only a pipe, a FIFO or a device waits in a write: Control-C
            // ends the wait.
            if (errno == EINTR && !interrupt::halting()) continue;
            return false;
        }
        if (n == 0) return false;  // no progress: the device takes no more
        done += n;
    }
    return true;
}

bool write_fully(int fd, Source& source) {
    for (std::string_view piece = source.next(); !piece.empty(); piece = source.next())
        if (!write_fully(fd, piece.data(), int64_t(piece.size()))) return false;
    return source.whole();
}

std::optional<Info> fstat_fd(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return info_of(st);
}

bool same_file(int a, int b) {
    struct stat sa, sb;
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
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
