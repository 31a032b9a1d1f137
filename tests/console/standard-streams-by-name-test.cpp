// The standard streams named as files: /dev/stdin, /dev/stdout,
// /dev/stderr, /dev/fd/0-2 and /proc/self/fd/0-2 are kel's own descriptors
// 0, 1 and 2, never files opened anew. A write goes where the descriptor
// stands and truncates nothing, so output and errors sent to one file
// (`> log 2>&1`) keep every line in the order written, and a `2> log` keeps
// every message; a read of standard input goes on from where `input`
// stopped, from a regular file as from a pipe. A descriptor closed, or open
// the other way only, raises an access error.
#include <gtest/gtest.h>

#include "tests/boot/run-kel.h"

namespace kel::test {
namespace {

// Runs `body` as a script under `sh -c`, kel's redirections given as
// `redirect`, then `after` in the same shell (with its output captured):
// `"$0" script.kel <redirect>; echo "status $?"; <after>`, the whole group
// reading lines.txt (four lines) with `lines_in`. log.txt holds "old\n"
// before the run.
struct Shell {
    TempDir dir;
    ProcessResult run(const std::string& body, const std::string& redirect, const std::string& after,
                      bool lines_in = false) {
        dir.write("script.kel", "Kel []\n" + body + "\n");
        dir.write("lines.txt", "one\ntwo\nthree\nfour\n");
        dir.write("log.txt", "old\n");
        Command c;
        c.argv = {"/bin/sh", "-c", "\"$0\" script.kel " + redirect + "; echo \"status $?\"; " + after, kel_path()};
        c.env = {{"HOME", dir.path}};
        c.dir = dir.path;
        c.merge_output = true;
        if (lines_in) c.stdin_file = dir.path + "/lines.txt";
        return run_process(c);
    }
};

// Output and errors in one file: each message lands between the lines
// printed around it, with /append or without, by every name of the stream.
TEST(StandardStreamsByName, OutputAndErrorsInOneFileKeepEveryLineInOrder) {
    const std::string body = R"(print "line one"
write/append %/dev/stderr "warning A^/"
print "line two"
write %/dev/stderr "warning B^/"
prin "line "
write %/dev/stdout "three^/"
write/append %/dev/fd/1 "line four^/"
write/lines %/dev/fd/2 ["warning C" "warning D"]
write/binary %/proc/self/fd/2 #{7761726E696E6720450A}
write/append/lines %/proc/self/fd/1 "line five"
print "done")";
    const std::string expected =
        "status 0\nline one\nwarning A\nline two\nwarning B\nline three\nline four\nwarning C\nwarning D\n"
        "warning E\nline five\ndone\n";
    Shell s;
    EXPECT_EQ(s.run(body, "> log.txt 2>&1", "cat log.txt").out, expected);
    // Sent to the end of a file that already holds lines, the same.
    EXPECT_EQ(s.run(body, ">> log.txt 2>&1", "cat log.txt").out, "status 0\nold\n" + expected.substr(9));
}

// A child's output or errors sent to kel's standard streams by name go
// through kel's own descriptors, after what kel printed before and before
// what it prints next, by every name of the stream, with /wait or not,
// /shell or not, output and error swapped.
TEST(StandardStreamsByName, AChildGivenTheStandardStreamsByNameWritesInOrder) {
    const std::string body = R"(print "one"
call/output "echo out-1" %/dev/stdout
print "two"
call/wait/shell/error "echo err-1 >&2" %/dev/stderr
write %/dev/stderr "three^/"
call/shell/output/error "echo out-2; echo err-2 >&2" %/dev/fd/2 %/dev/fd/1
print "four"
call/console/shell/output "echo out-3" %/proc/self/fd/1
prin "five "
call/wait/error {sh -c "echo err-3 >&2"} %/proc/self/fd/2
print "six"
write %/dev/stderr "seven^/")";
    const std::string all = "one\nout-1\ntwo\nerr-1\nthree\nout-2\nerr-2\nfour\nout-3\nfive err-3\nsix\nseven\n";
    Shell s;
    EXPECT_EQ(s.run(body, "> log.txt 2>&1", "cat log.txt").out, "status 0\n" + all);
    EXPECT_EQ(s.run(body, ">> log.txt 2>&1", "cat log.txt").out, "status 0\nold\n" + all);
    EXPECT_EQ(s.run(body, "2> log.txt", "cat log.txt").out,
              "one\nout-1\ntwo\nerr-2\nfour\nout-3\nfive six\nstatus 0\nerr-1\nthree\nout-2\nerr-3\nseven\n");
}

// A plain write to standard error sent to a file cuts nothing: every
// message stays, and so does every line of standard output sent to one.
TEST(StandardStreamsByName, APlainWriteCutsNothing) {
    Shell s;
    EXPECT_EQ(
        s.run(R"(write %/dev/stderr "first^/" print "out" write %/dev/stderr "second^/")", "2> log.txt", "cat log.txt")
            .out,
        "out\nstatus 0\nfirst\nsecond\n");
    EXPECT_EQ(
        s.run(R"(print "a" write %/dev/stdout "b^/" write %/dev/fd/1 "c^/" print "d")", "> log.txt", "cat log.txt").out,
        "status 0\na\nb\nc\nd\n");
    // Appended to, the file keeps what it held.
    EXPECT_EQ(s.run(R"(write %/dev/stderr "first^/" write %/dev/stderr "second^/")", "2>> log.txt", "cat log.txt").out,
              "status 0\nold\nfirst\nsecond\n");
}

