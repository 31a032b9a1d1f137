#include "runtime/platform/child-process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "runtime/core/interrupt.h"
#include "runtime/platform/input-reader.h"
#include "runtime/platform/interruptible-wait.h"

extern char** environ;

namespace kel::platform::child {

namespace {

std::vector<pid_t> running;  // started without waiting, not reaped yet

// A descriptor closed when the holder goes.
struct Fd {
    int fd = -1;
    Fd() = default;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

// Moves a descriptor above 2, so that duplicating it onto a standard stream
// of the child never duplicates it onto itself (which would keep its
// close-on-exec flag).
bool above_standard(Fd& d) {
    if (d.fd > 2) return true;
    int moved = fcntl(d.fd, F_DUPFD_CLOEXEC, 3);
    d.reset();
    d.fd = moved;
    return moved >= 0;
}

bool non_blocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

int status_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

int reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status_of(status);
}

int64_t now_ms() { return monotonic_ms(); }

// The time left before a deadline (-1: none), for poll: at least 0.
int64_t time_left(int64_t deadline) {
    if (deadline < 0) return -1;
    int64_t left = deadline - now_ms();
    return left <= 0 ? 0 : left;
}

// How a wait for a child ends.
enum class Ended { exited, timed_out, interrupted };

// What a pending halt does to a child being waited for. A child that shares
// this process's group and the terminal got the same Control-C from the
// terminal, as a shell's foreground job does: it decides, as under a shell,
// and the halt stands only when the child ends by SIGINT (a child that
// catches it and goes on, such as an interactive program, keeps running and
// the request is dropped). Any other child is stopped by `interrupt_and_reap`.
struct HaltPolicy {
    bool halts;  // a halt can be pending at all (the console keeps its session)
    bool own_group;  // the child leads a process group of its own
    bool deferred = false;  // a terminal's Control-C was left to the child
    // On a pending halt: true to stop waiting, false to go on without
    // watching for halts.
    bool stop() {
        if (own_group || !interrupt::from_terminal) return true;
        interrupt::drop();
        deferred = true;
        halts = false;
        return false;
    }
};

// Waits for the child to end until the deadline (-1: none), or until a
// halt is pending when `halts`; the exit status goes to `result`. The
// child's end is polled through a pidfd, else in slices.
Ended wait_exit(pid_t pid, int64_t deadline, HaltPolicy& policy, int& result) {
    int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    Ended ended = Ended::exited;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) {
            result = r == pid ? status_of(status) : -1;
            break;
        }
        int64_t left = time_left(deadline);
        if (left == 0) {
            ended = Ended::timed_out;
            break;
        }
        if (!policy.halts) {
            if (pidfd >= 0) {
                pollfd p{pidfd, POLLIN, 0};
                poll(&p, 1, left < 0 ? -1 : int(std::min<int64_t>(left, 1 << 30)));
            } else {
                timespec pause{0, 5000000};
                nanosleep(&pause, nullptr);
            }
            continue;
        }
        if (pidfd < 0 && (left < 0 || left > SLICE_MS)) left = SLICE_MS;
        if (wait_for(pidfd, POLLIN, left) == Woken::interrupted && policy.stop()) {
            ended = Ended::interrupted;
            break;
        }
    }
    if (pidfd >= 0) close(pidfd);
    return ended;
}

// Ends a child: SIGKILL, then reaped.
void kill_and_reap(pid_t pid, bool group) {
    kill(group ? -pid : pid, SIGKILL);
    reap(pid);
}

// A halt stops the child as Control-C stops a shell's foreground job: its
// process group gets SIGINT (the child alone when it shares this process's
// group), then it has a second to end before it is killed; either way it
// is reaped.
void interrupt_and_reap(pid_t pid, bool group) {
    kill(group ? -pid : pid, SIGINT);
    int ignored;
    HaltPolicy unwatched{false, group};
    if (wait_exit(pid, now_ms() + 1000, unwatched, ignored) != Ended::exited) kill_and_reap(pid, group);
}

