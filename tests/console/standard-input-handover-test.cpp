// Standard input shared with other readers. `input` reads ahead into kel's
// buffer; from a regular file, what it read past the last line taken goes
// back before anyone else reads the input (a child started with it, the
// next program of a shell group once kel has ended, kel's own read of
// /dev/stdin), so they start right after that line. A pipe takes nothing back: the bytes
// stay kel's, for its next `input` or its own read of /dev/stdin.
#include <gtest/gtest.h>

#include "tests/boot/run-kel.h"

namespace kel::test {
namespace {

const std::string LINES = "one\ntwo\nthree\nfour\n";

// Runs `body` as a script with `text` (LINES unless given) on standard
// input, from a regular file or through a pipe, as `kel script; echo status
// $?; cat` in one shell, so whatever kel leaves of the input is printed
// after it.
struct Group {
    TempDir dir;
    ProcessResult run(const std::string& body, bool from_file, const std::string& text = LINES) {
        dir.write("script.kel", "Kel []\n" + body + "\n");
        dir.write("lines.txt", text);
        Command c;
        c.argv = {"/bin/sh", "-c", "\"$0\" script.kel; echo \"status $?\"; cat", kel_path()};
        c.env = {{"HOME", dir.path}};
        c.dir = dir.path;
        c.merge_output = true;
        if (from_file)
            c.stdin_file = dir.path + "/lines.txt";
        else
            c.input = text;
        return run_process(c);
    }
};

// Every way kel ends leaves a regular file where its last line ended.
TEST(StandardInputHandover, TheNextProgramOfAShellGroupReadsOnAfterTheLastLineTaken) {
    struct Case {
        const char* body;
        const char* printed;  // kel's output before its status
        int status;
        const char* rest;  // what cat finds
    };
    const Case cases[] = {
        {"print input", "one\n", 0, "two\nthree\nfour\n"},
        {"print input print input", "one\ntwo\n", 0, "three\nfour\n"},
        {"print input quit", "one\n", 0, "two\nthree\nfour\n"},
        {"print input quit/return 3", "one\n", 3, "two\nthree\nfour\n"},
        {"print input 1 / 0",
         "one\n*** Math Error: attempt to divide by zero\n*** Where: /\n*** Near : 1 / 0\n"
         "*** Stack: launch try-do\n",
         1, "two\nthree\nfour\n"},
        {"while [input] []", "", 0, ""},
    };
    for (const Case& c : cases) {
        Group g;
        ProcessResult r = g.run(c.body, true);
        EXPECT_EQ(r.out, std::string(c.printed) + "status " + std::to_string(c.status) + "\n" + c.rest) << c.body;
    }
}

// One step between two `input`s, and all that is printed (kel's output, the
// shell's status line, what cat finds) with the lines from a file and from a
// pipe.
struct Step {
    const char* code;
    const char* from_file;
    const char* from_pipe;
};

void expect_both(const Step& step) {
    std::string body = std::string("print input\n") + step.code + "\nprint mold input";
    Group g;
    EXPECT_EQ(g.run(body, true).out, step.from_file) << step.code << " (file)";
    EXPECT_EQ(g.run(body, false).out, step.from_pipe) << step.code << " (pipe)";
}

// A child given kel's standard input, waited for with its output on kel's
// or captured, reads the line after kel's; kel's next line is the one after
// the child's. From a pipe the child finds nothing (kel's first read took
// all there was) and kel still has every line it read ahead.
TEST(StandardInputHandover, AChildGivenStandardInputReadsOnAfterTheLastLineTaken) {
    const Step steps[] = {
        {R"(call/console/shell {read line; echo "child: $line"})", "one\nchild: two\n\"three\"\nstatus 0\nfour\n",
         "one\nchild: \n\"two\"\nstatus 0\n"},
        {R"(out: copy "" call/wait/shell/output {read line; echo "child: $line"} out prin out)",
         "one\nchild: two\n\"three\"\nstatus 0\nfour\n", "one\nchild: \n\"two\"\nstatus 0\n"},
        {R"(call/console/shell "cat")", "one\ntwo\nthree\nfour\nnone\nstatus 0\n", "one\n\"two\"\nstatus 0\n"},
    };
    for (const Step& step : steps) expect_both(step);
}

// A child given standard input by name gets what a read of it would: the
// lines after the one `input` took, from a file as from a pipe, with /wait
// or without, /shell or not. What the child leaves is kel's: its next line
// is the one after the child's (and from a file the next program's after
// that).
TEST(StandardInputHandover, AChildGivenStandardInputByNameGetsWhatAReadWould) {
    const Step steps[] = {
        {R"(out: copy "" call/wait/input/output "cat" %/dev/stdin out prin out)",
         "one\ntwo\nthree\nfour\nnone\nstatus 0\n", "one\ntwo\nthree\nfour\nnone\nstatus 0\n"},
        {R"(out: copy "" call/input/output "head -c 4" %/dev/fd/0 out prin out)",
         "one\ntwo\n\"three\"\nstatus 0\nfour\n", "one\ntwo\n\"three\"\nstatus 0\n"},
        // A child that reads nothing leaves kel every line.
        {R"(call/wait/shell/input "true" %/proc/self/fd/0)", "one\n\"two\"\nstatus 0\nthree\nfour\n",
         "one\n\"two\"\nstatus 0\n"},
        // Its output on kel's, then kel's own read of the rest.
        {R"(call/console/shell/input "head -c 4" %/dev/stdin print mold read %/dev/stdin)",
         "one\ntwo\n\"three^/four^/\"\nnone\nstatus 0\n", "one\ntwo\n\"three^/four^/\"\nnone\nstatus 0\n"},
    };
    for (const Step& step : steps) expect_both(step);
}

// More than kel reads ahead: the child gets the rest of a pipe as it reads,
// and a child that stops early leaves kel the very next byte.
TEST(StandardInputHandover, AChildGivenStandardInputByNameReadsOnPastTheReadAhead) {
    std::string text;
    for (int i = 0; i < 30000; ++i) text += "line " + std::to_string(i) + "\n";
    const size_t cut = text.find('\n') + 1 + 200000;
    const size_t cut_line_end = text.find('\n', cut);
    size_t lines_after = 0;
    for (size_t i = cut_line_end + 1; i < text.size(); ++i) lines_after += text[i] == '\n';
    const std::string body = R"(print input
out: copy #{}
call/wait/input/output "head -c 200000" %/dev/stdin out
print length? out
print input
out: copy ""
call/wait/input/output "wc -l" %/dev/stdin out
prin out
print mold input)";
    const std::string expected = "line 0\n200000\n" + text.substr(cut, cut_line_end - cut) + "\n" +
        std::to_string(lines_after) + "\nnone\nstatus 0\n";
    for (bool from_file : {true, false}) {
        Group g;
        EXPECT_EQ(g.run(body, from_file, text).out, expected) << (from_file ? "file" : "pipe");
    }
}

// Standard input read by name is kel's descriptor 0, read on from where
// `input` stopped: a regular file took back the bytes read ahead, and the
// read leaves it after the last byte read, for kel's next line and the
// next program; from a pipe the read gets what kel's buffer read ahead
// before what the pipe still holds.
TEST(StandardInputHandover, AReadOfStandardInputByNameGetsTheBytesReadAhead) {
    const Step steps[] = {
        {"print mold read %/dev/stdin", "one\n{two^/three^/four^/}\nnone\nstatus 0\n",
         "one\n{two^/three^/four^/}\nnone\nstatus 0\n"},
        {"print mold read %/dev/fd/0", "one\n{two^/three^/four^/}\nnone\nstatus 0\n",
         "one\n{two^/three^/four^/}\nnone\nstatus 0\n"},
        {"print mold read %/proc/self/fd/0", "one\n{two^/three^/four^/}\nnone\nstatus 0\n",
         "one\n{two^/three^/four^/}\nnone\nstatus 0\n"},
        {"print mold read/lines %/dev/stdin", "one\n[\"two\" \"three\" \"four\"]\nnone\nstatus 0\n",
         "one\n[\"two\" \"three\" \"four\"]\nnone\nstatus 0\n"},
        {"print mold read/part %/dev/stdin 5", "one\n\"two^/t\"\n\"hree\"\nstatus 0\nfour\n",
         "one\n\"two^/t\"\n\"hree\"\nstatus 0\n"},
        {"print mold read/seek %/dev/stdin 6", "one\n\"ree^/four^/\"\nnone\nstatus 0\n",
         "one\n\"ree^/four^/\"\nnone\nstatus 0\n"},
    };
    for (const Step& step : steps) expect_both(step);
}

}  // namespace
}  // namespace kel::test
