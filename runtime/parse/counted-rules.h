// Counted rules run at once: a count or range (`10 skip`, `4 digit`,
// `2 "ab"`, `0 3 digit`, `n skip` with n a word holding an integer!) before
// `skip` or one plain literal (a word holding one counts) ends where the
// repetition frame the state machine would push for it ends: the same
// position, the same outcome, the rule pointer on the counted rule. The
// untraced paths take it when nothing traces and no break is pending (a
// pending break would stop the frame's repetition after one turn). Any count
// that is malformed (negative, a maximum below the minimum, nothing after
// it), the skipped `0 rule` and `0 0 rule`, and every other counted rule are
// left to the state machine, which raises the errors. Reading a count never
// allocates: the view of the rule block stays good until the rule runs.
#pragma once
#include <cstdint>

#include "runtime/datatypes/context.h"
#include "runtime/parse/engine.h"
#include "runtime/parse/one-byte-text.h"

namespace kel::parser {

// A well-formed count and the rule it counts, as read from the rule block.
struct Count {
    int32_t min = 0;
    int32_t max = 0;
    int32_t rule = 0;  // index of the counted rule in the block
    bool skip = false;  // the rule is `skip`; else `value` is the literal
    const Cell* value = nullptr;
};

// Reads the count whose value is `n` (the integer! at index `at` of the
// rules, or the value of the word there) and the rule it counts. False
// when the state machine must run it (see the header).
[[gnu::always_inline]] inline bool read_count(const Cell* rules, int32_t tail, int32_t at, const Cell& n, Count& c) {
    c.min = cell_integer(n);
    if (c.min < 0 || at + 1 >= tail) return false;
    c.rule = at + 1;
    const Cell* next = rules + c.rule;
    const Cell* bound = next;
    if (type_of(*next) == TYPE_WORD && keyword_of(*next) == Keyword::none_) bound = context::get(*next);
    c.max = c.min;
    if (type_of(*bound) == TYPE_INTEGER) {
        c.max = cell_integer(*bound);
        c.rule += 1;
        if (c.max < c.min || c.rule >= tail) return false;
        next = rules + c.rule;
    }
    if (c.max == 0) return false;
    c.skip = false;
    c.value = next;
    if (type_of(*next) == TYPE_WORD) {
        Keyword k = keyword_of(*next);
        if (k == Keyword::skip) {
            c.skip = true;
            return true;
        }
        if (k != Keyword::none_) return false;
        c.value = context::get(*next);
    }
    return is_plain_literal(type_of(*c.value));
}

// Runs a count read by read_count from the position: sets the match flag
// and moves the position as the repetition frame would.
[[gnu::always_inline]] inline void run_count(Engine& e, const Count& c) {
    if (c.skip) {
        // One unit or value a turn while the input lasts: the count ends at
        // the limit or at max turns.
        int32_t at = head(e);
        int32_t left = limit_of(e) - at;
        int32_t k = left < 0 ? 0 : left < c.max ? left : c.max;
        set_head(e, at + k);
        e.match = k >= c.min;
        return;
    }
    Cell v = *c.value;
    uint32_t t = type_of(v);
    int m = loop_one_byte_text(e, memory::buffer_of(cell_node(e.input)), v, t, c.min, c.max);
    e.match = m >= 0 ? m == 1 : loop_token(e, v, c.min, c.max);
}

// The count at the rule pointer (its value in e.value) when nothing traces:
// runs it and leaves the rule pointer on the counted rule, as the frame
// pushed for it would. False (nothing done) when the state machine must run
// it. The stack limit is checked as the frame's push would check it.
[[gnu::always_inline]] inline bool count_at_once(Engine& e) {
    if (e.break_flag) return false;
    SeriesBuffer* rb = memory::buffer_of(cell_node(e.rules));
    Count c;
    if (!read_count(rb->cells(), int32_t(rb->cell_count()), e.ri, e.value, c)) return false;
    check_limits(3);
    e.value = c.skip ? rb->cells()[c.rule] : *c.value;
    e.ri = c.rule;
    e.looked_up = false;
    run_count(e, c);
    return true;
}

}  // namespace kel::parser
