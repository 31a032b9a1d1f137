// What the selfmod fuzz target does with one input, shared with the test
// program that replays the committed corpus (tests/evaluator): programs that
// write into their own running code, run with compiled block plans and
// without, must give the same values and errors.
//
// The input's bytes drive a grammar (not program text). A program has three
// functions `f0 f1 f2: func [n d] [tick ...]` whose bodies use the forms
// plans compile (integer arithmetic with + - * < > =, `either` and `if` over
// literal blocks, parens, set-words, calls of the program's functions and
// recursion `either d > 0 [fJ .. d - 1] [..]`), four writers
// `w0 .. w3: func [v] [...]` that the functions and loops call, a loop body
// `lb` run by `loop` and `do`, and up to SELFMOD_STATEMENTS statements that
// call the functions in loops. A writer, called from inside a planned block,
// writes into running code: pokes, changes, inserts, appends, removes, clears
// or reverses cells of a function's body (from its second cell), of a block
// or paren inside it, or of `lb`; binds a body or `lb` to an object or back
// to the global words; redefines an operator (and puts it back from the
// value saved at the start); or redefines a function (a new body, or another
// function's value). Snippets and values written are code of the same forms.
//
// Every program ends: a statement sets `fuel` to SELFMOD_FUEL, and `tick`,
// the first cell of every function body (no writer reaches it), spends one
// per call and raises user/message when none is left (it uses no operator,
// so a redefined one cannot change it); loops have small literal counts and
// run under the eval target's iteration budget; a writer that adds cells
// does so only while the block is shorter than SELFMOD_MAX_LENGTH (tested
// with natives the program never redefines). Errors are outcomes like any
// other; each statement runs under `try`.
//
// The program runs twice (fuzz/eval-drive.h run_text), in the environment
// the eval target builds and from the same globals: with plans (the plan
// table emptied first, so a finding replays alone) and without; the two
// runs' notes of every top-level value and their ends must agree
// (fuzz/eval-oracle.h). KEL_FUZZ_SHOW in the environment prints the
// program, with a header, so that kel runs it as a script, then the notes
// of its planned run and the plan counts (made, entered, handed over,
// refused).
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/eval-drive.h"
#include "fuzz/eval-oracle.h"
#include "runtime/evaluator/plans.h"

namespace kel::fuzz {

inline constexpr int SELFMOD_FUNCTIONS = 3;  // f0 .. f2
inline constexpr int SELFMOD_WRITERS = 4;  // w0 .. w3
inline constexpr int SELFMOD_STATEMENTS = 8;
inline constexpr int SELFMOD_FUEL = 200;  // function calls per statement
inline constexpr int SELFMOD_MAX_LENGTH = 40;  // a writer adds cells only to a shorter block
inline constexpr int SELFMOD_NESTING = 3;  // expressions inside expressions

// The operators a writer redefines, the words their values are saved in at
// the start, and the actions it makes them from.
inline const char* const SELFMOD_OPS[] = {"+", "-", "*", "<", ">", "="};
inline const char* const SELFMOD_SAVED[] = {"sv-add", "sv-sub", "sv-mul", "sv-lt", "sv-gt", "sv-eq"};
inline const char* const SELFMOD_ACTIONS[] = {"add", "subtract", "multiply", "lesser?", "greater?", "equal?"};

// The start of every program: the saved operators, the globals the code
// reads, the accumulator and the fuel.
inline const char* const SELFMOD_PRELUDE =
    "sv-add: :+ sv-sub: :- sv-mul: :* sv-lt: :< sv-gt: :> sv-eq: :=\n"
    "n: 5 d: 2 x: 0 fuel: 0 out: copy []\n"
    "ctx0: context [n: 10 d: 1]\n"
    "ctx1: context [n: -3 d: 0 x: 100]\n"
    "keep: func [v] [append/only out v v]\n"
    "tick: func [] [fuel: subtract fuel 1 if lesser? fuel 0 [cause-error 'user 'message [\"out of fuel\"]] fuel]\n";

// Spells a program from the input's bytes (zeros once they are used up).
class SelfmodProgram {
public:
    SelfmodProgram(const uint8_t* data, size_t size) : in{data, size} {}

