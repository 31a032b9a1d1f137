// Codec work leaves the heap as it found it. Rounds of decoding a document
// and encoding the value again, each followed by `recycle`, hold no more
// memory in the later rounds than in the early ones, by the collector's own
// figures: the frames a cycle empties are kept only up to a fixed amount,
// and compaction fills the free tails of the frames before it. A document
// the caller lets go is let go by the codecs too. Sizes shrink under
// KEL_GC_STRESS=1, where every allocation collects.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/codec-drive.h"
#include "runtime/memory/frames.h"
#include "runtime/memory/memory-stats.h"
#include "tests/support.h"
#include "tests/test-paths.h"

namespace kel::test {
namespace {

// Bytes the series frames and the big frames hold, headers included.
uint64_t held() {
    uint64_t n = 0;
    for (SeriesFrame* f = memory::state.series_first; f; f = f->next) n += f->size;
    for (BigFrame* b = memory::state.big_first; b; b = b->next) n += b->size;
    return n;
}

uint64_t empty_frame_bytes() {
    uint64_t n = 0;
    for (SeriesFrame* f = memory::state.series_first; f; f = f->next)
        if (f->heap == f->data()) n += f->size;
    return n;
}

void run(const std::string& code) {
    Cell* top = stack::state.top;
    Cell result = make_none();
    ASSERT_EQ(fuzz::codec_eval(code, &result), 0u) << code;
    stack::state.top = top;
}

struct Rounds {
    std::vector<uint64_t> held_after;  // after each round and its recycle
    uint64_t most_empty = 0;  // the most bytes of empty frames kept after a round
    double in_use_before = 0, in_use_after = 0;  // before the rounds, and once all is let go
};

// `make` sets `text` to the document; `round` decodes and encodes it into
// `v` and `out`.
Rounds measure(const std::string& make, const std::string& round) {
    Rounds r;
    run(make + " recycle");
    r.in_use_before = memory::bytes_in_use();
    for (int i = 0; i < 8; ++i) {
        run(round + " recycle");
        r.held_after.push_back(held());
        r.most_empty = std::max(r.most_empty, empty_frame_bytes());
    }
    run("v: out: none recycle");
    r.in_use_after = memory::bytes_in_use();
    run("text: none recycle");
    return r;
}

void expect_flat(const Rounds& r, const char* what) {
    const uint64_t frame = memory::MAX_SERIES_FRAME + sizeof(SeriesFrame);
    EXPECT_LE(r.most_empty, memory::MAX_KEPT_EMPTY_FRAMES) << what;
    // The second round may keep emptied frames the first had no room for.
    // From then on the frames held may swing by a frame or two from round to
    // round, as the frames a cycle empties are kept or given back, and where
    // the swing starts depends on the frames the heap had before the rounds
    // (what tests run before left): the rounds from the fifth on hold no
    // more than the most the second to fourth held.
    EXPECT_LE(r.held_after[1], r.held_after[0] + memory::MAX_KEPT_EMPTY_FRAMES + 2 * frame) << what;
    uint64_t settled = *std::max_element(r.held_after.begin() + 1, r.held_after.begin() + 4);
    for (size_t i = 4; i < r.held_after.size(); ++i)
        EXPECT_LE(r.held_after[i], settled + frame) << what << " round " << i + 1;
    EXPECT_LE(r.in_use_after, r.in_use_before + 262144) << what << ": the value let go is let go";
}

struct HeapRounds : ::testing::Test {
    static void SetUpTestSuite() {
        boot();
        fuzz::start_codec_drive(SOURCE_DIR);
    }
};

TEST_F(HeapRounds, JsonRoundsKeepTheHeapFlat) {
    // Some 25 MB of live values at full size: more than the emptied frames
    // a cycle may keep.
    const std::string n = std::to_string(scaled(20000, 15));
    Rounds r =
        measure("doc: make block! " + n + " repeat i " + n +
                    " [append doc make map! reduce [\"id\" i \"name\" rejoin [\"name \" i] \"tags\" "
                    "[\"a\" \"bb\"] \"score\" i * 1.5 \"nested\" make map! reduce [\"x\" i \"s\" \"caf\u00e9\"]]]"
                    " text: to-json doc doc: none",
                "v: load-json text out: to-json v");
    expect_flat(r, "JSON");
}

TEST_F(HeapRounds, CsvRoundsKeepTheHeapFlat) {
    const std::string n = std::to_string(scaled(60000, 20));
    Rounds r = measure("doc: make block! " + n + " repeat i " + n +
                           " [append/only doc reduce [form i rejoin [\"n\" i] form i * 0.5 {some, \"quoted\" text}]]"
                           " text: to-csv doc doc: none",
                       "v: load-csv text out: to-csv v");
    expect_flat(r, "CSV");
}

}  // namespace
}  // namespace kel::test
