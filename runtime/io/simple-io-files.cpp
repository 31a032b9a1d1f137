// Directories, names and the single-call operations of the file layer, over
// byte paths.
#include <algorithm>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/fire.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/float.h"
#include "runtime/io/os-path.h"
#include "runtime/io/simple-io.h"
#include "runtime/memory/roots.h"
#include "runtime/platform/files.h"

namespace kel::simple_io {

namespace {
// The hook that query uses to turn a modification time into a cell. It is null until
// install_date_maker sets it, and query fires internal_not_done while it is still null.
DateMaker date_maker = nullptr;
}

// Answers the maker it replaces, so a caller can put the earlier one back.
DateMaker install_date_maker(DateMaker maker) {
    DateMaker previous = date_maker;
    date_maker = maker;
    return previous;
}

// True when the path is spelled as a directory: it ends in '/', or its last part is "." or "..".
// For example, "a/.." counts two dots with '/' before them and is true, "x." has 'x' before its
// dot and is false, and "" is false.
bool dir_spelling(const std::string& path) {
    size_t n = path.size();
    if (n == 0) return false;
    if (path[n - 1] == '/') return true;
    // The last part is "." or "..".
    size_t dots = 0;
    while (dots < n && dots < 3 && path[n - 1 - dots] == '.') ++dots;
    // The count stops at three, so "a..." gives 3 and is false, the same as a path with no
    // trailing dot.
    if (dots == 0 || dots > 2) return false;
    return dots == n || path[n - 1 - dots] == '/';
}

// Takes only the three standard names or one digit from 0 to 2 after /dev/fd/ or /proc/self/fd/.
// So "/dev/fd/2" gives 2, while "/dev/fd/7" and "/dev/fd/12" give -1.
int standard_descriptor(const std::string& path) {
    static const char* const names[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
    for (int fd = 0; fd < 3; ++fd)
        if (path == names[fd]) return fd;
    for (std::string_view dir : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/")}) {
        if (path.size() == dir.size() + 1 && path.starts_with(dir)) {
            char digit = path.back();
            if (digit >= '0' && digit <= '2') return digit - '0';
        }
    }
    return -1;
}

// False when the listing fails, and out is then left as it was.
bool read_dir(Cell* out, const std::string& path) {
    std::vector<files::Entry> entries;
    if (!files::list_directory(path, entries)) return false;
    // Sorted by the bytes of the names (std::string compares as unsigned
    // bytes): readdir's own order is not deterministic.
    std::sort(entries.begin(), entries.end(),
              [](const files::Entry& a, const files::Entry& b) { return a.name < b.name; });
    // The block and the name are rooted because each make_name and append_cell may allocate and
    // collect.
    Cell block = make_unset();
    Rooted keep_block(block);
    block::make_at(block, int32_t(entries.size()));
    Cell name = make_unset();
    Rooted keep_name(name);
    for (const files::Entry& e : entries) {
        os_path::make_name(name, e.name, TYPE_FILE, e.directory);
        block::append_cell(block, name);
    }
    *out = block;
    return true;
}

// A path naming a directory but spelled without a trailing '/' goes to unlink_file, not
// remove_directory.
bool remove(const std::string& path) {
    return dir_spelling(path) ? files::remove_directory(path) : files::unlink_file(path);
}

bool rename(const std::string& from, const std::string& to) { return files::rename_no_replace(from, to); }

// Broken-down UTC fields plus stat's nanoseconds. It answers none when stat fails or gmtime_r
// cannot convert the seconds.
std::optional<WriteTime> query_time(const std::string& path) {
    std::optional<files::Info> info = files::stat_path(path);
    if (!info) return std::nullopt;
    // A trailing '/' on anything but a directory counts as not found, so "notes.txt/" gives none.
    if (!path.empty() && path.back() == '/' && info->kind != files::Kind::directory) return std::nullopt;
    time_t seconds = time_t(info->modified_seconds);
    struct tm utc;
    if (!gmtime_r(&seconds, &utc)) return std::nullopt;
    // tm_year counts from 1900 and tm_mon from 0, so both are shifted here to plain numbers.
    return WriteTime{utc.tm_year + 1900,        utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                     info->modified_nanoseconds};
}

// None when the path has no time. Otherwise the installed maker builds the cell.
void query(Cell* out, const std::string& path) {
    std::optional<WriteTime> time = query_time(path);
    if (!time) {
        *out = make_none();
        return;
    }
    if (!date_maker) fire(ErrorId::internal_not_done);
    date_maker(out, *time);
}

// Any kind of entry counts, directories included, as long as stat succeeds.
bool exists(const std::string& path) { return files::stat_path(path).has_value(); }

// Out stays none for a directory spelling, a path that fails to open, a failed fstat or a
// directory.
void size(Cell* out, const std::string& path) {
    *out = make_none();
    if (dir_spelling(path)) return;
    int fd = files::open_read(path, true);  // a FIFO must not keep size? waiting for a writer
    if (fd < 0) return;
    std::optional<files::Info> info = files::fstat_fd(fd);
    // The descriptor is closed before info is examined, because fstat_fd answered its result by
    // value.
    files::close_fd(fd);
    if (!info || info->kind == files::Kind::directory) return;
    // Sizes up to INT32_MAX become an integer. A larger size, such as 3000000000, becomes a float.
    if (info->size <= INT32_MAX)
        *out = make_integer(int32_t(info->size));
    else
        *out = float_::make_cell(double(info->size));
}

bool create_dir(const std::string& path) { return files::make_directory(path); }

// Always ends in '/', so "/home" becomes "/home/". It is none when the lookup fails.
std::optional<std::string> current_dir() {
    std::optional<std::string> dir = files::current_directory();
    if (dir && (dir->empty() || dir->back() != '/')) dir->push_back('/');
    return dir;
}

bool set_current_dir(const std::string& path) { return files::change_directory(path); }

}  // namespace kel::simple_io
