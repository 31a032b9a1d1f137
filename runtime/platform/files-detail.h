// What the file layer's modules (files.cpp, files-replace.cpp) share and no
// one else needs: the NUL check of a path and the errno kept across a
// clean-up.
#pragma once
#include <cerrno>
#include <string>

namespace kel::files::detail {

// A path the system would read only up to its first NUL names another file:
// false, with errno EINVAL.
inline bool usable(const std::string& path) {
    if (path.find('\0') == std::string::npos) return true;
    errno = EINVAL;
    return false;
}

// Keeps errno across the clean-up after a failure.
struct KeptErrno {
    int saved = errno;
    ~KeptErrno() { errno = saved; }
};

}  // namespace kel::files::detail
