// The kel executable's console in a real pseudo-terminal: transcripts of
// the read-eval-print loop, the history kept in the configuration file, and
// the terminal's mode after every way out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>

#include "tests/boot/run-kel.h"
#include "tests/console/pty-session.h"
#include "tests/http/http-server.h"

namespace kel::test {
namespace {

const std::string CFG = ".kel/Kel-Console/console-cfg.kel";

// kel in a window of 24 rows and 80 columns, with a HOME of its own.
struct KelTerminal {
    TempDir home;
    PtySession s;
    explicit KelTerminal(std::vector<std::string> args = {}, int columns = 80, const std::string& cfg = "",
                         bool job_control = false)
        : s(std::move(args), 24, columns, {"TERM=xterm", "HOME=" + prepare(cfg)}, kel_path(), job_control) {}
    std::string prepare(const std::string& cfg) {
        if (!cfg.empty()) home.write(CFG, cfg);
        return home.path;
    }
    int quit(const std::string& keys) {
        s.send(keys);
        int status = s.finish();
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }
};

TEST(KelTerminal, Transcripts) {
    const std::string cut = "abcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcd";
    struct Case {
        const char* name;
        std::vector<std::string> keys;  // each sent once the previous line's cue or prompt showed
        std::vector<std::string> rows;  // the screen rows from the first prompt on
    } cases[] = {
        {"a result", {"1 + 2\r"}, {">> 1 + 2", "== 3", ">>"}},
        {"no result line for unset", {"print 1\r"}, {">> print 1", "1", ">>"}},
        {"a block across lines", {"[1 2\r", "3]\r"}, {">> [1 2", "[    3]", "== [1 2", "3]", ">>"}},
        {"Esc while collecting", {"[1\r", "\x1b"}, {">> [1", "[", "(escape)", ">>"}},
        {"an empty line while collecting", {"[1\r", "\r", "]\r"}, {">> [1", "[", "[    ]", "== [1]", ">>"}},
        {"a wrong delimiter is an error at once", {"(]\r"}, {">> (]", "*** Syntax Error: (line 1) missing ) at (]"}},
        {"a path and an open paren", {"a/(b\r"}, {">> a/(b", "("}},
        {"an error report",
         {"x: 1 / 0\r"},
         {">> x: 1 / 0", "*** Math Error: attempt to divide by zero", "*** Where: /", "*** Near : x: 1 / 0"}},
        {"a long result cut to the window",
         {"s: copy \"\" loop 50 [append s \"abcd\"] s\r"},
         {">> s: copy \"\" loop 50 [append s \"abcd\"] s", "== {" + cut + "...", ">>"}},
        {"a prompt holding colour sequences",
         {"system/console/prompt: \"^[[31m>>^[[0m \"\r", "abc"},
         {">> system/console/prompt: \"^[[31m>>^[[0m \"", "== \"^[[31m>>^[[0m \"", ">> abc"}},
    };
    for (const Case& c : cases) {
        KelTerminal t;
        ASSERT_TRUE(t.s.wait_for_text(">> ")) << c.name << t.s.output;
        int first = t.s.screen.cursor_row();
        for (const std::string& keys : c.keys) {
            t.s.mark();
            size_t before = t.s.output.size();
            t.s.send(keys);
            // The next line's prompt or cue is drawn once this line is done:
            // a line break written after these keys were sent, with text
            // after it. (Keys sent before the cue shows would meet the
            // terminal between two edits.)
            if (&keys != &c.keys.back()) {
                ASSERT_TRUE(t.s.wait_for([&] {
                    size_t end = t.s.output.rfind("\r\n");
                    return end != std::string::npos && end >= before && t.s.output.size() > end + 2 &&
                        t.s.screen.cursor_column() > 0;
                })) << c.name;
            }
        }
        bool shown = t.s.wait_for([&] {
            for (size_t i = 0; i < c.rows.size(); ++i)
                if (t.s.screen.row(first + int(i)) != c.rows[i]) return false;
            return true;
        });
        EXPECT_TRUE(shown) << c.name << "\n" << t.s.screen.text();
        // Esc drops what is being collected; ^C at the prompt then quits.
        t.s.mark();
        t.s.send("\x1b");
        ASSERT_TRUE(t.s.wait_for_text("(escape)\r\n")) << c.name;
        ASSERT_TRUE(t.s.wait_for([&] { return t.s.screen.cursor_column() == 3; })) << c.name;
        EXPECT_EQ(t.quit("\x03"), 0) << c.name;
        EXPECT_TRUE(t.s.canonical_with_echo()) << c.name;
    }
}

TEST(KelTerminal, TheHistoryIsKeptInTheConfigurationFile) {
    {
        KelTerminal t;
        ASSERT_TRUE(t.s.wait_for_text(">> "));
        t.s.send("1\r");
        ASSERT_TRUE(t.s.wait_for_text("== 1\r\n>> "));
        t.s.mark();
        t.s.send("x: ask/hide \"Secret: \"\r");
        ASSERT_TRUE(t.s.wait_for_text("Secret: "));
        t.s.mark();
        t.s.send("se\tc\r");
        ASSERT_TRUE(t.s.wait_for_text(">> "));
        EXPECT_NE(t.s.screen.text().find("Secret: ****"), std::string::npos) << t.s.screen.text();
        t.s.mark();
        t.s.send("print mold x\r");
        ASSERT_TRUE(t.s.wait_for_text("\"se^-c\"\r\n>> "));
        // Ctrl-D on an empty line quits and saves, newest first.
        EXPECT_EQ(t.quit("\x04"), 0);
        EXPECT_TRUE(t.s.canonical_with_echo());
        std::string cfg = t.home.read(CFG);
        EXPECT_NE(cfg.find("history: [\"print mold x\" {x: ask/hide \"Secret: \"} \"1\"]"), std::string::npos) << cfg;
    }
    {
        // 150 entries: all reachable with Up, 100 written back.
        std::string history;
        for (int i = 150; i >= 1; --i) history += " \"h" + std::to_string(i) + "\"";
        KelTerminal t({}, 80, "Kel []\nbuffer-lines: 10000 history: [" + history + "]\n");
        ASSERT_TRUE(t.s.wait_for_text(">> "));
        int row = t.s.screen.cursor_row();
        std::string ups;
        for (int i = 0; i < 150; ++i) ups += "\x1b[A";
        t.s.send(ups);
        EXPECT_TRUE(t.s.wait_for([&] { return t.s.screen.row(row) == ">> h1"; })) << t.s.screen.text();
        EXPECT_EQ(t.quit("\x03"), 0);
        std::string cfg = t.home.read(CFG);
        EXPECT_NE(cfg.find("\"h150\""), std::string::npos) << cfg;
        EXPECT_NE(cfg.find("\"h51\"]"), std::string::npos) << cfg;
        EXPECT_EQ(cfg.find("\"h50\""), std::string::npos) << cfg;
    }
}

// Control-C while a command runs halts it, as halt does: the session, its
// values and its history stay. Loops in natives notice it as well as
// evaluation itself.
TEST(KelTerminal, ControlCHaltsTheRunningCommand) {
    const char* commands[] = {
        "forever []",
        "while [true] [n: n + 1]",
        "loop 2000000000 []",
        "repeat i 2000000000 []",
        "foreach x [1] [forever [x: x + 1]]",
        "parse [] [while [(n: n + 1)]]",
        "f: does [n: n + 1] forever [f]",
        // busy loops whose turns run from a loop's plan
        "forever [x: 1 + 1]",
        "until [n: n + 1 false]",
        "foreach c \"ab\" [while [n > 0] [n: n + 1]]",
    };
    for (const char* command : commands) {
        KelTerminal t;
        ASSERT_TRUE(t.s.wait_for_text(">> "));
        t.s.send("n: 41\r");
        ASSERT_TRUE(t.s.wait_for_text("== 41\r\n>> "));
        t.s.mark();
        t.s.send(std::string("print \"running\" ") + command + "\r");
        ASSERT_TRUE(t.s.wait_for_text("running\r\n")) << command;
        t.s.mark();
        t.s.send("\x03");
        ASSERT_TRUE(t.s.wait_for_text("(halted)\r\n>> ")) << command << "\n" << t.s.screen.text();
        // The values and the history are still there.
        t.s.mark();
        t.s.send("1 + 1\r");
        ASSERT_TRUE(t.s.wait_for_text("== 2\r\n>> ")) << command;
        int row = t.s.screen.cursor_row();
        t.s.send("\x1b[A\x1b[A");
        EXPECT_TRUE(t.s.wait_for([&] { return t.s.screen.row(row).find(command) != std::string::npos; }))
            << command << "\n"
            << t.s.screen.text();
        EXPECT_EQ(t.quit("\x03"), 0) << command;
        EXPECT_TRUE(t.s.canonical_with_echo());
        EXPECT_NE(t.home.read(CFG).find(command), std::string::npos) << t.home.read(CFG);
    }
}

// The text of a file of /proc, or "" when it cannot be read: a process can
// end between the listing and the read (the read then fails with ESRCH,
// which a stream would throw).
std::string proc_text(const std::filesystem::path& path) {
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, size_t(n));
    }
    close(fd);
    return text;
}

