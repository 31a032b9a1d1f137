// kel on a real pseudo-terminal where a window cannot go on: Control-C
// while an actor runs away or while the window waits, Control-Z, and a
// window that no one could see (standard output redirected, a terminal
// type that cannot draw). Every wait is on the program's output or state,
// never on time.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/console/pty-session.h"
#include "tests/view/pty-given-back.h"

namespace kel::test {
namespace {

// Every field of the terminal's mode, control characters included: what
// `stty -g` prints.
void expect_same_mode(const termios& got, const termios& want) {
    EXPECT_EQ(got.c_iflag, want.c_iflag);
    EXPECT_EQ(got.c_oflag, want.c_oflag);
    EXPECT_EQ(got.c_cflag, want.c_cflag);
    EXPECT_EQ(got.c_lflag, want.c_lflag);
    EXPECT_EQ(0, std::memcmp(got.c_cc, want.c_cc, sizeof got.c_cc)) << "control characters";
}

class KelHalt : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("kel-halt-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string script(const std::string& body) {
        std::string path = (dir_ / "script.kel").string();
        std::ofstream(path) << "Kel []\n" << body;
        return path;
    }
    std::filesystem::path dir_;
};

// The button's actor never ends; Control-C stops it, the process ends with
// the status of an interrupt and the terminal is as it was.
TEST_F(KelHalt, ControlCEndsAScriptWhoseActorRunsAway) {
    std::string path = script("view [button \"Spin\" [print \"spinning\" forever [n: 1]]]\nprint \"after\"\n");
    PtySession s({path}, 24, 80, {"TERM=xterm"}, program_path("kel"));
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(answer_until(s, [&] { return s.screen.text().find("Spin") != std::string::npos; }));
    s.send(" ");
    ASSERT_TRUE(answer_until(s, "spinning"));
    s.send("\x03");
    EXPECT_EQ(status_of(s.finish()), 130);
    expect_same_mode(s.mode(), fresh_mode());
    expect_given_back(s);
    EXPECT_EQ(s.output.find("after"), std::string::npos);
}

// In the console Control-C halts the command that shows the window, a
// runaway actor or a window that only waits: "(halted)", the windows
// closed, the terminal in the mode the prompt had, the prompt back.
TEST_F(KelHalt, ControlCInTheConsoleHaltsAndGivesThePromptBack) {
    struct Case {
        const char* label;
        const char* command;
        const char* shown;  // on screen once the window waits (typed with an escape, so the echo differs)
        const char* key;  // then typed, or ""
        const char* running;  // printed once the actor runs, or ""
    };
    const Case cases[] = {
        {"a runaway actor", "view [button {Sp^(69)n} [print {spinn^(69)ng} forever [n: 1]]]\r", "Spin", " ",
         "spinning"},
        {"a window that waits", "view [button {Id^(6C)e}] print uppercase {later}\r", "Idle", "", ""},
    };
    PtySession s({}, 24, 80, {"TERM=xterm", "HOME=" + dir_.string()}, program_path("kel"));
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(answer_until(s, ">> "));
    termios at_prompt = s.mode();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        s.mark();
        s.send(c.command);
        ASSERT_TRUE(answer_until(s, [&] { return s.screen.text().find(c.shown) != std::string::npos; }))
            << s.screen.text();
        if (*c.key) s.send(c.key);
        if (*c.running) {
            ASSERT_TRUE(answer_until(s, [&] { return s.screen.text().find(c.running) != std::string::npos; }));
        }
        s.send("\x03");
        ASSERT_TRUE(s.wait_for_text("(halted)")) << s.screen.text();
        ASSERT_TRUE(s.wait_for_text(">> ")) << s.screen.text();
        expect_same_mode(s.mode(), at_prompt);
        EXPECT_TRUE(s.screen.mouse_modes().empty());
        EXPECT_TRUE(s.screen.cursor_visible());
        EXPECT_EQ(s.output.find("LATER"), std::string::npos);
        // The windows were closed: nothing is left in the screen's pane.
        s.mark();
        s.send("print [{windows:} length? system/view/screens/1/pane]\r");
        ASSERT_TRUE(s.wait_for_text("windows: 0")) << s.screen.text();
        ASSERT_TRUE(s.wait_for_text(">> "));
    }
    s.send("q\r");
    EXPECT_EQ(status_of(s.finish()), 0);
}

