// Whole-file writes (files::replace_file). The new contents go into a new
// file in the old one's directory, which one rename puts in its place, so a
// failure leaves the old contents whole. The new file has no name while it
// is written where the file system allows (O_TMPFILE): a process killed
// meanwhile, even by SIGKILL, leaves nothing behind. Elsewhere it is made
// under a temporary name, which the handlers of the signals that end the
// process remove (temporary-file.h). Where a new file cannot stand in for
// the old one, the old one is rewritten in place, with room for the new
// contents reserved before its first byte changes.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "runtime/core/interrupt.h"
#include "runtime/platform/files-detail.h"
#include "runtime/platform/files.h"
#include "runtime/platform/temporary-file.h"

namespace kel::files {

using detail::KeptErrno;

namespace {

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

// Gives `make` names beside `path` until it makes one: the name with a dot
// in front and a varying suffix (cut so that the whole stays within a file
// name's 255 bytes). `make` answers false with errno EEXIST for a name
// taken. The name made, in `made`; false with errno for any other failure.
template <class Make>
bool on_free_name(const std::string& path, std::string& made, Make make) {
    static uint32_t counter = 0;
    auto [directory, name] = split_name(path);
    if (name.size() > 200) name.resize(200);
    for (int tries = 0; tries < 100; ++tries) {
        timespec t{};
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        uint64_t mix = (uint64_t(::getpid()) << 32) ^ uint64_t(t.tv_nsec) ^ (uint64_t(++counter) * 0x9E3779B97F4A7C15u);
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%012llx", static_cast<unsigned long long>(mix & 0xFFFFFFFFFFFFu));
        std::string candidate = directory + "." + name + suffix;
        if (make(candidate)) {
            made = std::move(candidate);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// An unnamed file is linked into its directory through its /proc/self/fd
// link, which needs /proc.
bool proc_mounted() {
    static int mounted = -1;
    if (mounted < 0) mounted = ::access("/proc/self/fd", X_OK) == 0 ? 1 : 0;
    return mounted == 1;
}

// The new file that is to replace the old one: its descriptor (-1 when it
// could not be made, errno saying why) and its name, empty while it has
// none. A name is noted for the signal handlers while it stands.
struct NewFile {
    int fd = -1;
    std::string name;

    // Made in the directory of `target`, with `mode` under the umask.
    NewFile(const std::string& target, mode_t mode) {
        if (proc_mounted()) {
            std::string directory = split_name(target).first;
            do fd = ::open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
            while (fd < 0 && errno == EINTR);
            // EOPNOTSUPP: the file system has no unnamed files; EISDIR and
            // EINVAL: the kernel does not know the flag.
            if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return;
        }
        on_free_name(target, name, [&](const std::string& candidate) {
            do fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            while (fd < 0 && errno == EINTR);
            return fd >= 0;
        });
        if (fd >= 0) temporary_file::note(name);
    }
    // A file that is still there at the end, not renamed, is removed.
    ~NewFile() {
        KeptErrno kept;
        if (fd >= 0) ::close(fd);
        if (!name.empty()) {
            ::unlink(name.c_str());
            temporary_file::forget();
        }
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Once written: a name beside `target` for an unnamed file, the close
    // (which may be the first report of a failed write), then the rename
    // that replaces the old file in one step.
    enum class Placed : uint8_t { yes, not_closed, not_named };
    Placed put_in_place_of(const std::string& target) {
        if (name.empty()) {
            std::string self = "/proc/self/fd/" + std::to_string(fd);
            if (!on_free_name(target, name, [&](const std::string& candidate) {
                    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0;
                }))
                return Placed::not_named;
            temporary_file::note(name);
        }
        int closing = fd;
        fd = -1;
        if (!close_fd(closing)) return Placed::not_closed;
        if (::rename(name.c_str(), target.c_str()) != 0) return Placed::not_named;
        name.clear();
        temporary_file::forget();
        return Placed::yes;
    }
};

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

// Reserves the disk space for `count` bytes from the start of a regular file
// of `size` bytes without changing any byte: fallocate over the whole range
// (so holes get their blocks too), or, where the file system has no
// fallocate, posix_fallocate past the end. A reservation that fails puts the
// file's length back and answers false with errno (ENOSPC, EDQUOT, EFBIG).
bool reserve(int fd, int64_t size, int64_t count) {
    if (count == 0) return true;
    int r;
    do r = ::fallocate(fd, 0, 0, off_t(count));
    while (r != 0 && errno == EINTR && !interrupt::halting());
    if (r == 0) return true;
    if (errno == EOPNOTSUPP || errno == ENOSYS) {
        if (count <= size) return true;
        int failure = ::posix_fallocate(fd, off_t(size), off_t(count - size));
        if (failure == 0) return true;
        errno = failure;
    }
    KeptErrno kept;
    struct stat st;
    if (::fstat(fd, &st) == 0 && int64_t(st.st_size) != size) {
        int cut;
        do cut = ::ftruncate(fd, off_t(size));
        while (cut != 0 && errno == EINTR);
    }
    return false;
}

// Rewrites the file the path names where it stands. A regular file first
// gets room for the new contents, so a disk too full for them fails the
// write with the file as it was; then the bytes go from its start and it is
// cut to their length. Anything else (a FIFO, a device) is only written.
WriteResult rewrite_in_place(const std::string& path, Source& source) {
    int fd = open_write(path, WriteMode{.seek = true});
    if (fd < 0) return WriteResult::not_opened;
    struct stat st;
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    int64_t count = regular ? source.size() : 0;
    bool ok = (!regular || reserve(fd, int64_t(st.st_size), count)) && write_fully(fd, source);
    if (ok && regular) {
        int cut;
        do cut = ::ftruncate(fd, off_t(count));
        while (cut != 0 && errno == EINTR);
        ok = cut == 0;
    }
    if (!ok) {
        KeptErrno kept;
        close_fd(fd);
        return WriteResult::not_written;
    }
    return close_fd(fd) ? WriteResult::written : WriteResult::not_written;
}

// Writes the bytes into a new file that then replaces `target` (the file
// `old` describes, or none). No result where the new file cannot stand in
// for the old one: it is gone again, and the old one is to be rewritten in
// place.
std::optional<WriteResult> write_new(const std::string& target, const struct stat* old, Source& source) {
    NewFile made(target, old ? 0600 : 0666);
    if (made.fd < 0) {
        if (!old) return WriteResult::not_opened;
        // Without room for a second copy, the old file is left as it is.
        if (errno == ENOSPC || errno == EDQUOT) return WriteResult::not_written;
        return std::nullopt;
    }
    if (old && !take_owner_and_mode(made.fd, *old)) return std::nullopt;
    // The new file stands in for the old one only once every piece is in
    // it, so the source may stop short.
    source.may_stop_short();
    if (!write_fully(made.fd, source)) return WriteResult::not_written;
    switch (made.put_in_place_of(target)) {
    case NewFile::Placed::yes:
        return WriteResult::written;
    case NewFile::Placed::not_closed:
        return WriteResult::not_written;
    case NewFile::Placed::not_named:
        break;
    }
    // A new name the directory refuses (too long, say) fails as its open
    // would have.
    return old ? WriteResult::not_written : WriteResult::not_opened;
}

}  // namespace

WriteResult replace_file(const std::string& path, const void* data, int64_t count) {
    BytesSource source(data, count);
    return replace_file(path, source);
}

// A new file that could not stand in for the old one was given no piece of
// the source (its failures come before the first write), so the source is
// read from its start in place.
WriteResult replace_file(const std::string& path, Source& source) {
    auto in_place = [&] { return rewrite_in_place(path, source); };
    if (!detail::usable(path) || path.empty() || path.back() == '/') return in_place();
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
    std::optional<WriteResult> replaced = write_new(target, exists ? &old : nullptr, source);
    return replaced ? *replaced : in_place();
}

}  // namespace kel::files
