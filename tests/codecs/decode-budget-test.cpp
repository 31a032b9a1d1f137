// The budget of the text decoders: JSON, CSV, load of text and read/lines
// make at most a multiple of their input's size in cells, at least a
// minimum, and refuse past it with script/too-long. The limits are lowered
// here so that small inputs reach them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/io/decode-budget.h"
#include "tests/boot-library.h"
#include "tests/kel-eval.h"

namespace kel::test {
namespace {

// Puts the limits back whatever a test does.
struct LimitsGuard {
    decode_budget::Limits before;
    explicit LimitsGuard(decode_budget::Limits limits) : before(decode_budget::set_limits(limits)) {}
    ~LimitsGuard() { decode_budget::set_limits(before); }
};

struct DecodeBudget : ::testing::Test {
    static void SetUpTestSuite() { boot_library(); }

    // A scratch file holding the text; its name as a Kel file!.
    std::string file_of(const std::string& text) {
        path_ = std::filesystem::temp_directory_path() / ("kel-budget-" + std::to_string(::getpid()) + ".txt");
        std::ofstream(path_, std::ios::binary) << text;
        return "%" + path_.string();
    }
    void TearDown() override {
        if (!path_.empty()) std::filesystem::remove(path_);
    }
    std::filesystem::path path_;
};

struct Row {
    const char* what;
    std::string code;
};

std::string repeated(const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
}

// Under the default multiple, with no minimum: every shape of real data fits,
// the densest ones (one-character and empty CSV fields, empty lines read as
// lines, empty objects and blocks) included; only CSV of nothing but line
// ends goes past it.
TEST_F(DecodeBudget, DefaultMultipleRefusesOnlyTextOfLineEndsReadAsCsv) {
    LimitsGuard limits({decode_budget::PER_UNIT, 0});
    const Row fits[] = {
        {"csv one-character column", "length? load-csv {" + repeated("a^/", 1000) + "}"},
        {"csv empty fields", "length? load-csv {" + repeated(",,,,^/", 1000) + "}"},
        {"csv records", "length? load-csv/as-records {" + repeated("a,b^/", 1000) + "}"},
        {"csv columns", "length? load-csv/as-columns {" + repeated("a,b^/", 1000) + "}"},
        {"csv of line ends, flat", "length? load-csv/flat {" + repeated("^/", 1000) + "}"},
        {"json empty objects", "length? load-json {[" + repeated("{},", 1000) + "{}]}"},
        {"json empty arrays", "length? load-json {[" + repeated("[],", 1000) + "[]]}"},
        {"load empty blocks and strings", "length? load {" + repeated("[] #[] {} ", 1000) + "}"},
    };
    for (const Row& r : fits) EXPECT_EQ(evaluate(r.code).error, -1) << r.what;
    EXPECT_EQ(evaluate("length? read/lines " + file_of(repeated("\n", 1000))).text, "1000");
    EXPECT_EQ(evaluate("load-csv {" + repeated("^/", 1000) + "}").error, id(ErrorId::script_too_long));
}

// With one cell a unit every decoder refuses a text of small empty values,
// and still reads one whose values are long; the error is an ordinary one
// and the next decode is whole.
TEST_F(DecodeBudget, EveryDecoderRefusesPastItsBudget) {
    LimitsGuard limits({1, 0});
    const Row refused[] = {
        {"load-json", R"(load-json "[[],[],[],[]]")"}, {"load-csv", R"(load-csv "a,b^/c,d^/")"},
        {"load blocks", R"(load "[] [] [] []")"},      {"load strings", R"(load {"" "" "" ""})"},
        {"load maps", R"(load "#[] #[] #[]")"},        {"load binaries", R"(load "#{} #{} #{}")"},
        {"transcode", R"(transcode "[[[[]]]]")"},
    };
    for (const Row& r : refused) EXPECT_EQ(evaluate(r.code).error, id(ErrorId::script_too_long)) << r.what;
    EXPECT_EQ(evaluate("read/lines " + file_of("\n\n\n\n")).error, id(ErrorId::script_too_long));
    const Row fits[] = {
        {"load-json", R"(load-json "[12345, 67890]")"},
        {"load-csv", R"(load-csv "a long value,another one^/")"},
        {"load", R"(load "12345 67890 word")"},
    };
    for (const Row& r : fits) EXPECT_EQ(evaluate(r.code).error, -1) << r.what;
    EXPECT_EQ(evaluate("length? read/lines " + file_of("a line of some length\nand another one\n")).text, "2");
    EXPECT_EQ(evaluate(R"(e: try [load-json "[[],[],[],[]]"] reduce [e/type e/id])").text, "[script too-long]");
    EXPECT_EQ(evaluate(R"(load-json "[12345,[67890]]")").text, "[12345 [67890]]");
}

// The minimum holds whatever the multiple: small inputs are never refused.
TEST_F(DecodeBudget, SmallInputsStayWithinTheMinimum) {
    LimitsGuard limits({1, 1000});
    const Row fits[] = {
        {"load-json", R"(load-json "[[],[],[],[]]")"},
        {"load-csv", "load-csv {" + repeated("^/", 50) + "}"},
        {"load", R"(load "[] [] [] #[] {}")"},
    };
    for (const Row& r : fits) EXPECT_EQ(evaluate(r.code).error, -1) << r.what;
    EXPECT_EQ(evaluate("length? read/lines " + file_of(repeated("\n", 100))).text, "100");
}

}  // namespace
}  // namespace kel::test
