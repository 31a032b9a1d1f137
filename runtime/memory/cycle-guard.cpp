#include "runtime/memory/cycle-guard.h"

#include <cstring>
#include <new>
#include <unordered_map>

#include "runtime/core/fire.h"
#include "runtime/datatypes/string.h"

namespace kel {

namespace cycle_guard {

namespace {

struct Entry {
    NodeId node;
    NodeId second;
};

Entry stack[CAPACITY];
int top = 0;

// The entries below SCANNED are found by a scan (most walks are shallow);
// the nodes of the deeper ones are counted here.
constexpr int SCANNED = 32;
std::unordered_map<NodeId, uint32_t>& deep() {
    static std::unordered_map<NodeId, uint32_t> counts;
    return counts;
}

void count(NodeId node) {
    if (node) ++deep()[node];
}

void uncount(NodeId node) {
    if (!node) return;
    auto it = deep().find(node);
    if (it != deep().end() && --it->second == 0) deep().erase(it);
}

void drop_to(int depth) {
    for (; top > depth; --top) {
        if (top > SCANNED) {
            uncount(stack[top - 1].node);
            uncount(stack[top - 1].second);
        }
    }
}

}  // namespace

void push(NodeId node, NodeId second) {
    if (top == CAPACITY) {
        drop_to(0);
        fire(ErrorId::internal_too_deep);
    }
    // A deep entry is counted before it is pushed, whole: when memory
    // refuses a count, the push has not happened and nothing stays counted
    // (the refusal travels on to the native's call, cxx-buffers.h).
    if (top >= SCANNED) {
        count(node);
        try {
            count(second);
        } catch (const std::bad_alloc&) {
            uncount(node);
            throw;
        }
    }
    stack[top++] = Entry{node, second};
}

void pop() {
    if (top > 0) drop_to(top - 1);
}

void pop_n(int n) { drop_to(n >= top ? 0 : top - n); }

void reset() { drop_to(0); }

int depth() { return top; }

bool find(NodeId node) {
    int scanned = top < SCANNED ? top : SCANNED;
    for (int i = 0; i < scanned; ++i)
        if (stack[i].node == node || (stack[i].second && stack[i].second == node)) return true;
    return top > SCANNED && node && deep().count(node) > 0;
}

NodeId node_of(const Cell& value) {
    // object!, error! and port! keep their context node in payload word 1.
    uint32_t t = type_of(value);
    return t == TYPE_OBJECT || t == TYPE_ERROR || t == TYPE_PORT ? value.data1 : cell_node(value);
}

bool detect(const Cell& value, const Cell& target, int64_t& budget, bool mold) {
    if (!find(node_of(value))) return false;
    const char* marker = "...";
    if (mold) {
        switch (type_of(value)) {
        case TYPE_BLOCK:
        case TYPE_HASH:
            marker = "[...]";
            break;
        case TYPE_PAREN:
            marker = "(...)";
            break;
        case TYPE_MAP:
            marker = "#[...]";
            break;
        case TYPE_OBJECT:
            marker = "make object! [...]";
            break;
        default:
            break;
        }
    }
    string::append_c_string(target, marker);
    budget -= int64_t(std::strlen(marker));
    return true;
}

}  // namespace cycle_guard

}  // namespace kel