// A capture: bytes read so far in a buffer that doubles from 4096 bytes, up
// to one byte past the limit, which tells a stream that reaches the limit
// from one that passes it. A buffer that memory refuses to grow stops the
// capture as passing the limit does.
struct Capture {
    std::vector<uint8_t>& bytes;
    uint64_t limit;
    size_t used = 0;
    bool over = false;  // more than `limit` bytes came, or more than memory holds
    bool refused = false;  // more than memory holds
    // False at end of file, on an error or past the limit; true when more
    // may come.
    bool read_from(int fd) {
        if (bytes.size() == used) {
            size_t most = limit < SIZE_MAX ? size_t(limit) + 1 : SIZE_MAX;
            try {
                bytes.resize(std::min(std::max<size_t>(4096, bytes.size() * 2), most));
            } catch (const std::bad_alloc&) {
                over = refused = true;
                return false;
            }
        }
        ssize_t n = read(fd, bytes.data() + used, bytes.size() - used);
        if (n > 0) {
            used += size_t(n);
            over = used > limit;
            return !over;
        }
        return n < 0 && (errno == EAGAIN || errno == EINTR);
    }
};

// What a relay leaves goes back into the standard input reader's buffer.
static_assert(RELAY_HELD == size_t(console::InputReader::BUFFER_BYTES));

// The input side of the pump: `bytes` from `written` on, then, when
// relaying, the rest of descriptor `relay` a piece at a time, read into
// `bytes` once the piece before is written. A piece is never larger than
// what keeps the pipe's unread bytes and the piece within RELAY_HELD, so
// what the child does not read fits the reader it goes back to. The relay
// stops at the descriptor's end, or when the child has ended (`child`, its
// pidfd, -1 when there is none: then when the pipe has no reader left).
struct Feed {
    Fd& pipe;
    std::vector<uint8_t>& bytes;
    int relay;
    int child;
    size_t written = 0;

    bool pending() const { return written < bytes.size(); }

    // The bytes the pipe may take now without passing RELAY_HELD.
    size_t room() const {
        int queued = 0;
        if (ioctl(pipe.fd, FIONREAD, &queued) != 0 || queued < 0) queued = 0;
        return size_t(queued) >= RELAY_HELD ? 0 : RELAY_HELD - size_t(queued);
    }

    // Writes what the pipe takes; at the end of the bytes, and of the relay
    // too, the pipe is closed (the child reads to its end).
    void write_some() {
        if (pending()) {
            size_t chunk = std::min<size_t>(bytes.size() - written, size_t(1) << 16);
            ssize_t w = write(pipe.fd, bytes.data() + written, chunk);
            if (w > 0)
                written += size_t(w);
            else if (w < 0 && errno != EAGAIN && errno != EINTR)
                return stop();  // the child stopped reading
        }
        if (!pending() && relay < 0) pipe.reset();
    }

    // Reads the next piece of the relayed descriptor into `bytes`.
    void read_piece(size_t most) {
        bytes.resize(most);
        ssize_t n = read(relay, bytes.data(), most);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            n = 0;
        else if (n <= 0)
            relay = -1;  // its end, or a read that fails
        bytes.resize(n > 0 ? size_t(n) : 0);
        written = 0;
        if (!pending() && relay < 0) pipe.reset();
    }

    // Nothing more goes to the child.
    void stop() {
        relay = -1;
        pipe.reset();
    }
};

