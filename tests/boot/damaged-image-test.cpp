// A copy of the kel executable with bits flipped in its boot heap image
// (anywhere in it, from the lead's first byte to the last) stops at start-up
// with the image's message and status 254: never a fault, a hang or a run
// that goes on over the damage.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/boot/run-kel.h"

namespace kel::test {
namespace {

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The boot heap image in the executable's bytes: its magic, then its whole
// size as a 64-bit count (the first such place the size fits in the file).
// Sets `at` and `size`; false when there is none.
bool find_image(const std::vector<uint8_t>& exe, size_t* at, uint64_t* size) {
    const char magic[] = "KELHEAP1";
    for (size_t i = 0; i + 16 <= exe.size(); ++i) {
        if (std::memcmp(&exe[i], magic, 8) != 0) continue;
        std::memcpy(size, &exe[i + 8], 8);
        if (*size >= 16 && *size <= exe.size() - i) {
            *at = i;
            return true;
        }
    }
    return false;
}

TEST(DamagedImage, StopsWithTheMessageAndStatus254) {
    std::vector<uint8_t> exe = read_file(kel_path());
    size_t at = 0;
    uint64_t size = 0;
    ASSERT_TRUE(find_image(exe, &at, &size)) << "no boot heap image in " << kel_path();
    TempDir dir;
    dir.write("t.kel", "Kel []\nprint \"ok\"\n");
    std::string copy = dir.path + "/kel";
    std::mt19937 random(63);
    for (int run = 0; run < 12; ++run) {
        std::vector<uint8_t> damaged = exe;
        int flips = 1 << (run % 4);  // 1, 2, 4 or 8 bits
        for (int k = 0; k < flips; ++k) damaged[at + random() % size] ^= uint8_t(1u << (random() % 8));
        {
            std::ofstream out(copy, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(damaged.data()), std::streamsize(damaged.size()));
        }
        chmod(copy.c_str(), 0755);
        Command c;
        c.argv = {copy, dir.path + "/t.kel"};
        c.merge_output = true;
        ProcessResult r = run_process(c);
        EXPECT_FALSE(r.timed_out) << "run " << run;
        EXPECT_EQ(r.status, 254) << "run " << run << ": " << r.out;
        EXPECT_EQ(r.out, "Error: boot heap image corrupted!\n") << "run " << run;
    }
}

}  // namespace
}  // namespace kel::test
