#include "runtime/platform/page-supply.h"

#include <pthread.h>
#include <sys/mman.h>

#include <csignal>
#include <cstdint>

#include "runtime/core/debug-assert.h"
#include "runtime/platform/pages.h"

namespace kel::page_supply {

namespace {

constexpr uintptr_t PAGE = 4096;
// A range is faulted in pieces of this size, so `settle` waits for one
// piece at most (a few milliseconds where pages come slowest).
constexpr uintptr_t PIECE = uintptr_t(2) << 20;
constexpr int QUEUE_RANGES = 16;
constexpr int MAX_READY = 8;
// Where the host supplies pages slowly, one thread supplies them no faster
// than a growing heap fills them; two keep ahead of it.
constexpr int SUPPLIERS = 2;
constexpr size_t STACK_BYTES = size_t(256) << 10;

struct Range {
    uintptr_t from;
    uintptr_t to;
    bool overlaps(uintptr_t start, uintptr_t end) const { return from < end && start < to; }
};

// Statics without destructors: the threads may still wait on them while
// the process ends.
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t work_queued = PTHREAD_COND_INITIALIZER;
pthread_cond_t work_done = PTHREAD_COND_INITIALIZER;

Range queue[QUEUE_RANGES];  // first come first, queue[0] next
int queued = 0;
Range current[SUPPLIERS];  // the piece each supplier faults in; empty when idle
int pieces_left = 0;  // pieces queued or in progress

size_t ready_bytes = 0;  // the size of the mappings kept ready
int ready_wanted = 0;
void* ready[MAX_READY];
int ready_count = 0;
int making = 0;  // mappings being made
uint64_t ready_round = 0;  // counts release_ready: a mapping made before one is given back
bool held = false;  // the test seam: no new work begun while set

enum class Threads { NOT_MADE, RUNNING, REFUSED };
// Read and written by the calling thread alone (the suppliers never look).
Threads threads = Threads::NOT_MADE;

// The one thread that calls in, recorded at its first call (checked where
// assertions are on); a forked child, and the thread run_on_stack hands Kel
// code to, record their own.
pthread_t caller;
bool caller_known = false;

// Whether the thread calling in is the one recorded (this one, at the
// first call).
bool on_calling_thread() {
    if (!caller_known) {
        caller = pthread_self();
        caller_known = true;
    }
    return pthread_equal(caller, pthread_self()) != 0;
}

void drop_front() {
    for (int i = 1; i < queued; ++i) queue[i - 1] = queue[i];
    --queued;
}

int pieces_of(const Range& r) { return int((r.to - r.from + PIECE - 1) / PIECE); }

bool in_progress(uintptr_t from, uintptr_t to) {
    for (const Range& r : current)
        if (r.overlaps(from, to)) return true;
    return false;
}

// The next piece of the queue, faulted in with the lock let go.
void fault_in_piece(Range& mine) {
    Range& next = queue[0];
    mine = {next.from, next.to - next.from > PIECE ? next.from + PIECE : next.to};
    next.from = mine.to;
    if (next.from >= next.to) drop_front();
    pthread_mutex_unlock(&lock);
    // Advice only: memory short leaves the pages to be faulted in when
    // touched.
    (void)madvise(reinterpret_cast<void*>(mine.from), mine.to - mine.from, MADV_POPULATE_WRITE);
    pthread_mutex_lock(&lock);
    mine = {0, 0};
    --pieces_left;
}

// One mapping made and faulted in with the lock let go. Nothing else sees
// it yet, so a write of each page faults it in, without the address-space
// lock that MADV_POPULATE_WRITE holds and that mapping calls of the Kel
// thread would wait for.
void make_ready() {
    size_t bytes = ready_bytes;
    uint64_t round = ready_round;
    ++making;
    pthread_mutex_unlock(&lock);
    void* made = pages::map_quietly(bytes);
    if (made) {
        auto* p = static_cast<volatile uint8_t*>(made);
        for (size_t at = 0; at < bytes; at += PAGE) p[at] = 0;
    }
    pthread_mutex_lock(&lock);
    --making;
    if (!made) {
        ready_wanted = 0;  // refused: asked again by the next keep_ready
    } else if (round == ready_round && ready_count < MAX_READY) {
        ready[ready_count++] = made;
    } else {
        pthread_mutex_unlock(&lock);
        pages::release_quietly(made, bytes);
        pthread_mutex_lock(&lock);
    }
}

void* supply(void* slot) {
    Range& mine = current[reinterpret_cast<uintptr_t>(slot)];
    pthread_mutex_lock(&lock);
    for (;;) {
        if (held)
            pthread_cond_wait(&work_queued, &lock);
        else if (queued > 0)
            fault_in_piece(mine);
        else if (ready_count + making < ready_wanted)
            make_ready();
        else
            pthread_cond_wait(&work_queued, &lock);
        pthread_cond_broadcast(&work_done);
    }
}

// Around a fork (a test's child process, or the child of `browse`, which
// spawns the desktop's opener and ends; `call` starts programs by
// posix_spawn, which runs no fork handlers): the lock is taken first, so
// the child's copy of the state is whole. The child has none of the
// threads: it starts with no work in progress or queued, keeps the ready
// mappings (complete copies) and makes threads of its own when it needs
// them.
void before_fork() { pthread_mutex_lock(&lock); }
void after_fork_in_parent() { pthread_mutex_unlock(&lock); }
void after_fork_in_child() {
    pthread_mutex_init(&lock, nullptr);
    pthread_cond_init(&work_queued, nullptr);
    pthread_cond_init(&work_done, nullptr);
    queued = 0;
    for (Range& r : current) r = {0, 0};
    pieces_left = 0;
    making = 0;
    ready_wanted = 0;
    held = false;
    threads = Threads::NOT_MADE;
    caller_known = false;
}

bool start_threads() {
    static bool fork_handlers = pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child) == 0;
    if (!fork_handlers) return false;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setstacksize(&attr, STACK_BYTES);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // Every signal blocked before the threads exist, so they inherit the
    // mask: interrupts, window changes and child ends go to the Kel thread.
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved);
    int made = 0;
    for (uintptr_t slot = 0; slot < SUPPLIERS; ++slot) {
        pthread_t thread;
        if (pthread_create(&thread, &attr, supply, reinterpret_cast<void*>(slot)) != 0) break;
        pthread_setname_np(thread, "kel-pages");
        ++made;
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    pthread_attr_destroy(&attr);
    return made > 0;
}

// The threads, started at the first need; false when they could not be.
bool running() {
    if (threads == Threads::NOT_MADE) threads = start_threads() ? Threads::RUNNING : Threads::REFUSED;
    return threads == Threads::RUNNING;
}

// Gives back the ready mappings; called with the lock held, answers with
// it held.
void give_back_ready() {
    ++ready_round;
    ready_wanted = 0;
    while (making > 0) pthread_cond_wait(&work_done, &lock);
    while (ready_count > 0) {
        void* p = ready[--ready_count];
        pthread_mutex_unlock(&lock);
        pages::release_quietly(p, ready_bytes);
        pthread_mutex_lock(&lock);
    }
}

}  // namespace

