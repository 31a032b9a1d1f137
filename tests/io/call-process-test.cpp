// The command splitting and output decoding of the child-process layer, and
// the child-process platform layer where a script cannot observe it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/io/call-process.h"
#include "runtime/platform/child-process.h"
#include "tests/boot-library.h"
#include "tests/kel-eval.h"
#include "tests/process.h"

namespace kel::test {
namespace {

using Args = std::vector<std::string>;

TEST(CallSplit, BlanksQuotesAndEscapes) {
    struct Case {
        const char* command;
        Args want;
    } cases[] = {
        {"ls -l  /tmp", {"ls", "-l", "/tmp"}},
        {"  a\t\tb  ", {"a", "b"}},
        {R"(echo "a b" c)", {"echo", "a b", "c"}},
        {R"(x"a b"y z)", {"xa by", "z"}},
        {R"(say \"hi\")", {"say", "\"hi\""}},
        {R"(p "a \"q\" b")", {"p", "a \"q\" b"}},
        {R"(p "" q)", {"p", "", "q"}},
        {R"(p 'a b' $HOME *)", {"p", "'a", "b'", "$HOME", "*"}},
        {R"(p a\b)", {"p", "a\\b"}},
        {R"(p "open)", {"p", "open"}},
        {"", {}},
        {" \t ", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(call::split_command(c.command), c.want) << c.command;
}

TEST(CallDecode, LineEndsAndInvalidBytes) {
    struct Case {
        std::string bytes, want;
    } cases[] = {
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\rb\n\r", "a\rb\n\r"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC3", "\xEF\xBF\xBD"},
        {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(call::decode_output(bytes), c.want);
    }
}

platform::child::Request shell(const char* command) {
    platform::child::Request r;
    r.argv = {"/bin/sh", "-c", command};
    r.wait = true;
    return r;
}

// A descriptor this process holds without close-on-exec does not reach the
// child either.
TEST(ChildProcess, OnlyStandardDescriptorsReachTheChild) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    platform::child::Request r = shell("ls /proc/$$/fd; :");  // ":" keeps the shell from becoming ls
    r.how[1] = platform::child::Stream::pipe;
    platform::child::Outcome o = platform::child::run(r);
    close(fds[0]);
    close(fds[1]);
    ASSERT_EQ(o.kind, platform::child::Outcome::started);
    EXPECT_EQ(std::string(o.output.begin(), o.output.end()), "0\n1\n2\n");
}

// Feeding a child that never reads: the write fails with a broken pipe,
// which neither ends this process nor leaves a SIGPIPE pending.
TEST(ChildProcess, ChildThatIgnoresItsInput) {
    platform::child::Request r = shell("exit 4");
    r.how[0] = platform::child::Stream::pipe;
    r.input.assign(size_t(1) << 20, 'x');
    platform::child::Outcome o = platform::child::run(r);
    EXPECT_EQ(o.result, 4);
    sigset_t pending;
    sigemptyset(&pending);
    ASSERT_EQ(sigpending(&pending), 0);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST(ChildProcess, StartFailures) {
    platform::child::Request missing;
    missing.argv = {"kel-no-such-program-here"};
    EXPECT_EQ(platform::child::run(missing).kind, platform::child::Outcome::not_found);

    platform::child::Request bad_file = shell("true");
    bad_file.how[0] = platform::child::Stream::file;
    bad_file.path[0] = "/nonexistent-dir/input";
    platform::child::Outcome o = platform::child::run(bad_file);
    EXPECT_EQ(o.kind, platform::child::Outcome::failed);
    EXPECT_EQ(o.result, -1);
}

// A time limit ends a child that takes longer, whether it is still writing
// to a pipe or only running; within the limit the status comes back (that
// limit is the hang limit: a shell can take long to start on a loaded
// machine). The child that only runs sleeps for twice the hang limit (the
// shell replaced by the sleep, which the limit kills), so that only the
// limit ends it, however late.
TEST(ChildProcess, TimeLimits) {
    struct Case {
        std::string command;
        bool piped;
        int64_t limit_ms;
        platform::child::Outcome::Kind want;
    };
    const int64_t hang_ms = std::chrono::milliseconds(HANG_LIMIT).count();
    const Case cases[] = {
        {"exec sleep " + std::to_string(2 * hang_ms / 1000), false, 300, platform::child::Outcome::timed_out},
        {"while :; do echo x; sleep 0.01; done", true, 300, platform::child::Outcome::timed_out},
        {"exit 3", true, hang_ms, platform::child::Outcome::started},
    };
    for (const Case& c : cases) {
        platform::child::Request r = shell(c.command.c_str());
        if (c.piped) r.how[1] = platform::child::Stream::pipe;
        r.limit_ms = c.limit_ms;
        platform::child::Outcome o = platform::child::run(r);
        EXPECT_EQ(o.kind, c.want) << c.command;
        if (c.want == platform::child::Outcome::started) {
            EXPECT_EQ(o.result, 3);
        }
    }
    EXPECT_TRUE(platform::child::on_path("sh"));
    EXPECT_FALSE(platform::child::on_path("kel-no-such-program-here"));
}

// A capture is bounded: a child whose output or error passes the limit is
// ended, whether or not it would stop on a broken pipe, and is reaped; one
// that writes exactly the limit is captured whole.
TEST(ChildProcess, CaptureLimits) {
    using Kind = platform::child::Outcome::Kind;
    struct Case {
        const char* command;
        Kind want;
        size_t output, error;
    };
    const Case cases[] = {
        {"head -c 1000 /dev/zero; head -c 1000 /dev/zero >&2", Kind::started, 1000, 1000},
        {"head -c 1001 /dev/zero", Kind::too_long, 0, 0},
        {"head -c 1001 /dev/zero >&2", Kind::too_long, 0, 0},
        {"yes", Kind::too_long, 0, 0},
        {"trap '' PIPE; while :; do echo x; done", Kind::too_long, 0, 0},
    };
    for (const Case& c : cases) {
        platform::child::Request r = shell(c.command);
        r.how[1] = r.how[2] = platform::child::Stream::pipe;
        r.capture_limit = 1000;
        platform::child::Outcome o = platform::child::run(r);
        EXPECT_EQ(o.kind, c.want) << c.command;
        EXPECT_EQ(o.output.size(), c.output) << c.command;
        EXPECT_EQ(o.error.size(), c.error) << c.command;
    }
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "no child left to reap";
}

// Through `call`: a capture that would pass the limit raises
// script/too-long and delivers nothing; up to the limit it is delivered.
TEST(CallCapture, BeyondTheLimitRaisesTooLong) {
    boot_library();
    uint64_t old = call::set_capture_limit(4096);
    struct Case {
        const char* code;
        int error;
    };
    const Case cases[] = {
        {R"(o: copy #{} call/output "yes" o)", id(ErrorId::script_too_long)},
        {R"(o: copy "" call/output "yes" o)", id(ErrorId::script_too_long)},
        {R"(o: copy "" call/error/shell "yes >&2" o)", id(ErrorId::script_too_long)},
        {R"(o: copy "" call/output/shell "head -c 4096 /dev/zero | tr '\000' a" o)", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(evaluate(c.code).error, c.error) << c.code;
        EXPECT_EQ(evaluate("length? o").text, c.error == -1 ? "4096" : "0") << c.code;
    }
    call::set_capture_limit(old);
}

}  // namespace
}  // namespace kel::test
