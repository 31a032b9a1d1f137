// The code verifier (code-verifier.h).
#include "runtime/evaluator/code-verifier.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "runtime/core/system.h"
#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/string.h"
#include "runtime/memory/code-barrier.h"
#include "runtime/memory/collector.h"
#include "runtime/memory/roots.h"
#include "runtime/text/unicode.h"

namespace kel::code_verifier {

// Changed only by set_active, which keeps it in step with the snapshot map and the collector's
// freed-node hook.
bool active = false;

namespace {

// A block's cell hash at its last check, with the code generation current then; a failure report
// prints that generation next to the present one.
struct Snapshot {
    uint64_t hash;
    uint64_t generation;
};

// Allocated once and never destroyed, so no destructor runs on the map at exit.
std::unordered_map<NodeId, Snapshot>& snapshots() {
    static auto* map = new std::unordered_map<NodeId, Snapshot>();
    return *map;
}

// FNV-1a over the 64-bit words of the cells, head and tail included (a
// removal at the head moves only the offset).
uint64_t hash_cells(const SeriesBuffer* b) {
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](uint64_t w) { h = (h ^ w) * 0x100000001b3ull; };
    mix(b->offset);
    mix(b->tail);
    const uint8_t* p = b->data() + b->offset;
    const uint8_t* end = b->data() + b->tail;
    for (; p + 8 <= end; p += 8) {
        uint64_t w;
        __builtin_memcpy(&w, p, 8);
        mix(w);
    }
    return h;
}

void forget(NodeId node) { snapshots().erase(node); }

// Both cells are rooted so a collection during molding keeps them; the mold stops at 2000
// characters, at most 8000 UTF-8 bytes reach the message, and _Exit ends the process with the
// assertion-failure status without running exit handlers.
[[noreturn]] void report_miss(NodeId node, const Snapshot& s) {
    Cell block = make_unset();
    block.header = TYPE_BLOCK;
    block.data2 = node;
    Rooted keep(block);
    Cell text = make_unset();
    Rooted keep_text(text);
    string::ks_make_at(text, 256);
    MoldOptions options;
    options.part = true;
    options.limit = 2000;
    actions::mold(block, text, options);
    std::string out(8000 + 8, '\0');
    int64_t n = unicode::to_utf8_buffer(text, reinterpret_cast<uint8_t*>(out.data()), 8000, 0, false);
    out.resize(size_t(n));
    std::fprintf(stderr,
                 "code verifier: a block was written without the code barrier (node %u, snapshot of "
                 "generation %llu, now %llu):\n%s\n",
                 unsigned(node), static_cast<unsigned long long>(s.generation),
                 static_cast<unsigned long long>(code::generation), out.c_str());
    std::fflush(stderr);
    std::_Exit(exit_status::ASSERTION_FAILED);
}

}  // namespace

// A block seen for the first time, or flagged but without a snapshot (as after set_active(false)
// cleared the map), is flagged and snapshotted; a flagged block with a snapshot must hash the same
// or the process ends.
void enter(NodeId node) {
    SeriesBuffer* b = memory::buffer_of(node);
    auto& map = snapshots();
    if (b->flags & code::DECODED_CODE) {
        auto found = map.find(node);
        if (found != map.end()) {
            if (found->second.hash != hash_cells(b)) report_miss(node, found->second);
            return;
        }
    }
    b->flags |= code::DECODED_CODE;
    map[node] = Snapshot{hash_cells(b), code::generation};
}

// Takes a new snapshot only for a block already tracked; an untracked node stays untracked until
// enter sees it.
void refresh(NodeId node) {
    auto& map = snapshots();
    auto found = map.find(node);
    if (found != map.end()) found->second = Snapshot{hash_cells(memory::buffer_of(node)), code::generation};
}

// Answers the previous setting; turning off drops every snapshot, turning on hooks forget so a
// freed node's snapshot goes with it.
bool set_active(bool on) {
    bool old = active;
    active = on;
    if (!on) snapshots().clear();
    collector::node_freed = on ? forget : nullptr;
    return old;
}

void init_from_environment() {
    // On when the variable is set and not empty, unless it is exactly "0": "0" is off, "00" or "1"
    // is on.
    const char* v = std::getenv("KEL_VERIFY_CODE");
    set_active(v && v[0] && !(v[0] == '0' && !v[1]));
}

uint64_t snapshot_count() { return snapshots().size(); }

}  // namespace kel::code_verifier
