// The kel executable as a process: exit statuses of scripts, the environment at the first user line, the command line and the
// cache directory, and start-up under collection at every allocation.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/boot/run-kel.h"

namespace kel::test {
namespace {

TEST(StartUp, ExitStatuses) {
    struct Case {
        const char* script;
        int status;
        std::vector<std::string> output;  // texts the output holds
    };
    const Case cases[] = {
        {"Kel []\nprint \"done\"\n", 0, {"done\n"}},
        {"Kel []\nquit/return 3\nprint \"not reached\"\n", 3, {}},
        {"Kel []\nquit/return 258\n", 2, {}},
        {"Kel []\nquit\n", 0, {}},
        {"Kel [Title: \"t\"]\nx: 1\nprint 1 / 0\n",
         1,
         {"*** Math Error: attempt to divide by zero\n", "*** Where: /\n", "*** Near : print 1 / 0\n"}},
        {"Kel []\nfoo bar\n", 1, {"*** Script Error: foo has no value\n", "*** Near : foo bar\n"}},
        {"print \"no header\"\n", 1, {"*** Error: Kel header not found!\n"}},
        // The Near line of an error raised inside a library function shows
        // the script's expression.
        {"Kel []\nx: 1\nload \"1 ]\"\n", 1, {"*** Near : load \"1 ]\"\n"}},
        // quit looks _save-cfg up when it runs.
        {"Kel []\n_save-cfg: func [] [print \"saved\"]\nquit/return 4\n", 4, {"saved\n"}},
        {"Kel []\nprint [1 + \n", 1, {"*** Syntax Error:"}},
        // An error of a category a script broke is reported, not lost: as
        // internal/invalid-error naming what the catalog lacks, or from the
        // built-in entry when the internal category is broken too.
        {"Kel []\nsystem/catalog/errors/script: none\nto integer! \"x\"\n",
         1,
         {"*** Internal Error: invalid error object field value: script\n", "*** Near : to integer! \"x\"\n"}},
        {"Kel []\nsystem/catalog/errors/script: make object! []\nto integer! \"x\"\n",
         1,
         {"*** Internal Error: invalid error object field value: bad-to-arg\n"}},
        // A tracer that catches an error of its own at the error event
        // leaves the traced code's error to end the script.
        {"Kel []\nquiet: func [e c o v r f] [if e = 'error [attempt [1 + \"a\"]]]\ndo/trace [1 / 0] :quiet\n",
         1,
         {"*** Math Error: attempt to divide by zero\n", "*** Near : 1 / 0\n"}},
        {"Kel []\nsystem/catalog/errors/internal: 1\nsystem/catalog/errors/script: []\nto integer! \"x\"\n",
         1,
         {"*** Script Error: cannot MAKE/TO integer! from: \"x\"\n"}},
    };
    for (const Case& c : cases) {
        ScriptFile file(c.script);
        ProcessResult run = run_kel({file.path});
        EXPECT_EQ(run.status, c.status) << c.script << run.out;
        for (const std::string& text : c.output)
            EXPECT_NE(run.out.find(text), std::string::npos) << c.script << run.out;
        if (c.status == 3) {
            EXPECT_EQ(run.out, "");
        }
    }
}

// A no-memory that no try catches once memory is used up (every series
// request from the refusal seam's first on refused, after a try caught the
// first): the report is formed as far as the room made ahead holds, and
// always names the error, and the script ends with status 1. It printed
// "*** Near : none" alone. With room again after a few refusals, the
// report is the script's own error, placed where it was raised.
TEST(StartUp, AnUncaughtNoMemoryWithNoMemoryLeftIsReported) {
    ScriptFile file(
        "Kel []\nm: make map! 0\nrepeat i 100 [put m form i i]\nprint \"@@ARM@@\"\n"
        "e: try [i: 0 forever [i: i + 1 put m form i i]]\nprint [\"refused at\" i length? m]\n");
    for (const char* from : {"series:1:0", "series:5:0", "nodes:1:0"}) {
        ProcessResult run = run_kel({file.path}, "", {{"KEL_REFUSE", from}});
        EXPECT_EQ(run.status, 1) << from << run.out;
        EXPECT_NE(run.out.find("*** Internal Error: "), std::string::npos) << from << run.out;
    }
    // A few requests refused, then memory again: the try that caught the
    // first no-memory could not make the next one ahead, and that refusal
    // wrote the try's own place into the error it had just handed over, so
    // the script's next no-memory was reported "Where: try / Near: none".
    for (const char* from : {"series:1:4", "series:1:6", "series:1:8", "series:1:10"}) {
        ProcessResult run = run_kel({file.path}, "", {{"KEL_REFUSE", from}});
        EXPECT_EQ(run.status, 1) << from << run.out;
        EXPECT_EQ(run.out.find("*** Where: try"), std::string::npos) << from << run.out;
        EXPECT_NE(run.out.find("*** Where: print"), std::string::npos) << from << run.out;
    }
}

// The report of an error that ends a script: one raised inside a script
// the script runs keeps that script's Near and lists the scripts running;
// system/state/stack-trace 0 leaves the Stack line out.
TEST(StartUp, TheFinalReportPlacesTheError) {
    struct Case {
        const char* main;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {"Kel []\nx: 1\ndo %sub.kel\n",
         {"*** Where: /\n", "*** Near : b: a / 0\n", "*** Files: %sub.kel"},
         {"*** Near : do"}},
        {"Kel []\nsystem/state/stack-trace: 0\nx: 1 / 0\n", {"*** Near : x: 1 / 0"}, {"*** Stack:", "*** Files:"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("main.kel", c.main);
        dir.write("sub.kel", "Kel []\na: 1 b: a / 0\n");
        ProcessResult run = run_kel({"main.kel"}, "", {}, dir.path);
        EXPECT_EQ(run.status, 1) << run.out;
        for (const std::string& text : c.present) EXPECT_NE(run.out.find(text), std::string::npos) << run.out;
        for (const std::string& text : c.absent) EXPECT_EQ(run.out.find(text), std::string::npos) << run.out;
    }
}

TEST(StartUp, MissingScriptFileFails) {
    ProcessResult run = run_kel({"/tmp/kel-no-such-dir/none.kel"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("*** Access Error: cannot open:"), std::string::npos) << run.out;
}

// The arguments arrive as the shell gave them; system/script/args holds the
// raw text of the script's own arguments, rebuilt with quotes around the
// arguments that need them; an empty argument is kept as "".
TEST(StartUp, CommandLine) {
    ScriptFile file(
        "Kel []\nforeach-arg: func [b] [while [not tail? b] [probe first b b: next b]]\n"
        "foreach-arg system/options/args\nprobe system/script/args\n");
    ProcessResult run = run_kel({file.path, "two words", "say \"hi\"", "", "plain", ""});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out,
              "\"two words\"\n{say \"hi\"}\n\"\"\n\"plain\"\n\"\"\n"
              "{\"two words\" \"say \"hi\"\" \"\" plain \"\"}\n");
}

// Arguments and a script name that are not UTF-8 (a Latin-1 file name, stray
// bytes) arrive whole, each stray byte as U+DC80-U+DCFF as names read from a
// directory are, and name the same file again.
TEST(StartUp, CommandLineThatIsNotUtf8) {
    TempDir dir;
    const std::string name = "\xe9t\xe9.kel";
    dir.write(name,
              "Kel []\nprobe system/options/args\nprobe system/options/script\n"
              "write to-file first system/options/args \"made\"\n");
    ProcessResult run = run_kel({name, "caf\xe9", "\xff\xfe", "ok"}, "", {}, dir.path);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "[\"caf^(DCE9)\" \"^(DCFF)^(DCFE)\" \"ok\"]\n%\"^(DCE9)t^(DCE9).kel\"\n");
    EXPECT_EQ(dir.read("caf\xe9"), "made");
}

// A working directory removed before kel starts: system/options/path is
// none, absolute paths work, and only resolving a relative path raises.
TEST(StartUp, RemovedWorkingDirectory) {
    TempDir dir;
    const std::string text = "Kel []\nprint [what-dir length? read %/etc/passwd length? read %s.kel]\n";
    dir.write("s.kel", text);
    dir.write("run.sh", "mkdir gone && cd gone && rmdir ../gone && exec \"$@\"\n");
    auto in_removed = [&](std::vector<std::string> args, const std::string& input) {
        Command c;
        c.argv = {"/bin/sh", dir.path + "/run.sh", kel_path()};
        c.argv.insert(c.argv.end(), args.begin(), args.end());
        c.dir = dir.path;
        c.input = input;
        c.merge_output = true;
        c.env = {{"HOME", dir.path.c_str()}};
        return run_process(c);
    };
    ProcessResult at_console = in_removed({}, "probe system/options/path\nprint mold try [what-dir]\nq\n");
    EXPECT_EQ(at_console.status, 0) << at_console.out;
    EXPECT_NE(at_console.out.find("\nnone\n"), std::string::npos) << at_console.out;
    EXPECT_NE(at_console.out.find("arg1: %./"), std::string::npos) << at_console.out;

    // The script's own directory is entered, so its relative paths work.
    ProcessResult script = in_removed({dir.path + "/s.kel"}, "");
    EXPECT_EQ(script.status, 0) << script.out;
    EXPECT_EQ(script.out,
              dir.path + "/ " + std::to_string(std::filesystem::file_size("/etc/passwd")) + " " +
                  std::to_string(text.size()) + "\n");

    ProcessResult relative = in_removed({"s.kel"}, "");
    EXPECT_EQ(relative.status, 1) << relative.out;
    EXPECT_NE(relative.out.find("*** Access Error: cannot open: %s.kel"), std::string::npos) << relative.out;
}

// kel running the script under `ulimit -v <kb>` (200000 unless given), in
// `dir` when given. A million allocations, each a collection under the
// stress pass, would outlast the deadline: the cap, not the collector, is
// what is tested.
// With `feed`, a shell command whose output is piped to kel's standard input.
ProcessResult run_capped(const std::string& script, int kb = 200000, const std::string& dir = "",
                         const std::string& feed = "") {
    Command c;
    std::string run = "exec \"$0\" \"$1\"";
    if (!feed.empty()) run = feed + " | " + run;
    c.argv = {"/bin/sh", "-c", "ulimit -v " + std::to_string(kb) + " && " + run, kel_path(), script};
    c.merge_output = true;
    c.env = {{"KEL_GC_STRESS", nullptr}};
    c.dir = dir;
    return run_process(c);
}
ProcessResult run_capped(const ScriptFile& file) { return run_capped(file.path); }

// Under a capped address space (`ulimit -v`, as batch systems and shared
// hosts set) kel starts and runs: the node table grows from a small
// reservation (a million series need 100 node frames where the first holds
// 26) and the stack of Kel code is sized from the cap, deep enough for the
// language's own limits to raise their error. Sanitizer builds reserve their
// shadow memory and cannot run under such a cap.
TEST(StartUp, UnderACappedAddressSpace) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer build cannot run under an address-space cap";
#endif
    ScriptFile file(
        "Kel []\nprint 1 + 2\n"
        "b: make block! 10 loop 1000000 [append/only b make block! 1] recycle print length? b\n"
        "f: func [n] [sort/compare [2 1] func [a b] [f n + 1]] print select try [f 1] 'id\n");
    ProcessResult run = run_capped(file);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "3\n1000000\nstack-overflow\n");
}

// Under a cap too small for kel to start, memory refused while the runtime
// and its environment are built ends kel with status 94 "out of memory":
// no error can be made or reported before then. Raising internal/no-memory
// there once read the words before they were built (status 1, "access
// violation") or reported a bare error (status 254). The caps step across
// the range where start-up needs the last of the address space.
TEST(StartUp, MemoryRefusedWhileStartingIsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer build cannot run under an address-space cap";
#endif
    ScriptFile file("Kel []\nprint 1 + 2\n");
    for (int kb = 30000; kb <= 60000; kb += 2000) {
        ProcessResult run = run_capped(file.path, kb);
        if (run.status == 0) {
            EXPECT_EQ(run.out, "3\n") << "ulimit -v " << kb;
        } else {
            EXPECT_EQ(run.status, 94) << "ulimit -v " << kb << ": " << run.out;
            EXPECT_NE(run.out.find("Runtime Error 94: out of memory"), std::string::npos)
                << "ulimit -v " << kb << ": " << run.out;
        }
    }
}

// Out of memory under a capped address space, `try` catches internal/no-memory
// and the script goes on: raising it allocates nothing (its error is made
// ahead), a refused request collects once and asks again, and address space
// held back is given back for the handler. The refusal of a small series
// once ended the script (status 254): making its error needed memory too.
// Again and again, with the memory let go (a function's local) or kept (a
// global still holding it), and for a single request too large; a size given
// to decompress takes no room the input cannot fill.
TEST(StartUp, NoMemoryIsCaughtUnderACappedAddressSpace) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer build cannot run under an address-space cap";
#endif
    ScriptFile file(
        "Kel []\n"
        "fill: func [/local y] [y: make block! 0 forever [append/only y copy [1 2 3 4]]]\n"
        "loop 3 [print select try [fill] 'id]\n"
        "print select try [make string! 1500000000] 'id\n"
        "kept: make block! 0 print select try [forever [append/only kept copy [1 2 3 4]]] 'id\n"
        "print 1000 < length? kept\n"
        "kept: none\n"
        "print length? decompress/size compress {abc} 'zlib 'zlib 2000000000\n"
        "print length? collect [repeat i 100000 [keep i]]\n"
        "print select try [fill] 'id\n");
    ProcessResult run = run_capped(file);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "no-memory\nno-memory\nno-memory\nno-memory\nno-memory\ntrue\n3\n100000\nno-memory\n");
}

