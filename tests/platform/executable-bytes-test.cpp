// Reading the executable's own read-only data from its file: the bytes read
// are the bytes in memory; an address the file does not hold (the stack,
// the heap, writable data not in the file) is refused, and the caller then
// copies from memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/platform/executable-bytes.h"

namespace kel::test {
namespace {

// Read-only data of this program, larger than a page.
constexpr char TEXT[] =
    "Every line of this text lies in the program's read-only data, so its bytes are in the executable's file. "
    "Every line of this text lies in the program's read-only data, so its bytes are in the executable's file. "
    "Every line of this text lies in the program's read-only data, so its bytes are in the executable's file. "
    "Every line of this text lies in the program's read-only data, so its bytes are in the executable's file.";
const unsigned char* volatile text_address = reinterpret_cast<const unsigned char*>(TEXT);

unsigned char zeroed[64];  // .bss: loaded, but not from the file

TEST(ExecutableBytes, ReadOnlyDataReadsAsItIsInMemory) {
    platform::ExecutableFile file;
    std::vector<unsigned char> got(sizeof TEXT, 0);
    ASSERT_TRUE(file.read(text_address, sizeof TEXT, got.data()));
    EXPECT_EQ(std::memcmp(got.data(), TEXT, sizeof TEXT), 0);
    ASSERT_TRUE(file.read(text_address + 7, 20, got.data()));
    EXPECT_EQ(std::memcmp(got.data(), TEXT + 7, 20), 0);
}

TEST(ExecutableBytes, WhatTheFileDoesNotHoldIsRefused) {
    platform::ExecutableFile file;
    unsigned char local[16] = {1, 2, 3};
    std::vector<unsigned char> heap(16, 4);
    unsigned char out[64];
    EXPECT_FALSE(file.read(local, sizeof local, out));
    EXPECT_FALSE(file.read(heap.data(), heap.size(), out));
    EXPECT_FALSE(file.read(zeroed, sizeof zeroed, out));
}

}  // namespace
}  // namespace kel::test
