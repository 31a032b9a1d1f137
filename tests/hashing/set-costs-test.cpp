// What the set operations cost, counted rather than timed: the values a
// lookup weighs and the positions put into tables (hashtable::tally). A
// lookup costs what its value asks whatever the size of the table, and a
// hash! edited between calls costs what the edit asks: each count here,
// divided by the work asked, stays the same at two sizes four times apart.
#include <string>

#include "runtime/hashing/hashtable.h"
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

}  // namespace
}  // namespace kel::test
