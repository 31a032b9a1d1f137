// The environment built in this process (start-up without launch): library
// functions send no trace events from inside their bodies, whatever the
// script traces; the build record.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "environment/boot/boot.h"
#include "environment/build-info.h"
#include "runtime/core/system.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/routine.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/url.h"
#include "runtime/datatypes/word.h"
#include "runtime/evaluator/interpreter.h"
#include "runtime/evaluator/routines.h"
#include "runtime/evaluator/trace.h"
#include "runtime/io/lexer.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/stack.h"
#include "tests/support.h"

namespace kel::test {
namespace {

// Fixture for the suite: the runtime is booted and the environment built once, before any test,
// and every test shares that state.
struct Environment : ::testing::Test {
    static void SetUpTestSuite() {
        boot();
        boot::build();
    }
};

// Filled by the tracer routine: the node of the code block of each traced event whose code is a
// block. The test clears it before tracing.
std::vector<NodeId> traced_blocks;

// A routine tracer that records the code block of every event.
Cell recorder() {
    // Built once and held through roots::append, so later calls return the same routine.
    static Cell* r = nullptr;
    if (!r) {
        // The spec block is scanned into a stack cell. It has six parameters, so args[1] is the
        // second one, c, the event's code.
        Cell* spec = stack::push(make_none());
        const char* text = "e [any-type!] c [any-type!] o [any-type!] v [any-type!] r [any-type!] f [any-type!]";
        lexer::scan(spec, reinterpret_cast<const uint8_t*>(text), int64_t(std::strlen(text)), lexer::Options{});
        // Records only block-typed code and returns 0 for every event.
        int32_t index = routines::add([](const routines::Arg* args, int32_t) {
            const Cell& code = *args[1].cell;
            if (type_of(code) == TYPE_BLOCK) traced_blocks.push_back(cell_node(code));
            return routines::Result{0};
        });
        r = roots::append(*routine::push(*spec, nullptr, index, -1, false));
        // Pops the spec and the cell that routine::push left.
        stack::pop(2);
    }
    return *r;
}

TEST_F(Environment, LibraryBodiesSendNoTraceEvents) {
    Cell first = boot::insulated("first");
    ASSERT_EQ(type_of(first), TYPE_FUNCTION);
    // The body of the library's own first is the block in the first cell of the buffer held by
    // data3. No traced event may point at it.
    NodeId body = cell_node(memory::buffer_of(first.data3)->cells()[0]);
    Cell* saved = stack::state.top;
    Cell* code = stack::push(make_none());
    const char* text = "first [1 2]";
    lexer::scan(code, reinterpret_cast<const uint8_t*>(text), int64_t(std::strlen(text)), lexer::Options{});
    traced_blocks.clear();
    interpreter::trace::install(recorder());
    // protect catches any error raised while evaluating `first [1 2]`, and thrown stays 0 when
    // none was raised.
    uint32_t thrown = protect(catch_level::ERRORS, [&] { (void)raising(interpreter::eval(*code, false)); });
    // Tracing ends before the checks, so no later evaluation adds to traced_blocks.
    interpreter::trace::finish();
    EXPECT_EQ(thrown, 0u);
    handled();
    stack::state.top = saved;
    // A non-empty record shows the tracer ran on the script's own block.
    EXPECT_FALSE(traced_blocks.empty());
    for (NodeId n : traced_blocks) EXPECT_NE(n, body);
}

Cell field(const Cell& obj, const char* name) {
    return object::field_value(obj, {int32_t(word::make(symbol::make(name)).data2)});
}

// system/build/git is a record of the commit only in a build made inside a
// repository; elsewhere it is none, so about tells the two apart.
TEST_F(Environment, GitRecordOnlyFromARepository) {
    // With a non-empty commit text from the build, git is an object of commit and branch;
    // otherwise it is none.
    Cell git = field(field(*context::get(word::make(symbol::make("system"))), "build"), "git");
    if (build_info::GIT_COMMIT[0]) {
        ASSERT_EQ(type_of(git), TYPE_OBJECT);
        EXPECT_EQ(type_of(field(git, "commit")), TYPE_ISSUE);
        EXPECT_EQ(type_of(field(git, "branch")), TYPE_STRING);
    } else {
        EXPECT_EQ(type_of(git), TYPE_NONE);
    }
}

TEST_F(Environment, UrlPortsUseTheLibrarysParser) {
    ASSERT_NE(url::services().parse_url, nullptr);
    Cell* global = context::get(word::make(symbol::make("url-parser")));
    ASSERT_NE(global, nullptr);
    // The url-parser global is put back when the test ends. It is none meanwhile, so the parse
    // must come from url::services().
    Restore<Cell> keep_global(*global);
    *global = make_none();
    Cell* saved = stack::state.top;
    Cell* urls = stack::push(make_none());
    // The first URL has port 21 and a %20 in its path; the second has a colon with no port, which
    // parses to none.
    const char* text = "ftp://host:21/a/b%20c ftp://host:/";
    lexer::scan(urls, reinterpret_cast<const uint8_t*>(text), int64_t(std::strlen(text)), lexer::Options{});
    Cell* parsed = stack::push(make_none());
    uint32_t thrown =
        protect(catch_level::ERRORS, [&] { url::services().parse_url(parsed, *block::ks_abs_at(*urls, 0)); });
    EXPECT_EQ(thrown, 0u);
    ASSERT_EQ(type_of(*parsed), TYPE_OBJECT);
    Cell port = field(*parsed, "port");
    EXPECT_EQ(type_of(port), TYPE_INTEGER);
    EXPECT_EQ(port.data2, 21u);
    EXPECT_EQ(type_of(field(*parsed, "target")), TYPE_FILE);
    thrown = protect(catch_level::ERRORS, [&] { url::services().parse_url(parsed, *block::ks_abs_at(*urls, 1)); });
    EXPECT_EQ(thrown, 0u);
    EXPECT_EQ(type_of(*parsed), TYPE_NONE);
    handled();
    // Dropping the two pushed cells restores the stack as it was before the test.
    stack::state.top = saved;
}

}  // namespace
}  // namespace kel::test
