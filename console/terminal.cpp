#include "console/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/core/system.h"
#include "runtime/platform/faults.h"
#include "runtime/platform/input-reader.h"

namespace kel::console::terminal {

namespace {

termios saved_mode{};
termios raw_mode{};
volatile sig_atomic_t raw = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;

constexpr int EDIT_SIGNALS[] = {SIGTERM, SIGHUP, SIGCONT, SIGWINCH, SIGTSTP};
struct sigaction saved_actions[sizeof EDIT_SIGNALS / sizeof EDIT_SIGNALS[0]];

char leave_bytes[2][LEAVE_SEQUENCE_MAX];
size_t leave_lengths[2] = {0, 0};
volatile sig_atomic_t leave_index = 0;

// Every byte, resuming after partial writes and interrupted calls; a
// failure drops the rest. Async-signal-safe.
void write_to(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= size_t(w);
    }
}

void write_bytes(const char* p, size_t n) { write_to(STDOUT_FILENO, p, n); }

// Async-signal-safe: write and tcsetattr are.
void write_leave_sequence() {
    int i = leave_index;
    write_bytes(leave_bytes[i], leave_lengths[i]);
}

void restore_saved_mode() {
    if (raw) {
        raw = 0;
        write_leave_sequence();
        tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_mode);
    }
}

// The window title: the terminal's own title is pushed on its title stack
// (CSI 22;0 t) before the first one is set, and popped (CSI 23;0 t) on
// every end of the process and at a stop; once continued it is pushed and
// set again. The sequence that sets it is kept here whole, for the handlers.
constexpr size_t TITLE_MAX = 512;
char title_bytes[TITLE_MAX];
size_t title_length = 0;
volatile sig_atomic_t title_pushed = 0;

// Async-signal-safe.
void pop_title() {
    if (!title_pushed) return;
    title_pushed = 0;
    static const char pop[] = "\x1b[23;0t";
    write_bytes(pop, sizeof pop - 1);
}

void push_title() {
    if (title_pushed || title_length == 0) return;
    static const char push[] = "\x1b[22;0t";
    write_bytes(push, sizeof push - 1);
    write_bytes(title_bytes, title_length);
    title_pushed = 1;
}

// The exit hook: the terminal as the process found it.
void leave_terminal() {
    restore_saved_mode();
    pop_title();
}

// Gives the terminal back, stops by the default action and, once continued,
// takes this handler again; the SIGCONT handler has put raw mode back on.
void on_stop(int signal) {
    int saved_errno = errno;
    if (raw) {
        write_leave_sequence();
        tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_mode);
    }
    bool titled = title_pushed != 0;
    pop_title();
    struct sigaction dfl {
    }, mine{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal, &dfl, &mine);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    // Continued (or the stop was discarded): the title is Kel's again.
    if (titled) push_title();
    sigaction(signal, &mine, nullptr);
    errno = saved_errno;
}

void on_continue(int) {
    if (raw) tcsetattr(STDIN_FILENO, TCSADRAIN, &raw_mode);
    continued = 1;
}

void on_resize(int) { resized = 1; }