// Natives that copy a script's data into C++ buffers, under a capped
// address space, inside `try`: each does its work or raises
// internal/no-memory, and the script goes on; a file written to holds the
// old contents or all of the new. Each once ended kel with status 94 (a
// refused C++ block): write of a molded tag!, file!, ref! or url! (its text
// copied whole into a std::string; the molds of file! and url! copied their
// text into a vector of code points), alone, appended, or in a block of
// lines; compress (its output grows in a heap block); checksum of a string!
// (its UTF-8 copy); dehex and enhex (vectors of code points); save and load
// of KELBIN (the encoded bytes, the copy decoded from); call/input
// (the bytes piped in); call/output into a string! (the decoded text); a
// plan compiled once the heap had filled (the plan's arrays: the walker
// runs the block instead). Each cap sits where the old copies were refused.
TEST(StartUp, NoMemoryInCxxBuffersIsCaughtUnderACappedAddressSpace) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer build cannot run under an address-space cap";
#endif
    TempDir dir;
    // 27 MB of text that does not compress much (random base64 digits, lines
    // of 100).
    {
        std::string text;
        text.reserve(27000000);
        uint64_t x = 0x9E3779B97F4A7C15ull;
        static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        while (text.size() < 27000000) {
            for (int i = 0; i < 100; ++i) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                text += digits[x & 63];
            }
            text += '\n';
        }
        dir.write("big.txt", text);
        dir.write("t.kel", "Kel []\nsave %big.kelbin append/dup make string! 0 \"x\" 25000000\n");
        ASSERT_EQ(run_kel({"t.kel"}, "", {{"KEL_GC_STRESS", nullptr}}, dir.path).status, 0);
    }
    struct Case {
        const char* name;
        int kb;
        std::string make;
        const char* body;
        int64_t written;  // the size of out.txt once the body wrote it; 0: not written to
    };
    const std::string x15 = "v: append/dup make string! 0 \"x\" 15000000 ";
    const Case cases[] = {
        {"write tag!", 100000, x15 + "v: to tag! v", "write %out.txt v", 15000002},
        {"write file!", 100000, x15 + "v: to file! v", "write %out.txt v", 15000001},
        {"write ref!", 100000, x15 + "v: to ref! v", "write %out.txt v", 15000001},
        {"write url!", 100000, x15 + "v: to url! v", "write %out.txt v", 15000000},
        {"write/append tag!", 100000, x15 + "v: to tag! v", "write/append %out.txt v", 15000006},
        {"write/lines tags", 100000,
         "v: make block! 0 s: append/dup make string! 0 \"x\" 1000 loop 15000 [append v to tag! s]",
         "write/lines %out.txt v", 15045000},
        {"compress", 100000, "v: read/binary %big.txt", "compress v 'gzip", 0},
        {"checksum of a string!", 100000, "v: append/dup make string! 0 \"x\" 30000000", "checksum v 'sha256", 0},
        {"dehex", 100000, "v: append/dup make string! 0 \"x\" 10000000", "dehex v", 0},
        {"enhex", 100000, "v: append/dup make string! 0 \"x\" 10000000", "enhex v", 0},
        {"save as KELBIN", 100000, "v: append/dup make string! 0 \"x\" 25000000", "save %v.kelbin v", 0},
        {"load of KELBIN", 80000, "", "load %big.kelbin", 0},
        {"call/input", 100000, "v: append/dup make string! 0 \"x\" 20000000", "call/wait/input \"true\" v", 0},
        {"call/output string!", 160000, "v: copy \"\"", "call/output \"head -c 54000000 /dev/zero\" v", 0},
    };
    for (const Case& c : cases) {
        std::string script = "Kel []\n" + c.make + "\nwrite %out.txt \"OLD^/\"\n";
        script += "e: try [" + std::string(c.body) + " true]\n";
        script += "print either error? e [e/id] [\"ok\"]\nprint size? %out.txt\n";
        dir.write("t.kel", script);
        ProcessResult run = run_capped(dir.path + "/t.kel", c.kb, dir.path);
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.out;
        std::string written = "ok\n" + std::to_string(c.written ? c.written : 4) + "\n";
        EXPECT_TRUE(run.out == written || run.out == "no-memory\n4\n") << c.name << ": " << run.out;
    }
    // Once series fill the space, a block of 10,000 values run again gets
    // no plan (its arrays are sized from the block), and new functions'
    // bodies, planned at their second run, each overflow the stack inside
    // their `try`.
    dir.write("t.kel",
              "Kel []\n"
              "b: make block! 0 loop 10000 [append b 1]\n"
              "keep: make block! 1000 e: try [forever [append/only keep reduce [1 \"abc\" 2]]] print e/id\n"
              "print try [do b do b do b]\n"
              "n: 0 loop 300 [e: try [f: func [n] [f n + 1] f 1] n: n + 1] print [n e/id]\n");
    ProcessResult run = run_capped(dir.path + "/t.kel", 120000, dir.path);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "no-memory\n1\n300 stack-overflow\n");
}

