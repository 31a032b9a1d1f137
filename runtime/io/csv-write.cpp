/*
 * Turns a block, a block of blocks, a block of maps or objects, or a single map or object whose
 * values are column blocks into CSV text. write makes the output string and a scratch string on
 * the argument stack, and Writer::run picks a layout from the data's type: a record becomes named
 * columns, /skip cuts a flat block into lines of o.size values, a block whose first value is
 * neither a block nor a record becomes one line, and otherwise every value must share the first
 * one's type. Each layout ends in line, which forms each value through value and appends it with
 * delimiters and a final line feed. A false answer means the data fit no layout; a true one with
 * an error in *out means lines of unequal length.
 */
#include "runtime/io/csv-write.h"

#include "runtime/core/fire.h"
#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/bitset.h"
#include "runtime/datatypes/block-internal.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/string.h"
#include "runtime/io/csv-read.h"
#include "runtime/io/text-range.h"
#include "runtime/memory/stack.h"

namespace kel::csv {

namespace {

bool is_record(uint32_t t) { return t == TYPE_MAP || t == TYPE_OBJECT; }

int32_t length_of(const Cell& blk) { return block::ks_length(blk); }
// Indexes from the block's own head (data1), unlike block::ks_abs_at, so a block taken at a later
// index starts there.
Cell at(const Cell& blk, int32_t i) { return *block::ks_abs_at(blk, int32_t(blk.data1) + i); }

// The keys of a map or the words of an object, as words-of gives them.
Cell* push_keys(const Cell& record) {
    Cell* keys;
    if (type_of(record) == TYPE_MAP) {
        keys = stack::push(make_none());
        map::to_block(keys, record, map::Part::words);
    } else {
        // Each field's word is bound to the object's context (data1); select later reads the field
        // back through the key's data2.
        uint32_t n = object::field_count(record);
        keys = block::push_only(int32_t(n));
        for (uint32_t i = 0; i < n; ++i) {
            Cell w = context::word_at(record.data1, int32_t(i));
            w.header = TYPE_WORD;
            w.data1 = record.data1;
            block::append_cell(*keys, w);
        }
    }
    return keys;
}

// The value of a key in a map (case-sensitive) or an object; none when
// missing.
Cell select(const Cell& record, const Cell& key) {
    if (type_of(record) == TYPE_MAP) {
        const Cell* v = map::lookup(record, key, COMP_STRICT_EQUAL);
        return v ? *v : make_none();
    }
    return object::field_value(record, {int32_t(key.data2)});
}

struct Writer {
    const WriteOptions& o;
    Cell* output;  // the text
    Cell* scratch;  // each value's formed text
    // The quote character's code point, taken from o.quote's data2 in write.
    uint32_t quote;

    void put(uint32_t c) { string::append_char(string::buffer(*output), c); }
    void put_text(const Cell& s) {
        int32_t n = text_range::tail_of(s);
        // Copies from the string's own index to its tail, so a delimiter or double_quote string
        // taken at an index writes only its rest.
        for (int32_t i = int32_t(s.data1); i < n; ++i) put(string::get_char_at(s, i));
    }
    void put_delimiter() {
        if (type_of(*o.delimiter) == TYPE_CHAR)
            put(o.delimiter->data2);
        else
            put_text(*o.delimiter);
    }

    // escape-value.
    void value(const Cell& v) {
        // scratch is emptied and reused for every value, so no string is made per value.
        string::ks_reset(*scratch);
        if (type_of(v) == TYPE_FLOAT) {
            // A float with the digits that read back as the same double.
            float_::Text t = float_::readable_text(cell_double(v));
            string::append_c_string_part(*scratch, t.chars, int32_t(t.length));
        } else {
            actions::form(v, *scratch, false, INT32_MAX);
        }
        int32_t n = text_range::tail_of(*scratch);
        bool quoted = false;
        // A value is quoted when its formed text holds the quote character or any character of
        // o.quotable; the scan stops at the first one. E.g. with a comma quotable and two quotes
        // as double_quote, a,b writes "a,b" and say "x writes "say ""x".
        for (int32_t i = 0; i < n && !quoted; ++i) {
            uint32_t c = string::get_char_at(*scratch, i);
            quoted = c == quote || bitset::has(*o.quotable, c);
        }
        if (quoted) put(quote);
        for (int32_t i = 0; i < n; ++i) {
            uint32_t c = string::get_char_at(*scratch, i);
            if (c == quote)
                put_text(*o.double_quote);
            else
                put(c);
        }
        if (quoted) put(quote);
    }

    // to-csv-line over values [from, from + n) of a block.
    void line(const Cell& blk, int32_t from, int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            value(at(blk, from + i));
            // The last value ends with a line feed instead of a delimiter; with n zero nothing is
            // written, not even a line end.
            if (i + 1 < n)
                put_delimiter();
            else
                put('\n');
        }
    }

    bool misaligned(Cell* out) {
        make_error(out, *o.non_aligned);
        return true;
    }

