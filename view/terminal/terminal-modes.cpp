/*
 * Keeps the backend's terminal state in one process-wide State and switches terminal modes through
 * the os() layer. Each switch writes its bytes, records the mode in State, then calls
 * update_leave_sequence, so the terminal layer holds the bytes that undo exactly the modes now on.
 * enter_terminal must have succeeded before leave_terminal, the print hooks or resume_after_stop
 * act. Cursor-position queries are counted in unanswered_queries, and leaving drains their answers
 * from input.
 */
#include "view/terminal/terminal-modes.h"

#include <cstdio>

#include "runtime/platform/gui-hooks.h"
#include "view/terminal/input.h"
#include "view/terminal/screen.h"
#include "view/terminal/state.h"

namespace kel::gui {

namespace {

constexpr const char* MOUSE_ON = "\033[?1000h\033[?1003h\033[?1015h\033[?1006h";
// Turns off the same modes as MOUSE_ON, in reverse order.
constexpr const char* MOUSE_OFF = "\033[?1006l\033[?1015l\033[?1003l\033[?1000l";
// How long leaving waits for the missing answers: a terminal that never
// answers must not hold the leave up for long.
int32_t answer_wait_ms = 100;

void write(const std::string& bytes) { os().write(bytes); }

// Each query adds one to the count that leave_terminal waits on.
void ask_cursor_position() {
    os().write("\033[6n");
    ++state().unanswered_queries;
}

}  // namespace

// Created on first use; one State serves the whole process.
State& state() {
    static State s;
    return s;
}

// Any depth but 2, including an unexpected answer, becomes 4.
void set_colour_depth(int32_t depth) { state().colour_depth = depth == 2 ? 2 : 4; }

ScreenSize measure() {
    ScreenSize size = os().size();
    // A zero or negative dimension replaces both with ScreenSize's defaults.
    if (size.columns <= 0 || size.rows <= 0) size = ScreenSize{};
    state().width = size.columns;
    state().height = size.rows;
    return size;
}

bool enter_terminal() {
    State& s = state();
    if (s.active) return true;
    // When output is not a terminal or raw mode cannot be entered, nothing changes and the answer
    // is false.
    if (!os().is_terminal() || !os().enter()) return false;
    measure();
    s.active = true;
    s.unanswered_queries = 0;
    // Set only after becoming active, since leave_sequence answers empty while inactive.
    update_leave_sequence();
    // Only inline drawing asks for the cursor row; in full screen no query is sent.
    if (!s.full_screen) ask_cursor_position();
    return true;
}

void leave_terminal() {
    State& s = state();
    if (!s.active) return;
    // Late answers would reach the shell as text: take them from the input.
    double stamp = start_clock();
    while (s.unanswered_queries > 0) {
        // Waits only for what is left of answer_wait_ms; e.g. with 100 ms and 70 elapsed, at most
        // 30 more.
        int32_t left = answer_wait_ms - int32_t(elapsed_ms(stamp));
        if (left <= 0) break;
        // A wait with no input once the time is up ends the drain.
        if (os().wait_input(left) != 1 && elapsed_ms(stamp) >= answer_wait_ms) break;
        // When reading fails, the drain stops instead of spinning until the time runs out.
        if (!read_console(true)) break;
        decode_input(nullptr);
    }
    os().leave();
    // Pending input is dropped after leaving, so no stray bytes remain for the shell or the next
    // enter.
    os().drop_input();
    clear_input();
    s.active = false;
    s.mouse = s.cursor_hidden = s.alternate_screen = false;
    s.frame_drawn = false;
    s.rows_above = 0;
    s.unanswered_queries = 0;
    // The modes are off, so the terminal layer is given an empty sequence and writes nothing on
    // exit.
    os().set_leave_sequence("");
}

int32_t set_answer_wait(int32_t ms) {
    int32_t was = answer_wait_ms;
    answer_wait_ms = ms;
    return was;
}

void mouse_on() {
    write(MOUSE_ON);
    state().mouse = true;
    update_leave_sequence();
}

void mouse_off() {
    write(MOUSE_OFF);
    state().mouse = false;
    update_leave_sequence();
}

void hide_cursor() {
    if (state().cursor_hidden) return;
    write("\033[?25l");
    state().cursor_hidden = true;
    update_leave_sequence();
}

void show_cursor() {
    if (!state().cursor_hidden) return;
    write("\033[?25h");
    state().cursor_hidden = false;
    update_leave_sequence();
}

void enter_alternate_screen() {
    State& s = state();
    if (!s.full_screen || s.alternate_screen) return;
    write("\033[?1049h\033[2J");
    s.alternate_screen = true;
    update_leave_sequence();
}

void leave_alternate_screen() {
    if (!state().alternate_screen) return;
    write("\033[?1049l");
    state().alternate_screen = false;
    update_leave_sequence();
}

void clear_alternate_screen() {
    if (!state().alternate_screen) return;
    write("\033[2J");
    std::fflush(nullptr);
}

bool resume_after_stop() {
    // False when no continue is pending; true without writing when the terminal is not active.
    if (!os().take_continued()) return false;
    State& s = state();
    if (!s.active) return true;
    std::string bytes;
    // Only the modes recorded as on are written again, in one write.
    if (s.alternate_screen) bytes += "\033[?1049h\033[2J";
    if (s.mouse) bytes += MOUSE_ON;
    if (s.cursor_hidden) bytes += "\033[?25l";
    if (!bytes.empty()) write(bytes);
    // The frame was taken off by the stop: draw it whole where the cursor is.
    s.frame_drawn = false;
    s.rows_above = 0;
    s.redraw = true;
    update_leave_sequence();
    return true;
}

void on_before_output() {
    State& s = state();
    if (!s.active) return;
    // The frame is erased before the runtime writes, so printed text lands where the frame was
    // instead of mixing with it.
    erase_frame();
    s.frame_drawn = false;
    std::fflush(nullptr);
    update_leave_sequence();
}

void on_after_output() {
    State& s = state();
    if (!s.active) return;
    s.redraw = true;
    // Printing moved the cursor, so its row is asked again; the answer adds to unanswered_queries.
    ask_cursor_position();
}

std::string leave_sequence() {
    State& s = state();
    std::string out;
    if (!s.active) return out;
    out += '\x18';  // CAN: ends a sequence the terminal was given only part of
    if (s.mouse) out += MOUSE_OFF;
    if (s.cursor_hidden) out += "\033[?25h";
    if (s.alternate_screen) out += "\033[?1049l";
    out += "\033[0m";
    // The move below the drawn rows is needed only inline; leaving the alternate screen takes its
    // contents with it.
    if (!s.alternate_screen) out += end_inline_area_bytes();
    return out;
}

void update_leave_sequence() { os().set_leave_sequence(leave_sequence()); }

double start_clock() { return os().now_ms(); }

double elapsed_ms(double stamp) { return os().now_ms() - stamp; }

}  // namespace kel::gui
