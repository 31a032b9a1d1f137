// error!: making errors from codes, blocks and strings, the catalog object,
// the report's exact text, mold and comparison.
#include "tests/words/object-fixture.h"

#include "runtime/datatypes/error.h"
#include "runtime/datatypes/runtime-words.h"
#include "runtime/memory/collector.h"

#include <sys/wait.h>

namespace kel::test {
namespace {

using Errors = Objects;

// Wraps the fixture's made with TYPE_ERROR, so each case passes only the spec: an integer code, a
// word block, a string or a set-word block.
Cell make_error(const Cell& spec) { return made(TYPE_ERROR, spec); }

// Looks up the symbol id kept in the word's data2 and copies exactly n bytes into the string, so
// the result does not depend on any terminator after the spelling.
std::string spelling(const Cell& w) {
    uint32_t n = 0;
    const uint8_t* p = symbol::spelling(int32_t(w.data2), &n);
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Joins the type word, the id word and the integer code as "type/id code", for example
// "script/no-value 300", which is the form every expectation below is written in.
std::string identity(const Cell& err) {
    return spelling(error::field(err, error::TYPE)) + "/" + spelling(error::field(err, error::ID)) + " " +
        std::to_string(cell_integer(error::field(err, error::CODE)));
}

// error::report returns a pointer to a text cell; it is dereferenced and turned into a std::string
// by text_of.
std::string report_of(const Cell& err) { return text_of(*error::report(err)); }

TEST_F(Errors, MakeFromCodes) {
    struct Row {
        int32_t code;
        const char* identity;
    };
    // The category and the id word both come out of the code alone: 300 and 302 fall in script but
    // name different ids, 0 gives throw/break and 800-style user codes are covered in the next
    // test.
    const Row rows[] = {{300, "script/no-value 300"},
                        {302, "script/not-defined 302"},
                        {909, "internal/not-done 909"},
                        {0, "throw/break 0"},
                        {100, "note/no-load 100"},
                        {393, "script/kb-invalid-record 393"},
                        {395, "script/terminal-cannot-draw 395"},
                        {396, "script/input-not-terminal 396"},
                        {400, "math/zero-divide 400"},
                        {500, "access/cannot-open 500"},
                        {912, "internal/kel-system 912"}};
    for (const Row& r : rows) {
        Cell err = make_error(make_integer(r.code));
        EXPECT_EQ(type_of(err), TYPE_ERROR);
        // Every error made from a code carries 1 in data2, whatever its category.
        EXPECT_EQ(err.data2, 1u);
        EXPECT_EQ(identity(err), r.identity);
        // Comparing data1 with the catalog's shows that the category word is bound into the
        // catalog object rather than left as a global word.
        EXPECT_EQ(error::field(err, error::TYPE).data1, error::catalog().data1);  // bound to the catalog
    }
    int range = id(ErrorId::script_out_of_range);
    // 1000 and -1 lie past either end, 600 and 700 name no category, and 397 and 105 fall just
    // past ids that do exist (396 and 100 succeed above). All of them raise out-of-range.
    for (int32_t bad : {1000, -1, 600, 700, 397, 105})
        EXPECT_EQ(raised([&] { make_error(make_integer(bad)); }), range) << bad;
    // A decimal is not a usable spec, and it raises bad-make-arg rather than the range error.
    EXPECT_EQ(raised([&] { make_error(flt(3.5)); }), id(ErrorId::script_bad_make_arg));
}

TEST_F(Errors, MakeFromBlocksAndStrings) {
    // A two-word block names the category and the id. The code, 353, is looked up from the
    // catalog, and the three args start as none.
    Cell err = make_error(*block_of({global_word("script"), global_word("bad-make-arg")}));
    EXPECT_EQ(identity(err), "script/bad-make-arg 353");
    for (auto f : {error::ARG1, error::ARG2, error::ARG3}) EXPECT_EQ(type_of(error::field(err, f)), TYPE_NONE);
    Cell upper = make_error(*block_of({global_word("Script"), global_word("Bad-Make-Arg")}));
    EXPECT_EQ(identity(upper), "Script/Bad-Make-Arg 353");  // found ignoring case, kept as written
    int invalid = id(ErrorId::internal_invalid_error);
    // Both an empty block and a block of integers raise internal/invalid-error, because the spec
    // must be made of words.
    EXPECT_EQ(raised([&] { make_error(*block_of({})); }), invalid);
    EXPECT_EQ(raised([&] { make_error(*block_of({make_integer(1), make_integer(2)})); }), invalid);
    // An unknown category word ("scripts") and a block lacking the id word both raise
    // invalid-spec-field.
    EXPECT_EQ(raised([&] {
                  make_error(*block_of({global_word("scripts"), global_word("x")}));
              }),
              id(ErrorId::script_invalid_spec_field));
    EXPECT_EQ(raised([&] { make_error(*block_of({global_word("script")})); }), id(ErrorId::script_invalid_spec_field));
    // A real category followed by something that is not a word raises invalid-arg, which is a
    // different error from a missing id.
    EXPECT_EQ(raised([&] {
                  make_error(*block_of({global_word("script"), make_integer(1)}));
              }),
              id(ErrorId::script_invalid_arg));

    Cell* text = new_buffer();
    string::append_c_string(*text, "it broke");
    // A string spec makes a user/message error with code 800, and the text is kept in arg1.
    Cell user = make_error(*text);
    EXPECT_EQ(identity(user), "user/message 800");
    EXPECT_EQ(text_of(error::field(user, error::ARG1)), "it broke");
    // The 25 characters are "*** User Error: " (16), "it broke" (8) and the newline.
    EXPECT_EQ(report_of(user).substr(0, 25), "*** User Error: it broke\n");

    // A set-word block is evaluated in the error's context; code is computed.
    Cell math = make_error(*block_of({sw("type"), lw("math"), sw("id"), lw("zero-divide"), sw("arg1"), make_integer(5),
                                      sw("code"), make_integer(7)}));
    // The 7 given for code is ignored: 400 is taken from math/zero-divide.
    EXPECT_EQ(identity(math), "math/zero-divide 400");
    EXPECT_EQ(cell_integer(error::field(math, error::ARG1)), 5);
    // An unknown category in set-word form is rejected the same way as in the two-word form.
    EXPECT_EQ(raised([&] {
                  make_error(*block_of({sw("type"), lw("nothing"), sw("id"), lw("zero-divide")}));
              }),
              id(ErrorId::script_invalid_spec_field));
}

TEST_F(Errors, TheCatalogObject) {
    const Cell& cat = error::catalog();
    // Ten categories, and each category is an object of its own.
    EXPECT_EQ(object::field_count(cat), 10u);
    Cell note = object::field_value(cat, {sym("note")});
    EXPECT_EQ(text_of(object::field_value(note, {sym("type")})), "note");
    // A category holds its type text and its base code, which is 100 for note.
    EXPECT_EQ(cell_integer(object::field_value(note, {sym("code")})), 100);
    Cell no_load = object::field_value(note, {sym("no-load")});
    ASSERT_EQ(type_of(no_load), TYPE_BLOCK);
    // An id field holds a message template: literal text, then get-words that the report fills in
    // from the error's fields.
    EXPECT_EQ(text_of(block::buffer(no_load)->cells()[0]), "cannot load: ");
    EXPECT_EQ(type_of(block::buffer(no_load)->cells()[1]), TYPE_GET_WORD);
    Cell user = object::field_value(cat, {sym("user")});
    Cell message = object::field_value(user, {sym("message")});
    EXPECT_EQ(type_of(message), TYPE_WORD);
    // user/message is the bare word arg1 rather than a template block, so the message is the
    // argument itself.
    EXPECT_EQ(spelling(message), "arg1");
    Cell reserved = object::field_value(cat, {sym("reserved1")});
    EXPECT_EQ(object::field_count(reserved), 2u);
    // Ten fields: code, type, id, arg1 to arg3, near, where, stack and files. The flat mold in a
    // later test lists them in that order.
    EXPECT_EQ(object::field_count(error::prototype()), 10u);
}

TEST_F(Errors, ReportTexts) {
    // Made and never raised: three lines, where still none.
    Cell err = make_error(*block_of({sw("type"), lw("script"), sw("id"), lw("bad-make-arg"), sw("arg1"),
                                     datatype::make(TYPE_ERROR), sw("arg2"), flt(3.5)}));
    EXPECT_EQ(report_of(err), "*** Script Error: cannot MAKE error! from: 3.5\n*** Where: ???\n*** Near : none");

    // A syntax error's arguments are formed, others molded.
    Cell lit = lw("abc");
    Cell syntax = *error::create(ErrorId::syntax_bad_header, &lit, 1);
    // Syntax errors form their arguments, so abc appears without a quote. The 51 characters reach
    // the first star of the next line.
    EXPECT_EQ(report_of(syntax).substr(0, 51), "*** Syntax Error: script header is not valid: abc\n*");
    Cell script = *error::create(ErrorId::script_invalid_arg, &lit, 1);
    // Other categories mold their arguments, which gives the quoted 'abc.
    EXPECT_EQ(report_of(script).substr(0, 40), "*** Script Error: invalid argument: 'abc");

    // A template argument that is none.
    Cell here = *error::create(ErrorId::internal_not_here, nullptr, 0);
    // With no args passed, arg1 stays none, and the template prints "none" in its place.
    EXPECT_EQ(report_of(here).substr(0, 55), "*** Internal Error: none not supported on your system\n*");

    // A user error whose arg1 is none becomes internal/invalid-error.
    Cell* spec = block_of({global_word("user"), global_word("message")});
    Cell user = make_error(*spec);
    // The message part is empty, yet the report is still headed as a User Error.
    EXPECT_EQ(report_of(user), "*** User Error: \n*** Where: ???\n*** Near : none");
    EXPECT_EQ(identity(user).substr(0, 22), "internal/invalid-error");
    // The identity changes to internal/invalid-error, and arg1 now holds the former category word,
    // user.
    EXPECT_EQ(spelling(error::field(user, error::ARG1)), "user");

    // An unknown type word.
    Cell odd = make_error(make_integer(300));
    error::set_field(odd, error::TYPE, global_word("foo"));
    // Once the type word is one the catalog lacks, the report turns into an internal error that
    // names the bad word.
    EXPECT_EQ(report_of(odd).substr(0, 58), "*** Internal Error: invalid error object field value: foo\n");

    // A where word is formed.
    Cell placed = make_error(make_integer(300));
    error::set_where(placed, global_word("somewhere"));
    // The second call leaves "somewhere" in place, because set_where writes only over none.
    error::set_where(placed, global_word("elsewhere"));  // only when none
    EXPECT_NE(report_of(placed).find("\n*** Where: somewhere\n"), std::string::npos);
}

TEST_F(Errors, TheStackAndNearLines) {
    Cell err = make_error(make_integer(300));
    error::set_field(err, error::STACK, *block_of({global_word("f"), global_word("g")}));
    // A block in STACK adds a Stack line with its words formed and separated by spaces.
    EXPECT_NE(report_of(err).find("\n*** Stack: f g"), std::string::npos);
    // system/state/stack-trace 0 leaves the line out.
    Cell hidden = make_object({sw("stack-trace"), make_integer(0)});
    // install_state swaps in a state object and returns the one it replaced. It is restored two
    // steps later, so the stack line reappears for the rest of this test.
    Cell previous = error::install_state(hidden);
    EXPECT_EQ(report_of(err).find("Stack"), std::string::npos);
    error::install_state(previous);
    Cell* near = block_of({});
    for (int i = 0; i < 30; ++i) block::append_cell(*near, global_word("abcdefgh"));
    error::set_field(err, error::NEAR, *near);
    std::string r = report_of(err);
    size_t at = r.find("*** Near : ");
    // The 11 characters skipped are "*** Near : ". The line is taken up to the next newline.
    std::string line = r.substr(at + 11, r.find('\n', at) - at - 11);
    // 30 words of 9 characters would come to 269 characters, but the Near line is cut to between
    // 40 and 49 characters and still begins with the first word.
    EXPECT_GE(line.size(), 40u);
    EXPECT_LT(line.size(), 50u);
    EXPECT_EQ(line.substr(0, 9), "abcdefgh ");
}

TEST_F(Errors, MoldStopsAtAnErrorThatHoldsItself) {
    Cell err = make_error(make_integer(300));
    error::set_field(err, error::CODE, make_none());  // molds without integer! text
    // The error now holds itself. Molding writes "..." at the inner occurrence instead of
    // following it again.
    error::set_field(err, error::ARG1, err);
    MoldOptions flat;
    flat.flat = true;
    // Flat mold lists all ten fields in order. Type and id mold as lit-words, and a none code
    // molds as none.
    EXPECT_EQ(molded(err, flat),
              "make error! [code: none type: 'script id: 'no-value arg1: ... arg2: none arg3: none near: none "
              "where: none stack: none files: none]");
}

TEST_F(Errors, CompareLeavesBothValuesErrors) {
    Cell a = make_error(make_integer(300));
    Cell b = make_error(make_integer(300));
    Cell c = make_error(make_integer(301));
    // The codes compare as integers, which this program does not register:
    // the ids tell the errors apart as well.
    for (const Cell& e : {a, b, c}) error::set_field(e, error::CODE, make_none());
    // a and b are both script/no-value, so they are equal. c is script/not-defined and compares
    // unequal even with the codes gone.
    EXPECT_EQ(actions::compare_values(a, b, COMP_EQUAL), 0);
    EXPECT_NE(actions::compare_values(a, c, COMP_EQUAL), 0);
    EXPECT_EQ(type_of(b), TYPE_ERROR);
    // Comparing leaves both the value and its context's owner cell typed error!, not object!.
    EXPECT_EQ(type_of(*context::owner_of(b.data1)), TYPE_ERROR);
    Cell obj = make_object({});
    // An error against a plain object is not comparable, in either order.
    EXPECT_EQ(actions::compare_values(a, obj, COMP_EQUAL), COMP_NOT_COMPARABLE);
    EXPECT_EQ(actions::compare_values(obj, a, COMP_EQUAL), COMP_NOT_COMPARABLE);
    // The stack field cannot be set through a path.
    Cell out;
    Cell stack_word = global_word("stack");
    Cell v = yes();
    // Writing the stack field through a path raises invalid-path-set.
    EXPECT_EQ(raised([&] { actions::eval_path(&out, &a, &stack_word, &v, PathStep{}); }),
              id(ErrorId::script_invalid_path_set));
}

TEST_F(Errors, FireRaisesAnErrorValue) {
    Cell lit = lw("abc");
    // fire raises with the listed args. The raised value stays reachable through error_in_flight
    // after the throw.
    EXPECT_EQ(raised([&] { fire(ErrorId::script_invalid_arg, {lit}); }), id(ErrorId::script_invalid_arg));
    const ErrorInFlight& e = error_in_flight();
    ASSERT_EQ(type_of(e.value), TYPE_ERROR);
    EXPECT_EQ(identity(e.value), "script/invalid-arg 309");
    // arg1 keeps the lit-word's symbol, and the args that were not given default to none.
    EXPECT_EQ(error::field(e.value, error::ARG1).data2, lit.data2);
    EXPECT_EQ(type_of(error::field(e.value, error::ARG2)), TYPE_NONE);
    EXPECT_EQ(type_of(error::field(e.value, error::ARG3)), TYPE_NONE);
    // The value survives collections while it is in flight.
    Cell* junk = new_buffer();
    string::append_c_string(*junk, "more garbage");
    stack::pop(1);
    // A fresh buffer is allocated, one stack cell is dropped and a full collection runs. The
    // report still reads the same text, so the error in flight was kept alive through the cycle.
    collector::do_cycle();
    EXPECT_EQ(report_of(e.value).substr(0, 40), "*** Script Error: invalid argument: 'abc");
}

TEST_F(Errors, AnUncaughtErrorPrintsItsFullReportAndEndsWith254) {
    // The probe runs in a separate process, so the exit status and stdout can be checked. r.end()
    // is printed only when the status check fails.
    ProcessResult r = run_words_probe("uncaught");
    EXPECT_EQ(r.status, 254) << r.end();
    // An uncaught error prints the full report plus a trailing newline, and the process exits with
    // status 254.
    EXPECT_EQ(r.out, "*** Script Error: invalid argument: 'abc\n*** Where: ???\n*** Near : none\n");
}

TEST_F(Errors, PrintErrorPrintsTheReportWithoutRaising) {
    ProcessResult r = run_words_probe("print-error");
    EXPECT_EQ(r.status, 0) << r.end();
    // print-error writes the same report but does not raise: the script goes on to print "after",
    // and the status is 0.
    EXPECT_EQ(r.out, "*** Script Error: invalid argument: 'abc\n*** Where: ???\n*** Near : none\nafter\n");
}

}  // namespace
}  // namespace kel::test

namespace kel::test {
namespace {

TEST_F(Errors, ActionsThroughTheSlots) {
    Cell err = made(TYPE_ERROR, make_integer(300));
    Cell out;
    CopyOptions plain;
    // The copy goes through object!'s copy action, yet the result keeps error! as its type.
    actions::copy(&out, &err, plain);
    EXPECT_EQ(type_of(out), TYPE_ERROR);  // copy is object!'s, the type kept
    EXPECT_EQ(out.data2, 1u);
    // The copy has a context of its own, so its data1 differs while data2 stays 1.
    EXPECT_NE(out.data1, err.data1);
    Cell stack_word = global_word("stack");
    Cell v = yes();
    PathStep step;
    EXPECT_EQ(raised([&] { actions::eval_path(&out, &err, &stack_word, &v, step); }),
              id(ErrorId::script_invalid_path_set));
    Cell code = global_word("code");
    // With a null value pointer the path reads the field, here the code 300.
    actions::eval_path(&out, &err, &code, nullptr, step);
    EXPECT_EQ(cell_integer(out), 300);
}

}  // namespace
}  // namespace kel::test