// The processes whose parent is `pid` and, apart, those whose command line
// holds `marker` (from /proc).
std::vector<std::string> children_of(pid_t pid) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string text = proc_text(entry.path() / "stat");
        size_t paren = text.rfind(')');
        if (paren == std::string::npos) continue;
        std::istringstream rest(text.substr(paren + 2));
        std::string state;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid == pid) found.push_back(name + " " + text.substr(0, paren + 1));
    }
    return found;
}
bool running_with(const std::string& marker) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        if (proc_text(entry.path() / "cmdline").find(marker) != std::string::npos) return true;
    }
    return false;
}

// Seconds a blocking command lasts in the tests of Control-C: twice the hang
// limit, so that only the halt ends it, however late the key comes on a
// loaded machine (the test waits for the halt up to the hang limit).
const std::string BLOCKED = std::to_string(std::chrono::seconds(2 * HANG_LIMIT).count());

// Control-C halts a command blocked in a native at once: what follows the
// native in the command never runs, and a child process is stopped and
// reaped, also what it started itself.
TEST(KelTerminal, ControlCWakesEveryBlockingNative) {
    // A server that takes connections and never answers.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    const std::string silent = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    WithoutProxies::remove();
    // A FIFO that no one writes or reads: opening it waits for a writer, or
    // for a reader.
    TempDir fifos;
    const std::string fifo = fifos.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string command;  // runs "then: 1" after the blocking part unless halted
        std::string marker;  // a child's command line that must be gone afterwards ("": none)
        bool signalled = false;  // SIGINT comes from kill(2), not from the terminal
        bool connects = false;  // Control-C once kel has connected to the silent server
    } cases[] = {
        {"wait " + BLOCKED, ""},
        {"loop 3 [wait " + BLOCKED + "]", ""},
        {"call/wait {sleep " + BLOCKED + ".5}", BLOCKED + ".5"},
        {"call/wait {sleep " + BLOCKED + ".625}", BLOCKED + ".625", true},
        {"call/wait/output {sleep " + BLOCKED + ".25} out: copy {}", BLOCKED + ".25"},
        // A child whose input is not the terminal leads a group of its own:
        // the halt reaches the grandchild too.
        {"call/wait/input/shell {sleep " + BLOCKED + ".75; true} {}", BLOCKED + ".75"},
        {"input-stdin", ""},
        {"read-stdin make binary! 8 8", ""},
        // The line editor's key wait: Ctrl-C is a key there, and a SIGINT
        // from outside ends the wait at once, with no key typed.
        {"ask {Sure? }", ""},
        {"input", "", true},
        {"read %" + fifo, ""},
        {"write %" + fifo + " {x}", ""},
        {"save %" + fifo + " [x]", "", true},
        {"read " + silent, "", false, true},
        {"write " + silent + " [post [] {x}]", "", false, true},
    };
    for (const Case& c : cases) {
        KelTerminal t;
        ASSERT_TRUE(t.s.wait_for_text(">> "));
        t.s.mark();
        t.s.send("print \"running\" " + c.command + " then: 1\r");
        ASSERT_TRUE(t.s.wait_for_text("running\r\n")) << c.command;
        if (!c.marker.empty()) {
            ASSERT_TRUE(t.s.wait_for([&] { return running_with(c.marker); })) << c.command;
        }
        pollfd pending{listener, POLLIN, 0};
        if (c.connects) {
            ASSERT_TRUE(t.s.wait_for([&] { return poll(&pending, 1, 0) > 0; })) << c.command;
        }
        t.s.mark();
        if (c.signalled)
            kill(t.s.pid(), SIGINT);
        else
            t.s.send("\x03");
        ASSERT_TRUE(t.s.wait_for_text("(halted)\r\n>> ")) << c.command << "\n" << t.s.screen.text();
        EXPECT_TRUE(children_of(t.s.pid()).empty()) << c.command;
        if (!c.marker.empty()) {
            EXPECT_FALSE(running_with(c.marker)) << c.command;
        }
        t.s.mark();
        t.s.send("value? 'then\r");
        EXPECT_TRUE(t.s.wait_for_text("== false\r\n>> ")) << c.command << "\n" << t.s.screen.text();
        EXPECT_EQ(t.quit("\x03"), 0) << c.command;
        while (poll(&pending, 1, 0) > 0) close(accept(listener, nullptr, nullptr));
    }
    WithoutProxies::restore();
    close(listener);
}