// Outside an edit too, a stop gives the terminal its own title back and a
// continue sets Kel's again: the stop handler stays installed (restarting
// the calls it interrupts), unless the process was told to ignore stops.
void keep_title_at_stops() {
    struct sigaction current {};
    if (sigaction(SIGTSTP, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sa.sa_handler = on_stop;
    sigaction(SIGTSTP, &sa, nullptr);
}

void install_handlers() {
    for (size_t i = 0; i < sizeof EDIT_SIGNALS / sizeof EDIT_SIGNALS[0]; ++i) {
        int s = EDIT_SIGNALS[i];
        struct sigaction sa {};
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;  // no SA_RESTART: the key reader wakes up
        // SIGTERM and SIGHUP: the handler of faults.h, which runs the exit
        // hook (leave_terminal, from raw_on on).
        sa.sa_handler = s == SIGCONT ? on_continue
            : s == SIGWINCH          ? on_resize
            : s == SIGTSTP           ? on_stop
                                     : faults::end_by_signal;
        sigaction(s, nullptr, &saved_actions[i]);
        // A signal the process was told to ignore stays ignored.
        if ((s == SIGTERM || s == SIGHUP || s == SIGTSTP) && saved_actions[i].sa_handler == SIG_IGN) continue;
        sigaction(s, &sa, nullptr);
    }
}

void restore_handlers() {
    for (size_t i = 0; i < sizeof EDIT_SIGNALS / sizeof EDIT_SIGNALS[0]; ++i)
        sigaction(EDIT_SIGNALS[i], &saved_actions[i], nullptr);
}

bool term_is_dumb() {
    const char* term = std::getenv("TERM");
    return term && std::strcmp(term, "dumb") == 0;
}

}  // namespace

bool output_is_terminal() { return isatty(STDOUT_FILENO) != 0; }

// Whether standard input is a terminal is asked once (the shared reader
// keeps the answer), so a script reading lines from a pipe queries nothing.
InputMode input_mode() {
    if (!standard_input().is_terminal()) return InputMode::REDIRECTED;
    if (!output_is_terminal() || term_is_dumb()) return InputMode::CANONICAL;
    return InputMode::EDITOR;
}

bool raw_on(bool signals) {
    if (raw) return true;
    if (tcgetattr(STDIN_FILENO, &saved_mode) != 0) return false;
    raw_mode = saved_mode;
    raw_mode.c_lflag &= ~tcflag_t(ICANON | ECHO | IEXTEN);
    if (signals)
        raw_mode.c_cc[VQUIT] = _POSIX_VDISABLE;
    else
        raw_mode.c_lflag &= ~tcflag_t(ISIG);
    raw_mode.c_iflag &= ~tcflag_t(ICRNL | IXON | ISTRIP);
    raw_mode.c_cc[VMIN] = 1;
    raw_mode.c_cc[VTIME] = 0;
    install_handlers();
    set_exit_hook(leave_terminal);
    raw = 1;
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw_mode) != 0) {
        raw = 0;
        restore_handlers();
        return false;
    }
    resized = 0;
    continued = 0;
    return true;
}

void raw_off() {
    if (!raw) return;
    restore_saved_mode();
    restore_handlers();
}

bool raw_active() { return raw != 0; }

// `raw` stays set while the process is stopped, so that the SIGCONT handler
// applies raw mode again; it is applied here too, for a stop that never
// happened.
void suspend() {
    if (!raw) return;
    tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_mode);
    raise(SIGTSTP);  // this thread takes it: it is stopped before raise returns
    tcsetattr(STDIN_FILENO, TCSADRAIN, &raw_mode);
}

Size window_size() {
    Size size;
    winsize ws{};
    if ((ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 || ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) == 0) && ws.ws_col > 0 &&
        ws.ws_row > 0) {
        size.columns = ws.ws_col;
        size.rows = ws.ws_row;
        size.known = true;
    } else if (ws.ws_col > 0) {
        size.columns = ws.ws_col;
    }
    return size;
}

void set_leave_sequence(std::string_view bytes) {
    int next = 1 - leave_index;
    size_t n = bytes.size() < LEAVE_SEQUENCE_MAX ? bytes.size() : LEAVE_SEQUENCE_MAX;
    std::memcpy(leave_bytes[next], bytes.data(), n);
    leave_lengths[next] = n;
    leave_index = next;
}

bool take_resized() {
    bool r = resized != 0;
    resized = 0;
    return r;
}

bool take_continued() {
    bool r = continued != 0;
    continued = 0;
    return r;
}

void write_all(std::string_view bytes) { write_to(STDOUT_FILENO, bytes.data(), bytes.size()); }

void write_error(std::string_view bytes) { write_to(STDERR_FILENO, bytes.data(), bytes.size()); }

void set_title(std::string_view title) {
    if (!output_is_terminal()) return;
    std::string_view open = "\x1b]2;", close = "\x07";
    std::string bytes;
    bytes.reserve(title.size() + 6);
    bytes.append(open);
    // Control characters would end or corrupt the sequence.
    for (char c : title)
        if (uint8_t(c) >= 32 && c != 127) bytes.push_back(c);
    // A title too long for the handlers' copy is cut before a whole
    // UTF-8 character.
    size_t room = TITLE_MAX - close.size();
    if (bytes.size() > room) {
        size_t cut = room;
        while (cut > open.size() && (uint8_t(bytes[cut]) & 0xC0) == 0x80) --cut;
        bytes.resize(cut);
    }
    bytes.append(close);
    // The stop handler, which sets the title again, never sees it half
    // copied.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTSTP);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    std::memcpy(title_bytes, bytes.data(), bytes.size());
    title_length = bytes.size();
    if (title_pushed) {
        write_bytes(title_bytes, title_length);
    } else {
        push_title();
        set_exit_hook(leave_terminal);
        if (!raw) keep_title_at_stops();
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace kel::console::terminal
