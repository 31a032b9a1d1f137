// A full collection of 1,000,000 live cells held in 250,000 blocks, against
// a plain memcpy of the same live bytes. Then collection pacing: building a
// live heap of 250,000 blocks of 10 values with the collector on, against
// the same build with it off, with the number of collections it started.
// Then a collection that allocation starts against an explicit one over the
// same heap and the same garbage: records of two integers and a short
// string (COLLECTOR_LIVE_MB of them, 256 by default), then 1 KB strings
// made until the budget is nearly spent (the explicit one: the collector off
// meanwhile, then one cycle as `recycle` runs it) or until allocation
// collects (the triggered one, timed as the allocation that collected).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench.h"
#include "environment/boot/start.h"
#include "runtime/memory/collector.h"
#include "runtime/memory/frames.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/roots.h"

using namespace kel;

namespace {

// Builds a block of `count` blocks of 10 integers, each inner block its own
// allocation, and answers the time it took.
double build_nested(int count) {
    auto t0 = std::chrono::steady_clock::now();
    Cell outer{TYPE_BLOCK, 0, memory::alloc_cells(uint64_t(count)), 0};
    Rooted keep(outer);
    for (int i = 0; i < count; ++i) {
        NodeId inner = memory::alloc_cells(10);
        SeriesBuffer* b = memory::buffer_of(inner);
        for (int k = 0; k < 10; ++k) b->cells()[k] = make_integer(i + k);
        b->tail = b->offset + 10 * sizeof(Cell);
        *alloc_block_tail(outer) = Cell{TYPE_BLOCK, 0, inner, 0};
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A live heap that grows: the collections allocation starts while it grows
// are what the collector adds to building it.
void bench_growing_heap() {
    constexpr int BLOCKS = 250000;
    collector::do_cycle();
    collector::set_active(false);
    double off = build_nested(BLOCKS);
    collector::set_active(true);
    collector::do_cycle();  // reclaims that build
    int64_t before = collector::stats.cycles;
    double on = build_nested(BLOCKS);
    int64_t cycles = collector::stats.cycles - before;
    collector::do_cycle();
    std::printf("collections while 250,000 blocks (48 MB) are built: %lld\n", static_cast<long long>(cycles));
    bench::report("build 250,000 blocks of 10 values", on, off, "the collector off");
}

void bench_full_collection() {
    constexpr int BLOCKS = 250000;
    constexpr int CELLS_PER_BLOCK = 4;
    // One outer block holds every inner block; each inner block holds
    // integers (3 cells) and one string.
    collector::set_active(false);
    Cell outer{TYPE_BLOCK, 0, memory::alloc_cells(BLOCKS), 0};
    Rooted keep(outer);
    uint64_t live = 0;
    for (int i = 0; i < BLOCKS; ++i) {
        Cell inner{TYPE_BLOCK, 0, memory::alloc_cells(CELLS_PER_BLOCK), 0};
        for (int k = 0; k < CELLS_PER_BLOCK - 1; ++k) *alloc_block_tail(inner) = make_integer(k);
        Cell s{TYPE_STRING, 0, memory::alloc_bytes(8), 0};
        *alloc_block_tail(inner) = s;
        *alloc_block_tail(outer) = inner;
        live += memory::buffer_of(inner.data2)->size + memory::buffer_of(s.data2)->size + 2 * memory::BUFFER_OVERHEAD;
        memory::alloc_bytes(32);  // garbage between live series
    }
    live += memory::buffer_of(outer.data2)->size;
    collector::set_active(true);
    collector::do_cycle();  // the first cycle compacts the garbage away

    double cycle = bench::best_of(5, [] { collector::do_cycle(); });
    std::vector<char> from(live), to(live);
    std::memset(from.data(), 1, live);
    double copy = bench::best_of(5, [&] { std::memcpy(to.data(), from.data(), live); });
    std::printf("live cells: %d, live bytes: %llu, per live cell: %.1f ns\n", BLOCKS * (CELLS_PER_BLOCK + 1),
                static_cast<unsigned long long>(live), cycle * 1e9 / (BLOCKS * (CELLS_PER_BLOCK + 1)));
    bench::report("full collection, 1,000,000 live cells", cycle, copy, "memcpy of live bytes");
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void bench_triggered_against_explicit() {
    const char* mb = std::getenv("COLLECTOR_LIVE_MB");
    const uint64_t live_mb = mb ? uint64_t(std::strtoull(mb, nullptr, 10)) : 256;
    const int records = int(live_mb * 1048576 / 200);
    constexpr int ROUNDS = 5;
    constexpr uint64_t GARBAGE = 1000;
    Cell outer{TYPE_BLOCK, 0, memory::alloc_cells(uint64_t(records)), 0};
    Rooted keep(outer);
    char text[32];
    for (int i = 0; i < records; ++i) {
        Cell inner{TYPE_BLOCK, 0, memory::alloc_cells(3), 0};
        Rooted keep_inner(inner);
        *alloc_block_tail(inner) = make_integer(i);
        *alloc_block_tail(inner) = make_integer(2 * i);
        int n = std::snprintf(text, sizeof text, "record %d", i);
        Cell s{TYPE_STRING, 0, memory::alloc_bytes(uint64_t(n)), 0};
        std::memcpy(alloc_tail_bytes(memory::buffer_of(s.data2), uint64_t(n)), text, size_t(n));
        *alloc_block_tail(inner) = s;
        *alloc_block_tail(outer) = inner;
    }
    collector::do_cycle();
    std::vector<double> explicit_cycles, triggered_cycles;
    for (int round = 0; round < ROUNDS; ++round) {
        collector::set_active(false);
        uint64_t turns = memory::state.budget * 9 / 10 / (GARBAGE + memory::BUFFER_OVERHEAD);
        for (uint64_t t = 0; t < turns; ++t) memory::alloc_bytes(GARBAGE);
        collector::set_active(true);
        auto t0 = std::chrono::steady_clock::now();
        collector::do_cycle();
        explicit_cycles.push_back(seconds_since(t0));
        for (bool collected = false; !collected;) {
            int64_t before = collector::stats.cycles;
            auto t1 = std::chrono::steady_clock::now();
            memory::alloc_bytes(GARBAGE);
            collected = collector::stats.cycles != before;
            if (collected) triggered_cycles.push_back(seconds_since(t1));
        }
    }
    std::printf("live records: %d (%llu MB asked), rounds: %d, medians:\n", records,
                static_cast<unsigned long long>(live_mb), ROUNDS);
    bench::report("collection started by allocation", median(triggered_cycles), median(explicit_cycles),
                  "explicit collection");
}

}  // namespace

int main() {
    start_runtime();
    bench_full_collection();
    bench_growing_heap();
    bench_triggered_against_explicit();
    return 0;
}