// Control-C halts `ask` on a terminal in canonical mode (TERM=dumb) inside a
// command, and a desktop clipboard tool that hangs (a wl-paste that never
// ends stands in for one). kel ends a clipboard tool after 2 s unless
// KEL_CLIPBOARD_TOOL_MS says otherwise (platform/clipboard.h): here the
// tools and kel's limit for them last twice the hang limit, so that only
// the Control-C ends them, however late it comes.
TEST(KelTerminal, ControlCHaltsAskAndTheClipboardTools) {
    TempDir home;
    const std::string tool_limit = std::to_string(std::chrono::milliseconds(2 * HANG_LIMIT).count());
    const std::string marker = BLOCKED + ".875";  // the stand-ins' sleep, found among the processes
    home.write("bin/wl-paste", "#!/bin/sh\nexec sleep " + marker + "\n");
    home.write("bin/wl-copy", "#!/bin/sh\nexec sleep " + marker + "\n");
    std::filesystem::permissions(home.path + "/bin/wl-paste", std::filesystem::perms::owner_all);
    std::filesystem::permissions(home.path + "/bin/wl-copy", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    struct Case {
        const char* term;
        const char* command;
        const char* marker;
    } cases[] = {
        {"TERM=dumb", "ask {? }", nullptr},
        {"TERM=xterm", "read-clipboard", marker.c_str()},
        {"TERM=xterm", "write-clipboard {x}", marker.c_str()},
    };
    for (const Case& c : cases) {
        PtySession s({}, 24, 80,
                     {c.term, "HOME=" + home.path, "WAYLAND_DISPLAY=kel-test", "KEL_CLIPBOARD_TOOL_MS=" + tool_limit,
                      "PATH=" + home.path + "/bin:" + (path ? path : "/usr/bin:/bin")},
                     kel_path());
        ASSERT_TRUE(s.wait_for_text(">> ")) << c.command;
        s.mark();
        s.send(std::string("print \"running\" ") + c.command + " then: 1\r");
        ASSERT_TRUE(s.wait_for_text("running\r\n")) << c.command;
        if (c.marker) {
            ASSERT_TRUE(s.wait_for([&] { return running_with(c.marker); })) << c.command;
        }
        s.mark();
        s.send("\x03");
        ASSERT_TRUE(s.wait_for_text("(halted)\r\n>> ")) << c.command << "\n" << s.screen.text();
        EXPECT_TRUE(children_of(s.pid()).empty()) << c.command;
        s.mark();
        s.send("value? 'then\r");
        EXPECT_TRUE(s.wait_for_text("== false\r\n>> ")) << c.command << "\n" << s.screen.text();
        s.send("\x03");
        int status = s.finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.command << s.output;
    }
}

// A child that reads the terminal gets its Control-C and decides, as under
// a shell: one that catches it and ends normally leaves the command running.
TEST(KelTerminal, AChildThatCatchesControlCKeepsTheCommand) {
    KelTerminal t;
    ASSERT_TRUE(t.s.wait_for_text(">> "));
    t.s.mark();
    t.s.send(
        "call/wait/console/shell {trap \"exit 7\" INT; echo ready; while :; do sleep 0.1; done} print \"went on\"\r");
    ASSERT_TRUE(t.s.wait_for_text("ready\r\n"));
    t.s.send("\x03");
    ASSERT_TRUE(t.s.wait_for_text("went on\r\n>> ")) << t.s.screen.text();
    EXPECT_EQ(t.s.output.find("(halted)"), std::string::npos);
    EXPECT_EQ(t.quit("\x03"), 0);
}

// Ctrl-C, and Ctrl-D on an empty line, leave the console from a
// continuation prompt as from the first one: the configuration is saved and
// their "q" never becomes code.
TEST(KelTerminal, LeavingAtAContinuationPrompt) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;  // each sent once the prompt or cue shows
        std::string keys;  // then these
    } cases[] = {
        {"Ctrl-C in an open block", {"b: [\r"}, "1 2\x03"},
        {"Ctrl-C in a function body", {"f: func [] [\r", "print 1\r"}, "\x03"},
        {"Ctrl-D on an empty continuation line", {"b: [\r"}, "\x04"},
    };
    for (const Case& c : cases) {
        KelTerminal t;
        ASSERT_TRUE(t.s.wait_for_text(">> "));
        for (const std::string& line : c.lines) {
            t.s.mark();
            t.s.send(line);
            ASSERT_TRUE(t.s.wait_for_text("    ")) << c.name;
        }
        EXPECT_EQ(t.quit(c.keys), 0) << c.name << "\n" << t.s.screen.text();
        EXPECT_TRUE(t.s.canonical_with_echo()) << c.name;
        EXPECT_EQ(t.s.output.find("\n== "), std::string::npos) << c.name << "\n" << t.s.screen.text();
        EXPECT_NE(t.home.read(CFG).find("history: [\""), std::string::npos) << c.name << t.home.read(CFG);
    }
}