// Feeds the input and drains output and error together until all three are
// done, the deadline (-1: none) passes, or (when `halts`) a halt is pending.
// Should poll fail, the pipes are closed, so the child sees end of file or a
// broken pipe instead of blocking.
Ended pump(Feed& feed, Fd& out, Capture& out_bytes, Fd& err, Capture& err_bytes, int64_t deadline, HaltPolicy& policy) {
    Ended ended = Ended::exited;
    Fd& in = feed.pipe;
    if (in.fd >= 0 && !feed.pending() && feed.relay < 0) in.reset();
    for (Fd* d : {&in, &out, &err})
        if (d->fd >= 0 && !non_blocking(d->fd)) d->reset();
    while (in.fd >= 0 || out.fd >= 0 || err.fd >= 0) {
        enum Role { INPUT, RELAY, CHILD, OUTPUT, ERROR };
        pollfd polled[5];
        Role roles[5];
        nfds_t n = 0;
        auto watch = [&](int fd, short events, Role role) {
            if (fd < 0) return;
            polled[n] = {fd, events, 0};
            roles[n++] = role;
        };
        // While relaying with nothing to write, the pipe is watched for the
        // room a full one gets back, or only for losing its reader.
        size_t room = in.fd >= 0 && !feed.pending() ? feed.room() : 0;
        watch(in.fd, feed.pending() || room == 0 ? POLLOUT : 0, INPUT);
        if (in.fd >= 0 && !feed.pending() && room > 0) watch(feed.relay, POLLIN, RELAY);
        if (in.fd >= 0 && feed.relay >= 0) watch(feed.child, POLLIN, CHILD);
        watch(out.fd, POLLIN, OUTPUT);
        watch(err.fd, POLLIN, ERROR);
        Woken woken;
        if (policy.halts) {
            woken = wait_for(polled, n, time_left(deadline));
        } else {
            int ready = poll(polled, n, int(std::min<int64_t>(time_left(deadline), 1 << 30)));
            woken = ready > 0    ? Woken::ready
                : ready == 0     ? Woken::timeout
                : errno == EINTR ? Woken::ready
                                 : Woken::failed;
        }
        if (woken == Woken::failed) break;
        if (woken == Woken::interrupted) {
            if (!policy.stop()) continue;
            ended = Ended::interrupted;
            break;
        }
        if (woken == Woken::timeout) {
            ended = Ended::timed_out;
            break;
        }
        for (nfds_t k = 0; k < n; ++k) {
            short events = polled[k].revents;
            if (!events) continue;
            switch (roles[k]) {
            case INPUT:
                if (in.fd < 0) break;
                if (events & POLLOUT)
                    feed.write_some();
                else
                    feed.stop();  // the pipe has no reader left
                break;
            case RELAY:
                if (in.fd >= 0) feed.read_piece(room);
                break;
            case CHILD:
                feed.stop();
                break;
            case OUTPUT:
                if (!out_bytes.read_from(out.fd)) out.reset();
                break;
            case ERROR:
                if (!err_bytes.read_from(err.fd)) err.reset();
                break;
            }
        }
        if (out_bytes.over || err_bytes.over) break;
    }
    in.reset();
    out.reset();
    err.reset();
    return ended;
}

// A relay's bytes the child did not read, into `feed.bytes`: the ones left
// in the pipe (read back through `back`, this process's own read end, once
// the child has ended) before the ones never written. `bytes` has room for
// RELAY_HELD, and the two together are no more.
void take_back_unread(Feed& feed, Fd& back) {
    std::vector<uint8_t>& bytes = feed.bytes;
    bytes.erase(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min(feed.written, bytes.size())));
    size_t unwritten = bytes.size();
    if (back.fd < 0 || !non_blocking(back.fd)) return;
    bytes.resize(std::max(bytes.capacity(), unwritten));
    size_t got = unwritten;
    while (got < bytes.size()) {
        ssize_t n = read(back.fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    bytes.resize(got);
    std::rotate(bytes.begin(), bytes.begin() + std::ptrdiff_t(unwritten), bytes.end());
}

// Holds SIGPIPE on this thread while it lives; a SIGPIPE raised meanwhile
// (a write to a child that stopped reading) is discarded before the mask
// comes back.
class HoldSigpipe {
public:
    HoldSigpipe() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~HoldSigpipe() {
        sigset_t pending;
        sigemptyset(&pending);
        if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) {
            timespec none{0, 0};
            while (sigtimedwait(&pipe_, nullptr, &none) < 0 && errno == EINTR) {}
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    HoldSigpipe(const HoldSigpipe&) = delete;
    HoldSigpipe& operator=(const HoldSigpipe&) = delete;

private:
    sigset_t pipe_, old_;
};

// The spawn attributes: an empty signal mask, default dispositions for the
// signals the console handles or ignores (and SIGXFSZ, which kel ignores),
// and when asked a process group of the child's own.
struct Attributes {
    posix_spawnattr_t attr;
    explicit Attributes(bool own_group) {
        posix_spawnattr_init(&attr);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGWINCH, SIGTERM, SIGHUP, SIGXFSZ})
            sigaddset(&defaults, s);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (own_group) {
            posix_spawnattr_setpgroup(&attr, 0);
            flags |= POSIX_SPAWN_SETPGROUP;
        }
        posix_spawnattr_setflags(&attr, flags);
    }
    ~Attributes() { posix_spawnattr_destroy(&attr); }
};

