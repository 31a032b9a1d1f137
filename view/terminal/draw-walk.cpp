/*
 * Helpers for walking a draw-dialect block. They classify cells as points, numbers, colours or
 * dialect words, convert them to grid integers with saturation, and read word values without
 * raising. word_value reports an unreadable word through the Walk's fail when catch_errors is set,
 * and raises otherwise. throw_error raises an invalid-draw or infinite-draw error unless
 * system/view/silent? is true; in that case it sets silent_stop and throws, and take_silent_stop
 * later reads and clears the flag.
 */
#include "view/terminal/draw-walk.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "runtime/core/fire.h"
#include "runtime/core/system.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/tuple.h"
#include "runtime/datatypes/word.h"
#include "runtime/memory/roots.h"

namespace kel::gui::draw {

namespace {

// Saturates to int32: NaN (which fails f == f) gives 0, values at or past a limit give that limit,
// and others truncate toward zero, so -2.7 gives -2.
int32_t clamp32(float f) {
    if (!(f == f)) return 0;
    if (f >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
    if (f <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return int32_t(f);
}

// system/view/silent?, read only on the way out of a failed drawing.
bool silent_stop = false;

// A missing or non-object system or view, or a flag that is not a logic, all count as not silent.
bool silent() {
    Cell system = *context::get(word::make(symbol::make("system")));
    if (type_of(system) != TYPE_OBJECT) return false;
    Cell view = object::field_value(system, {symbol::make("view")});
    if (type_of(view) != TYPE_OBJECT) return false;
    Cell flag = object::field_value(view, {symbol::make("silent?")});
    return type_of(flag) == TYPE_LOGIC && flag.data1 != 0;
}

// The value of a word when it has one, without raising: false for a word
// that is unbound, not in its context, whose context has no values, or
// whose value is unset.
bool peek_value(const Cell& c, Cell& out) {
    // A zero context (data1), or a context cell whose data2 is zero, counts as having no values.
    if (type_of(c) != TYPE_WORD || !c.data1 || !context::cell_of(c.data1)->data2) return false;
    Cell word = c;
    // A negative data3 means the word is not yet located, so it is looked up by its symbol (data2)
    // without being added; a miss means it is not in its context.
    if (int32_t(word.data3) < 0) {
        int32_t index = context::find_word(word.data1, int32_t(word.data2), false);
        if (index < 0) return false;
        word.data3 = uint32_t(index);
    }
    out = *context::get(word);
    return type_of(out) != TYPE_UNSET;
}

}  // namespace

bool is_point(const Cell& c) { return type_of(c) == TYPE_PAIR || type_of(c) == TYPE_POINT2D; }

bool is_number(const Cell& c) { return type_of(c) == TYPE_INTEGER || type_of(c) == TYPE_FLOAT; }

GridPoint point_of(const Cell& c) {
    if (type_of(c) == TYPE_PAIR) return {int32_t(c.data2), int32_t(c.data3)};
    return {clamp32(point::axis(c, 0)), clamp32(point::axis(c, 1))};
}

int64_t integer_of(const Cell& c) {
    if (type_of(c) == TYPE_INTEGER) return cell_integer(c);
    double d = cell_double(c);
    if (!(d == d)) return 0;
    // 9.2e18 lies just under the int64 maximum (about 9.22e18), so larger magnitudes saturate
    // instead of overflowing the conversion.
    if (d >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (d <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return int64_t(d);
}

int32_t canonical(const Cell& word) { return symbol::resolve(int32_t(word.data2)); }

bool is_word(const Cell& c, draw_words::Word w) { return type_of(c) == TYPE_WORD && canonical(c) == draw_words::id(w); }

bool is_lit_word(const Cell& c, draw_words::Word w) {
    return type_of(c) == TYPE_LIT_WORD && canonical(c) == draw_words::id(w);
}

Cell word_value(const Walk& w, int32_t pos) {
    Cell word = w.at(pos);
    Cell value;
    if (peek_value(word, value)) return value;
    // Under catch_errors the position goes to fail; otherwise the ordinary lookup below raises,
    // and an unset value raises no-value with the word.
    if (w.catch_errors) w.fail(pos);
    Rooted keep(word);
    value = *context::get(word);  // raises for an unbound word
    if (type_of(value) == TYPE_UNSET) fire(ErrorId::script_no_value, {word});
    return value;
}

// Bytes are packed little-endian, byte i into bits 8*i, so 255.0.0 gives 0x000000FF. Missing bytes
// stay 0, bytes past the fourth are ignored, and alpha tells whether a fourth byte exists.
uint32_t pack_colour(const Cell& tuple, bool* alpha) {
    uint32_t n = tuple::count(tuple), rgba = 0;
    for (uint32_t i = 0; i < 4; ++i)
        if (i < n) rgba |= uint32_t(tuple::byte_at(tuple, i)) << (8 * i);
    if (alpha) *alpha = n > 3;
    return rgba;
}

bool is_colour(const Cell& c) {
    Cell value;
    // Unlike colour_at, a word counts only when its value can be read without raising.
    return type_of(c) == TYPE_TUPLE || (peek_value(c, value) && type_of(value) == TYPE_TUPLE);
}

bool take_silent_stop() {
    bool was = silent_stop;
    silent_stop = false;
    return was;
}

bool colour_at(const Walk& w, int32_t pos, bool words, uint32_t& rgba, bool& alpha) {
    if (!w.has(pos)) return false;
    Cell c = w.at(pos);
    if (type_of(c) == TYPE_WORD && words) c = word_value(w, pos);
    if (type_of(c) != TYPE_TUPLE) return false;
    rgba = pack_colour(c, &alpha);
    return true;
}

// Binds the word at pos to the command block positioned just after it, so a word at index 3 gets
// the block from index 4.
void set_word(const Walk& w, int32_t pos) {
    Cell word = w.at(pos);
    if (w.catch_errors && (!word.data1 || !context::cell_of(word.data1)->data2)) w.fail(pos);
    Cell rest = w.block;
    rest.data1 = uint32_t(pos + 1);
    Rooted keep_word(word), keep_rest(rest);
    context::set(word, rest);
}

// position is absolute. A negative position, or one whose value is this same block (same node),
// raises draw-infinite with the whole block; otherwise the argument is the block set at that
// position.
void throw_error(const Cell& commands, int32_t position, bool catch_errors) {
    Cell arg = commands;
    bool itself = position < 0;
    if (!itself) {
        int32_t end = int32_t(commands.data1) + std::max(0, block::ks_length(commands));
        if (position < end) {
            const Cell& value = *block::ks_abs_at(commands, position);
            itself = type_of(value) == TYPE_BLOCK && cell_node(value) == cell_node(commands);
        }
        if (!itself) arg.data1 = uint32_t(position);
    }
    if (silent()) {
        silent_stop = true;
        // thrown::ERROR under catch_errors, else STOPPED, the value that rich_text_block's protect
        // catches.
        system_throw(catch_errors ? thrown::ERROR : STOPPED);
    }
    fire(itself ? ErrorId::script_draw_infinite : ErrorId::script_draw_invalid, {arg});
}

}  // namespace kel::gui::draw