// Ctrl-C and Ctrl-D at the prompt leave through the system's own quit (the
// configuration saved), whatever the session has set `q` and `quit` to;
// typed, `q` is the session's word.
TEST(KelTerminal, TheKeysLeaveWhateverQAndQuitHold) {
    struct Line {
        const char* keys;
        const char* reply;  // what the console answers, up to the next prompt
    };
    struct Case {
        const char* name;
        std::vector<Line> lines;
        const char* leave;
    } cases[] = {
        {"Ctrl-D after q: 5", {{"q: 5\r", "== 5\r\n>> "}}, "\x04"},
        {"Ctrl-C after q: 5 and quit: 6", {{"q: 5\r", "== 5\r\n>> "}, {"quit: 6\r", "== 6\r\n>> "}}, "\x03"},
        {"Ctrl-D at a continuation prompt after quit: 6", {{"quit: 6\r", "== 6\r\n>> "}, {"b: [\r", "[    "}}, "\x04"},
        {"Ctrl-C with text on the line after q: 5", {{"q: 5\r", "== 5\r\n>> "}, {"q\r", "== 5\r\n>> "}}, "1 +\x03"},
    };
    for (const Case& c : cases) {
        KelTerminal t;
        ASSERT_TRUE(t.s.wait_for_text(">> ")) << c.name;
        for (const Line& line : c.lines) {
            t.s.mark();
            t.s.send(line.keys);
            ASSERT_TRUE(t.s.wait_for_text(line.reply)) << c.name << "\n" << t.s.screen.text();
        }
        size_t before = t.s.output.size();
        EXPECT_EQ(t.quit(c.leave), 0) << c.name << "\n" << t.s.screen.text();
        EXPECT_EQ(t.s.output.find("==", before), std::string::npos) << c.name << "\n" << t.s.output.substr(before);
        EXPECT_TRUE(t.s.canonical_with_echo()) << c.name;
        // Saved: the first line typed is in the history.
        std::string first(c.lines[0].keys);
        first.pop_back();
        EXPECT_NE(t.home.read(CFG).find("\"" + first + "\""), std::string::npos) << c.name << t.home.read(CFG);
    }
}