// Natives over large data under a few address-space caps, inside `try`:
// each does its work or raises internal/no-memory, and the script goes on;
// a file written to holds the old contents or all of the new. A refused C++
// block anywhere in a native's, an action's, a routine's or an intrinsic's
// C++ is no-memory at its call, whatever copy refused it. Each of trim
// (plain, /lines, /all), find and split with a long pattern, split of a long
// text, parse with a long literal, load of a long string or binary literal,
// read of a pipe or of %/dev/zero, input and ask of a long line ended kel
// with status 94 at one of these caps at least.
TEST(StartUp, NativesOverLargeDataUnderCappedAddressSpacesRaiseNoMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer build cannot run under an address-space cap";
#endif
    TempDir dir;
    // Made uncapped: a compressed 20 MB text and a KELBIN file of one.
    dir.write("t.kel",
              "Kel []\nw: append/dup make string! 0 \"x\" 20000000\n"
              "write/binary %z.bin compress w 'zlib save %w.kelbin w\n");
    ASSERT_EQ(run_kel({"t.kel"}, "", {{"KEL_GC_STRESS", nullptr}}, dir.path).status, 0);
    struct Case {
        const char* name;
        std::string make;  // run before `try`, within the cap
        const char* body;  // run inside `try`
        const char* feed = "";  // piped to standard input
        int64_t written = 0;  // the size of out.txt once the body wrote it; 0: not written to
    };
    const std::string spaced = "v: append/dup make string! 0 \" x\" 10000000 ";  // 20 MB
    const std::string xs = "w: append/dup make string! 0 \"x\" 20000000 ";
    const char* long_line = "head -c 100000000 /dev/zero | tr '\\\\0' a";
    const char* zeros = "head -c 100000000 /dev/zero";
    const Case cases[] = {
        {"trim", spaced, "trim v"},
        {"trim/lines", spaced, "trim/lines v"},
        {"trim/all", spaced, "trim/all v"},
        {"find with a long pattern", spaced, "find v v"},
        {"split with a long pattern", spaced, "split v v"},
        {"split of a long text", "v: append/dup make string! 0 \"a,\" 5000000 ", "split v \",\""},
        {"parse with a long literal", spaced, "parse v [thru v]"},
        {"to-json", "w: append/dup make string! 0 \"x\" 40000000", "to-json w"},
        {"load of a string literal", xs + "w: rejoin [{\"} w {\"}]", "load w"},
        {"load of a binary literal", "w: rejoin [\"#{\" append/dup make string! 0 \"ab\" 10000000 \"}\"]", "load w"},
        {"read %/dev/stdin from a pipe", "", "read %/dev/stdin", zeros},
        {"read/binary %/dev/stdin from a pipe", "", "read/binary %/dev/stdin", zeros},
        {"read %/dev/zero", "", "read %/dev/zero"},
        {"input of a long line", "", "input", long_line},
        {"ask of a long line", "", "ask \"\"", long_line},
        {"call/output into a binary!", "b: copy #{}", "call/wait/output \"head -c 100000000 /dev/zero\" b"},
        {"call/output into a string!", "b: copy \"\"", "call/wait/output \"head -c 100000000 /dev/zero\" b"},
        {"call/input", xs, "call/wait/input \"true\" w"},
        {"write", xs, "write %out.txt w", "", 20000000},
        {"write of a tag!", xs + "w: to tag! w", "write %out.txt w", "", 20000002},
        {"write/append", xs, "write/append %out.txt w", "", 20000004},
        {"compress", xs, "compress w 'gzip"},
        {"decompress", "c: read/binary %z.bin", "decompress c 'zlib"},
        {"checksum", xs, "checksum w 'sha256"},
        {"enhex", xs, "enhex w"},
        {"dehex", xs, "dehex w"},
        {"enbase", xs, "enbase w 64"},
        {"mold of a file!", xs + "w: to file! w", "mold w"},
        {"mold of a url!", xs + "w: to url! w", "mold w"},
        {"save as KELBIN", xs, "save %v.kelbin w"},
        {"load of KELBIN", "", "load %w.kelbin"},
        {"uppercase", spaced, "uppercase v"},
        {"sort", xs, "sort w"},
        {"unique", xs, "unique w"},
    };
    const int caps[] = {100000, 200000, 280000};
    for (int kb : caps) {
        for (const Case& c : cases) {
            std::string script = "Kel []\n" + c.make + "\nwrite %out.txt \"OLD^/\"\n";
            script += "e: try [" + std::string(c.body) + " true]\n";
            script += "print either error? e [e/id] [\"ok\"]\nprint size? %out.txt\n";
            dir.write("t.kel", script);
            ProcessResult run = run_capped("t.kel", kb, dir.path, c.feed);
            std::string what = std::string(c.name) + " under " + std::to_string(kb) + " KB: " + run.out;
            EXPECT_EQ(run.status, 0) << what;
            std::string done = "ok\n" + std::to_string(c.written ? c.written : 4) + "\n";
            EXPECT_TRUE(run.out == done || run.out == "no-memory\n4\n") << what;
        }
    }
}

