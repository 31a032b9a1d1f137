// Bytes of the executable's own read-only data, read from its file: the
// kernel copies them out of the page cache into the caller's memory, so the
// process never maps those pages. Touching a page for the first time is
// the costly part of copying read-only data of the executable (on a
// virtual machine each 4 KB page costs a nested page walk): start-up's
// boot heap image, some 2 MB, is copied in well under half the time so.
#pragma once
#include <cstddef>

namespace kel::platform {

// The executable's file, open for as long as the value lives.
class ExecutableFile {
public:
    ExecutableFile();
    ~ExecutableFile();
    ExecutableFile(const ExecutableFile&) = delete;
    ExecutableFile& operator=(const ExecutableFile&) = delete;

    // Copies the n bytes at `at`, which must lie in a part of the
    // executable loaded from its file, into `out`. False when they cannot
    // be read so (no /proc, a short read, an address outside the file's
    // segments, a file whose first or last bytes there differ from
    // memory): the caller copies them from memory then.
    bool read(const void* at, size_t n, void* out) const;

private:
    int fd_;
};

}  // namespace kel::platform
