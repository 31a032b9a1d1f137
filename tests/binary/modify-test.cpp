// append, insert and change: the bytes written, /part, /dup, the position
// answered, values refused before the target changes, and sources that share
// the target's buffer.
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "tests/binary/binary-fixture.h"

namespace kel::test {
namespace {

// Builds the options each row passes: part -1 is what rows use when no /part is given, so the
// whole value is written, and dup 1 writes it once; a part of 0 still counts, as the rows where
// append keeps the index and change only inserts show.
AppendOptions options(int32_t part = -1, int32_t dup = 1, bool only = false) {
    AppendOptions o;
    o.part = part;
    o.dup = dup;
    o.only = only;
    return o;
}

// Selects the action run performs; append and insert both go through binary::append and differ
// only in its last argument.
enum class Op { append, insert, change };

struct BinaryModify : Binaries {
    // Runs the action on the target and answers the result cell.
    Cell& run(Op op, Cell& target, Cell& value, const AppendOptions& o) {
        // The result starts unset and each action writes its answer into it; the tests then read
        // its node, which must be the target's, and its data1, the index answered.
        Cell& out = hold(make_unset());
        switch (op) {
        case Op::append:
            // true writes at the tail and answers the head, as the row where append at index 2
            // answers 0 shows.
            binary::append(&out, &target, &value, o, true);
            break;
        case Op::insert:
            // false writes at the target's index and answers the position just past the written
            // bytes.
            binary::append(&out, &target, &value, o, false);
            break;
        case Op::change:
            binary::change(&out, &target, &value, o);
            break;
        }
        return out;
    }
};

TEST_F(BinaryModify, WrittenBytesAndAnsweredPosition) {
    struct Row {
        const char* what;
        Op op;
        const char* target;
        int32_t index;
        Cell value;
        AppendOptions o;
        const char* whole;
        int32_t answered;
    };
    // A worked row: change on 010203 at index 1 with part 9 removes only the two bytes left,
    // writes AA and answers 2, giving 01AA.
    const Row rows[] = {
        {"append with dup", Op::append, "", 0, bin("0102"), options(-1, 3), "010201020102", 0},
        {"append answers the head", Op::append, "0A0B", 2, bin("0C"), options(), "0A0B0C", 0},
        {"empty append keeps the index", Op::append, "0A0B", 1, bin(""), options(), "0A0B", 1},
        {"append of part 0 keeps the index", Op::append, "0A0B", 1, bin("FF"), options(0), "0A0B", 1},
        {"append of a string cut inside a sequence", Op::append, "", 0, text(U"a\u00E9"), options(2), "61C3", 0},
        {"append of a unit 4 string", Op::append, "00", 1, text(U"\U0001F600"), options(), "00F09F9880", 0},
        {"append/only: 16 bytes per element", Op::append, "", 0, block_of({text(U"0123456789abcdefgh")}),
         options(-1, 1, true), "30313233343536373839616263646566", 0},
        {"append of a block with part counting elements", Op::append, "", 0,
         block_of({integer(1), text(U"bc"), integer(3)}), options(2), "016263", 0},
        {"insert at the head", Op::insert, "0304", 0, bin("0102"), options(), "01020304", 2},
        {"insert in the middle with dup", Op::insert, "0104", 1, bin("0203"), options(-1, 2),
         "0102030203"
         "04",
         5},
        {"insert with part", Op::insert, "0104", 1, bin("020304"), options(1), "010204", 2},
        {"insert with the index past the tail", Op::insert, "01", 7, ch('A'), options(), "0141", 2},
        {"insert at the tail", Op::insert, "01", 1, integer(-1), options(), "01FF", 2},
        {"empty insert keeps the index", Op::insert, "0102", 1, text(U""), options(), "0102", 1},
        {"change with part", Op::change, "01020304", 0, bin("FF"), options(2), "FF0304", 1},
        {"change without part", Op::change, "01020304", 1, bin("AABB"), options(), "01AABB04", 3},
        {"change past the tail", Op::change, "010203", 2, bin("AABBCC"), options(), "0102AABBCC", 5},
        {"change at the tail", Op::change, "0102", 2, bin("AA"), options(), "0102AA", 3},
        {"change with part 0 inserts", Op::change, "0102", 1, bin("AA"), options(0), "01AA02", 2},
        {"change with part beyond the rest", Op::change, "010203", 1, bin("AA"), options(9), "01AA", 2},
        {"change with nothing removes the part", Op::change, "01020304", 1, bin(""), options(2), "0104", 1},
        {"change with dup", Op::change, "01020304", 0, bin("AA"), options(-1, 3), "AAAAAA04", 3},
        {"change with dup and part", Op::change, "01020304", 1, bin("AA"), options(1, 3), "01AAAAAA0304", 4},
        {"change with a word: its spelling", Op::change, "0102", 0, word::make(symbol::make("ok")), options(), "6F6B",
         2},
        {"change with none: its form", Op::change, "", 0, make_none(), options(), "6E6F6E65", 4},
        {"change with a block of a word", Op::change, "FFFF", 0,
         block_of({integer(1), word::make(symbol::make("ab")), text(U"c")}), options(), "01616263", 4},
        {"change with a nested block of none", Op::change, "", 0, block_of({integer(1), block_of({make_none()})}),
         options(), "016E6F6E65", 5},
        {"change with the index past the tail", Op::change, "01", 9, integer(2), options(), "0102", 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Cell& target = bin(r.target);
        // data1 is the index, set directly so rows can place it past the tail; insert at 7 on the
        // one-byte 01 lands at the tail and answers 2.
        target.data1 = uint32_t(r.index);
        // Rows are built once before the loop, so each run takes its own copy of the row's value.
        Cell& value = hold(r.value);
        Cell& out = run(r.op, target, value, r.o);
        EXPECT_EQ(all_bytes(out), r.whole);
        // The answered index is read from the result, not the target, whose own data1 stays as
        // set.
        EXPECT_EQ(int32_t(out.data1), r.answered);
        EXPECT_EQ(cell_node(out), cell_node(target));
    }
}

// A value refused while measuring (a byte out of range anywhere in a block,
// a value without a byte form) leaves the target exactly as it was: same
// bytes, same buffer, same capacity.
TEST_F(BinaryModify, RefusedValuesLeaveTheTargetAsItWas) {
    struct Row {
        const char* what;
        Cell value;
        int error;
    };
    const Row rows[] = {
        {"256 last in a block", block_of({integer(1), integer(2), integer(256)}), id(ErrorId::script_invalid_arg)},
        {"-129 in a nested block", block_of({text(U"abc"), block_of({integer(-129)})}),
         id(ErrorId::script_invalid_arg)},
        {"none in a block", block_of({integer(1), make_none()}), id(ErrorId::script_bad_to_arg)},
        {"a char beyond U+10FFFF", ch(0x110000), id(ErrorId::script_invalid_char)},
    };
    for (Op op : {Op::append, Op::insert, Op::change}) {
        for (const Row& r : rows) {
            // The first test's rows show change writing none as its form, so these rows expect no
            // error from change.
            if (op == Op::change && r.error == id(ErrorId::script_bad_to_arg)) continue;  // change forms it
            SCOPED_TRACE(r.what);
            SCOPED_TRACE(int(op));
            Cell& target = bin("0A0B0C0D");
            // An index inside the bytes makes insert and change need a shift, so a partial write
            // would show in the checked bytes.
            target.data1 = 1;
            // The buffer's size is taken before the run so the check below proves no growth
            // happened before the refusal.
            uint64_t capacity = memory::buffer_of(cell_node(target))->size;
            Cell& value = hold(r.value);
            // dup 4 makes any bytes written before the refusal show four times over.
            EXPECT_EQ(error_of([&] { run(op, target, value, options(-1, 4)); }), r.error);
            EXPECT_EQ(all_bytes(target), "0A0B0C0D");
            EXPECT_EQ(memory::buffer_of(cell_node(target))->size, capacity);
        }
    }
}

// A length past the series limit is script/too-long, raised before
// anything is copied or grown, the target's own bytes as the value included.
TEST_F(BinaryModify, LengthsPastTheSeriesLimitAreTooLong) {
    Cell& target = bin("0102");
    Cell& value = bin("0102");
    for (Op op : {Op::append, Op::insert, Op::change}) {
        SCOPED_TRACE(int(op));
        // INT32_MAX / 2 + 1 is 2^30, and 2^30 copies of 2 bytes make 2^31 bytes, one past
        // INT32_MAX, before the target's own 2 bytes are even added.
        EXPECT_EQ(error_of([&] { run(op, target, value, options(-1, INT32_MAX)); }), id(ErrorId::script_too_long));
        EXPECT_EQ(error_of([&] { run(op, target, value, options(-1, INT32_MAX / 2 + 1)); }),
                  id(ErrorId::script_too_long));
        // The value is the target itself, so the length check must be made before any byte of it
        // is copied or moved.
        EXPECT_EQ(error_of([&] { run(op, target, target, options(-1, INT32_MAX / 2 + 1)); }),
                  id(ErrorId::script_too_long));
        // The same target serves all three ops, so this also proves none of the earlier refusals
        // left bytes behind.
        EXPECT_EQ(all_bytes(target), "0102");
    }
}

// The value is the target itself (at any index), or a block holding it: its
// bytes are those it had before the target changed, for every placement and
// whether or not the buffer grows.
TEST_F(BinaryModify, SourceSharingTheTargetsBuffer) {
    const std::vector<uint8_t> start = {1, 2, 3, 4, 5};
    for (Op op : {Op::append, Op::insert, Op::change}) {
        for (int32_t index = 0; index <= 5; ++index) {
            for (int32_t from = 0; from <= 5; ++from) {
                // The header ties the two spare values to the buffer growing or not; both are run
                // for every placement.
                for (uint64_t spare : {uint64_t(0), uint64_t(64)}) {
                    for (int32_t dup : {1, 3}) {
                        SCOPED_TRACE(testing::Message() << "op " << int(op) << " index " << index << " from " << from
                                                        << " spare " << spare << " dup " << dup);
                        Cell& target = bin("0102030405", spare);
                        target.data1 = uint32_t(index);
                        // The value shares the target's buffer, starting at byte from, so its
                        // bytes can be moved or overwritten by the write itself.
                        Cell& value = hold(at(target, from));
                        // src holds the bytes the value had before the run, which the action must
                        // write whatever the write does to the buffer.
                        std::vector<uint8_t> src(start.begin() + from, start.end());
                        std::vector<uint8_t> expected = start;
                        std::vector<uint8_t> written;
                        for (int k = 0; k < dup; ++k) written.insert(written.end(), src.begin(), src.end());
                        if (op == Op::append) {
                            expected.insert(expected.end(), written.begin(), written.end());
                        } else if (op == Op::insert) {
                            expected.insert(expected.begin() + index, written.begin(), written.end());
                        } else {
                            // change removes as many bytes as it writes, up to the rest; at index
                            // 4 with from 0 and dup 3 it writes 15 bytes and removes only the one
                            // byte left.
                            size_t removed = std::min(written.size(), start.size() - size_t(index));
                            expected.erase(expected.begin() + index, expected.begin() + index + long(removed));
                            expected.insert(expected.begin() + index, written.begin(), written.end());
                        }
                        run(op, target, value, options(-1, dup));
                        EXPECT_EQ(all_bytes(target), hex(expected));
                    }
                }
            }
        }
    }
    // Inside a block, after other values.
    Cell& target = bin("0102");
    target.data1 = 1;
    // The block holds 9 and then the target's whole bytes; inserting at index 1 gives 01, 09, the
    // old 0102, then the remaining 02.
    Cell& blk = block_of({integer(9), at(target, 0)});
    run(Op::insert, target, blk, options());
    EXPECT_EQ(all_bytes(target),
              "01090102"
              "02");
}

// The raw writers take their source from anywhere, the target's own buffer
// included, growing or not.
TEST_F(BinaryModify, RawWritersWithTheirOwnBytes) {
    for (uint64_t spare : {uint64_t(0), uint64_t(64)}) {
        SCOPED_TRACE(spare);
        Cell& a = bin("010203", spare);
        // Each raw writer answers where its bytes begin, relative to the cell's index: 3 here, the
        // length before the append.
        EXPECT_EQ(binary::append_bytes(a, binary::ks_head(a), 3), 3);
        EXPECT_EQ(all_bytes(a), "010203010203");

        Cell& b = bin("010203", spare);
        // With data1 at 1, position 0 of insert_bytes falls at byte 1, so 0203 goes between 01 and
        // 0203.
        b.data1 = 1;
        // The source lies after the insertion point, so making room shifts it.
        EXPECT_EQ(binary::insert_bytes(b, 0, binary::buffer(b)->head_ptr() + 1, 2), 0);
        EXPECT_EQ(all_bytes(b), "0102030203");

        Cell& c = bin("010203", spare);
        // Writing 3 bytes at position 2 of a 3-byte binary runs past the tail and lengthens it to
        // 5.
        EXPECT_EQ(binary::overwrite_bytes(c, 2, binary::buffer(c)->head_ptr(), 3), 2);
        EXPECT_EQ(all_bytes(c), "0102010203");
        // The 2-byte source starts one byte after the destination, so the copy must read 02 and 01
        // before byte 1 is overwritten.
        EXPECT_EQ(binary::overwrite_bytes(c, 0, binary::buffer(c)->head_ptr() + 1, 2), 0);
        EXPECT_EQ(all_bytes(c), "0201010203");
    }
}

TEST_F(BinaryModify, AppendInt32MakesRoom) {
    Cell& b = bin("");
    std::string expected;
    for (uint32_t v : {0x01020304u, 0xFFFFFFFEu, 0u, 0x80000000u, 0x7FFFFFFFu}) {
        binary::append_int32(b, v);
        char text[9];
        // The expected text puts the most significant byte first, so 0x01020304 must be written as
        // 01 02 03 04.
        std::snprintf(text, sizeof text, "%08X", v);
        expected += text;
    }
    EXPECT_EQ(all_bytes(b), expected);
    Cell& big = bin("");
    // A thousand appends from empty make the buffer grow many times; 4000 bytes must survive every
    // growth.
    for (int i = 0; i < 1000; ++i) binary::append_int32(big, uint32_t(i));
    EXPECT_EQ(binary::ks_length(big), 4000);
    // The last byte is the low byte of 999, as the most significant byte is written first.
    EXPECT_EQ(binary::ks_abs_at(big, 3999), uint8_t(999 & 0xFF));
}

}  // namespace
}  // namespace kel::test
