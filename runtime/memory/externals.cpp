/*
 * Keeps external entries in one growable array, threaded by `next` into a free list (free_head)
 * and a used list (used_head). add moves the free head onto the used list, growing the array
 * before the last free entry is taken, so the free list keeps at least one entry. The collector
 * sets marks with mark or mark_entry; sweep then finalizes and frees the unmarked used entries and
 * clears the marks of the rest. A finalizer is found through the entry's kind, a 1-based index
 * into the kinds table.
 */
#include "runtime/memory/externals-registry.h"

#include <new>

#include "runtime/platform/heap.h"

namespace kel::externals {

Registry registry;

namespace {

// Chains [from, to) in index order and ends the chain with -1: from 4 to 8 links 4, 5, 6, 7, then
// end.
void thread_free(int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i) registry.entries[i] = Entry{ENTRY_FREE, 0, i + 1 < to ? i + 1 : -1};
}

// Kind 0, or one past kind_count, names no kind, so the entry goes without a finalizer call.
void finalize(const Entry& e) {
    uint32_t kind = e.flags & KIND_MASK;
    if (kind >= 1 && int(kind) <= registry.kind_count && registry.kinds[kind - 1].finalizer)
        registry.kinds[kind - 1].finalizer(e.object);
}

void make_free(int32_t i) {
    registry.entries[i] = Entry{ENTRY_FREE, 0, registry.free_head};
    registry.free_head = i;
}

}  // namespace

void init() {
    if (registry.entries) heap::free(registry.entries);
    registry = Registry{};
    registry.capacity = INITIAL_CAPACITY;
    registry.entries = static_cast<Entry*>(heap::allocate(sizeof(Entry) * size_t(registry.capacity)));
    thread_free(0, registry.capacity);
    registry.free_head = 0;
}

int register_kind(uint32_t id, Finalizer finalizer) {
    if (registry.kind_count == MAX_KINDS) return 0;
    registry.kinds[registry.kind_count] = {id, finalizer};
    return ++registry.kind_count;
}

int32_t add(int kind, uintptr_t object) {
    int32_t f = registry.free_head;
    // Growing before the last free entry is taken keeps free_head on a free entry once this one
    // leaves the list.
    if (registry.entries[f].next == -1) {
        // Taking the last free entry: double the array first. Its size is
        // the count of values that hold an entry, the script's: a refusal
        // throws std::bad_alloc with the registry as it was.
        int32_t old = registry.capacity;
        if (old > INT32_MAX / 2) throw std::bad_alloc();
        registry.entries = static_cast<Entry*>(heap::resize_data(registry.entries, sizeof(Entry) * size_t(old) * 2));
        registry.capacity = old * 2;
        thread_free(old, registry.capacity);
        // f was the tail of the free chain, so linking it to `old` appends the new entries: at
        // capacity 64 the chain runs from f through 64 to 127.
        registry.entries[f].next = old;
    }
    registry.free_head = registry.entries[f].next;
    // Only the kind bits go into the flags, so a new entry starts unmarked.
    registry.entries[f] = Entry{uint32_t(kind) & KIND_MASK, object, registry.used_head};
    registry.used_head = f;
    return f;
}

int32_t remove(int32_t index, bool do_finalize) {
    if (do_finalize) finalize(registry.entries[index]);
    int32_t prev = -1;
    // A linear walk that finds the entry's predecessor; an index not on the used list frees
    // nothing.
    for (int32_t i = registry.used_head; i != -1; i = registry.entries[i].next) {
        if (i == index) {
            if (prev == -1)
                registry.used_head = registry.entries[i].next;
            else
                registry.entries[prev].next = registry.entries[i].next;
            make_free(i);
            break;
        }
        prev = i;
    }
    return -1;
}

int mark(int32_t index, uintptr_t object) {
    Entry& e = registry.entries[index];
    if (object) e.object = object;
    if (e.flags & ENTRY_MARK) return 0;
    e.flags |= ENTRY_MARK;
    return 1;
}

uintptr_t object(int32_t index) {
    if (!registry.entries || index < 0 || index >= registry.capacity) return 0;
    return registry.entries[index].object;
}

void mark_entry(int32_t index) {
    if (registry.entries && index >= 0 && index < registry.capacity) mark(index, 0);
}

void sweep() {
    if (!registry.entries) return;
    int32_t prev = -1;
    int32_t i = registry.used_head;
    while (i != -1) {
        Entry& e = registry.entries[i];
        // The link is read here because make_free overwrites it when the entry dies.
        int32_t next = e.next;
        if (e.flags & ENTRY_MARK) {
            e.flags &= ~ENTRY_MARK;
            prev = i;
        } else {
            finalize(e);
            if (prev == -1)
                registry.used_head = next;
            else
                registry.entries[prev].next = next;
            make_free(i);
        }
        i = next;
    }
}

}  // namespace kel::externals