    // Writes a map or object whose values are all blocks as columns: a header line of its keys,
    // then one line per index of the first column. Without /strict, shorter columns pad with none
    // and values past the first column's length are dropped: with a first column [1 2] and a
    // second [3 4 5], the 5 never appears.
    bool map_of_columns(const Cell& data, Cell* out) {
        Cell* keys = push_keys(data);
        int32_t count = length_of(*keys);
        // No keys, or any value that is not a block, answers false: the record fits no layout.
        if (count == 0) return false;
        for (int32_t k = 0; k < count; ++k)
            if (type_of(select(data, at(*keys, k))) != TYPE_BLOCK) return false;
        int32_t length = length_of(select(data, at(*keys, 0)));
        if (o.strict)
            for (int32_t k = 0; k < count; ++k)
                if (length_of(select(data, at(*keys, k))) != length) return misaligned(out);
        line(*keys, 0, count);
        // One row block serves every line, emptied before each is filled.
        Cell* row = block::push_only(count);
        for (int32_t i = 0; i < length; ++i) {
            block::truncate_at(*row, 0);
            for (int32_t k = 0; k < count; ++k) {
                Cell column = select(data, at(*keys, k));
                block::append_cell(*row, i < length_of(column) ? at(column, i) : make_none());
            }
            line(*row, 0, count);
        }
        *out = *output;
        return true;
    }

    // o.size values per line: a negative size fires invalid-arg and zero fires zero-divide before
    // the modulo by it. A length that is not a multiple, e.g. 7 values at size 3, is misaligned.
    bool flat(const Cell& data, Cell* out) {
        if (o.size < 0) fire(ErrorId::script_invalid_arg, {make_integer(o.size)});
        if (o.size == 0) fire(ErrorId::math_zero_divide);
        int32_t n = length_of(data);
        if (n % o.size) return misaligned(out);
        for (int32_t i = 0; i < n; i += o.size) line(data, i, o.size);
        *out = *output;
        return true;
    }

    bool blocks(const Cell& data, Cell* out) {
        int32_t n = length_of(data);
        // Every inner block must match the first one's length, /strict or not; the check runs as
        // each line is written, so lines before a misaligned block are already in output when the
        // error is made.
        int32_t length = length_of(at(data, 0));
        for (int32_t i = 0; i < n; ++i) {
            Cell b = at(data, i);
            if (length_of(b) != length) return misaligned(out);
            line(b, 0, length);
        }
        *out = *output;
        return true;
    }

    // The columns are the first record's keys in order, then each key of later records not yet
    // seen, compared strictly: keys a b and then b c give columns a b c. A record missing a
    // column, or holding none or false there, writes the one empty string made below.
    bool records(const Cell& data, Cell* out) {
        int32_t n = length_of(data);
        Cell* columns = push_keys(at(data, 0));
        for (int32_t r = 1; r < n; ++r) {
            Cell* keys = push_keys(at(data, r));
            for (int32_t k = 0; k < length_of(*keys); ++k) {
                Cell key = at(*keys, k);
                bool found = false;
                for (int32_t c = 0; c < length_of(*columns) && !found; ++c)
                    found = block::detail::equal(at(*columns, c), key, COMP_STRICT_EQUAL);
                if (!found) block::append_cell(*columns, key);
            }
            // Each record's keys are popped once merged; columns stays on the stack beneath them.
            stack::pop(1);
        }
        int32_t count = length_of(*columns);
        line(*columns, 0, count);
        Cell* row = block::push_only(count);
        Cell* empty = stack::push(make_none());  // what none and false write
        string::ks_make_at(*empty, 1);
        for (int32_t r = 0; r < n; ++r) {
            block::truncate_at(*row, 0);
            for (int32_t c = 0; c < count; ++c) {
                Cell v = select(at(data, r), at(*columns, c));
                bool blank = type_of(v) == TYPE_NONE || (type_of(v) == TYPE_LOGIC && !v.data1);
                block::append_cell(*row, blank ? *empty : v);
            }
            line(*row, 0, count);
        }
        *out = *output;
        return true;
    }

    bool run(const Cell& data, Cell* out) {
        uint32_t t = type_of(data);
        if (is_record(t)) return map_of_columns(data, out);
        if (o.skip) return flat(data, out);
        int32_t n = length_of(data);
        // An empty block writes nothing and answers true: its first type counts as none.
        uint32_t first = n ? type_of(at(data, 0)) : TYPE_NONE;
        if (first != TYPE_BLOCK && !is_record(first)) {
            line(data, 0, n);
            *out = *output;
            return true;
        }
        // Any value after the first whose type differs from the first block or record answers
        // false.
        for (int32_t i = 1; i < n; ++i)
            if (type_of(at(data, i)) != first) return false;
        return first == TYPE_BLOCK ? blocks(data, out) : records(data, out);
    }
};

}  // namespace

// The mark is taken before output and scratch are pushed; Writer's helpers push their keys and
// rows above them. output starts with room for 1000 characters and scratch 64.
bool write(const Cell& data, Cell* out, const WriteOptions& o) {
    stack::Mark mark;
    Cell* output = stack::push(make_none());
    string::ks_make_at(*output, 1000);
    Cell* scratch = stack::push(make_none());
    string::ks_make_at(*scratch, 64);
    Writer w{o, output, scratch, o.quote->data2};
    return w.run(data, out);
}

}  // namespace kel::csv