    std::string text() {
        out = SELFMOD_PRELUDE;
        out += "lb: [";
        loop_statement(0);
        out += ' ';
        loop_statement(0);
        out += "]\n";
        for (int f = 0; f < SELFMOD_FUNCTIONS; ++f) {
            out += 'f' + std::to_string(f) + ": ";
            size_t at = out.size();
            function(f, 0);
            nested[f] = nested_positions(out.substr(at + out.substr(at).find("] [") + 3));
            out += '\n';
        }
        for (int w = 0; w < SELFMOD_WRITERS; ++w) {
            out += 'w' + std::to_string(w) + ": ";
            writer();
            out += '\n';
        }
        for (int s = 0; s < SELFMOD_STATEMENTS && !in.done(); ++s) statement();
        out += "out\nx\nreduce [body-of :f0 body-of :f1 body-of :f2 lb]\n";
        return out;
    }

private:
    ByteReader in;
    std::string out;
    int self = -1;  // the function whose body is being spelled
    // The positions of the blocks and parens in each function's first body.
    std::vector<int> nested[SELFMOD_FUNCTIONS];

    // The positions (from 1) of the blocks and parens among the cells of
    // a body's text (up to its closing bracket).
    static std::vector<int> nested_positions(const std::string& body) {
        std::vector<int> found;
        int depth = 0, cell = 0;
        bool in_word = false;
        for (char c : body) {
            if (depth == 0 && (c == '[' || c == '(')) {
                found.push_back(++cell);
                in_word = false;
            } else if (depth == 0 && (c == ']' || c == ')')) {
                break;
            } else if (depth == 0 && c != ' ' && !in_word) {
                ++cell;
                in_word = true;
            } else if (c == ' ') {
                in_word = false;
            }
            if (c == '[' || c == '(') ++depth;
            if (c == ']' || c == ')') --depth;
        }
        return found;
    }

    int pick(int n) { return in.next() % n; }
    void word(char letter, int count) {
        out += letter;
        out += char('0' + pick(count));
    }
    void integer(int low, int count) { out += std::to_string(low + pick(count)); }
    void op(int first, int count) { out += SELFMOD_OPS[first + pick(count)]; }

    void atom() {
        switch (pick(6)) {
        case 0:
            out += 'n';
            break;
        case 1:
            out += 'd';
            break;
        case 2:
            out += 'x';
            break;
        default:
            integer(-2, 10);
        }
    }

    // An expression of the forms plans compile; `depth` bounds the nesting.
    void expression(int depth) {
        if (depth >= SELFMOD_NESTING) return atom();
        switch (pick(10)) {
        case 0:
        case 1:
            atom();
            out += ' ';
            op(0, 3);
            out += ' ';
            expression(depth + 1);
            break;
        case 2:
            out += '(';
            expression(depth + 1);
            out += ')';
            break;
        case 3:
            out += "either ";
            condition(depth + 1);
            out += " [";
            expression(depth + 1);
            out += "] [";
            expression(depth + 1);
            out += ']';
            break;
        case 4:
            // Unguarded calls go only to a later function, so that
            // their chains are short.
            if (self < SELFMOD_FUNCTIONS - 1) {
                int first = self + 1;
                out += 'f' + std::to_string(first + pick(SELFMOD_FUNCTIONS - first)) + ' ';
                expression(depth + 1);
                out += " d - 1";
                break;
            }
            [[fallthrough]];
        case 5:
        case 6:
            out += "either d > 0 [";
            word('f', SELFMOD_FUNCTIONS);
            out += ' ';
            expression(depth + 1);
            out += " d - 1] [";
            expression(depth + 1);
            out += ']';
            break;
        case 7:
            word('w', SELFMOD_WRITERS);
            out += ' ';
            expression(depth + 1);
            break;
        case 8:
            out += "(x: ";
            expression(depth + 1);
            out += ')';
            break;
        default:
            atom();
        }
    }

    void condition(int depth) {
        if (pick(4) == 0) {
            out += "d > 0";
            return;
        }
        expression(depth);
        out += ' ';
        op(3, 3);
        out += ' ';
        atom();
    }

    // A statement of a function body.
    void body_statement() {
        switch (pick(5)) {
        case 0:
            out += "x: ";
            expression(1);
            break;
        case 1:
            out += "if ";
            condition(1);
            out += " [x: ";
            expression(1);
            out += ']';
            break;
        case 2:
            word('w', SELFMOD_WRITERS);
            out += ' ';
            atom();
            break;
        default:
            expression(0);
        }
    }