// Sorts whose scratch is a heap block sized by the data, under a few
// address-space caps inside `try`: the merge work buffer of sort/stable (of
// a block! and of a string!), the marked records (and work buffer) of a
// sort by a Kel function. Each sorts or raises internal/no-memory, and the
// series then holds the values it held: sorted plainly afterwards, the
// block holds 1 to n once each, the string n of each of its ten letters.
// Each ended kel with status 94 at one of these caps at least.
TEST(StartUp, SortScratchRefusedUnderCappedAddressSpacesRaisesNoMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer build cannot run under an address-space cap";
#endif
    TempDir dir;
    struct Case {
        const char* body;
        bool block;  // else the string
        int n;
        std::vector<int> caps;
    };
    const Case cases[] = {
        {"sort/stable v", true, 5000000, {160000, 180000, 200000}},
        {"sort/stable/reverse v", true, 5000000, {160000, 200000}},
        {"sort/compare v func [x y] [x < y]", true, 6000000, {170000, 200000}},
        {"sort/stable/compare v func [x y] [x < y]", true, 6000000, {170000, 200000}},
        {"sort/stable v", false, 6000000, {120000, 130000, 160000}},
        {"sort/stable/skip v 2", false, 6000000, {120000, 160000}},
    };
    const std::string check_block = "sort v ok: (length? v) = n repeat i n [if v/:i <> i [ok: false]] print ok\n";
    const std::string check_string =
        "sort v ok: (length? v) = (10 * n) repeat i 10 [c: pick \"qrstuvwxyz\" i "
        "if (index? find v c) <> (i - 1 * n + 1) [ok: false]] print ok\n";
    for (const Case& c : cases) {
        std::string n = std::to_string(c.n);
        std::string script = "Kel []\nn: " + n + "\n";
        script += c.block ? "v: make block! n repeat i n [append v n + 1 - i]\n"
                          : "v: append/dup make string! 0 \"zyxwvutsrq\" n\n";
        script += "e: try [" + std::string(c.body) + " true]\nprint either error? e [e/id] [\"ok\"]\n";
        script += c.block ? check_block : check_string;
        dir.write("t.kel", script);
        for (int kb : c.caps) {
            ProcessResult run = run_capped("t.kel", kb, dir.path);
            std::string what = std::string(c.body) + (c.block ? " of a block!" : " of a string!") + " under " +
                std::to_string(kb) + " KB: " + run.out;
            EXPECT_EQ(run.status, 0) << what;
            EXPECT_TRUE(run.out == "ok\ntrue\n" || run.out == "no-memory\ntrue\n") << what;
        }
    }
}

