// A change of a map! or hash! that memory refuses leaves the value as it was
// before the call: each series request the operation makes is refused in
// turn (memory::refuse_series_request), and after every refusal the value
// is molded and checked as before (its length, the pairs foreach meets,
// every key or value found through the table), and the operation done again
// without a refusal leaves what it leaves when nothing is refused (a key
// left half entered would be stored twice).
#include "tests/maps/maps-fixture.h"

namespace kel::test {
namespace {

// The state of the value `x` as text: its mold and what its table finds.
constexpr const char* AUDITS = R"(
map-audit: func [m /local n bad] [
    n: 0 bad: copy []
    foreach [k v] m [n: n + 1 unless same? :v select/case m :k [append bad :k]]
    rejoin [mold m " length " length? m " foreach " n " missed " mold bad]
]
missed: func [h /local b bad] [
    bad: copy [] b: to block! h
    repeat i length? h [
        v: pick h i
        unless equal? index? find b :v index? find h :v [append bad i]
    ]
    bad
]
; A copy (its table copied, index array included) with its second value
; removed: the removal finds the positions it moves through the index, so
; an index out of step with the table shows there.
; A hash! with set views and part tables (rows of many numbers near a
; grain's edge, looked up by parts): its state, and whether the set
; operations answer against it as against a block of its values.
edge: 1 + power 2 -37 below: edge - power 2 -52
rows-near-edges: func [a b] [collect [repeat k 3 [keep/only collect [loop 20 [keep a keep b] keep k]]]]
probes: append rows-near-edges edge below [7.1 3]
set-audit: func [h /local b same-answers] [
    b: to block! h
    same-answers: func [x y] [equal? mold/all to block! x mold/all y]
    rejoin [mold/all h " length " length? h " views agree " all [
        same-answers intersect probes h intersect probes b
        same-answers intersect/case probes h intersect/case probes b
    ]]
]
hash-audit: func [h /local c] [
    c: copy h
    if 1 < length? c [remove at c 2]
    rejoin [mold h " length " length? h " missed " mold missed h " absent " mold find h 'absent-value
        " after a removal " mold missed c]
]
)";

struct RefusedChange : Collections {
    void SetUp() override {
        Collections::SetUp();
        eval_kel(AUDITS);
    }
    void TearDown() override {
        memory::refuse_series_request(0);
        Collections::TearDown();
    }
    std::string state(const char* audit) {
        Cell s = eval_kel(audit);
        return type_of(s) == TYPE_STRING ? text_of(s) : "(no text)";
    }
};

// A hash! of rows of many numbers near an edge and floats, with both set
// views and their part tables made.
constexpr const char* VIEWED =
    "h: make hash! append rows-near-edges below edge [7.1 2.5] intersect probes h intersect/case probes h";

TEST_F(RefusedChange, EveryRefusedRequestLeavesTheValueWhole) {
    const struct {
        const char* setup;
        const char* change;
        const char* audit;
    } cases[] = {
        // A map without a table gets one with its ninth key.
        {"m: make map! 0 repeat i 8 [put m i i]", "put m 9 9", "map-audit m"},
        {"m: make map! 0 repeat i 8 [put m i i]", "put m \"nine\" 9", "map-audit m"},
        {"m: make map! 0 repeat i 8 [put m i i]", "m/(9): 9", "map-audit m"},
        {"m: make map! 0 repeat i 8 [put m i i]", "m/nine: 9", "map-audit m"},
        {"m: make map! 0", "put m \"one\" 1", "map-audit m"},
        // Maps with a table, about to grow their slots or their block.
        {"m: make map! 0 repeat i 23 [put m i i]", "put m 100 1", "map-audit m"},
        {"m: make map! 0 repeat i 24 [put m i i]", "put m 100 1", "map-audit m"},
        {"m: make map! 0 repeat i 24 [put m form i i]", "put m \"new\" 1", "map-audit m"},
        {"m: make map! 0 repeat i 24 [put m form i i]", "put m 'new 1", "map-audit m"},
        {"m: make map! 0 repeat i 31 [put m i i]", "put m \"new\" 1", "map-audit m"},
        {"m: make map! 0 repeat i 31 [put m i i]", "put/case m \"New\" 1", "map-audit m"},
        // extend: all the pairs or none (keys new and old, the table made or
        // grown on the way).
        {"m: make map! 0 repeat i 5 [put m i i]", "extend m [3 30 \"a\" 1 b 2 c 3 d 4 e 5]", "map-audit m"},
        {"m: make map! 0 repeat i 20 [put m i i]", "extend m collect [repeat i 30 [keep i + 10 keep i]]",
         "map-audit m"},
        // Values overwritten before a refusal (the slots grow, a text key is
        // copied, the table is made) come back; a revived pair is removed
        // again.
        {"m: make map! 0 repeat i 24 [put m i i]", "extend m [3 30 4 40 100 1 4 41 101 2 5 50 \"x\" 3 3 31]",
         "map-audit m"},
        {"m: make map! 0 repeat i 24 [put m form i i]", "extend m [\"3\" 30 \"New\" 1 \"4\" 40 \"new\" 2]",
         "map-audit m"},
        {"m: make map! 0 repeat i 6 [put m i i]", "extend m [1 10 7 7 2 20 8 8 9 9 3 30 10 10]", "map-audit m"},
        {"m: make map! 0 repeat i 24 [put m i i] remove/key m 5", "extend m [5 50 100 1 6 60 101 2]", "map-audit m"},
        // hash!: values entered at the tail, in the middle, poked.
        {"h: make hash! 0 repeat i 23 [append h i]", "append h 100", "hash-audit h"},
        {"h: make hash! 0 repeat i 24 [append h i]", "append h [100 101 \"x\"]", "hash-audit h"},
        {"h: make hash! 0 repeat i 24 [append h i]", "insert at h 3 [100 \"x\" 101]", "hash-audit h"},
        {"h: make hash! 0 repeat i 24 [append h i // 5]", "insert h 3", "hash-audit h"},
        {"h: make hash! 0 repeat i 24 [append h i // 5]", "poke h 4 9", "hash-audit h"},
        // A value equal to one held once: the bucket becomes a chain.
        {"h: make hash! 0 repeat i 24 [append h i]", "poke h 4 9", "hash-audit h"},
        {"h: make hash! 0 repeat i 24 [append h i]", "append h 9", "hash-audit h"},
        {"h: make hash! 0 repeat i 24 [append h i]", "insert at h 3 9", "hash-audit h"},
        {"h: make hash! 0 repeat i 24 [append h i]", "put h 3 9", "hash-audit h"},
        // The value a position holds poked there again: its own group.
        {"h: make hash! 0 repeat i 24 [append h i]", "poke h 4 4", "hash-audit h"},
        {"h: make hash! 0 repeat i 24 [append h i // 5]", "poke h 4 3", "hash-audit h"},
        {"h: make hash! 0 repeat i 24 [append h i] g: make hash! [5]", "swap h g", "hash-audit h"},
        // Cells rewritten in place, then the table built again.
        {"h: make hash! 0 repeat i 24 [append h i // 5]", "change at h 3 [7 8]", "hash-audit h"},
        {"h: make hash! 0 repeat i 24 [append h i]", "change at h 22 [7 8 9 10 11]", "hash-audit h"},
        {"h: make hash! 0 repeat i 24 [append h i]", "change/part at h 2 [x] 10", "hash-audit h"},
        {"h: make hash! 0 repeat i 24 [append h i // 5]", "change/part at h 2 [1] 5", "hash-audit h"},
        {"h: make hash! 0 repeat i 24 [append h i // 5]", "change/part at h 3 [7 8 9] 1", "hash-audit h"},
        // A removal of more than stays builds the table again first.
        {"h: make hash! 0 repeat i 24 [append h i // 5]", "remove/part at h 2 20", "hash-audit h"},
        {"h: make hash! 0 repeat i 24 [append h 25 - i]", "sort h", "hash-audit h"},
        {"h: make hash! 0 repeat i 24 [append h 25 - i]", "sort/compare h func [a b] [a < b]", "hash-audit h"},
        {"h: make hash! 0 repeat i 24 [append h either odd? i [i] [none]]", "trim h", "hash-audit h"},
        {"h: make hash! 0 repeat i 24 [append h either i > 20 [none] [i]]", "trim at h 10", "hash-audit h"},
        // A hash! whose views and part tables follow its edits: each edit
        // is made in all of them or the list is dropped.
        {VIEWED, "append/only h first probes", "set-audit h"},
        {VIEWED, "poke h 3 third probes", "set-audit h"},
        {VIEWED, "remove at h 2", "set-audit h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setup) + " / " + c.change);
        eval_kel(c.setup);
        eval_kel(c.change);
        std::string changed = state(c.audit);
        for (uint32_t n = 1;; ++n) {
            ASSERT_LT(n, 500u) << "the change never ends";
            eval_kel(c.setup);
            std::string before = state(c.audit);
            memory::refuse_series_request(n);
            int error = fails_kel(c.change);
            bool refused = memory::refuse_series_request(0) == 0;
            if (!refused) {
                EXPECT_EQ(error, -1);
                EXPECT_EQ(state(c.audit), changed);
                break;
            }
            SCOPED_TRACE("request " + std::to_string(n) + " refused");
            EXPECT_EQ(error, id(ErrorId::internal_no_memory));
            EXPECT_EQ(state(c.audit), before);
            eval_kel(c.change);
            EXPECT_EQ(state(c.audit), changed);
        }
    }
}

// The set views and part tables a set operation makes over a hash! come
// whole or not at all: with each request of the first operation refused
// in turn, the operations after it answer as against a block.
TEST_F(RefusedChange, RefusedViewsAndPartTablesAreNeverLeftHalfMade) {
    for (uint32_t n = 1;; ++n) {
        ASSERT_LT(n, 500u) << "the operation never ends";
        eval_kel("h: make hash! append rows-near-edges below edge [7.1 2.5]");
        memory::refuse_series_request(n);
        int error = fails_kel("intersect probes h intersect/case probes h");
        bool refused = memory::refuse_series_request(0) == 0;
        SCOPED_TRACE("request " + std::to_string(n) + " refused");
        EXPECT_EQ(error, refused ? id(ErrorId::internal_no_memory) : -1);
        EXPECT_NE(state("set-audit h").find("views agree true"), std::string::npos)
            << "the set operations answer against the hash! as against a block of its values";
        if (!refused) break;
    }
}

}  // namespace
}  // namespace kel::test
