// What the set operations cost, counted rather than timed: the values a
// lookup weighs and the positions put into tables (hashtable::tally). A
// lookup costs what its value asks whatever the size of the table, and a
// hash! edited between calls costs what the edit asks: each count here,
// divided by the work asked, stays the same at two sizes four times apart.
#include <string>

#include "runtime/datatypes/block.h"
#include "runtime/hashing/content-hash.h"
#include "runtime/hashing/hashtable.h"
#include "runtime/memory/memory.h"
#include "tests/hashing/kel-values-fixture.h"
#include "tests/support.h"

namespace kel::test {
namespace {

using SetCosts = KelValues;

struct Counts {
    uint64_t puts;
    uint64_t weighed;
};

// The tally's growth across the Kel code.
Counts counted(const std::string& code) {
    hashtable::Tally before = hashtable::tally;
    KelValues::run(code);
    return Counts{hashtable::tally.puts - before.puts, hashtable::tally.weighed - before.weighed};
}

// Rows of 100 random fractional points hold more axes near a grain's edge
// than a lookup's hashes cover about a third of the time; their lookups go
// by a part of their numbers, never through the whole table. Rows with an
// id and a name, objects and maps alike.
TEST_F(SetCosts, RowsOfManyFractionalNumbersWeighAFewValuesEach) {
    run("random/seed 11 "
        "polyline: func [/local p] [p: make block! 100 loop 100 [append p as-point2D random 1000.0 random 1000.0] p] "
        "make-rows: func [n shape /local rows] [rows: make block! n repeat i n [append/only rows switch shape ["
        "row [reduce [i \"road\" polyline]] bare [polyline] object [make object! [id: i shape: polyline]] "
        "map [make map! reduce ['id i 'shape polyline]]]] rows] "
        "copies: func [rows] [collect [foreach r rows [keep/only either block? r [copy r] [copy/deep r]]]]");
    for (const char* shape : {"'row", "'bare", "'object", "'map"}) {
        double per_row[2];
        int k = 0;
        for (int n : {100, 400}) {
            std::string rows = "rows: make-rows " + std::to_string(n) + " " + shape + " other: copies rows ";
            run(rows);
            Counts c = counted("intersect rows other");
            Counts u = counted("unique rows");
            per_row[k++] = double(c.weighed + u.weighed) / n;
            EXPECT_LT(double(c.weighed + u.weighed) / n, 4.0) << shape << " " << n;
        }
        // The same work a row at both sizes: a lookup that weighs the whole
        // table weighs four times as much a row at the larger size.
        EXPECT_LT(per_row[1], per_row[0] * 1.5 + 0.5) << shape;
    }
}

// A stream deduplicated against a hash! of what it has seen: each batch
// costs what it holds, not what the hash! holds (the hash!'s views follow
// its edits instead of being made again), for float readings, blocks and
// a window that drops its oldest batch.
TEST_F(SetCosts, AHashEditedBetweenCallsCostsWhatTheEditAsks) {
    run("stream: func [kind batches window /local seen fresh batch] ["
        "seen: make hash! [] repeat b batches ["
        "batch: make block! 50 repeat i 50 [append/only batch switch kind ["
        "float [(b * 50 + i) * 0.37] row [reduce [b * 50 + i * 0.37 \"x\"]] percent [to percent! b * 50 + i]]] "
        "fresh: exclude batch seen append seen fresh "
        "if all [window (length? seen) > window] [remove/part seen (length? seen) - window]] "
        "length? seen]");
    for (const char* kind : {"'float", "'row", "'percent"})
        for (const char* window : {"none", "200"}) {
            Counts c[2];
            int k = 0;
            for (int batches : {10, 40})
                c[k++] = counted(std::string("stream ") + kind + " " + std::to_string(batches) + " " + window);
            // Per batch: its 50 values into the operation's table, the
            // fresh ones into the hash! and its view, a few more.
            EXPECT_LT(double(c[1].puts) / 40, double(c[0].puts) / 10 * 1.3 + 10) << kind << " " << window;
            EXPECT_LT(double(c[1].puts) / 40, 400.0) << kind << " " << window;
        }
}

// A hash! whose views one early call made, then filled by appends that no
// call follows: the views leave once their edits cost about a quarter of
// what making them again would, so an append soon costs one put (the
// hash!'s own), not one in each view and part table. The next call makes
// the view again and answers as a scan would.
TEST_F(SetCosts, AViewNoCallUsesCostsLittle) {
    run("random/seed 16 "
        "poly: func [/local p] [p: make block! 100 loop 100 [append p as-point2D random 1000.0 random 1000.0] p] "
        "tracks: func [n] [collect [repeat i n [keep/only reduce [i \"track\" poly]]]]");
    for (int n : {100, 400}) {
        std::string size = std::to_string(n);
        run("h: make hash! [] foreach r tracks " + size +
            " [append/only h r] "
            "known: reduce [pick h 10 reduce [0 \"track\" poly]] intersect known h "
            "more: tracks " +
            std::to_string(4 * n));
        Counts c = counted("foreach r more [append/only h r]");
        double per_append = double(c.puts) / (4 * n);
        EXPECT_LT(per_append, 3.0) << n << " rows, then " << 4 * n << " appends: " << c.puts << " puts";
        EXPECT_EQ(block::ks_length(run("intersect append/only copy known last h h")), 2) << n;
    }
}

// A window of 400 rows that takes batches of 100: the edits between two
// calls (100 appends, each its room and its put, and 100 removals at the
// head) cost more than a quarter of making the view again, so the first
// batches drop it; once calls have had to make it again, the views made
// after them may cost the whole of making them, and the window keeps its
// view: a batch costs its own puts, not the window's.
TEST_F(SetCosts, CallsAfterLargeBatchesKeepTheView) {
    run("window: func [batches /local seen fresh batch] [seen: make hash! [] repeat b batches ["
        "batch: make block! 100 repeat i 100 [append/only batch reduce [b * 100 + i * 0.37 \"x\"]] "
        "fresh: exclude batch seen append seen fresh "
        "if (length? seen) > 400 [remove/part seen (length? seen) - 400]] length? seen]");
    Counts c = counted("window 40");
    // A batch: its 100 rows into the operation's table and into the
    // answer's, and into the hash! and its view; making the view of 500
    // rows again would add as many again.
    EXPECT_LT(double(c.puts) / 40, 600.0) << c.puts << " puts for 40 batches of 100 rows";
}

// A hash! asked by calls plain and /case in turn keeps a view of each
// mode: a call puts what its first set and its answer ask, not the hash!.
TEST_F(SetCosts, CallsOfBothModesKeepAViewEach) {
    run("random/seed 4 h: make hash! collect [repeat i 1000 [keep/only reduce [i \"x\" i * 0.37]]] "
        "q: collect [repeat i 10 [keep/only reduce [i * 50 \"x\" i * 50 * 0.37]]] "
        "intersect q h intersect/case q h");
    Counts c = counted("loop 10 [intersect q h intersect/case q h]");
    // Each call: its 10 keys, an answer of 10 put twice.
    EXPECT_LT(c.puts, 20u * 40) << c.puts << " puts for 20 calls of 10 keys";
}

// The part tables a lookup of rows makes in a hash! of floats hold no
// value, and take the room of what they hold, not of the hash!'s length.
TEST_F(SetCosts, PartTablesTakeTheRoomOfWhatTheyHold) {
    run("random/seed 3 rows: collect [loop 5 [keep/only collect [loop 400 [keep as-point2D random 1000.0 "
        "random 1000.0]]]]");
    uint64_t bytes[2];
    int k = 0;
    for (int n : {10000, 40000}) {
        Cell& h = run("h: make hash! collect [repeat i " + std::to_string(n) + " [keep i * 0.37]] h");
        run("intersect rows h");
        uint64_t held = 0, parts = 0;
        for (NodeId t = hashtable::record(h.data3)->view; t; t = hashtable::record(t)->view) {
            const hashtable::Record* r = hashtable::record(t);
            if (!(r->mode & hashtable::MODE_PART)) continue;
            ++parts;
            for (NodeId node : {r->keys, r->indexes, r->chains}) held += memory::buffer_of(node)->size;
        }
        ASSERT_EQ(parts, hashtable::CONTENT_PARTS) << "the rows were looked up by parts";
        bytes[k++] = held;
    }
    EXPECT_LT(bytes[1], bytes[0] + 1024) << bytes[0] << " bytes of part tables for 10,000 floats, " << bytes[1]
                                         << " for 40,000";
}

// Versions of a map of many places (each a copy with one place moved) and
// copies of them: every pair of a map takes its numbers' parts from its
// own key, so the versions spread over the part tables as rows do, and a
// lookup weighs a few values whatever the number of versions.
TEST_F(SetCosts, VersionsOfAMapWeighAFewEach) {
    run("random/seed 8 place: func [k] [to word! rejoin [\"p\" k]] "
        "base: make map! [] repeat k 500 [put base place k as-point2D random 1000.0 random 1000.0] "
        "versions: func [n /local m] [collect [loop n [m: copy base "
        "put m place random 500 as-point2D random 1000.0 random 1000.0 keep m]]]");
    double per_version[2];
    int k = 0;
    for (int n : {25, 100}) {
        run("vs: versions " + std::to_string(n) + " both: append copy vs collect [foreach m vs [keep copy m]]");
        Counts u = counted("unique both");
        per_version[k++] = double(u.weighed) / n;
    }
    EXPECT_LT(per_version[1], per_version[0] * 1.5 + 2)
        << per_version[0] << " values weighed a version at 25, " << per_version[1] << " at 100";
}

}  // namespace
}  // namespace kel::test