// On a terminal in canonical mode (TERM=dumb) Control-C is the terminal's
// signal: it halts a running command, and at a prompt it leaves the
// console as the editor's Ctrl-C does.
TEST(KelTerminal, ControlCOnADumbTerminal) {
    TempDir home;
    PtySession s({}, 24, 80, {"TERM=dumb", "HOME=" + home.path}, kel_path());
    ASSERT_TRUE(s.wait_for_text(">> "));
    s.send("print \"running\" forever []\n");
    ASSERT_TRUE(s.wait_for_text("running\r\n"));
    s.mark();
    s.send("\x03");
    ASSERT_TRUE(s.wait_for_text("(halted)\r\n>> "));
    s.send("b: [\n");
    ASSERT_TRUE(s.wait_for_text("[    "));
    s.send("\x03");
    int status = s.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << s.output;
    EXPECT_EQ(s.output.find("\n== "), std::string::npos) << s.output;
}

// `ask` and `input` in a command at the console, and in a script, on a
// terminal: Ctrl-C stops the command (the console halts it, a script ends
// with status 130) and never answers; Ctrl-D on an empty line is the end of
// the input: none.
TEST(KelTerminal, CtrlCAndCtrlDAtACommandsAsk) {
    {
        KelTerminal t;
        ASSERT_TRUE(t.s.wait_for_text(">> "));
        // Keys go once the command's own edit has begun: the line is done
        // and the terminal is in raw mode again.
        auto asking = [&](const std::string& question) {
            return t.s.wait_for([&] {
                return t.s.output.size() >= question.size() &&
                    t.s.output.compare(t.s.output.size() - question.size(), question.size(), question) == 0 &&
                    !(t.s.mode().c_lflag & ICANON);
            });
        };
        t.s.send("b: input print [\"input gave\" mold b]\r");
        ASSERT_TRUE(asking("\n"));
        t.s.send("abc\x03");
        ASSERT_TRUE(t.s.wait_for_text("(halted)\r\n>> ")) << t.s.screen.text();
        t.s.mark();
        t.s.send("value? 'b\r");
        ASSERT_TRUE(t.s.wait_for_text("== false\r\n>> ")) << t.s.screen.text();
        t.s.mark();
        t.s.send("print mold ask \"More? \"\r");
        ASSERT_TRUE(asking("\nMore? "));
        t.s.mark();
        t.s.send("\x04");
        ASSERT_TRUE(t.s.wait_for_text("\r\nnone\r\n>> ")) << t.s.screen.text();
        EXPECT_EQ(t.s.output.find("input gave \""), std::string::npos) << "printed after the halt";
        EXPECT_EQ(t.quit("\x04"), 0);
    }
    TempDir dir;
    dir.write("ask.kel", "Kel []\na: ask \"Delete everything? \"\nprint [\"answer:\" mold a]\n");
    struct Case {
        const char* keys;
        int status;
        const char* answer;  // nullptr: the script prints nothing more
    } cases[] = {
        {"abc\x03", 130, nullptr},
        {"\x03", 130, nullptr},
        {"\x04", 0, "answer: none"},
        {"yes\r", 0, "answer: \"yes\""},
    };
    for (const Case& c : cases) {
        KelTerminal t({dir.path + "/ask.kel"});
        ASSERT_TRUE(t.s.wait_for_text("Delete everything? ")) << c.keys;
        EXPECT_EQ(t.quit(c.keys), c.status) << c.keys << "\n" << t.s.output;
        if (c.answer)
            EXPECT_NE(t.s.output.find(c.answer), std::string::npos) << c.keys << "\n" << t.s.output;
        else
            EXPECT_EQ(t.s.output.find("answer:"), std::string::npos) << c.keys << "\n" << t.s.output;
        EXPECT_TRUE(t.s.canonical_with_echo()) << c.keys;
    }
}

