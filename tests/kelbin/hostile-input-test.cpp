// Malformed and hostile files: each is refused with a language error (never
// a crash, an oversized allocation or a machine-stack overflow).
#include <cstring>

#include "runtime/io/compression.h"
#include "tests/kelbin/kelbin-fixture.h"

namespace kel::test {
namespace {

// The id the decoder answers once the lead has been read and a record, size field or symbol table
// is malformed; most rows below expect it.
int invalid_record() { return id(ErrorId::script_kb_invalid_record); }
// The id for bytes that never get past the lead, and for compressed payloads whose frame is short,
// corrupt or claims too much, as the truncation, lead and compression tests show.
int invalid_data() { return id(ErrorId::script_invalid_data); }

// Where a valid file's payload size lies and how large its records area is.
struct PayloadField {
    size_t at;  // the size field's first byte
    size_t end;  // past it
    // The payload size the field states, which is the byte count of the records area. In the
    // standard form only the field's low three bytes are read.
    uint32_t size;
};

// The lead's flag byte chooses the layout. The standard form keeps the size as a fixed
// little-endian field at bytes 12 to 16. The compact form keeps it as the second varint after the
// lead. The varints are read without bounds checks, so only files made by the encoders are passed
// in.
PayloadField payload_field(const Bytes& whole) {
    // Example: field bytes 0x34 0x12 0x00 0x00 give 0x34 | 0x12 << 8 = 4660.
    if (!(whole[7] & kelbin::FLAG_COMPACT))
        return {12, 16, uint32_t(whole[12]) | uint32_t(whole[13]) << 8 | uint32_t(whole[14]) << 16};
    size_t i = kelbin::LEAD_SIZE;
    // Varints hold 7 bits per byte, low group first, and a set high bit means another byte
    // follows. Example: 0x85 0x80 0x80 0x08 gives 5 + (8 << 21) = 2^24 + 5. Each call moves i past
    // what it read.
    auto varint = [&] {
        uint32_t v = 0;
        for (int shift = 0;; shift += 7) {
            v |= uint32_t(whole[i] & 0x7F) << shift;
            if (!(whole[i++] & 0x80)) return v;
        }
    };
    // The first varint is the root count; it is skipped, so i lands on the size field.
    varint();
    size_t at = i;
    uint32_t size = varint();
    return {at, i, size};
}

// The file with its records area cut to `keep` bytes and its payload size
// told to match: every record reader then meets the end.
Bytes records_cut(const Bytes& whole, size_t keep) {
    // Everything before the size field is copied as it stands. The new size is written in the same
    // form the file already uses, so the decoder reads the cut payload without tripping on the
    // lead.
    PayloadField f = payload_field(whole);
    Bytes out(whole.begin(), whole.begin() + long(f.at));
    if (!(whole[7] & kelbin::FLAG_COMPACT)) {
        out = cat({out, u32le(uint32_t(keep))});
    } else {
        // Writes keep as a varint, low 7 bits first. Example: keep = 200 (0xC8) writes 0xC8, then
        // 200 >> 7 = 1 writes 0x01 and stops.
        for (uint32_t n = uint32_t(keep); true; n >>= 7) {
            out.push_back(uint8_t((n & 0x7F) | (n >= 0x80 ? 0x80 : 0)));
            if (n < 0x80) break;
        }
    }
    // The records area is the file's last size bytes, so whole.end() - size is its start. Whatever
    // lies between the size field and the records, such as a symbol table, is kept whole, and only
    // the first keep bytes of the records follow it.
    out.insert(out.end(), whole.begin() + long(f.end), whole.end() - long(f.size) + long(keep));
    return out;
}

TEST_F(Kelbin, EveryTruncationOfContextsAndCollectionsIsRefused) {
    // The value mixes shared and cyclic structure: an object whose field holds the object itself,
    // a map holding itself, a hash and a series positioned past its head, an error, words bound
    // into contexts, a vector, a bitset, an image and a function. Every record kind is then cut
    // somewhere inside.
    Cell v = value_of(
        "o: make object! [a: 1 f: func [x] [x + a] me: none] o/me: o m: make map! [k [1]] m/k2: m "
        "h: make hash! [a b] e: try [1 / 0] reduce [in o 'a o m h next h e in e 'arg1 make vector! [1 2] "
        "charset \"ab\" make image! 1x1 :o/f]");
    for (bool compact : {true, false}) {
        Bytes whole = compact ? kelbin::encode_compact(v) : kelbin::encode_standard(v);
        // The whole file must decode first; otherwise a refused cut would show nothing about
        // truncation.
        ASSERT_EQ(decode(whole), -1);
        // Each length from 1 to one short of the full records area is tried, with the size field
        // rewritten to match, so each refusal comes from a record reader meeting the end rather
        // than from a size that disagrees with the data.
        for (size_t n = 1; n < payload_field(whole).size; ++n) {
            EXPECT_EQ(decode(records_cut(whole, n)), invalid_record())
                << n << " bytes of records" << (compact ? "" : " (standard)");
        }
    }
}

TEST_F(Kelbin, EveryTruncationIsRefused) {
    // A series shared three times, a lit-word, a series past its head, a decimal and a date with a
    // zone give a truncation point inside each of these records.
    Bytes whole = encode("b: [x \"s\" #{01}] reduce [b b 'w next b 1.5 1-Jan-2000/1:00]");
    ASSERT_EQ(decode(whole), -1);
    for (size_t n = 0; n < whole.size(); ++n) {
        Bytes cut(whole.begin(), whole.begin() + long(n));
        // Here the size field is left as written, so every cut is shorter than the file claims.
        // Cuts inside the lead are not recognised as KELBIN at all, and longer cuts fail on their
        // records.
        EXPECT_EQ(decode(cut), n < kelbin::LEAD_SIZE ? invalid_data() : invalid_record()) << n << " bytes";
    }
}

TEST_F(Kelbin, CraftedRecordsAreRefused) {
    // The year, month and day are packed at the shifts shown; the month field holds 13.
    const uint32_t bad_month = (2000u << 17) | (13u << 12) | (1u << 7);
    // A valid year, month and day with bit 0x10000 added; the rows that name a date's time pair it
    // with or without the extra type-byte bit.
    const uint32_t timed = (2000u << 17) | 0x10000u | (1u << 12) | (1u << 7);
    const struct {
        const char* what;
        Bytes records;
        int error;
    } rows[] = {
        {"5-byte varint with high bits", bytes_of({0x0B, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F}), invalid_record()},
        {"head of 2^31", bytes_of({0x45, 0x80, 0x80, 0x80, 0x80, 0x08, 0x00}), invalid_record()},
        {"head past the contents", bytes_of({0x45, 0x02, 0x01, 0x81}), invalid_record()},
        {"block count beyond the data", bytes_of({0x05, 0x05, 0x81}), invalid_record()},
        {"string count beyond the data", bytes_of({0x07, 0x0C, 'a'}), invalid_record()},
        {"string unit code 3", bytes_of({0x07, 0x07, 1, 2, 3, 4, 5, 6, 7, 8}), invalid_record()},
        {"4-byte unit above U+10FFFF", bytes_of({0x07, 0x06, 0x00, 0x00, 0x11, 0x00}), invalid_record()},
        {"char above U+10FFFF", bytes_of({0x0A, 0x80, 0x80, 0x44}), invalid_record()},
        {"datatype id 0", bytes_of({0x01, 0x00}), invalid_record()},
        {"datatype id not registered", bytes_of({0x01, 56}), invalid_record()},
        {"date with month 13", cat({bytes_of({0x2F}), u32le(bad_month)}), invalid_record()},
        {"date flag without time", cat({bytes_of({0x6F}), u32le(bad_month & ~0x10000u)}), invalid_record()},
        {"date time without flag", cat({bytes_of({0x2F}), u32le(timed), Bytes(8, 0)}), invalid_record()},
        {"date time not finite", cat({bytes_of({0x6F}), u32le(timed), u32le(0), u32le(0x7FF00000)}), invalid_record()},
        {"money currency index unknown", cat({bytes_of({0x31, 0xFF}), Bytes(11, 0)}), invalid_record()},
        {"money digit nibble above 9", cat({bytes_of({0x31, 0x00, 0xAA}), Bytes(10, 0)}), invalid_record()},
        {"money cut short", bytes_of({0x31, 0, 0, 0}), invalid_record()},
        {"tuple of 0 bytes", bytes_of({0x67, 0}), invalid_record()},
        {"tuple of 13 bytes", cat({bytes_of({0x67, 13}), Bytes(13, 1)}), invalid_record()},
        {"typeset of 13 bytes", cat({bytes_of({0x21, 13}), Bytes(13, 1)}), invalid_record()},
        {"type id 0", bytes_of({0x00}), invalid_record()},
        {"escaped type id 0", bytes_of({0x3F, 0x00}), invalid_record()},
        {"escaped type id without record", bytes_of({0x3F, 0x7F}), invalid_record()},
        {"lead byte 0xC5", bytes_of({0xC5}), invalid_record()},
        {"lead byte 0xFE", bytes_of({0xFE}), invalid_record()},
        {"reference prefix before a small integer", bytes_of({0xC1, 0x81}), invalid_record()},
        {"set prefix", bytes_of({0xC4, 0x0F, 0x00}), invalid_record()},
        {"symbol without a table", bytes_of({0x0F, 0x00}), invalid_record()},
        {"path of 0 entries", bytes_of({0xC1, 0x05, 0x00}), invalid_record()},
        {"path of 65,537 entries", bytes_of({0xC1, 0x05, 0x81, 0x80, 0x04}), invalid_record()},
        {"path that does not resolve", bytes_of({0x05, 0x01, 0xC1, 0x05, 0x02, 0x00, 0x05}), invalid_record()},
        {"path through a string", bytes_of({0x05, 0x02, 0x07, 0x04, 'a', 0xC1, 0x05, 0x03, 0x00, 0x00, 0x00}),
         invalid_record()},
        {"block record over a string", bytes_of({0x05, 0x02, 0x07, 0x0C, 'a', 'b', 'c', 0xC1, 0x05, 0x02, 0x00, 0x00}),
         invalid_record()},
        {"string record over a block", bytes_of({0x05, 0x02, 0x05, 0x00, 0xC1, 0x07, 0x02, 0x00, 0x00}),
         invalid_record()},
        {"binary record over a string", bytes_of({0x05, 0x02, 0x07, 0x04, 'a', 0xC1, 0x29, 0x02, 0x00, 0x00}),
         invalid_record()},
        {"reference head past the tail", bytes_of({0x05, 0x02, 0x05, 0x00, 0xC1, 0x45, 0x05, 0x02, 0x00, 0x00}),
         invalid_record()},
        {"stand-alone reference to the root", bytes_of({0x05, 0x01, 0xFF, 0x01, 0x00}), -1},
        {"routine! record", bytes_of({0x1D}), id(ErrorId::access_no_codec)},
        {"handle! record", bytes_of({0x2E}), id(ErrorId::access_no_codec)},
        {"port! record", bytes_of({0x30}), id(ErrorId::access_no_codec)},
        {"native index 0", bytes_of({0x15, 0x00, 0x05, 0x00}), invalid_record()},
        {"native index past the table", bytes_of({0x15, 0x6C, 0x05, 0x00}), invalid_record()},
        {"action index past the table", bytes_of({0x16, 0x3F, 0x05, 0x00}), invalid_record()},
        {"action index without an action", bytes_of({0x16, 0x08, 0x05, 0x00}), invalid_record()},
        {"native spec that is no block", bytes_of({0x15, 0x01, 0x06, 0x00}), invalid_record()},
        {"native spec missing", bytes_of({0x15, 0x01}), invalid_record()},
        {"native with a flag", bytes_of({0x55, 0x01, 0x05, 0x00}), invalid_record()},
        {"op wrapping an integer", bytes_of({0x17, 0x81}), invalid_record()},
        {"op wrapping a block", bytes_of({0x17, 0x05, 0x00}), invalid_record()},
        {"op wrapping an op", bytes_of({0x17, 0x17, 0x15, 0x01, 0x05, 0x00}), invalid_record()},
        {"native with a recorded spec of its own", bytes_of({0x15, 0x01, 0x05, 0x01, 0x81}), -1},
    };
    // Each row is wrapped by compact_file with no symbol table, so rows that need symbols fail for
    // that reason alone. The rows expecting -1 show that a close, well-formed shape still decodes.
    // The date row with the high word 0x7FF00000 holds an IEEE infinity in its 8-byte time.
    for (const auto& row : rows) EXPECT_EQ(decode(compact_file(row.records)), row.error) << row.what;
}

// Records of objects, functions, errors and collections, with the symbols
// a (0) and b (1). Each refused row has a sound twin that decodes.
TEST_F(Kelbin, CraftedContextAndCollectionRecordsAreRefused) {
    const Bytes object_a1 = bytes_of({0x20, 0x00, 0x0E, 0x1A, 0x01, 0x00, 0x81});  // make object! [a: 1]
    const Bytes word_a = cat({bytes_of({0x4F, 0x00, 0x00}), object_a1});  // a bound to it, index 0
    // Six 0x03 records used as the fields that follow an error record's code.
    const Bytes six_nones = Bytes(6, 0x03);
    const struct {
        const char* what;
        Bytes records;
        int error;
    } rows[] = {
        {"object", object_a1, -1},
        {"word carrying its object", word_a, -1},
        {"word index past the context", cat({bytes_of({0x4F, 0x00, 0x02}), object_a1}), invalid_record()},
        {"word index -1 for a word other than self", cat({bytes_of({0x4F, 0x00, 0x01}), object_a1}), invalid_record()},
        {"word symbol not the context's", cat({bytes_of({0x4F, 0x01, 0x00}), object_a1}), invalid_record()},
        {"word index past the context through a reference",
         cat({bytes_of({0x05, 0x02}), word_a, bytes_of({0xC1, 0x4F, 0x00, 0x0A, 0x02, 0x00, 0x00})}), invalid_record()},
        {"word referring to its object through a word",
         cat({bytes_of({0x05, 0x02}), word_a, bytes_of({0xC1, 0x4F, 0x00, 0x00, 0x02, 0x00, 0x00})}), -1},
        {"word referring to an integer", bytes_of({0x05, 0x02, 0x81, 0xC1, 0x4F, 0x00, 0x00, 0x02, 0x00, 0x00}),
         invalid_record()},
        {"inline owner that is a block", bytes_of({0x4F, 0x00, 0x00, 0x05, 0x00}), invalid_record()},
        {"object context with values on the stack", bytes_of({0x20, 0x00, 0x0E, 0x1E, 0x01, 0x00, 0x81}),
         invalid_record()},
        {"object without its context", bytes_of({0x20, 0x00, 0x05, 0x00}), invalid_record()},
        {"object naming a word twice", bytes_of({0x20, 0x00, 0x0E, 0x1A, 0x02, 0x00, 0x00, 0x81, 0x82}),
         invalid_record()},
        {"object referring to a block", bytes_of({0x05, 0x02, 0x05, 0x00, 0xC1, 0x20, 0x02, 0x00, 0x00}),
         invalid_record()},
        // func [a] []
        {"function", bytes_of({0x18, 0x01, 0x00, 0x0E, 0x05, 0x01, 0x00, 0x05, 0x01, 0x0F, 0x00, 0x05, 0x00}), -1},
        {"function words other than its spec's",
         bytes_of({0x18, 0x01, 0x00, 0x0E, 0x05, 0x01, 0x01, 0x05, 0x01, 0x0F, 0x00, 0x05, 0x00}), invalid_record()},
        {"function spec make function! refuses",
         bytes_of({0x18, 0x01, 0x00, 0x0E, 0x05, 0x00, 0x05, 0x01, 0xFF, 0x01, 0x00, 0x05, 0x00}), invalid_record()},
        {"function spec not a block", bytes_of({0x18, 0x00, 0x00, 0x0E, 0x05, 0x00, 0x06, 0x00, 0x05, 0x00}),
         invalid_record()},
        {"function body not a block", bytes_of({0x18, 0x00, 0x00, 0x0E, 0x05, 0x00, 0x05, 0x00, 0x81}),
         invalid_record()},
        {"function context with values", bytes_of({0x18, 0x00, 0x00, 0x0E, 0x15, 0x00, 0x05, 0x00, 0x05, 0x00}),
         invalid_record()},
        {"error of code 400", cat({bytes_of({0x22, 0x90, 0x03}), six_nones}), -1},
        {"error code not in the catalog", cat({bytes_of({0x22, 0x8F, 0x4E}), six_nones}), invalid_record()},
        {"error code of 2^31", cat({bytes_of({0x22, 0x80, 0x80, 0x80, 0x80, 0x08}), six_nones}), invalid_record()},
        {"map of an odd count", bytes_of({0x28, 0x03, 0x81, 0x82, 0x83}), invalid_record()},
        {"map key of a refused type", bytes_of({0x28, 0x02, 0x03, 0x81}), invalid_record()},
        {"map key given twice", bytes_of({0x28, 0x04, 0x81, 0x82, 0x81, 0x83}), invalid_record()},
        {"vector of 8-byte integers", cat({bytes_of({0x23, 0x2F, 0x01}), Bytes(8, 0)}), invalid_record()},
        {"vector of 2-byte floats", bytes_of({0x23, 0x31, 0x01, 0x00, 0x00}), invalid_record()},
        {"vector of 4-byte percents", bytes_of({0x23, 0x9A, 0x01, 0x00, 0x00, 0x00, 0x00}), invalid_record()},
        {"vector of strings", bytes_of({0x23, 0x1C, 0x01, 0x00}), invalid_record()},
        {"vector char above U+10FFFF", bytes_of({0x23, 0x2A, 0x01, 0x00, 0x00, 0x11, 0x00}), invalid_record()},
        {"vector count beyond the data", bytes_of({0x23, 0x2E, 0x05, 0x00, 0x00, 0x00, 0x00}), invalid_record()},
        {"image pixels beyond the data", bytes_of({0x35, 0xFF, 0xFF, 0x03, 0xFF, 0xFF, 0x03, 0, 0, 0, 0}),
         invalid_record()},
        {"image width above 65,535", bytes_of({0x35, 0x80, 0x80, 0x04, 0x01, 0, 0, 0, 0}), invalid_record()},
        {"bitset count beyond the data", bytes_of({0x1E, 0x05, 0x01}), invalid_record()},
        {"hash head past the contents", bytes_of({0x64, 0x02, 0x01, 0x81}), invalid_record()},
        {"vector record over a block", bytes_of({0x05, 0x02, 0x05, 0x00, 0xC1, 0x23, 0x02, 0x00, 0x00}),
         invalid_record()},
        {"hash record over a block", bytes_of({0x05, 0x02, 0x05, 0x00, 0xC1, 0x24, 0x02, 0x00, 0x00}),
         invalid_record()},
        {"map record over a block", bytes_of({0x05, 0x02, 0x05, 0x00, 0xC1, 0x28, 0x02, 0x00, 0x00}), invalid_record()},
        {"bitset record over a binary", bytes_of({0x05, 0x02, 0x29, 0x00, 0xC1, 0x1E, 0x02, 0x00, 0x00}),
         invalid_record()},
        {"image record over a binary", bytes_of({0x05, 0x02, 0x29, 0x00, 0xC1, 0x35, 0x02, 0x00, 0x00}),
         invalid_record()},
        {"hash reference head past the tail",
         bytes_of({0x05, 0x02, 0x24, 0x01, 0x81, 0xC1, 0x64, 0x05, 0x02, 0x00, 0x00}), invalid_record()},
    };
    // Every row gets the same symbol table: offset 0 names a and offset 2 names b in the strings
    // area "a\0b\0", matching the symbol numbers in the row bytes.
    for (const auto& row : rows)
        EXPECT_EQ(decode(with_symbols({0, 2}, bytes_of({'a', 0, 'b', 0}), row.records)), row.error) << row.what;
}

// error!'s make leaving its error pending, as the rule lets a make slot.
void make_left_pending(Cell*, Cell*, Cell* spec, uint32_t) { raise_pending(ErrorId::script_invalid_arg, {*spec}); }

// An error record is made by error!'s make: an error that slot leaves
// pending refuses the record as one it raised would, with nothing left
// pending.
TEST_F(Kelbin, AnErrorRecordWhoseMakeLeavesItsErrorPendingIsRefused) {
    // The bytes of the sound "error of code 400" row above, which decodes with error!'s own make.
    const Bytes file =
        with_symbols({0, 2}, bytes_of({'a', 0, 'b', 0}), cat({bytes_of({0x22, 0x90, 0x03}), Bytes(6, 0x03)}));
    // Decoding first with the unchanged table means the later refusal can only come from the
    // swapped make.
    ASSERT_EQ(decode(file), -1);
    // Taken before the overwrite on the next line, while the entry still holds error!'s own make.
    Restore<datatype::Action> error_make(datatype::action_table[TYPE_ERROR][ACTION_MAKE]);
    // From here on, making the error record goes through make_left_pending, which leaves its error
    // pending instead of raising it.
    datatype::action_table[TYPE_ERROR][ACTION_MAKE] = reinterpret_cast<datatype::Action>(make_left_pending);
    EXPECT_EQ(decode(file), invalid_record());
    // The decoder must clear the pending error it turned into invalid_record; a leftover status
    // would surface in later evaluation.
    EXPECT_EQ(pending_status, 0u);
}

TEST_F(Kelbin, ErrorsGiveTheBytePosition) {
    // The file's 11th byte is the record's type byte, its 12th the bad
    // datatype id: reading stops after it.
    Cell arg{};
    // compact_file writes 9 lead bytes and a 1-byte size, so the records start at byte 11. The
    // type byte is the 11th and the unregistered id 56 the 12th, and the position reported, 13, is
    // one past the last byte read, counted from 1.
    ASSERT_EQ(decode(compact_file(bytes_of({0x01, 56})), &arg), invalid_record());
    EXPECT_EQ(type_of(arg), TYPE_INTEGER);
    EXPECT_EQ(cell_integer(arg), 13);
}

TEST_F(Kelbin, CraftedSymbolTablesAreRefused) {
    // A word record naming symbol 0, decoded once a symbol table is in place.
    const Bytes word = bytes_of({0x0F, 0x00});
    const struct {
        const char* what;
        Bytes file;
    } rows[] = {
        {"offset out of range", with_symbols({5}, bytes_of({'a', 0}), word)},
        {"strings without a final NUL", with_symbols({0}, bytes_of({'a', 'b'}), word)},
        {"empty name", with_symbols({0}, bytes_of({0}), word)},
        {"name not UTF-8", with_symbols({0}, bytes_of({0xFF, 0}), word)},
        {"symbol index beyond the table", with_symbols({0}, bytes_of({'a', 0}), bytes_of({0x0F, 0x01}))},
        {"symbol count beyond the data", cat({bytes_of({'K', 'E', 'L', 'B', 'I', 'N', 2, 5, 1, 0, 100, 0})})},
    };
    // Each row breaks one rule of the table: an offset, the final NUL, an empty or non-UTF-8 name,
    // an index, or a count of 100 with no offsets or strings after it.
    for (const auto& row : rows) EXPECT_EQ(decode(row.file), invalid_record()) << row.what;
    // The sound twin: a block of two holding a word with symbol 1 and a record with symbol 0. The
    // mold "[b 'a]" confirms that the indices resolve through the offsets in order.
    EXPECT_EQ(decode(with_symbols({0, 2}, bytes_of({'a', 0, 'b', 0}), bytes_of({0x05, 0x02, 0x0F, 0x01, 0x11, 0x00}))),
              -1);
    EXPECT_EQ(decoded_mold(), "[b 'a]");
}

TEST_F(Kelbin, LeadsThatAreNotKelbinAreInvalidData) {
    // An empty file, a signature cut short, and one whose sixth byte differs: none gets past the
    // lead.
    for (const Bytes& f :
         {bytes_of({}), bytes_of({'K', 'E', 'L', 'B'}), bytes_of({'K', 'E', 'L', 'B', 'I', 'X', 2, 1, 1, 1, 0x85})})
        EXPECT_EQ(decode(f), invalid_data());
}

TEST_F(Kelbin, CompressedPayloads) {
    // The payload of a valid file, compressed.
    Bytes plain = encode("[1 \"two\" three 4.5]");
    // The compact payload without its 8-byte lead, so the frame carries the root count, size and
    // records.
    Bytes body(plain.begin() + 8, plain.end());
    // The spare 128 bytes leave room for the frame's own overhead even when the body does not
    // shrink.
    Bytes frame(body.size() + 128);
    compression::Result r = compression::compress_into(compression::Method::zstd, frame, body, 3);
    ASSERT_EQ(r.code, compression::Code::ok);
    frame.resize(r.size);
    // The compressed layout is this lead, a 4-byte little-endian frame size, then the frame.
    Bytes lead = {'K', 'E', 'L', 'B', 'I', 'N', 2, 7};
    ASSERT_EQ(decode(cat({lead, u32le(uint32_t(frame.size())), frame})), -1);
    EXPECT_EQ(decoded_mold(), "[1 \"two\" three 4.5]");
    // A frame size larger than the data, a corrupt frame, no size at all.
    EXPECT_EQ(decode(cat({lead, u32le(uint32_t(frame.size() + 1)), frame})), invalid_data());
    Bytes corrupt = frame;
    // Flipping one byte in the middle of the frame breaks it; the decoder refuses it as
    // invalid_data.
    corrupt[corrupt.size() / 2] ^= 0xFF;
    EXPECT_EQ(decode(cat({lead, u32le(uint32_t(corrupt.size())), corrupt})), invalid_data());
    // Only two bytes follow the lead, too few for the 4-byte frame size.
    EXPECT_EQ(decode(cat({lead, bytes_of({1, 0})})), invalid_data());
    // A bomb: a 17-byte frame claiming 4 GB (single segment, 8-byte content
    // size), one RLE block of 128 KB. Refused before anything is allocated.
    Bytes bomb = bytes_of({0x28, 0xB5, 0x2F, 0xFD, 0xE0, 0, 0, 0, 0, 1, 0, 0, 0, 0x03, 0x00, 0x10, 0x00});
    EXPECT_EQ(decode(cat({lead, u32le(uint32_t(bomb.size())), bomb})), invalid_data());
    // Its twin claiming the 128 KB it holds is a frame the decoder takes.
    Bytes honest = bomb;
    // Byte 9 = 0 and byte 7 = 0x02 make the claimed size 2 << 16 = 131072, the same as the RLE
    // block holds.
    honest[9] = 0;
    honest[7] = 0x02;
    // Only acceptance of the frame is checked; whether its zero bytes form a valid payload is not.
    EXPECT_NE(decode(cat({lead, u32le(uint32_t(honest.size())), honest})), invalid_data());
    // A valid frame whose content is no valid payload: positions count from
    // the payload's start.
    Bytes junk = bytes_of({1, 1, 0x00});
    Bytes junk_frame(256);
    r = compression::compress_into(compression::Method::zstd, junk_frame, junk, 3);
    junk_frame.resize(r.size);
    Cell arg{};
    EXPECT_EQ(decode(cat({lead, u32le(uint32_t(junk_frame.size())), junk_frame}), &arg), invalid_record());
    // The bad byte is the payload's 3rd, so the position 4 counts from the decompressed payload's
    // start, not the file's.
    EXPECT_EQ(cell_integer(arg), 4);
}

// A decode makes a bounded number of cells, counted over the whole file:
// a compressed payload, whose every byte may become a 16-byte cell, cannot
// turn a few kilobytes into gigabytes.
TEST_F(Kelbin, DecodedCellsAreBounded) {
    const uint32_t n = 1u << 24;
    // The block record is one type byte, four count bytes and n one-byte integers, which gives the
    // stated size of n + 5.
    Bytes body = {1, 0x85, 0x80, 0x80, 0x08, 0x05, 0x80, 0x80, 0x80, 0x08};  // root count, size n + 5, block of n
    body.resize(body.size() + n, 0x80);  // n small integers
    compression::GrowingSink packed;
    // 2^24 identical bytes compress to a few kilobytes, which the next assertion checks, so the
    // refusal below has to come from counting decoded cells.
    ASSERT_EQ(compression::compress(compression::Method::zstd, body, 1, packed).code, compression::Code::ok);
    Bytes lead = {'K', 'E', 'L', 'B', 'I', 'N', 2, 3};
    Bytes bomb = cat({lead, u32le(uint32_t(packed.size())), Bytes(packed.bytes().begin(), packed.bytes().end())});
    ASSERT_LT(bomb.size(), 10000u);
    // At 16 bytes a cell, the block alone would need 2^24 cells, or 256 MB.
    EXPECT_EQ(decode(bomb), id(ErrorId::script_too_long));

    // Every top-level value, block, map, hash and context counts.
    const struct {
        const char* what;
        Bytes records;
        uint64_t cells;  // what the file needs
    } rows[] = {
        {"two blocks of 3", bytes_of({0x05, 0x03, 0x81, 0x82, 0x83, 0x05, 0x03, 0x81, 0x82, 0x83}), 8},
        {"a block of blocks", bytes_of({0x05, 0x02, 0x05, 0x01, 0x81, 0x05, 0x00}), 5},
        {"a map of one pair", bytes_of({0x28, 0x02, 0x81, 0x82}), 3},
        {"a hash of two", bytes_of({0x24, 0x02, 0x81, 0x82}), 3},
    };
    for (const auto& row : rows) {
        // Each file must decode with exactly the budget given and fail with one cell less, so the
        // count matches what the decoder makes, with no slack in either direction.
        EXPECT_EQ(decode(compact_file(row.records), nullptr, row.cells), -1) << row.what;
        EXPECT_EQ(decode(compact_file(row.records), nullptr, row.cells - 1), id(ErrorId::script_too_long)) << row.what;
    }
}

TEST_F(Kelbin, DeepNestingIsRefusedByTheReader) {
    Bytes records;
    // A million one-item blocks, each holding the next, closed by an empty block: two bytes of
    // input for every level of depth.
    for (int i = 0; i < 1000000; ++i) records.insert(records.end(), {0x05, 0x01});
    records.insert(records.end(), {0x05, 0x00});
    Bytes f = {'K', 'E', 'L', 'B', 'I', 'N', 2, 1, 1};
    uint32_t n = uint32_t(records.size());
    // The size varint is written as compact_file writes it; two million bytes take three varint
    // bytes.
    while (n >= 0x80) {
        f.push_back(uint8_t(n | 0x80));
        n >>= 7;
    }
    f.push_back(uint8_t(n));
    Bytes file = cat({f, records});
    // The reader must refuse this depth with invalid_record instead of recursing until the machine
    // stack runs out.
    on_kel_stack([&] { EXPECT_EQ(decode(file), invalid_record()); });
}

}  // namespace
}  // namespace kel::test