struct Actions {
    posix_spawn_file_actions_t actions;
    Actions() { posix_spawn_file_actions_init(&actions); }
    ~Actions() { posix_spawn_file_actions_destroy(&actions); }
};

// The outcome of a child waited for to its end, past its deadline or until
// a halt: one past its deadline is killed, one halted interrupted, and
// either is reaped.
void settle(Outcome& outcome, Ended ended, pid_t pid, bool own_group, HaltPolicy& policy) {
    if (ended == Ended::timed_out) {
        kill_and_reap(pid, own_group);
        outcome.kind = Outcome::timed_out;
    } else if (ended == Ended::interrupted) {
        interrupt_and_reap(pid, own_group);
        outcome.kind = Outcome::interrupted;
    } else {
        // A Control-C that came as the child ended, unless the terminal
        // gave the child the same one.
        if (!policy.deferred && interrupt::halting() && policy.stop()) outcome.kind = Outcome::interrupted;
        // A child that shared the terminal's Control-C and ended by it.
        if (policy.deferred && outcome.result == 128 + SIGINT) {
            interrupt::request();
            outcome.kind = Outcome::interrupted;
        }
    }
}

}  // namespace

Outcome run(Request& request) {
    Outcome outcome;
    reap_finished();
    if (request.argv.empty()) return outcome;
    bool relaying = request.relay >= 0 && request.how[0] == Stream::pipe;
    if (relaying) {
        // The pieces of a relay are read into `input`: its room is made
        // before anything starts.
        try {
            request.input.reserve(RELAY_HELD);
        } catch (const std::bad_alloc&) {
            outcome.kind = Outcome::no_memory;
            return outcome;
        }
    }

    // Opens every redirection first: one that cannot be opened fails the
    // call before anything starts.
    Fd child_end[3], parent_end[3];
    Actions actions;
    // A file action the C library cannot record (no memory for its list)
    // would start the child with its streams where kel's are: the call
    // fails before anything starts.
    int recorded = 0;
    auto not_recorded = [&] {
        outcome.kind = recorded == ENOMEM ? Outcome::no_memory : Outcome::failed;
        return outcome;
    };
    for (int s = 0; s < 3; ++s) {
        switch (request.how[s]) {
        case Stream::inherit:
            continue;
        case Stream::null:
            recorded =
                posix_spawn_file_actions_addopen(&actions.actions, s, "/dev/null", s == 0 ? O_RDONLY : O_WRONLY, 0);
            if (recorded != 0) return not_recorded();
            continue;
        case Stream::file:
            child_end[s].fd = s == 0 ? open(request.path[s].c_str(), O_RDONLY | O_CLOEXEC)
                                     : open(request.path[s].c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
            break;
        case Stream::descriptor:
            child_end[s].fd = fcntl(request.descriptor[s], F_DUPFD_CLOEXEC, 3);
            break;
        case Stream::pipe: {
            int ends[2];
            if (pipe2(ends, O_CLOEXEC) != 0) return outcome;
            child_end[s].fd = s == 0 ? ends[0] : ends[1];
            parent_end[s].fd = s == 0 ? ends[1] : ends[0];
            request.wait = true;
            break;
        }
        }
        if (child_end[s].fd < 0 || !above_standard(child_end[s])) return outcome;
        // A relay's pipe holds no more than a relay may hold, so a pipe it
        // fills is full to poll (best effort: a smaller one does as well).
        if (s == 0 && relaying) fcntl(parent_end[0].fd, F_SETPIPE_SZ, int(RELAY_HELD));
        recorded = posix_spawn_file_actions_adddup2(&actions.actions, child_end[s].fd, s);
        if (recorded != 0) return not_recorded();
    }

    // Descriptors this process inherited without close-on-exec stay here too.
    recorded = posix_spawn_file_actions_addclosefrom_np(&actions.actions, 3);
    if (recorded != 0) return not_recorded();

    std::vector<char*> argv;
    for (std::string& a : request.argv) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Output of this process still buffered goes out before the child's,
    // and a child given this process's standard input starts right after
    // the last line kel took of it, when it is a regular file.
    std::fflush(nullptr);
    if (request.how[0] == Stream::inherit) console::give_back_standard_input();
    // A waited-for child whose input is not this process's terminal gets a
    // process group of its own while the console keeps its session, so a
    // halt reaches everything it started; one that reads the terminal stays
    // in the terminal's foreground group, which the terminal signals itself.
    int own_input = request.how[0] == Stream::inherit ? STDIN_FILENO
        : request.how[0] == Stream::descriptor        ? request.descriptor[0]
                                                      : -1;
    bool own_group = request.wait && interrupt::wake_fd() >= 0 && (own_input < 0 || !isatty(own_input));
    Attributes attributes(own_group);
    // A child not waited for is listed once it runs: the list's room is
    // taken first, since nothing may be refused once the child exists (it
    // would run unlisted, never reaped, and the call would report a failure).
    if (!request.wait && running.size() == running.capacity()) {
        try {
            running.reserve(running.size() * 2 + 8);
        } catch (const std::bad_alloc&) {
            outcome.kind = Outcome::no_memory;
            return outcome;
        }
    }
    pid_t pid = 0;
    int failed = posix_spawnp(&pid, argv[0], &actions.actions, &attributes.attr, argv.data(), environ);
    if (failed) {
        if (failed == ENOENT) outcome.kind = Outcome::not_found;
        if (failed == ENOMEM) outcome.kind = Outcome::no_memory;
        return outcome;
    }
    // A relay keeps a read end of the child's input, so that what the child
    // leaves in the pipe can be taken back once it has ended; the child's
    // end is then seen through its pidfd, as the pipe never loses its
    // reader. Without a pidfd the relay ends when the child's read end goes.
    Fd child_fd, back;
    if (relaying) {
        child_fd.fd = int(syscall(SYS_pidfd_open, pid, 0));
        if (child_fd.fd >= 0) back.fd = fcntl(child_end[0].fd, F_DUPFD_CLOEXEC, 3);
    }
    for (Fd& d : child_end) d.reset();
    outcome.kind = Outcome::started;
    if (!request.wait) {
        running.push_back(pid);  // within the room taken above
        outcome.result = int32_t(pid);
        return outcome;
    }
    int64_t deadline = request.limit_ms < 0 ? -1 : now_ms() + request.limit_ms;
    HaltPolicy policy{interrupt::wake_fd() >= 0, own_group};
    Ended ended;
    bool over, refused;
    Feed feed{parent_end[0], request.input, relaying ? request.relay : -1, child_fd.fd};
    {
        HoldSigpipe hold;
        Capture out{outcome.output, request.capture_limit}, err{outcome.error, request.capture_limit};
        ended = pump(feed, parent_end[1], out, parent_end[2], err, deadline, policy);
        over = out.over || err.over;
        refused = out.refused || err.refused;
        outcome.output.resize(out.used);
        outcome.error.resize(err.used);
    }
    // A capture past its limit or memory: the child is ended and nothing is
    // delivered.
    if (over && ended == Ended::exited) {
        kill_and_reap(pid, own_group);
        outcome.kind = refused ? Outcome::no_memory : Outcome::too_long;
        outcome.output = {};
        outcome.error = {};
    } else {
        if (ended == Ended::exited) ended = wait_exit(pid, deadline, policy, outcome.result);
        settle(outcome, ended, pid, own_group, policy);
    }
    if (relaying) take_back_unread(feed, back);
    return outcome;
}

void reap_finished() {
    std::erase_if(running, [](pid_t pid) {
        int status;
        pid_t r = waitpid(pid, &status, WNOHANG);
        return r == pid || (r < 0 && errno == ECHILD);
    });
}

bool on_path(const std::string& name) {
    auto runnable = [](const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
    };
    if (name.empty()) return false;
    if (name.find('/') != std::string::npos) return runnable(name);
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (runnable((dir.empty() ? std::string(".") : dir) + "/" + name)) return true;
        start = end + 1;
    }
    return false;
}

std::vector<pid_t> unreaped() { return running; }

}  // namespace kel::platform::child
