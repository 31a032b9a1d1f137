// Control-C (SIGINT) and who takes it.
//
// By default an interrupt ends the process quietly with status 130 (the
// handler installed with the fault handlers), which is what a shell expects
// of a script. The interactive console keeps its session instead: once
// `keep_session` has run, the handler only records a request. While a
// command typed at the console is evaluated (`Armed`) a request halts it:
// the evaluator polls the flag (one load) at every block it enters past its
// fast path and at every turn of a loop native and of parse (runtime/
// evaluator/interrupt-check.h), and every native that blocks wakes on it
// (runtime/platform/interruptible-wait.h), gives up what it waited for and
// lets its caller raise the halt. A request that comes while nothing is
// armed (between commands, while the console prints) is dropped.
//
// The wake-up: recording a request also writes one byte to a pipe (the
// "wake pipe", made by `keep_session`, both ends non-blocking and
// close-on-exec). A blocking wait polls the pipe's read end beside its own
// descriptors, so a request that arrives on any thread, before or during the
// wait, ends the wait at once; the waiter empties the pipe before it looks
// at the flag, so no request slips between the look and the wait.
#pragma once
#include <csignal>
#include <cstdint>

namespace kel::interrupt {

// Set when a request is recorded, cleared when it is taken or dropped.
extern volatile sig_atomic_t requested;
// Whether the last request came from the terminal (its interrupt character),
// which signals its whole foreground process group at once.
extern volatile sig_atomic_t from_terminal;
// True once the console keeps its session on Control-C.
extern volatile sig_atomic_t session_kept;
// Nesting count of evaluations that a request halts (the Kel thread only).
extern int32_t armed;

// From now on Control-C records a request instead of ending the process.
void keep_session();

// Async-signal-safe: what SIGINT does. `terminal` tells a signal the
// terminal sent. Answers false when the process is to end (status 130).
bool on_signal(bool terminal);

// Records a request as Control-C would, from code that sees the key itself
// (a terminal in raw mode). Any thread; async-signal-safe.
void request();

// Whether a request is pending that halts the running evaluation: a
// blocking wait ends when this holds.
inline bool halting() { return requested && armed > 0; }

// The read end of the wake pipe, or -1 while the session is not kept (a
// Control-C then ends the process, so nothing needs waking).
int wake_fd();

// Empties the wake pipe. A waiter calls it before it looks at `requested`.
void drain();

// Drops a pending request (and empties the wake pipe).
void drop();

// A command evaluation that Control-C halts; a request left from before it
// is dropped as it starts.
struct Armed {
    Armed() {
        if (armed++ == 0) drop();
    }
    ~Armed() { --armed; }
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;
};

}  // namespace kel::interrupt
