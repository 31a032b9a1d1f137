// Tables of map! values: repeated keys, word keys stored as set-words and
// found through any word type, case variants of text keys, removal, and a
// randomized run of puts and removals against std::map.
#include <map>
#include <random>

#include "tests/hashing/hashing-fixture.h"

namespace kel::test {
namespace {

using hashtable::record;

struct MapKeys : HashingTest {
    Cell* blk = nullptr;
    NodeId table = 0;

    void make_map(std::initializer_list<Cell> values) {
        blk = new_block(TYPE_MAP);
        for (const Cell& v : values) *alloc_block_tail(*blk) = v;
        table = hashtable::make_table(0, blk, hashtable::KIND_MAP);
        blk->data3 = table;
    }
    // The value cell of a key, or null: looked up as the map! actions do,
    // with 0 for the position, the skip and the flags.
    Cell* select(const Cell& key, int op = COMP_STRICT_EQUAL) {
        Cell* k = hashtable::find(table, key, 0, 0, op, false, false);
        return k ? k + 1 : nullptr;
    }
    void put_pair(const Cell& key, const Cell& value) {
        uint32_t at = uint32_t(length(*blk));
        *alloc_block_tail(*blk) = key;
        *alloc_block_tail(*blk) = value;
        hashtable::put_all(table, at, 2);
    }
};

TEST_F(MapKeys, RepeatedKeyKeepsOnePairWithTheLastValue) {
    make_map({word("a"), make_integer(1), word("b"), make_integer(2), word("a"), make_integer(3)});
    EXPECT_EQ(length(*blk), 4);
    EXPECT_EQ(record(table)->count, 2u);
    ASSERT_NE(select(word("a")), nullptr);
    EXPECT_EQ(cell_integer(*select(word("a"))), 3);
    EXPECT_EQ(cell_integer(*select(word("b"))), 2);
    // Word keys are stored as set-words.
    EXPECT_EQ(type_of(cells(*blk)[0]), TYPE_SET_WORD);
    EXPECT_EQ(type_of(cells(*blk)[2]), TYPE_SET_WORD);
}

// The skip belongs to hash! searches: a map! lookup finds its key whatever
// the position, skip and flags say.
TEST_F(MapKeys, LookupIgnoresPositionSkipAndFlags) {
    make_map({make_integer(1), make_integer(10), make_integer(2), make_integer(20)});
    for (int32_t skip : {0, -1, 1, 3})
        for (bool flag : {false, true}) {
            Cell* k = hashtable::find(table, make_integer(2), 3, skip, COMP_STRICT_EQUAL, flag, flag);
            ASSERT_NE(k, nullptr) << skip;
            EXPECT_EQ(cell_integer(k[1]), 20);
        }
}

TEST_F(MapKeys, AnyWordTypeFindsItsSetWord) {
    make_map({word("a", TYPE_SET_WORD), make_integer(1), make_integer(7), make_integer(2)});
    for (uint32_t type : {TYPE_WORD, TYPE_LIT_WORD, TYPE_GET_WORD, TYPE_SET_WORD}) {
        Cell* v = select(word("a", type));
        ASSERT_NE(v, nullptr) << type;
        EXPECT_EQ(cell_integer(*v), 1);
    }
    // An integer key is not a word key.
    EXPECT_EQ(cell_integer(*select(make_integer(7))), 2);
    EXPECT_EQ(select(make_integer(1)), nullptr);
}

TEST_F(MapKeys, TextKeysDifferingInCaseAreTwoKeys) {
    make_map({text("abc"), make_integer(1), text("ABC"), make_integer(2)});
    EXPECT_EQ(record(table)->count, 2u);
    EXPECT_EQ(hashtable::hash_value(cells(*blk)[0], false), hashtable::hash_value(cells(*blk)[2], false));
    EXPECT_EQ(cell_integer(*select(text("abc"))), 1);
    EXPECT_EQ(cell_integer(*select(text("ABC"))), 2);
    EXPECT_EQ(cell_integer(*select(text("Abc"), COMP_EQUAL)), 1);  // the first met, ignoring case
    EXPECT_EQ(select(text("Abc")), nullptr);
}

TEST_F(MapKeys, RemovedPairKeepsItsKeyUntilPutAgain) {
    make_map({word("a"), make_integer(1), word("b"), make_integer(2)});
    hashtable::delete_at(table, cells(*blk) + 0);
    EXPECT_EQ(record(table)->count, 1u);
    EXPECT_EQ(cells(*blk)[1].header, 0u);
    hashtable::delete_at(table, cells(*blk) + 0);  // already removed: the count stays
    EXPECT_EQ(record(table)->count, 1u);
    put_pair(word("a"), make_integer(10));
    EXPECT_EQ(record(table)->count, 2u);
    EXPECT_EQ(length(*blk), 4);
    EXPECT_EQ(cell_integer(*select(word("a"))), 10);
}

// The text leaves a put and a select of a text key in one-byte units take:
// a key found in another case gets the value (a removed pair revives); an
// absent key goes in as a copy of its units from its index, of its type,
// when the block has room; any other key is refused with nothing changed;
// find_text_pair finds what was put and answers false where it cannot tell.
TEST_F(MapKeys, TextKeysSetAddedOrRefusedInPlace) {
    make_map({});
    for (int32_t i = 0; i < 10; ++i) put_pair(text("key" + std::to_string(i)), make_integer(i));
    ASSERT_NE(record(table)->keys, 0u);  // past the small map's scan
    auto state = [&] { return std::pair{length(*blk), record(table)->count}; };
    const auto before = state();

    EXPECT_EQ(hashtable::set_text_pair(table, text("KEY3"), make_integer(30)), hashtable::TextPut::set);
    hashtable::delete_at(table, cells(*blk) + 10);
    EXPECT_EQ(hashtable::set_text_pair(table, text("Key5"), make_integer(50)), hashtable::TextPut::set);
    EXPECT_EQ(state(), before);
    EXPECT_EQ(cell_integer(*select(text("key3"))), 30);
    EXPECT_EQ(cell_integer(*select(text("key5"))), 50);  // revived under its first spelling

    for (Cell refused : {text("key1\u20AC"), make_integer(1), word("key1")}) {
        Cell* found = nullptr;
        EXPECT_EQ(hashtable::set_text_pair(table, refused, make_integer(0)), hashtable::TextPut::refused);
        EXPECT_FALSE(hashtable::find_text_pair(table, refused, &found));
    }
    EXPECT_EQ(state(), before);

    // Room for one more pair in the block, then a key read from its index.
    *alloc_block_tail(*blk) = make_integer(0);
    *alloc_block_tail(*blk) = make_integer(0);
    memory::buffer_of(cell_node(*blk))->tail -= 2 * sizeof(Cell);
    Cell key = text("..new-key");
    key.data1 = 2;
    key.header |= CELL_NEW_LINE;
    Cell file = key;
    set_type(file, TYPE_FILE);
    hashtable::TextPut put = hashtable::set_text_pair(table, key, make_integer(7));
    if (put == hashtable::TextPut::refused) {
        EXPECT_EQ(state(), before);
        GTEST_SKIP() << "no room in the frame (collector stress)";
    }
    ASSERT_EQ(put, hashtable::TextPut::added);
    EXPECT_EQ(state(), std::pair(before.first + 2, before.second + 1));
    const Cell& stored = cells(*blk)[before.first];
    EXPECT_EQ(stored.header, TYPE_STRING | CELL_NEW_LINE);
    EXPECT_EQ(stored.data1, 0u);
    EXPECT_NE(cell_node(stored), cell_node(key));
    EXPECT_EQ(memory::buffer_of(cell_node(stored))->used(), 7u);
    Cell* found = nullptr;
    ASSERT_TRUE(hashtable::find_text_pair(table, text("NEW-KEY"), &found));
    EXPECT_EQ(found, &stored);
    ASSERT_TRUE(hashtable::find_text_pair(table, file, &found));
    EXPECT_EQ(found, nullptr);  // a file! of the same text is another key
    ASSERT_TRUE(hashtable::find_text_pair(table, text("new-keys"), &found));
    EXPECT_EQ(found, nullptr);
}

// Integers are their own hashes: keys that share their low bits must part
// along the probe sequence, and every key must stay findable through the
// growths from a small map up, with the neighbours of each key absent.
TEST_F(MapKeys, IntegerKeyPatternsAreAllFound) {
    struct Pattern {
        const char* name;
        int64_t first, stride;
    } patterns[] = {
        {"consecutive", 1, 1},
        {"multiples of 2^16", 0, 1 << 16},
        {"multiples of 2^20", 7, 1 << 20},
        {"descending negatives", -1, -1},
        {"multiples of 2^24", 0, 1 << 24},
        {"odd strides", 3, 1021},
    };
    for (const Pattern& p : patterns) {
        make_map({});
        int32_t n = p.stride >= (1 << 20) ? 255 : int32_t(scaled(3000, 600));
        auto key = [&](int32_t i) { return int32_t(p.first + p.stride * i); };
        for (int32_t i = 0; i < n; ++i) put_pair(make_integer(key(i)), make_integer(i));
        ASSERT_EQ(record(table)->count, uint32_t(n)) << p.name;
        for (int32_t i = 0; i < n; ++i) {
            Cell* v = select(make_integer(key(i)));
            ASSERT_NE(v, nullptr) << p.name << " " << i;
            EXPECT_EQ(cell_integer(*v), i) << p.name;
            if (p.stride > 1) {
                EXPECT_EQ(select(make_integer(key(i) + 1)), nullptr) << p.name << " " << i;
            }
        }
        // Every key of the map is walked once by find_next.
        int32_t bucket = -1, end = 0, step = 0;
        EXPECT_NE(hashtable::find_next(table, make_integer(key(n / 2)), &bucket, &end, &step), nullptr);
        EXPECT_EQ(hashtable::find_next(table, make_integer(key(n / 2)), &bucket, &end, &step), nullptr);
    }
}

// Text keys differing in case share a hash: find_next walks every one of
// them, in small maps and with slots alike.
TEST_F(MapKeys, FindNextWalksEveryCaseVariant) {
    for (int32_t fillers : {0, 20}) {
        make_map({});
        for (int32_t i = 0; i < fillers; ++i) put_pair(make_integer(i), make_integer(i));
        for (const char* k : {"ab", "AB", "Ab", "aB"}) put_pair(text(k), make_integer(1));
        EXPECT_EQ(record(table)->keys != 0, fillers > 0);
        int32_t bucket = -1, end = 0, step = 0, found = 0;
        while (hashtable::find_next(table, text("ab"), &bucket, &end, &step)) ++found;
        EXPECT_EQ(found, 4) << fillers;
    }
}

TEST_F(MapKeys, RandomizedPutsAndRemovalsAgainstStdMap) {
    make_map({});
    std::map<int32_t, int32_t> model;
    std::mt19937 rng(11);
    size_t steps = scaled(6000, 1200);
    for (size_t step = 0; step < steps; ++step) {
        int32_t key = int32_t(rng() % 700);
        if (rng() % 4) {
            int32_t value = int32_t(rng() % 100000);
            put_pair(make_integer(key), make_integer(value));
            model[key] = value;
        } else {
            Cell* k = hashtable::find(table, make_integer(key), 0, 1, COMP_STRICT_EQUAL, false, false);
            if (k) hashtable::delete_at(table, k);
            model.erase(key);
        }
        ASSERT_EQ(record(table)->count, model.size());
        // A small map holds its keys without slots; past that the slots
        // stay under their bound.
        if (record(table)->keys)
            ASSERT_LE(record(table)->occupied, record(table)->upper);
        else
            ASSERT_LE(record(table)->occupied, hashtable::SMALL_MAP);
    }
    for (int32_t key = 0; key < 700; ++key) {
        Cell* v = select(make_integer(key));
        auto it = model.find(key);
        if (it == model.end()) {
            EXPECT_TRUE(v == nullptr || v->header == 0) << key;
        } else {
            ASSERT_NE(v, nullptr) << key;
            EXPECT_EQ(cell_integer(*v), it->second);
        }
    }
    // A map keeps one pair per key ever put.
    EXPECT_EQ(length(*blk) % 2, 0);
    EXPECT_LE(length(*blk), 2 * 700);
}

}  // namespace
}  // namespace kel::test