// A digest asked for while series fill the capped address space cannot
// load libcrypto: internal/no-memory, and once the series are freed the
// same and another digest load it and answer. The refused load once
// raised script/invalid-arg naming the method and was kept for the rest of
// the run, so every later digest raised it too.
TEST(StartUp, ADigestRefusedMemoryIsNoMemoryAndLoadsOnceMemoryIsFreed) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer build cannot run under an address-space cap";
#endif
    TempDir dir;
    dir.write("t.kel",
              "Kel []\n"
              "b: copy [] e: try [forever [append b make binary! 1000000]]\n"
              "c: copy [] e: try [loop 1000 [append c make binary! 100000]]\n"
              "e: try [checksum \"abc\" 'sha256] print either error? e [e/id] [\"digest\"]\n"
              "b: c: none recycle\n"
              "print enbase/base checksum \"abc\" 'sha256 16\n"
              "print enbase/base checksum/with \"abc\" 'md5 \"key\" 16\n");
    ProcessResult run = run_capped("t.kel", 150000, dir.path);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out,
              "no-memory\n"
              "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD\n"
              "D2FE98063F876B03193AFB49B4979591\n")
        << run.out;
}

// Images of 3000x3000 pixels (36 MB) in each format, loaded under an
// address space that cannot hold their pixels, and a GIF saved under one:
// internal/no-memory (or the image), inside `try`. Each codec over a C
// library answered memory refused as a file it could not read:
// access/cannot-open naming the file, and access/bad-media for the save.
TEST(StartUp, ImageCodecsRefusedMemoryRaiseNoMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer build cannot run under an address-space cap";
#endif
    TempDir dir;
    dir.write("t.kel",
              "Kel []\nimg: make image! 3000x3000\n"
              "foreach f [png jpeg gif tiff bmp] [save/as to file! rejoin [%big. f] img f]\n");
    ASSERT_EQ(run_kel({"t.kel"}, "", {{"KEL_GC_STRESS", nullptr}}, dir.path).status, 0);
    for (const char* format : {"png", "jpeg", "gif", "tiff", "bmp"}) {
        dir.write("t.kel",
                  std::string("Kel []\ne: try [load %big.") + format + "]\nprint either error? e [e/id] [e/size]\n");
        ProcessResult run = run_capped("t.kel", 80000, dir.path);
        EXPECT_EQ(run.status, 0) << format << ": " << run.out;
        EXPECT_TRUE(run.out == "no-memory\n" || run.out == "3000x3000\n") << format << ": " << run.out;
    }
    dir.write("t.kel",
              "Kel []\ne: try [save/as %o.gif make image! 2500x2500 'gif true]\n"
              "print either error? e [e/id] [\"ok\"]\n");
    ProcessResult run = run_capped("t.kel", 80000, dir.path);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(run.out == "no-memory\n" || run.out == "ok\n") << run.out;
}

