// The refusal seam of the C heap, preloaded into kel (LD_PRELOAD) by the
// refusal sweep (tools/refusal-sweep.py): with KEL_REFUSE=c:<n> it refuses
// the n-th request to the C library's allocator (malloc, calloc, realloc,
// posix_memalign, aligned_alloc, memalign) made while the seam is armed, as
// the C library refuses one: null (or ENOMEM) with errno ENOMEM. What kel's
// C++ blocks take comes from here too, and the libraries kel calls (zlib,
// the image codecs, libcrypto) take all theirs from here.
//
// It arms and disarms on the markers kel's own seam watches
// (runtime/core/refusal-seam.h): a line "@@ARM@@" or "@@DISARM@@" written to
// standard output. At the end of the process it writes the counts of the
// armed stretches to standard error as "@@COUNTED c <n1> <n2> ...@@" and,
// when it refused the request, "@@REFUSED c <n> <how many>@@", as kel's
// seam does: the sweep fails a run meant to refuse that shows no such line.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void* __libc_memalign(size_t, size_t);

#define MAX_STRETCHES 256

static int chosen = -1;  // -1 not read yet, 0 no, 1 yes
static unsigned long long refuse_at = 0;
static unsigned long long counted = 0;
static unsigned long long refused = 0;  // how many requests were refused
static volatile int armed = 0;
static unsigned long long stretch_counts[MAX_STRETCHES];
static int stretches = 0;

static void read_setting(void) {
    const char* v = getenv("KEL_REFUSE");
    chosen = v && v[0] == 'c' && (v[1] == ':' || v[1] == 0);
    if (chosen && v[1] == ':') refuse_at = strtoull(v + 2, NULL, 10);
}

// Called at the refusal: records it, for the line the sweep asks for, and
// is a place for a debugger's breakpoint.
__attribute__((noinline)) void refuse_c_heap_refused(void) {
    __atomic_add_fetch(&refused, 1, __ATOMIC_SEQ_CST);
    __asm__ volatile("");
}

static int refuse(void) {
    if (!armed) return 0;
    // Kel's work runs on one thread at a time; the counts are kept under
    // an atomic add all the same, so a stray thread cannot tear them.
    unsigned long long k = __atomic_add_fetch(&counted, 1, __ATOMIC_SEQ_CST);
    if (stretches > 0) __atomic_add_fetch(&stretch_counts[stretches - 1], 1, __ATOMIC_SEQ_CST);
    if (k == refuse_at) {
        refuse_c_heap_refused();
        errno = ENOMEM;
        return 1;
    }
    return 0;
}

void* malloc(size_t n) { return refuse() ? NULL : __libc_malloc(n); }
void* calloc(size_t a, size_t b) { return refuse() ? NULL : __libc_calloc(a, b); }
void* realloc(void* p, size_t n) {
    if (n && refuse()) return NULL;
    return __libc_realloc(p, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
    if (refuse()) return ENOMEM;
    void* p = __libc_memalign(alignment, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void* aligned_alloc(size_t alignment, size_t n) { return refuse() ? NULL : __libc_memalign(alignment, n); }
void* memalign(size_t alignment, size_t n) { return refuse() ? NULL : __libc_memalign(alignment, n); }

static ssize_t (*real_write)(int, const void*, size_t);

ssize_t write(int fd, const void* buf, size_t n) {
    if (!real_write) real_write = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    if (fd == STDOUT_FILENO) {
        if (chosen < 0) read_setting();
        if (chosen && memmem(buf, n, "@@ARM@@", 7)) {
            if (!armed && stretches < MAX_STRETCHES) stretch_counts[stretches++] = 0;
            armed = 1;
        } else if (chosen && memmem(buf, n, "@@DISARM@@", 10)) {
            armed = 0;
        }
    }
    return real_write(fd, buf, n);
}

__attribute__((destructor)) static void report(void) {
    if (chosen <= 0 || !real_write) return;
    armed = 0;
    char line[96 + MAX_STRETCHES * 21];
    int at = snprintf(line, sizeof line, "@@COUNTED c");
    for (int i = 0; i < stretches; ++i) at += snprintf(line + at, sizeof line - (size_t)at, " %llu", stretch_counts[i]);
    at += snprintf(line + at, sizeof line - (size_t)at, "@@\n");
    if (refused) at += snprintf(line + at, sizeof line - (size_t)at, "@@REFUSED c %llu %llu@@\n", refuse_at, refused);
    real_write(STDERR_FILENO, line, (size_t)at);
}
