// A value that leaves a function by `return`, a loop by `break/return` or a
// `catch` by `throw` is the caller's alone once the exit ends: dropped, it
// is collected. A loaded image (which `load` returns by `return`) stayed
// alive in the interpreter's exit cell, 36 MB for a 3000x3000 picture,
// until the next exit replaced it.
#include <gtest/gtest.h>

#include <string>

#include "runtime/memory/collector.h"
#include "runtime/memory/memory.h"
#include "tests/boot-library.h"
#include "tests/kel-eval.h"

namespace kel::test {
namespace {

TEST(ExitValues, AnImageLeftByAnExitIsFreedOnceDropped) {
    boot_library();
    const char* cases[] = {
        "load/as save/as none make image! 100x100 'png 'png", "(f: func [] [return make image! 100x100] f)",
        "loop 1 [break/return make image! 100x100]",          "catch [throw make image! 100x100]",
        "catch/name [throw/name make image! 100x100 'x] 'x",
    };
    for (const char* code : cases) {
        evaluate("e: none");
        collector::do_cycle();
        uint64_t before = memory::external_bytes();
        Evaluated made = evaluate("e: " + std::string(code) + " image? e");
        EXPECT_EQ(made.text, "true") << code;
        collector::do_cycle();
        EXPECT_EQ(memory::external_bytes(), before + 40000) << code << ": held by `e` alone";
        evaluate("e: none");
        collector::do_cycle();
        EXPECT_EQ(memory::external_bytes(), before) << code;
    }
}

}  // namespace
}  // namespace kel::test
