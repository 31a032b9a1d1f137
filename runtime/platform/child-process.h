// Child processes: spawning a program with chosen standard streams, pumping
// its pipes, waiting for it and reaping the ones nobody waits for.
//
// Everything here works on C++ bytes and strings: no series memory is read
// or written while a child runs, so the collector may move anything.
//
// A child inherits only descriptors 0-2 (every descriptor the runtime opens
// is close-on-exec, and any other is closed in the child), the current
// directory and the environment. Its signal
// mask is empty and the signals the console catches or ignores are back to
// their defaults. A child given this process's standard input reads it from
// right after the last line kel took when it is a regular file
// (give_back_standard_input, runtime/platform/input-reader.h); from a pipe,
// what kel's reader read ahead stays kel's, unless the caller relays it
// (Request::relay).
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kel::platform::child {

// Where one standard stream of the child comes from or goes to.
enum class Stream {
    inherit,  // this process's own descriptor
    descriptor,  // another descriptor of this process (Request::descriptor)
    null,  // /dev/null
    file,  // a file: input opened read-only, output and error appended
    pipe,  // a pipe this process feeds (input) or drains (output, error)
};

struct Request {
    // The program first; found on PATH when it holds no "/".
    std::vector<std::string> argv;
    Stream how[3] = {Stream::inherit, Stream::null, Stream::null};
    // The file of a Stream::file, per stream.
    std::string path[3];
    // The descriptor of a Stream::descriptor, per stream: duplicated onto
    // the child's stream, so the child shares its offset with this process.
    int descriptor[3] = {-1, -1, -1};
    // The bytes fed to a piped input.
    std::vector<uint8_t> input;
    // A descriptor whose rest follows `input` into the piped input (-1:
    // none): read a piece at a time while the child runs, until it ends or
    // the child does. At most RELAY_HELD bytes are taken and not yet read
    // by the child at any time (the pipe's and the piece's together; `input`
    // may hold no more), and once the child has ended, `input` holds those
    // bytes in order: the ones left in the pipe, then the ones never
    // written. (The caller starts `input` with its read-ahead of the
    // descriptor and takes back what the child did not read.)
    int relay = -1;
    // Whether to wait for the child (forced by any pipe).
    bool wait = false;
    // Milliseconds the child may take, pumping and waiting included (-1: no
    // limit). Past them it is killed and the outcome is `timed_out`.
    int64_t limit_ms = -1;
    // The most bytes a piped output or error may bring. One byte more ends
    // the child and the outcome is `too_long`; a capture memory cannot hold
    // ends it too, the outcome `no_memory`.
    uint64_t capture_limit = UINT64_MAX;
};

// The most bytes a relay holds taken and not read by the child: the
// standard input reader's buffer, into which they go back.
inline constexpr size_t RELAY_HELD = 65536;

struct Outcome {
    enum Kind {
        started,  // result: the exit status, or the process id without waiting
        not_found,  // the program does not exist (nothing started)
        failed,  // a redirection could not be opened, or the spawn failed
        timed_out,  // killed when its time limit ran out
        too_long,  // killed when a capture passed its limit
        no_memory,  // memory refused: before the start (nothing started), or to a capture (killed)
        interrupted,  // a halt (Control-C) stopped the wait; the child was reaped
    } kind = failed;
    int32_t result = -1;
    // The bytes a piped output and error produced.
    std::vector<uint8_t> output, error;
};

// Runs the request. Piped streams are served together by one poll loop
// until all are done, so no pipe filling up can block the child; a child
// that ends without reading its input never ends this process (SIGPIPE is
// held and discarded). The status of a child ended by a signal is 128 plus
// the signal number.
//
// While the console keeps its session, Control-C ends the wait as a shell
// ends its foreground job (runtime/platform/interruptible-wait.h): a child
// whose input is not the terminal leads a process group of its own, which
// gets SIGINT, then SIGKILL a second later if it is still running; a child
// reading the terminal shares its interrupt character and decides itself,
// and only its end by SIGINT halts. Either way the child is reaped before
// the answer `interrupted`, and the caller raises the halt.
Outcome run(Request& request);

// Reaps, without blocking, the children started without waiting that have
// ended. Only their recorded ids are asked for: another waiter's children
// are left alone.
void reap_finished();

// Whether a program of that name would be found on PATH (an executable
// regular file); a name holding "/" is checked as it stands.
bool on_path(const std::string& name);

// The ids of started children not reaped yet (for tests).
std::vector<pid_t> unreaped();

}  // namespace kel::platform::child