// Ctrl-Z stops the process with the terminal restored; once continued, the
// prompt and the line are drawn again and the edit goes on.
// While stopped the terminal has its own title back, once continued Kel's.
TEST(KelTerminal, ControlZStopsAndContinues) {
    KelTerminal t({}, 80, "", true);
    t.s.screen.feed("\x1b]2;the shell's\x07");
    ASSERT_TRUE(t.s.wait_for_text(">> "));
    EXPECT_EQ(t.s.screen.title(), "Kel Console");
    t.s.send("1 +");
    int row = t.s.screen.cursor_row();
    ASSERT_TRUE(t.s.wait_for([&] { return t.s.screen.row(row) == ">> 1 +"; }));
    t.s.send("\x1a");
    ASSERT_TRUE(t.s.wait_for([&] { return t.s.job_state() == 'T'; })) << t.s.job_state();
    EXPECT_TRUE(t.s.canonical_with_echo()) << "the terminal is restored while stopped";
    EXPECT_TRUE(t.s.wait_for([&] { return t.s.screen.title() == "the shell's"; }));
    t.s.mark();
    kill(t.s.job(), SIGCONT);
    ASSERT_TRUE(t.s.wait_for([&] { return t.s.screen.row(row + 1) == ">> 1 +"; })) << t.s.screen.text();
    EXPECT_EQ(t.s.screen.title(), "Kel Console");
    EXPECT_FALSE(t.s.mode().c_lflag & ICANON) << "raw mode is on again";
    t.s.send(" 2\r");
    ASSERT_TRUE(t.s.wait_for_text("== 3\r\n>> ")) << t.s.screen.text();
    // A stop while a command runs (the terminal's own suspend character).
    t.s.mark();
    t.s.send("print \"running\" wait " + BLOCKED + "\r");
    ASSERT_TRUE(t.s.wait_for_text("running\r\n"));
    t.s.send("\x1a");
    ASSERT_TRUE(t.s.wait_for([&] { return t.s.job_state() == 'T'; })) << t.s.job_state();
    EXPECT_TRUE(t.s.wait_for([&] { return t.s.screen.title() == "the shell's"; }));
    kill(t.s.job(), SIGCONT);
    EXPECT_TRUE(t.s.wait_for([&] { return t.s.screen.title() == "Kel Console"; }));
    t.s.mark();
    t.s.send("\x03");
    ASSERT_TRUE(t.s.wait_for_text("(halted)\r\n>> ")) << t.s.screen.text();
    EXPECT_EQ(t.quit("\x03"), 0);
    EXPECT_EQ(t.s.screen.title(), "the shell's");
    EXPECT_EQ(t.s.screen.titles_pushed(), 0u);
}