    // func [n d] [tick statements... result]
    void function(int f, int depth) {
        self = f;
        out += "func [n d] [tick";
        int statements = pick(3) - depth;
        for (int i = 0; i < statements; ++i) {
            out += ' ';
            body_statement();
        }
        out += ' ';
        expression(depth);
        out += ']';
        self = -1;
    }

    // A statement of a loop body.
    void loop_statement(int depth) {
        switch (pick(5)) {
        case 0:
            out += "x: x + 1";
            break;
        case 1:
            out += "keep ";
            word('f', SELFMOD_FUNCTIONS);
            out += " x ";
            integer(0, 3);
            break;
        case 2:
            word('w', SELFMOD_WRITERS);
            out += " x";
            break;
        case 3:
            out += "keep ";
            expression(depth + 1);
            break;
        default:
            out += "either x > ";
            integer(0, 4);
            out += " [keep x] [";
            word('f', SELFMOD_FUNCTIONS);
            out += " x 1]";
        }
    }

    // The code a writer adds.
    void snippet() {
        switch (pick(9)) {
        case 0:
            out += "[n + 1]";
            break;
        case 1:
            out += "[1 +]";
            break;
        case 2:
            out += "[* 2]";
            break;
        case 3:
            out += '[';
            word('f', SELFMOD_FUNCTIONS);
            out += " n d - 1]";
            break;
        case 4:
            out += "[(d)]";
            break;
        case 5:
            out += "[either n > 1 [n] [d]]";
            break;
        case 6:
            out += '[';
            word('w', SELFMOD_WRITERS);
            out += " n]";
            break;
        case 7:
            out += "[x: n]";
            break;
        default:
            out += "[n]";
        }
    }

    // The value a writer pokes.
    void value() {
        switch (pick(9)) {
        case 0:
            out += "'n";
            break;
        case 1:
            out += "'d";
            break;
        case 2:
            out += "'x";
            break;
        case 3:
            out += '\'';
            op(0, 6);
            break;
        case 4:
            out += '\'';
            word('f', SELFMOD_FUNCTIONS);
            break;
        case 5:
            out += "to paren! [n + 1]";
            break;
        case 6:
            out += "[d]";
            break;
        default:
            integer(-1, 9);
        }
    }

    // The block a writer writes into and the first position it may touch
    // there (a function body's first cell is its tick).
    int target() {
        int kind = pick(8);
        if (kind >= 6) {
            out += "lb";
            return 1;
        }
        int f = pick(SELFMOD_FUNCTIONS);
        if (kind >= 4 && !nested[f].empty()) {
            // A block or paren of the body as the program defines it.
            out += "pick body-of :f" + std::to_string(f) + ' ';
            out += std::to_string(nested[f][pick(int(nested[f].size()))]);
            return 1;
        }
        out += "body-of :f" + std::to_string(f);
        return 2;
    }

    // `at TARGET P`, P from the target's first writable position.
    void position() {
        out += "at ";
        int first = target();
        out += ' ';
        integer(first, 6);
    }

    // The text of a target, taken back out of the program.
    std::string spelled(int& first) {
        size_t at = out.size();
        first = target();
        std::string block = out.substr(at);
        out.resize(at);
        return block;
    }

    // Inserts or appends a snippet, only while the block is short.
    void capped(bool insert) {
        int first;
        std::string block = spelled(first);
        out += "if lesser? length? " + block + ' ' + std::to_string(SELFMOD_MAX_LENGTH) + " [";
        if (insert) {
            out += "insert at " + block + ' ';
            integer(first, 6);
        } else {
            out += "append " + block;
        }
        out += ' ';
        snippet();
        out += ']';
    }

    // `+: ` and the like; `=:` is no word, so `set '= `.
    void set_op(int o) {
        if (SELFMOD_OPS[o][0] == '=')
            out += "set '= ";
        else
            out += std::string(SELFMOD_OPS[o]) + ": ";
    }