bool ahead(void* start, size_t bytes) {
    KEL_ASSERT(on_calling_thread());
    uintptr_t from = (reinterpret_cast<uintptr_t>(start) + PAGE - 1) & ~(PAGE - 1);
    uintptr_t to = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(PAGE - 1);
    if (to <= from) return true;
    if (!running()) return false;
    pthread_mutex_lock(&lock);
    bool taken = queued < QUEUE_RANGES;
    if (taken) {
        queue[queued++] = {from, to};
        pieces_left += pieces_of(queue[queued - 1]);
        pthread_cond_broadcast(&work_queued);
    }
    pthread_mutex_unlock(&lock);
    return taken;
}

void settle(const void* start, size_t bytes) {
    KEL_ASSERT(on_calling_thread());
    if (threads != Threads::RUNNING) return;
    uintptr_t from = reinterpret_cast<uintptr_t>(start);
    uintptr_t to = from + bytes;
    pthread_mutex_lock(&lock);
    int kept = 0;
    for (int i = 0; i < queued; ++i) {
        if (queue[i].overlaps(from, to))
            pieces_left -= pieces_of(queue[i]);
        else
            queue[kept++] = queue[i];
    }
    queued = kept;
    while (in_progress(from, to)) pthread_cond_wait(&work_done, &lock);
    pthread_mutex_unlock(&lock);
}

bool keep_ready(size_t bytes, int count) {
    KEL_ASSERT(on_calling_thread());
    if (!running()) return false;
    pthread_mutex_lock(&lock);
    if (bytes != ready_bytes) {
        give_back_ready();
        ready_bytes = bytes;
    }
    ready_wanted = count < MAX_READY ? count : MAX_READY;
    if (ready_count + making < ready_wanted) pthread_cond_broadcast(&work_queued);
    pthread_mutex_unlock(&lock);
    return true;
}

// No check of the threads here: a forked child may hold ready mappings
// before it makes threads of its own.
void* take_ready() {
    KEL_ASSERT(on_calling_thread());
    pthread_mutex_lock(&lock);
    void* p = nullptr;
    if (ready_count > 0) {
        // The oldest first: it has been faulted in the longest.
        p = ready[0];
        for (int i = 1; i < ready_count; ++i) ready[i - 1] = ready[i];
        --ready_count;
        if (ready_count + making < ready_wanted) pthread_cond_broadcast(&work_queued);
    }
    pthread_mutex_unlock(&lock);
    return p;
}

void release_ready() {
    KEL_ASSERT(on_calling_thread());
    pthread_mutex_lock(&lock);
    give_back_ready();
    pthread_mutex_unlock(&lock);
}

void caller_changes() { caller_known = false; }

int drain() {
    KEL_ASSERT(on_calling_thread());
    pthread_mutex_lock(&lock);
    while (pieces_left > 0 || making > 0 || ready_count < ready_wanted) pthread_cond_wait(&work_done, &lock);
    int ready_now = ready_count;
    pthread_mutex_unlock(&lock);
    return ready_now;
}

void hold(bool on) {
    KEL_ASSERT(on_calling_thread());
    pthread_mutex_lock(&lock);
    held = on;
    if (!on) pthread_cond_broadcast(&work_queued);
    pthread_mutex_unlock(&lock);
}

}  // namespace kel::page_supply
