// The hash table tests that take their values from Kel code: a fixture that
// boots the library once, runs Kel text on the interpreter, holds each
// result on the argument stack, and puts the stacks back after each test.
#pragma once
#include <string>

#include <gtest/gtest.h>

#include "runtime/evaluator/call-stack.h"
#include "runtime/evaluator/interpreter.h"
#include "runtime/io/lexer.h"
#include "tests/boot-library.h"
#include "tests/support.h"

namespace kel::test {

struct KelValues : ::testing::Test {
    Cell* saved_top = nullptr;
    uint32_t saved_frames = 0;
    Cell* saved_arguments = nullptr;

    static void SetUpTestSuite() { boot_library(); }
    void SetUp() override {
        saved_top = stack::state.top;
        saved_frames = stack::calls.top;
        saved_arguments = stack::state.arguments;
    }
    void TearDown() override {
        stack::calls.top = saved_frames;
        stack::state.arguments = saved_arguments;
        stack::state.top = saved_top;
    }

    // The value of the Kel text, held on the argument stack for the test.
    static Cell& run(const std::string& text) {
        Cell& code = *stack::push(make_none());
        lexer::scan(&code, reinterpret_cast<const uint8_t*>(text.data()), int64_t(text.size()), lexer::Options{});
        Cell& result = *stack::push(make_none());
        Restore<uint32_t> frames(stack::calls.top);
        Restore<Cell*> arguments(stack::state.arguments);
        int error = error_of([&] {
            Cell* top = stack::state.top;
            if (!raising(interpreter::eval(code, false))) result = *(stack::state.top - 1);
            stack::state.top = top;
        });
        EXPECT_EQ(error, -1) << text;
        return result;
    }
};

}  // namespace kel::test
