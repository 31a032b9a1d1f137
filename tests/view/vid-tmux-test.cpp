// VID layouts run by kel in a tmux pane: where a real terminal emulator puts
// the faces' cells, how they look (`capture-pane -e`), and what keys and
// SGR mouse reports do to them.
//
// The screens are small inline windows on a 256-colour terminal
// (TERM=xterm-256color, no COLORTERM). Every wait is on screen content,
// with a generous limit for a loaded machine and the instrumented builds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "tests/process.h"
#include "tests/view/pane-cells.h"
#include "tests/view/tmux-session.h"

namespace kel::test {
namespace {

constexpr auto LIMIT = HANG_LIMIT;

using Screen = PaneCells;

// The screen's rows as text without trailing blanks, the last empty ones
// dropped.
std::vector<std::string> rows_of(const Screen& screen) {
    std::vector<std::string> rows;
    for (const auto& cells : screen) {
        std::string row;
        for (const PaneCell& c : cells) row += c.text;
        rows.push_back(row.erase(row.find_last_not_of(' ') + 1));
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

// Polls the pane (with its looks) until one capture holds every text, and
// parses that capture: a frame is written top to bottom, so the rows up to
// the last text waited for are whole in it. False after the limit, with the
// last capture.
bool shown(TmuxSession& pane, const std::vector<std::string>& texts, Screen& screen, std::string& capture) {
    auto end = std::chrono::steady_clock::now() + LIMIT;
    do {
        capture = pane.capture(true);
        bool all = true;
        for (const std::string& t : texts) all = all && capture.find(t) != std::string::npos;
        if (all) {
            screen = cells_of(capture);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// Checks the looks of the cells `from` to `to` (columns, inclusive) of a row.
void expect_looks(const Screen& screen, size_t row, size_t from, size_t to, const std::string& want) {
    ASSERT_LT(row, screen.size());
    for (size_t column = from; column <= to; ++column) {
        ASSERT_LT(column, screen[row].size()) << "row " << row;
        EXPECT_EQ(screen[row][column].look, want) << "row " << row << ", column " << column;
    }
}

// A dialog: the faces sit where the layout put them (origin 1x1, a row per
// line, the field after the label's 10 cells), Cancel is moved right of OK,
// and typing, Tab and Space drive it to the OK button's action.
TEST(VidTmux, DialogLaysOutTakesANameAndPrintsItOnOk) {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    TmuxSession pane({program_path("kel"), "script.kel"},
                     TmuxSession::kel_script("view [title \"Ask\" text \"Name:\" f: field 20 return\n"
                                             "    button \"Cancel\" [unview] button \"OK\" [print f/text unview]]\n",
                                             10, 40));
    ASSERT_TRUE(pane.started());
    Screen screen;
    std::string capture;
    ASSERT_TRUE(shown(pane, {"Cancel"}, screen, capture)) << capture;
    EXPECT_EQ(rows_of(screen), (std::vector<std::string>{"", " Name:", "", " OK     Cancel"}));

    pane.send_text("Ann");
    ASSERT_TRUE(shown(pane, {"Ann", "Cancel"}, screen, capture)) << capture;
    EXPECT_EQ(rows_of(screen), (std::vector<std::string>{"", " Name:      Ann", "", " OK     Cancel"}));
    // Focus follows the pane's order: Cancel, then OK.
    pane.send_key("Tab");
    ASSERT_TRUE(shown(pane, {"\033[7mCancel"}, screen, capture)) << capture;
    pane.send_key("Tab");
    ASSERT_TRUE(shown(pane, {"\033[7mOK", "Cancel"}, screen, capture)) << capture;
    expect_looks(screen, 3, 1, 2, "reverse");
    expect_looks(screen, 3, 8, 13, "");

    // The print clears the window's rows before the window closes, so the
    // name takes them and the program's end follows.
    pane.send_key("Space");
    ASSERT_TRUE(shown(pane, {"[exit 0]"}, screen, capture)) << capture;
    EXPECT_EQ(rows_of(screen), (std::vector<std::string>{"Ann", "[exit 0]"}));
}

// A two-column panel: the second row takes the first row's columns, the
// group box has round corners with its title on the top border, the focused
// face is in reverse video, and mouse clicks toggle the check.
TEST(VidTmux, PanelGridShowsItsFacesAndClicksToggleTheCheck) {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    TmuxSession pane({program_path("kel"), "script.kel"},
                     TmuxSession::kel_script("system/view/platform/mouse-event?: true\n"
                                             "view [panel 2 [c: check \"Check\" radio \"Radio\" progress 6 data 50%\n"
                                             "    group-box \"Box\" 12x4 options [border-corners round] []]\n"
                                             "    return button \"Done\" [unview]]\n"
                                             "print [\"check\" c/data]\n",
                                             14, 40));
    ASSERT_TRUE(pane.started());
    Screen screen;
    std::string capture;
    ASSERT_TRUE(shown(pane, {"Done"}, screen, capture)) << capture;
    const std::string bar = "\u2500\u2500\u2500\u2500\u2500\u2500\u2500";
    EXPECT_EQ(
        rows_of(screen),
        (std::vector<std::string>{"", "", "  \u2610 Check \u25cb Radio", "", "  [##  ]  \u256dBox" + bar + "\u256e",
                                  "          \u2502          \u2502", "          \u2502          \u2502",
                                  "          \u2570" + bar + "\u2500\u2500\u2500\u256f", "", "", " Done"}));
    EXPECT_EQ(pane.display("#{mouse_sgr_flag}"), "1");
    expect_looks(screen, 2, 2, 8, "reverse");
    expect_looks(screen, 2, 10, 16, "");

    pane.send_key("Tab");
    ASSERT_TRUE(shown(pane, {"\033[7m\u25cb Radio"}, screen, capture)) << capture;
    expect_looks(screen, 2, 2, 8, "");
    expect_looks(screen, 2, 10, 16, "reverse");

    // Each click toggles once, also when two come close enough to make a
    // double click.
    const char* after[] = {"\U0001F795 Check", "\u2610 Check", "\U0001F795 Check"};
    for (const char* want : after) {
        pane.send_bytes(click_at(2, 2));
        ASSERT_TRUE(shown(pane, {want}, screen, capture)) << capture;
    }
    pane.send_bytes(click_at(2, 10));
    ASSERT_TRUE(shown(pane, {"check true\n[exit 0]"}, screen, capture)) << capture;
}

// A face made by `rtd-layout`: bold, italic and a 256-colour red land on the
// cells of their ranges, on the face's white.
TEST(VidTmux, RichTextStylesLandOnTheirCells) {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    TmuxSession pane({program_path("kel"), "script.kel"},
                     TmuxSession::kel_script("rt: rtd-layout [b [\"Bold\"] \" \" i [\"it\"] \" \" kel [\"red\"]]\n"
                                             "rt/offset: 7x1 rt/size: 11x1\n"
                                             "win: layout [text \"Rich:\" 5x1 return text \"end\"]\n"
                                             "append win/pane rt\n"
                                             "win/size: 20x4\n"
                                             "view win\n",
                                             8, 40));
    ASSERT_TRUE(pane.started());
    Screen screen;
    std::string capture;
    ASSERT_TRUE(shown(pane, {"end"}, screen, capture)) << capture;
    EXPECT_EQ(rows_of(screen), (std::vector<std::string>{"", " Rich: Bold it red", "", " end"}));
    expect_looks(screen, 1, 1, 5, "");
    expect_looks(screen, 1, 7, 10, "bold bg=5;231");
    expect_looks(screen, 1, 11, 11, "bg=5;231");
    expect_looks(screen, 1, 12, 13, "italic bg=5;231");
    expect_looks(screen, 1, 14, 14, "bg=5;231");
    expect_looks(screen, 1, 15, 17, "fg=5;196 bg=5;231");
}

// A base face's draw block: the box's glyphs and the line's blocks are on
// the face's own cells (offset 12x1), in the pen's red on the face's grey.
TEST(VidTmux, DrawBlockPaintsAtTheFacesOffset) {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    TmuxSession pane(
        {program_path("kel"), "script.kel"},
        TmuxSession::kel_script("view [text \"Draw:\" base 10x4 draw [pen kel box 0x0 9x3 line 1x1 8x1]]\n", 8, 40));
    ASSERT_TRUE(pane.started());
    Screen screen;
    std::string capture;
    ASSERT_TRUE(shown(pane, {"\u2518"}, screen, capture)) << capture;
    std::string bar, blocks;
    for (int i = 0; i < 8; ++i) bar += "\u2500", blocks += "\u2588";
    EXPECT_EQ(
        rows_of(screen),
        (std::vector<std::string>{"", " Draw:      \u250c" + bar + "\u2510", "            \u2502" + blocks + "\u2502",
                                  "            \u2502        \u2502", "            \u2514" + bar + "\u2518"}));
    const std::string pen = "fg=5;196 bg=5;244";
    expect_looks(screen, 1, 1, 5, "");
    for (size_t row : {1, 4}) expect_looks(screen, row, 12, 21, pen);
    for (size_t row : {2, 3}) {
        expect_looks(screen, row, 12, 12, pen);
        expect_looks(screen, row, 21, 21, pen);
    }
    expect_looks(screen, 2, 13, 20, pen);
    expect_looks(screen, 3, 13, 20, "bg=5;244");
}

// Shift-Tab walks the tab order backwards through a panel and a tab panel's
// page and wraps round from the first focusable face to the last, as Tab
// wraps from the last to the first. A focused button shows in reverse video
// and names itself in a text face; the tab panel's page is not drawn, so
// while its button has the focus no face is in reverse video.
TEST(VidTmux, ShiftTabWrapsFromTheFirstFaceToTheLast) {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    TmuxSession pane(
        {program_path("kel"), "script.kel"},
        TmuxSession::kel_script("on: func [face] [status/text: rejoin [\"at:\" face/text]]\n"
                                "view [panel [button \"One\" on-focus [on face] button \"Two\" on-focus [on face]]\n"
                                "    tab-panel [\"A\" [button \"Three\"]]\n"
                                "    button \"Four\" on-focus [on face] return status: text 10 \"at:-\"]\n",
                                12, 60));
    ASSERT_TRUE(pane.started());
    Screen screen;
    std::string capture;
    ASSERT_TRUE(shown(pane, {"\033[7mOne", "Four"}, screen, capture)) << capture;
    auto focused = [&](const char* name) {
        std::string status = std::string("at:") + name, reversed = std::string("\033[7m") + name;
        return pane.wait_for_capture([&](const std::string& text) {
            return *name ? text.find(status) != std::string::npos && text.find(reversed) != std::string::npos
                         : text.find("\033[7m") == std::string::npos;
        });
    };
    const char* backwards[] = {"Four", "", "Two", "One", "Four"};
    for (const char* name : backwards) {
        pane.send_key("BTab");
        ASSERT_TRUE(focused(name)) << "Shift-Tab to " << name << "\n" << pane.capture(true);
    }
    const char* forwards[] = {"One", "Two", "", "Four", "One"};
    for (const char* name : forwards) {
        pane.send_key("Tab");
        ASSERT_TRUE(focused(name)) << "Tab to " << name << "\n" << pane.capture(true);
    }
    pane.send_key("Escape");
    ASSERT_TRUE(shown(pane, {"[exit 0]"}, screen, capture)) << capture;
}

// A face moved by a script below the rows the window's faces covered when
// it was made, but inside the window's size, is drawn where it went.
TEST(VidTmux, AFaceMovedInsideItsWindowStaysDrawn) {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    TmuxSession pane({program_path("kel"), "script.kel"},
                     TmuxSession::kel_script("view [size 40x10 b: base 8x1 \"moving\"\n"
                                             "    button \"Move\" [b/offset: b/offset + 0x3]]\n",
                                             16, 50));
    ASSERT_TRUE(pane.started());
    Screen screen;
    std::string capture;
    ASSERT_TRUE(shown(pane, {"Move"}, screen, capture)) << capture;
    int row = find_cells(screen, "moving").first;
    ASSERT_GE(row, 0) << capture;
    for (int moves = 1; moves <= 2; ++moves) {
        pane.send_key("Space");
        ASSERT_TRUE(shown(pane, {"Move"}, screen, capture)) << capture;
        ASSERT_TRUE(pane.wait_for_capture([&](const std::string& text) {
            return find_cells(cells_of(text), "moving").first == row + 3 * moves;
        })) << "move "
            << moves << "\n"
            << pane.capture();
    }
    pane.send_key("Escape");
    ASSERT_TRUE(shown(pane, {"[exit 0]"}, screen, capture)) << capture;
}

// A script sets a field's text: the caret goes to the end of the new text,
// and typing goes on from there.
TEST(VidTmux, SettingAFieldsTextPutsTheCaretAtItsEnd) {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    TmuxSession pane({program_path("kel"), "script.kel"},
                     TmuxSession::kel_script("view [f: field 30 \"hello world, long text\"\n"
                                             "    button \"Short\" [f/text: \"ab\"]]\n",
                                             8, 60));
    ASSERT_TRUE(pane.started());
    Screen screen;
    std::string capture;
    ASSERT_TRUE(shown(pane, {"long text", "Short"}, screen, capture)) << capture;
    auto [row, column] = find_cells(screen, "hello");
    pane.send_key("Tab");
    ASSERT_TRUE(shown(pane, {"\033[7mShort"}, screen, capture)) << capture;
    pane.send_key("Space");
    pane.send_key("BTab");
    ASSERT_TRUE(pane.wait_for_capture([&](const std::string& text) {
        return text.find("long text") == std::string::npos && pane.display("#{cursor_flag}") == "1";
    })) << pane.capture();
    EXPECT_EQ(pane.display("#{cursor_x},#{cursor_y}"), std::to_string(column + 2) + "," + std::to_string(row));
    pane.send_text("X");
    ASSERT_TRUE(shown(pane, {"abX"}, screen, capture)) << capture;
    pane.send_key("Escape");
    ASSERT_TRUE(shown(pane, {"[exit 0]"}, screen, capture)) << capture;
}

// After the terminal shrinks (the terminal rewraps and scrolls the rows on
// screen), an inline window is drawn again at once, every row of it.
TEST(VidTmux, AnInlineWindowIsWholeAfterTheTerminalShrinks) {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    TmuxSession pane({program_path("kel"), "script.kel"},
                     TmuxSession::kel_script("print \"top\"\n"
                                             "view [text 30 \"row one text\" return text 30 \"row two text\" return\n"
                                             "    button \"Close\" [unview]]\n",
                                             24, 80));
    ASSERT_TRUE(pane.started());
    Screen screen;
    std::string capture;
    ASSERT_TRUE(shown(pane, {"row one text", "Close"}, screen, capture)) << capture;
    pane.resize(20, 10);
    ASSERT_TRUE(pane.wait_for_capture([&](const std::string& text) {
        std::vector<std::string> rows = rows_of(cells_of(text));
        auto at = [&](const std::string& t) {
            for (size_t r = 0; r < rows.size(); ++r)
                if (rows[r] == t) return int(r);
            return -1;
        };
        // The window's rows in their order, one under the other.
        int one = at(" row one text"), two = at(" row two text"), close = at(" Close");
        return one >= 0 && two == one + 2 && close == two + 2;
    })) << pane.capture();
    pane.send_key("Escape");
    ASSERT_TRUE(shown(pane, {"[exit 0]"}, screen, capture)) << capture;
}

}  // namespace
}  // namespace kel::test
