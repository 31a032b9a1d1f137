#include "runtime/platform/executable-bytes.h"

#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace kel::platform {

namespace {

// The offset in the executable's file of the byte at `at`: the loaded
// segment of the program (the first object dl_iterate_phdr reports) that
// holds it from its file; -1 for an address outside them.
int64_t file_offset(const void* at) {
    struct Find {
        uintptr_t address;
        int64_t offset = -1;
    } find{reinterpret_cast<uintptr_t>(at)};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto* f = static_cast<Find*>(data);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                uintptr_t start = info->dlpi_addr + ph.p_vaddr;
                if (ph.p_type == PT_LOAD && f->address >= start && f->address - start < ph.p_filesz)
                    f->offset = int64_t(f->address - start + ph.p_offset);
            }
            return 1;  // the program itself comes first
        },
        &find);
    return find.offset;
}

}  // namespace

ExecutableFile::ExecutableFile() : fd_(open("/proc/self/exe", O_RDONLY | O_CLOEXEC)) {}

ExecutableFile::~ExecutableFile() {
    if (fd_ >= 0) close(fd_);
}

bool ExecutableFile::read(const void* at, size_t n, void* out) const {
    if (fd_ < 0) return false;
    int64_t offset = file_offset(at);
    if (offset < 0 || file_offset(static_cast<const uint8_t*>(at) + n - 1) != offset + int64_t(n) - 1) return false;
    size_t done = 0;
    while (done < n) {
        ssize_t got = pread(fd_, static_cast<uint8_t*>(out) + done, n - done, off_t(offset) + off_t(done));
        if (got <= 0) return false;
        done += size_t(got);
    }
    // The file must be the one the process runs (an emulator or a tool may
    // show another as /proc/self/exe): its first and last bytes are
    // compared with memory, which touches two pages at most.
    size_t edge = n < 64 ? n : 64;
    const auto* from = static_cast<const uint8_t*>(at);
    const auto* got = static_cast<const uint8_t*>(out);
    return std::memcmp(got, from, edge) == 0 && std::memcmp(got + n - edge, from + n - edge, edge) == 0;
}

}  // namespace kel::platform