// Control-Z stops the process with the terminal given back, as the console
// does; once continued the window is in its modes again and goes on.
TEST_F(KelHalt, ControlZSuspendsAndTheWindowComesBack) {
    std::string path =
        script("view [f: field 10 \"typed:\" on-key [if event/key = #\"q\" [unview]]]\nprint \"after\"\n");
    PtySession s({path}, 24, 80, {"TERM=xterm"}, program_path("kel"), true);
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(answer_until(s, [&] { return s.screen.text().find("typed:") != std::string::npos; }));
    s.send("\x1a");
    ASSERT_TRUE(s.wait_for([&] { return s.job_state() == 'T'; }));
    expect_same_mode(s.mode(), fresh_mode());
    EXPECT_TRUE(s.screen.cursor_visible());
    kill(s.job(), SIGCONT);
    ASSERT_TRUE(answer_until(s, [&] { return !(s.mode().c_lflag & ICANON); }));
    s.send("q");
    EXPECT_EQ(status_of(s.finish()), 0);
    expect_given_back(s);
    EXPECT_NE(s.output.find("after"), std::string::npos);
}

// A window on a terminal that cannot show it: every way of opening one
// fails at once with a script error that names the reason, and the script
// ends with status 1. Standard input may be redirected from an empty file or
// be a pipe that stays open and idle (a FIFO opened for both reading and
// writing): neither ends the script unseen nor waits for ever.
TEST_F(KelHalt, AWindowThatCannotBeSeenFailsAtOnce) {
    std::string fifo = (dir_ / "idle").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* label;
        const char* body;
        const char* term;
        bool redirected;  // standard output to a file
        std::string input;  // the shell's redirection of standard input
        const char* reason;
    };
    const Case cases[] = {
        {"view, output to a file", "view [button \"Close\" [unview]]", "xterm", true, "",
         "standard output is not a terminal"},
        {"alert, output to a file", "alert \"hello\"", "xterm", true, "", "standard output is not a terminal"},
        {"request-file, output to a file", "request-file", "xterm", true, "", "standard output is not a terminal"},
        {"request-color, output to a file", "request-color", "xterm", true, "", "standard output is not a terminal"},
        {"view, TERM=dumb", "view [button \"Close\" [unview]]", "dumb", false, "",
         "the terminal type (TERM) cannot draw"},
        {"view, input from /dev/null", "view [button \"x\" [unview]]", "xterm", false, " < /dev/null",
         "standard input is not a terminal"},
        {"alert, input from /dev/null", "alert \"hello\"", "xterm", false, " < /dev/null",
         "standard input is not a terminal"},
        {"view, input an idle pipe", "view [text \"hi\" button \"ok\" [unview]]", "xterm", false, " 0<> " + fifo,
         "standard input is not a terminal"},
        {"view, no terminal at all", "view [button \"x\" [unview]]", "xterm", true, " 0<> " + fifo,
         "standard output is not a terminal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string path = script(std::string("print \"before\"\n") + c.body + "\nprint uppercase \"later\"\n");
        std::string out = (dir_ / "out.txt").string();
        std::string command = program_path("kel") + " " + path + (c.redirected ? " > " + out : "") + c.input;
        PtySession s({"-c", command}, 24, 80, {std::string("TERM=") + c.term}, "/bin/sh");
        ASSERT_TRUE(s.started());
        EXPECT_EQ(status_of(s.finish()), 1);
        std::string text = s.output;
        if (c.redirected) {
            std::stringstream file;
            file << std::ifstream(out).rdbuf();
            text = file.str();
        }
        EXPECT_NE(text.find("before"), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("*** Script Error: VIEW - cannot show a window: ") + c.reason),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("LATER"), std::string::npos) << text;
        expect_same_mode(s.mode(), fresh_mode());
    }
}

// A script catches the refusal and goes on; nothing was drawn.
TEST_F(KelHalt, AScriptCatchesAWindowItCannotShow) {
    std::string path = script(
        "e: try [view [button \"x\" [unview]]]\n"
        "print [\"caught\" e/id]\n");
    std::string command = program_path("kel") + " " + path + " < /dev/null";
    PtySession s({"-c", command}, 24, 80, {"TERM=xterm"}, "/bin/sh");
    ASSERT_TRUE(s.started());
    EXPECT_EQ(status_of(s.finish()), 0);
    EXPECT_NE(s.output.find("caught input-not-terminal"), std::string::npos) << s.output;
    // The backend never entered: no cursor position question, no hidden cursor.
    EXPECT_EQ(s.output.find("\033[6n"), std::string::npos) << s.output;
    EXPECT_EQ(s.output.find("\033[?25l"), std::string::npos) << s.output;
    expect_same_mode(s.mode(), fresh_mode());
}

}  // namespace
}  // namespace kel::test