// The window's size follows a resize: results are cut to the new width.
TEST(KelTerminal, TheSizeFollowsTheWindow) {
    KelTerminal t;
    ASSERT_TRUE(t.s.wait_for_text(">> "));
    t.s.resize(24, 40);
    t.s.mark();
    t.s.send("system/console/size\r");
    ASSERT_TRUE(t.s.wait_for_text("== 40x24\r\n>> ")) << t.s.screen.text();
    t.s.mark();
    t.s.send("append/dup copy \"\" #\"a\" 100\r");
    // 40 columns: "==", a blank, 33 characters and "...".
    ASSERT_TRUE(t.s.wait_for_text("== {" + std::string(32, 'a') + "...\r\n>> ")) << t.s.screen.text();
    EXPECT_EQ(t.quit("\x03"), 0);
}

TEST(KelTerminal, TheTerminalIsRestoredOnEveryExit) {
    {
        KelTerminal t;
        ASSERT_TRUE(t.s.wait_for_text(">> "));
        EXPECT_FALSE(t.s.mode().c_lflag & ICANON);
        EXPECT_EQ(t.quit("quit\r"), 0);
        EXPECT_TRUE(t.s.canonical_with_echo());
    }
    {
        KelTerminal t;
        ASSERT_TRUE(t.s.wait_for_text(">> "));
        t.s.send("ab");
        kill(t.s.pid(), SIGTERM);
        EXPECT_EQ(t.quit(""), 1000 + SIGTERM);
        EXPECT_TRUE(t.s.canonical_with_echo());
    }
    {
        TempDir dir;
        dir.write("error.kel", "Kel []\n1 / 0\n");
        KelTerminal t({dir.path + "/error.kel"});
        EXPECT_EQ(t.quit(""), 1) << t.s.output;
        EXPECT_NE(t.s.output.find("*** Math Error"), std::string::npos);
        EXPECT_TRUE(t.s.canonical_with_echo());
        // --catch keeps the console, without the banner.
        KelTerminal kept({"--catch", dir.path + "/error.kel"});
        ASSERT_TRUE(kept.s.wait_for_text(">> "));
        EXPECT_EQ(kept.s.output.find("--== Kel"), std::string::npos);
        EXPECT_EQ(kept.quit("q\r"), 0);
        EXPECT_TRUE(kept.s.canonical_with_echo());
    }
}

}  // namespace
}  // namespace kel::test