// Natives that scan a whole text, on a 30 MB string under a capped address
// space inside `try`: trim (plain, /head/tail, /lines, /all, /with), find
// and split with the text itself as the pattern, parse's `thru` and `to` of
// it. Each reads the text where it lies, needs no memory and answers. Each
// once copied the text into C++ vectors of 4 to 12 bytes a character, which
// the cap refused: status 94.
TEST(StartUp, WholeTextScansNeedNoCopyUnderACappedAddressSpace) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer build cannot run under an address-space cap";
#endif
    TempDir dir;
    const char* bodies[] = {
        "trim v",        "trim/head/tail v", "trim/lines v",     "trim/all v",          "trim/with v \"x\"",
        "find/last v v", "split v v",        "parse v [thru v]", "parse/case v [to v]",
    };
    for (const char* body : bodies) {
        dir.write("t.kel",
                  "Kel []\nv: append/dup make string! 0 \" x\" 15000000\ne: try [" + std::string(body) +
                      " true]\nprint either error? e [e/id] [\"ok\"]\n");
        ProcessResult run = run_capped(dir.path + "/t.kel", 200000, dir.path);
        EXPECT_EQ(run.status, 0) << body << ": " << run.out;
        EXPECT_EQ(run.out, "ok\n") << body;
    }
}

TEST(StartUp, CacheDirectoryFromHome) {
    ScriptFile file("Kel []\nprint system/options/cache\n");
    TempDir home;
    EXPECT_EQ(run_kel({file.path}, "", {{"HOME", home.path.c_str()}}).out, home.path + "/.kel/\n");
    EXPECT_EQ(run_kel({file.path}, "", {{"HOME", nullptr}}).out, "/tmp/.kel/\n");
}

// Start-up itself runs with a collection at every allocation.
TEST(StartUp, UnderCollectionAtEveryAllocation) {
    TempDir home;
    ProcessResult run =
        run_kel({}, "print 1 + 2 probe first [a b]", {{"KEL_GC_STRESS", "boot"}, {"HOME", home.path.c_str()}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\n3\na\n== a\n"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace kel::test