// Standard input from a regular file, read by name after `input`: the rest
// after the line taken, as from a pipe; the descriptor is left after the
// bytes read, for the next `input` and the next program of the group.
TEST(StandardStreamsByName, AReadOfStandardInputGoesOnFromWhereInputStopped) {
    struct Case {
        const char* read;
        const char* printed;  // the read's value, then the next input's
        const char* rest;  // what cat finds after kel
    };
    const Case cases[] = {
        {"read %/dev/stdin", "{two^/three^/four^/}\nnone\n", ""},
        {"read %/dev/fd/0", "{two^/three^/four^/}\nnone\n", ""},
        {"read %/proc/self/fd/0", "{two^/three^/four^/}\nnone\n", ""},
        {"read/lines %/dev/stdin", "[\"two\" \"three\" \"four\"]\nnone\n", ""},
        {"read/binary %/dev/stdin", "#{74776F0A74687265650A666F75720A}\nnone\n", ""},
        {"read/part %/dev/stdin 4", "\"two^/\"\n\"three\"\n", "four\n"},
        {"read/seek %/dev/stdin 6", "\"ree^/four^/\"\nnone\n", ""},
        {"read/seek/part %/dev/stdin 4 5", "\"three\"\n\"\"\n", "four\n"},
    };
    for (const Case& c : cases) {
        Shell s;
        std::string body = std::string("print input\nprint mold ") + c.read + "\nprint mold input";
        EXPECT_EQ(s.run(body, "", "cat", true).out, "one\n" + std::string(c.printed) + "status 0\n" + c.rest) << c.read;
    }
}

// A script's function `report` that writes the error of a block (its id
// and first argument), or else its value, on standard output or error.
std::string report(const char* stream) {
    return std::string("report: func [code] [e: try code write/append ") + stream +
        R"( rejoin [either error? e [rejoin [e/id " " mold e/arg1]] [mold e] "^/"]] )";
}

// A descriptor closed, or open for the other direction only, is refused
// with an access error (the file behind it untouched), and kel goes on.
TEST(StandardStreamsByName, ADescriptorThatCannotBeUsedIsRefused) {
    const std::string out = report("%/dev/stdout"), err = report("%/dev/stderr");
    Shell s;
    EXPECT_EQ(s.run(err + R"(report [write %/dev/stdout "x"] report [write/append %/dev/fd/1 "x"])", ">&-", "").out,
              "cannot-open %/dev/stdout\ncannot-open %/dev/fd/1\nstatus 0\n");
    EXPECT_EQ(s.run(out + R"(report [write %/dev/stderr "x"] report [write %/proc/self/fd/2 "x"])", "2>&-", "").out,
              "cannot-open %/dev/stderr\ncannot-open %/proc/self/fd/2\nstatus 0\n");
    EXPECT_EQ(s.run(out + R"(report [read %/dev/stdin] report [read/lines %/dev/fd/0])", "<&-", "").out,
              "cannot-open %/dev/stdin\ncannot-open %/dev/fd/0\nstatus 0\n");
    // Standard input from a file is not written, nor standard output read.
    EXPECT_EQ(s.run(out + R"(report [write %/dev/stdin "x"])", "< lines.txt", "cat lines.txt").out,
              "cannot-open %/dev/stdin\nstatus 0\none\ntwo\nthree\nfour\n");
    EXPECT_EQ(s.run(out + R"(print "kept" report [read %/dev/stdout])", "> log.txt", "cat log.txt").out,
              "status 0\nkept\ncannot-open %/dev/stdout\n");
    // A pipe has no place to move to.
    EXPECT_EQ(s.run(err + R"(report [write/seek %/dev/stdout "x" 0])", "| cat", "").out,
              "cannot-write %/dev/stdout\nstatus 0\n");
}

// A redirection of `call` to a standard stream that cannot be used is
// refused the same way, before the child starts: the file behind the
// stream is untouched, and kel goes on.
TEST(StandardStreamsByName, ACallRedirectedToADescriptorThatCannotBeUsedIsRefused) {
    const std::string out = report("%/dev/stdout"), err = report("%/dev/stderr");
    Shell s;
    EXPECT_EQ(
        s.run(
             err +
                 R"(report [call/output "echo x" %/dev/stdout] report [call/wait/shell/error "echo x >&2" %/dev/fd/1])",
             ">&-", "")
            .out,
        "cannot-open %/dev/stdout\ncannot-open %/dev/fd/1\nstatus 0\n");
    EXPECT_EQ(s.run(out + R"(report [call/wait/shell/error "echo x >&2" %/dev/stderr])", "2>&-", "").out,
              "cannot-open %/dev/stderr\nstatus 0\n");
    EXPECT_EQ(s.run(out + R"(report [call/input "cat" %/dev/stdin] report [call/wait/input "cat" %/proc/self/fd/0])",
                    "<&-", "")
                  .out,
              "cannot-open %/dev/stdin\ncannot-open %/proc/self/fd/0\nstatus 0\n");
    // Standard input from a file is not written, nor standard output read.
    EXPECT_EQ(s.run(out + R"(report [call/shell/output "echo x" %/dev/stdin])", "< lines.txt", "cat lines.txt").out,
              "cannot-open %/dev/stdin\nstatus 0\none\ntwo\nthree\nfour\n");
    EXPECT_EQ(s.run(out + R"(print "kept" report [call/input "cat" %/dev/stdout])", "> log.txt", "cat log.txt").out,
              "status 0\nkept\ncannot-open %/dev/stdout\n");
}

}  // namespace
}  // namespace kel::test
