// The POSIX file layer: every system call on files and directories goes
// through here, and only here.
//
// Paths are byte strings (the operating system's own form): a path holding a
// NUL byte is refused before any call (errno EINVAL), so a name is never cut
// short into another one. Descriptors are opened with O_CLOEXEC. Reads and
// writes loop over short counts and are retried on EINTR, so a count below
// the one asked means end of file (read) and never a lost remainder. Sizes
// and offsets are 64-bit. Nothing here allocates series memory or raises a
// language error: failures are answered as -1, false or an empty optional,
// and the callers map them to the language's results.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kel::files {

// How a file is opened for writing: truncated unless appending or seeking,
// O_APPEND when appending; created with mode 0666 under the umask.
struct WriteMode {
    bool append = false;
    bool seek = false;
};

// The bytes of a write, given a piece at a time, so a long text needs no
// buffer of its whole length. `next` answers the next piece (valid until the
// following call; empty at the end). `size` answers the count of all the
// bytes; it is asked only where room is reserved before the first byte is
// written, and before the first `next`. Neither may allocate series memory
// or run language code: the write happens between them. A source may stop
// short (`whole` false after its last piece) only where it was told before
// its first piece that the bytes go to a new file, which is dropped then
// (`may_stop_short`), or when `size` was asked first and no byte is written
// yet; the write then fails as a failed write does.
class Source {
public:
    virtual ~Source() = default;
    virtual std::string_view next() = 0;
    virtual int64_t size() = 0;
    virtual void may_stop_short() {}
    virtual bool whole() const { return true; }
};

// Bytes held in one place: a source of one piece.
class BytesSource final : public Source {
public:
    BytesSource(const void* data, int64_t count) : data_(static_cast<const char*>(data)), count_(count) {}
    std::string_view next() override {
        std::string_view piece(data_, size_t(count_));
        count_ = 0;
        return piece;
    }
    int64_t size() override { return count_; }

private:
    const char* data_;
    int64_t count_;
};

// A descriptor for reading / writing, or -1. With `probe` the open does not
// wait for a writer (a FIFO): for a look at the file, not for reading it.
// The wait of a FIFO's open for a writer (reading) or a reader (writing)
// ends with errno EINTR when Control-C halts the command.
int open_read(const std::string& path, bool probe = false);
int open_write(const std::string& path, WriteMode mode);
// close(2), not retried (Linux releases the descriptor even on EINTR); false
// when it reported an error.
bool close_fd(int fd);
// Moves to `offset` bytes from the start.
bool seek(int fd, int64_t offset);
// Where the descriptor stands, in bytes from the start; -1 where it cannot
// tell (a pipe, a terminal).
int64_t position(int fd);
// Whether the descriptor is open and its access mode lets it be read /
// written (fcntl F_GETFL): a descriptor the process was started without,
// or one opened for the other direction only, is not.
bool open_for_reading(int fd);
bool open_for_writing(int fd);

// Reads until `count` bytes are in `out` or the file ends; answers the bytes
// read, or -1 when a read fails.
int64_t read_fully(int fd, void* out, int64_t count);
// One read of at most `count` bytes (retried on EINTR): what is there now,
// for an interactive input. The bytes read, 0 at the end, or -1.
int64_t read_some(int fd, void* out, int64_t count);
// Writes all `count` bytes; false when a write fails or writes nothing, and
// with errno EINTR when Control-C halts the command while a pipe, a FIFO or
// a device keeps the write waiting.
bool write_fully(int fd, const void* data, int64_t count);
// The same for every piece of the source; false too when the source
// stopped short.
bool write_fully(int fd, Source& source);

enum class Kind : uint8_t { regular, directory, other };
struct Info {
    Kind kind = Kind::other;
    int64_t size = 0;
    int64_t modified_seconds = 0;  // last write, seconds since 1970 (UTC)
    int32_t modified_nanoseconds = 0;
};
std::optional<Info> fstat_fd(int fd);
// Whether two descriptors have the same file open (its device and inode):
// a pipe opened again by name (/dev/stdin) is the same pipe.
bool same_file(int a, int b);
// stat(2): follows links.
std::optional<Info> stat_path(const std::string& path);
// lstat(2): the link itself.
bool lstat_exists(const std::string& path);

// One entry of a listing: its name and whether it is a directory (a link is
// followed: a link to a directory counts as one, a dangling link does not).
struct Entry {
    std::string name;
    bool directory = false;
};
// The entries of a directory without "." and "..", in readdir order. d_type
// answers where the file system gives it; otherwise (and for links) fstatat
// decides. False when opendir or a readdir fails.
bool list_directory(const std::string& path, std::vector<Entry>& out);

// mkdir with mode 0777 under the umask; rmdir; unlink.
bool make_directory(const std::string& path);
bool remove_directory(const std::string& path);
bool unlink_file(const std::string& path);
// Writes `count` bytes as the whole new contents of `path` so that a failure
// never leaves it half-written: the bytes go to a new file in the directory
// of the one the path finally names (symbolic links followed), which
// replaces it in one rename once written and closed. The new file has no
// name while it is written where the file system allows (O_TMPFILE), so not
// even SIGKILL leaves it behind; elsewhere its temporary name is noted for
// the signal handlers that end the process (temporary-file.h). It takes the
// old file's mode and, where the system allows, its owner and group; a
// failure removes it, leaving the old contents whole and, for a new name,
// no file at all.
// Where a new file cannot stand in for the old one, the old one is rewritten
// in place: a path that is no regular file (a device, a FIFO), one reached
// through a link of /proc (/proc/self/fd/N), a file with other hard links, one
// whose owner the new file cannot take, and one in a directory where no
// file can be made. A regular file first gets the room for the new contents
// (fallocate), so a disk too full for them leaves it as it was; then it is
// written from its start and cut to the new length. Durability against a
// power loss is not sought (no fsync). errno holds the reason of a failure.
enum class WriteResult : uint8_t { written, not_opened, not_written };
WriteResult replace_file(const std::string& path, Source& source);
WriteResult replace_file(const std::string& path, const void* data, int64_t count);
// Writes in place: opens with `mode`, moves to `offset` when it is above 0
// and the mode does not append, writes every byte and closes.
WriteResult write_file(const std::string& path, WriteMode mode, int64_t offset, Source& source);
// Writes through a descriptor the process already has (one of its standard
// streams), where it stands: nothing is truncated, and the offset it shares
// with every other holder of the same open file moves on past the bytes (a
// descriptor opened to append writes at the end). With `offset` 0 or above
// it first moves there, which a pipe or a terminal refuses (ESPIPE). Not
// opened when the descriptor is closed or not open for writing; the
// descriptor stays open.
WriteResult write_descriptor(int fd, int64_t offset, Source& source);

// Renames without ever replacing an existing target: renameat2 with
// RENAME_NOREPLACE, and where the file system refuses that flag,
// rename_unless_target_exists.
bool rename_no_replace(const std::string& from, const std::string& to);
// The fallback: lstat the target, and rename(2) only when it names nothing.
bool rename_unless_target_exists(const std::string& from, const std::string& to);

// getcwd as bytes, whatever its length; empty optional when it fails.
std::optional<std::string> current_directory();
bool change_directory(const std::string& path);

}  // namespace kel::files