    void write() {
        switch (pick(14)) {
        case 0:
        case 1: {
            out += "poke ";
            int first = target();
            out += ' ';
            integer(first, 6);
            out += ' ';
            value();
            break;
        }
        case 2:
            out += "change ";
            position();
            out += ' ';
            snippet();
            break;
        case 3:
        case 4:
            capped(true);
            break;
        case 5:
            capped(false);
            break;
        case 6:
            out += "remove ";
            position();
            break;
        case 7:
            out += "clear ";
            position();
            break;
        case 8:
            out += "reverse ";
            position();
            break;
        case 9: {
            out += "bind ";
            target();
            const char* contexts[] = {" ctx0", " ctx1", " system/words"};
            out += contexts[pick(3)];
            break;
        }
        case 10:
            set_op(pick(6));
            out += "make op! :";
            out += SELFMOD_ACTIONS[pick(6)];
            break;
        case 11: {
            int o = pick(6);
            set_op(o);
            out += ':';
            out += SELFMOD_SAVED[o];
            break;
        }
        case 12: {
            int f = pick(SELFMOD_FUNCTIONS);
            out += 'f' + std::to_string(f) + ": ";
            function(f, 1);
            break;
        }
        default:
            word('f', SELFMOD_FUNCTIONS);
            out += ": :";
            word('f', SELFMOD_FUNCTIONS);
        }
    }

    // func [v] [write v], the write made always, or when v is a given value,
    // or when v is past one (a later turn of a loop).
    void writer() {
        out += "func [v] [";
        int when = pick(4);
        if (when < 2) {
            write();
        } else {
            out += when == 2 ? "if equal? v " : "if greater? v ";
            integer(-1, 6);
            out += " [";
            write();
            out += ']';
        }
        out += " v]";
    }

    // A top-level statement: calls of the functions, mostly in loops.
    void statement() {
        out += "try [fuel: " + std::to_string(SELFMOD_FUEL) + ' ';
        switch (pick(7)) {
        case 0:
            out += "keep ";
            word('f', SELFMOD_FUNCTIONS);
            out += ' ';
            integer(-1, 6);
            out += ' ';
            integer(0, 3);
            break;
        case 1:
        case 2:
            out += "loop ";
            integer(2, 5);
            out += " [";
            loop_statement(0);
            out += ' ';
            loop_statement(0);
            out += ']';
            break;
        case 3:
            out += "loop ";
            integer(2, 5);
            out += " lb";
            break;
        case 4:
            out += "repeat i ";
            integer(2, 5);
            out += " [keep ";
            word('f', SELFMOD_FUNCTIONS);
            out += " i ";
            integer(0, 3);
            out += ']';
            break;
        case 5:
            out += "keep do lb";
            break;
        default:
            out += "loop ";
            integer(2, 5);
            out += " [keep ";
            word('f', SELFMOD_FUNCTIONS);
            out += " (";
            word('f', SELFMOD_FUNCTIONS);
            out += " x 1) ";
            integer(0, 3);
            out += ']';
        }
        out += "]\n";
    }
};

inline std::string selfmod_program_of(const uint8_t* data, size_t size) { return SelfmodProgram(data, size).text(); }

// Runs the program twice, with plans and without; answers false when
// something other than a language error reached the top of a run or when
// the runs part (the difference on standard error).
inline bool run_selfmod_text(const std::string& text) {
    Outcome runs[2];
    bool was = plans::enabled;
    plans::Counts before = plans::counts();
    bool clean = run_text(text, 2, runs, [](const Cell& code, int which) {
        plans::enabled = which == 0;
        if (plans::enabled) plans::reset();
        return run_block(code, int32_t(code.data1), false);
    });
    plans::enabled = was;
    if (std::getenv("KEL_FUZZ_SHOW")) {
        plans::Counts after = plans::counts();
        for (const std::string& note : runs[0].notes) std::fprintf(stderr, "; %s\n", note.c_str());
        std::fprintf(stderr, "; plans made %llu, entered %llu, handed over %llu, refused %llu\n",
                     (unsigned long long)(after.compiled - before.compiled),
                     (unsigned long long)(after.entered - before.entered),
                     (unsigned long long)(after.handed_over - before.handed_over),
                     (unsigned long long)(after.refused - before.refused));
    }
    if (!clean) return false;
    std::string parted = divergence(runs[0], runs[1], true, "planned", "walked");
    if (parted.empty()) return true;
    std::fprintf(stderr, "runs with and without plans differ at %s\n", parted.c_str());
    return false;
}

// Runs a program given as text on a stack as large as the executable's.
inline bool drive_selfmod_text(const std::string& text) {
    if (std::getenv("KEL_FUZZ_SHOW")) std::fprintf(stderr, "Kel [Title: \"selfmod input\"]\n%s", text.c_str());
    return on_kel_stack([&] { return run_selfmod_text(text); });
}

// Runs the program the input's bytes spell.
inline bool drive_selfmod(const uint8_t* data, size_t size) {
    start_eval_drive();
    return drive_selfmod_text(selfmod_program_of(data, size));
}

}  // namespace kel::fuzz
