// The road a language error travels: one a native, an action, an argument
// check or the evaluator raises comes back to a caller that takes statuses
// as thrown::ERROR, with nothing thrown (`raise_error`, a slot's pending
// error); one that crosses C++ that knows no statuses is thrown there. The
// value made on the short road is the one the words of its id make.
#include <cstdint>

#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/object.h"
#include "runtime/evaluator/dispatch.h"
#include "runtime/evaluator/natives.h"
#include "tests/evaluator/evaluator-fixture.h"

namespace kel::test {
namespace {

using ErrorRoads = Evaluator;

// How an evaluation ended: the code thrown out of it (0: none) and the
// status it answered.
struct Ended {
    uint32_t thrown = 0;
    uint32_t status = 0;
};

Ended evaluate_raw(const Cell& code) {
    Restore<Cell*> top(stack::state.top);
    Restore<Cell*> arguments(stack::state.arguments);
    Restore<uint32_t> frames(stack::calls.top);
    Ended e;
    e.thrown = protect(catch_level::ERRORS, [&] { e.status = interpreter::eval(code, false); });
    handled();
    return e;
}

void define_helpers() {
    run("n: 1 o: make object! [a: 1] nothing: none ints: func [a [integer!]] [a] "
        "inner: func [x] [x / 0] outer: func [x] [inner x]");
}

// Each code raises its error three times over (the walker, then its plan):
// the evaluation answers the error as its status and throws nothing.
TEST_F(ErrorRoads, ErrorsRaisedUnderTheEvaluatorComeBackAsItsStatus) {
    define_helpers();
    struct Case {
        const char* code;
        ErrorId error;
    };
    const Case cases[] = {
        {"1 / 0", ErrorId::math_zero_divide},
        {"n / 0", ErrorId::math_zero_divide},
        {"remainder 7 0", ErrorId::math_zero_divide},
        {"-2147483648 / -1", ErrorId::math_overflow},
        {"to integer! \"abc\"", ErrorId::script_bad_to_arg},
        {"make integer! \"12x\"", ErrorId::script_bad_to_arg},
        {"to float! \"x.5\"", ErrorId::script_bad_to_arg},
        {"1 + \"a\"", ErrorId::script_invalid_type},
        {"1.5 * \"a\"", ErrorId::script_invalid_type},
        {"no-such-word-3", ErrorId::script_no_value},
        {"outer 1", ErrorId::math_zero_divide},
        {"o/missing", ErrorId::script_invalid_path},
        {"nothing/x", ErrorId::script_bad_path_type},
        {"no-such-word-4/x", ErrorId::script_unset_path},
        {"read %/nonexistent-kel-dir/file.txt", ErrorId::access_cannot_open},
        {"1 < \"a\"", ErrorId::script_invalid_compare},
        {"ints \"x\"", ErrorId::script_expect_arg},
        {"ints", ErrorId::script_no_arg},
        {"x: ()", ErrorId::script_need_value},
        {"foreach x 1 [x]", ErrorId::script_expect_arg},
        {"pick none 1", ErrorId::script_expect_arg},
        {"append none 1", ErrorId::script_expect_arg},
        {"copy none", ErrorId::script_expect_arg},
        {"get 'no-such-word-5", ErrorId::script_no_value},
        {"union [1] \"a\"", ErrorId::script_expect_val},
        {"try [1] do make error! \"made\"", ErrorId::user_message},
    };
    for (const Case& c : cases) {
        Cell* code = load(c.code);
        for (int turn = 0; turn < 3; ++turn) {
            Ended e = evaluate_raw(*code);
            EXPECT_EQ(e.thrown, 0u) << c.code << ", turn " << turn << ": thrown";
            EXPECT_EQ(e.status, thrown::ERROR) << c.code << ", turn " << turn;
            EXPECT_EQ(int(error_in_flight().id), id(c.error)) << c.code << ", turn " << turn;
            EXPECT_EQ(pending_status, 0u) << c.code << ": left pending";
        }
    }
}

// Past C++ that knows no statuses (a sort comparator, a parse paren, an
// object's spec) the same errors are thrown, and their catcher gets them.
TEST_F(ErrorRoads, ErrorsCrossingCodeThatKnowsNoStatusesAreThrown) {
    define_helpers();
    const char* codes[] = {
        "sort/compare [2 1] func [a b] [1 / 0]",
        "parse [a] [word! (to integer! \"abc\")]",
        "make object! [v: o/missing]",
    };
    for (const char* code : codes) {
        Cell* block = load(code);
        Ended e = evaluate_raw(*block);
        EXPECT_EQ(e.thrown, thrown::ERROR) << code;
        int32_t thrown_id = int32_t(error_in_flight().id);
        EXPECT_EQ(integer_of(run((std::string("e: try [") + code + "] e/code").c_str())), thrown_id) << code;
    }
}

// A slot's pending error: its stack form answers it, its typed form (for
// C++ callers) throws it, and neither leaves it pending.
TEST_F(ErrorRoads, ASlotsPendingErrorIsAnsweredByItsStackFormAndThrownByItsTypedForm) {
    {
        Frame frame{make_integer(1), make_integer(0)};
        interpreter::Refinements refinements;
        uint32_t status = 0;
        uint32_t code = protect(catch_level::ERRORS, [&] { status = actions::stack_form(ACTION_DIVIDE)(refinements); });
        handled();
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(status, thrown::ERROR);
        EXPECT_EQ(int(error_in_flight().id), id(ErrorId::math_zero_divide));
        EXPECT_EQ(pending_status, 0u);
    }
    Cell text = *load("\"abc\"");
    Rooted keep(text);
    {
        Frame frame{datatype::make(TYPE_INTEGER), text};
        EXPECT_EQ(error_of([&] { actions::to(&frame[0], &frame[0], &frame[1]); }), id(ErrorId::script_bad_to_arg));
        EXPECT_EQ(pending_status, 0u);
    }
    {
        Frame frame{datatype::make(TYPE_INTEGER), text};
        uint32_t status = 0;
        uint32_t code =
            protect(catch_level::ERRORS, [&] { status = actions::to_status(&frame[0], &frame[0], &frame[1]); });
        handled();
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(status, thrown::ERROR);
        EXPECT_EQ(pending_status, 0u);
    }
}

// A type's slot of an action replaced for a test, put back after it.
struct Planted {
    Restore<datatype::Action> saved;
    template <class Slot>
    Planted(uint32_t type, int action, Slot slot) : saved(datatype::action_table[type][action]) {
        datatype::action_table[type][action] = reinterpret_cast<datatype::Action>(slot);
    }
};

// Slots planted to leave their error pending, as the rule lets make, to
// and eval-path slots do: script/invalid-arg with the value.
void eval_path_left_pending(Cell*, Cell* parent, Cell*, Cell*, const PathStep&) {
    raise_pending(ErrorId::script_invalid_arg, {*parent});
}
// (make and to slots have one signature.)
void make_or_to_left_pending(Cell*, Cell*, Cell* spec, uint32_t) {
    raise_pending(ErrorId::script_invalid_arg, {*spec});
}

// Every caller of a slot that may leave its error pending takes it: the
// error reaches its `try` whole, on the walk and on the field read's fast
// road, traced and not, and nothing is left pending.
TEST_F(ErrorRoads, EveryCallerOfASlotThatMayLeaveItsErrorPendingTakesIt) {
    Planted pair_path(TYPE_PAIR, ACTION_EVAL_PATH, eval_path_left_pending);
    Planted block_to(TYPE_BLOCK, ACTION_TO, make_or_to_left_pending);
    run("planted-p: 3x4 planted-o: make object! [p: 3x4] planted-axis: 'x "
        "planted-t: func [e c o v r f] []");
    const char* codes[] = {
        "planted-p/x",  // the field read's fast road, a pair at its end
        "planted-p/:planted-axis",
        "planted-o/p/y",
        "do/trace [planted-p/x] :planted-t",  // the walk
        "to hash! #x",  // hash!'s to, over block!'s
        "to hash! [1 2]",
    };
    for (const char* code : codes) {
        SCOPED_TRACE(code);
        std::string tried = std::string("e: try [") + code + "] e/code";
        for (int turn = 0; turn < 3; ++turn) {  // the walker, then the plans
            EXPECT_EQ(integer_of(run(tried.c_str())), id(ErrorId::script_invalid_arg));
            EXPECT_EQ(pending_status, 0u);
        }
    }
}

// Runtime code that makes a value with a type's make slot takes the error
// the slot may leave pending, as the typed make does: it is thrown to the
// caller, and nothing is left pending for the next slot. The native table
// making a native's word, and an error made from the words of its category
// and id, each with its type's make planted to leave script/invalid-arg.

TEST_F(ErrorRoads, RuntimeCodeMakingAValueTakesItsMakeSlotsPendingError) {
    Planted native_make(TYPE_NATIVE, ACTION_MAKE, make_or_to_left_pending);
    Planted error_make(TYPE_ERROR, ACTION_MAKE, make_or_to_left_pending);
    struct Road {
        const char* name;
        void (*make)();
    } roads[] = {
        {"a native's word", [] { natives::make_word(TYPE_NATIVE, 1, "planted-native", "value"); }},
        {"an error from words",
         [] {
             (void)error::create_from_words(word::make(symbol::make("user")), word::make(symbol::make("message")),
                                            nullptr, 0);
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        EXPECT_EQ(error_of(road.make), id(ErrorId::script_invalid_arg));
        EXPECT_EQ(pending_status, 0u);
    }
}

// An error made from its id is the one make error! builds from the words
// of its category and id: every field, and no field marked changed. While
// the catalog holds the id elsewhere, the catalog decides its code.
TEST_F(ErrorRoads, AnErrorMadeByIdIsTheOneItsWordsMake) {
    // Made while a block is being evaluated: its near.
    Restore<Cell> evaluating(interpreter::state.current_block);
    interpreter::state.current_block = *load("1 / 0");
    auto both = [](ErrorId e, std::initializer_list<Cell> args) {
        const Cell* a = args.begin();
        int n = int(args.size());
        Cell by_id = *error::create(e, a, n);
        Rooted keep(by_id);
        Cell category = word::make(symbol::make(error_categories[int(category_of(e))].word));
        Cell by_words = *error::create_from_words(category, word::make(symbol::make(error_id_word(e))), a, n);
        Rooted keep_words(by_words);
        MoldOptions all;
        all.all = true;
        EXPECT_EQ(molded(by_id, all), molded(by_words, all)) << error_id_word(e);
        EXPECT_EQ(context::cell_of(by_id.data1)->data3, context::cell_of(by_words.data1)->data3)
            << error_id_word(e) << ": the changed flags";
    };
    both(ErrorId::math_zero_divide, {});
    both(ErrorId::script_invalid_arg, {make_integer(7)});
    both(ErrorId::script_expect_arg, {make_integer(1), datatype::make(TYPE_STRING), make_integer(3)});
    run("saved-math: system/catalog/errors/math "
        "system/catalog/errors/math: make object! [code: 400 type: \"Math Error\" moved: \"moved\" "
        "zero-divide: \"attempt to divide by zero\"]");
    both(ErrorId::math_zero_divide, {});
    EXPECT_EQ(integer_of(run("e: try [1 / 0] e/code")), 401);
    run("system/catalog/errors/math: saved-math");
    both(ErrorId::math_zero_divide, {});
    EXPECT_EQ(integer_of(run("e: try [1 / 0] e/code")), 400);
}

}  // namespace
}  // namespace kel::test
