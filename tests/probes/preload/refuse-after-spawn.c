// A preload library for the tests of `call`: once the process has started
// a child with posix_spawn or posix_spawnp, the next REFUSE_AFTER_SPAWN
// (default 1) C heap requests are refused (null, errno ENOMEM). A refusal
// then can only fall on what the caller does after the child exists.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <spawn.h>
#include <stdlib.h>

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);

static long to_refuse = 0;

static int refused(void) {
    if (__atomic_load_n(&to_refuse, __ATOMIC_SEQ_CST) <= 0) return 0;
    if (__atomic_sub_fetch(&to_refuse, 1, __ATOMIC_SEQ_CST) < 0) return 0;
    errno = ENOMEM;
    return 1;
}

static void arm(void) {
    const char* count = getenv("REFUSE_AFTER_SPAWN");
    __atomic_store_n(&to_refuse, count ? atol(count) : 1, __ATOMIC_SEQ_CST);
}

void* malloc(size_t n) { return refused() ? NULL : __libc_malloc(n); }
void* calloc(size_t count, size_t size) { return refused() ? NULL : __libc_calloc(count, size); }
void* realloc(void* block, size_t n) { return n && refused() ? NULL : __libc_realloc(block, n); }

typedef int Spawn(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*, char* const[],
                  char* const[]);

static int spawned(Spawn* real, pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                   const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
    int failed = real(pid, path, actions, attributes, argv, envp);
    if (!failed) arm();
    return failed;
}

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
    return spawned((Spawn*)dlsym(RTLD_NEXT, "posix_spawn"), pid, path, actions, attributes, argv, envp);
}

int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
    return spawned((Spawn*)dlsym(RTLD_NEXT, "posix_spawnp"), pid, file, actions, attributes, argv, envp);
}
