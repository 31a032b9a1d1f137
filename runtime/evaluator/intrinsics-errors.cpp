// The C++ body of cause-error (intrinsics.h).
//
// cause-error's Kel body:
//     args: either block? args [reduce args] [reduce [args]]
//     do make error! [
//         type: err-type id: err-id arg1: pick args 1 arg2: pick args 2 arg3: pick args 3
//     ]
// A block of arguments is reduced with the frames of `args:`, `either` and
// `reduce` open, as the body has them there (the caller's code runs in
// them); any other value is the only argument. The error is made as make
// makes it from that spec block (error::make_identified: the same fields,
// marked changed, the same near) and raised from `do`'s frame, so its where
// and stack are those of the Kel body's raise. An unset among the three
// arguments fails make's assignment of the first such field there, as in
// the body: the reduce has run, so the C++ raises that need-value itself.
// A type and id that name no error of the catalog leave the call to the Kel
// body, whose make reports them (nothing was run yet).
//
// make binds the spec block to every error it makes, so the Kel body, when
// it runs (that fallback, a trace), writes into the block by design: the
// spec block alone is not flagged as the body's other blocks are. It is
// compared instead with the cells it had at installation: their types and
// words, and the binding of every word but the five set-words make binds.
// Anything else changed, the Kel body runs. A compare that finds the block
// unchanged flags it for the code barrier; calls compare again only once a
// write into a flagged block has moved code::invalidations.
#include <cstddef>
#include <cstring>

#include "runtime/core/fire.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/error.h"
#include "runtime/evaluator/callee-frame.h"
#include "runtime/evaluator/interpreter-state.h"
#include "runtime/evaluator/intrinsics-internal.h"
#include "runtime/memory/code-barrier.h"
#include "runtime/memory/stack.h"

namespace kel::intrinsics::detail {

namespace {

struct CauseErrorNames {
    Named args_set, either, reduce, do_, make;
    Cell reduce_branch{}, single_branch{};
} ce;

constexpr int32_t SPEC_CELLS = 16;
NodeId spec_node = 0;
// The spec block's cells at installation, and the bits of each compared:
// the type byte of every header and every data word, except the binding
// (data1, data3) of the five set-words make binds. A cell is one 16-byte
// vector of two little-endian halves: header | data1 << 32, data2 | data3 << 32.
using CellBits = uint64_t __attribute__((vector_size(16)));
static_assert(sizeof(CellBits) == sizeof(Cell) && offsetof(Cell, data1) == 4 && offsetof(Cell, data3) == 12);
CellBits spec_seen[SPEC_CELLS];
CellBits spec_mask[SPEC_CELLS];

// code::invalidations when a compare last found the block unchanged and
// flagged it for the code barrier. While the flag stays and invalidations
// has not moved, nothing was written into the block: the first write into
// a flagged block clears the flag and moves invalidations. (A binding that
// only moves the set-words to another error, which the compare ignores,
// leaves both.)
bool spec_checked = false;
uint64_t spec_checked_at = 0;

// Whether the spec block still has the cells it had at installation.
bool spec_unchanged() {
    SeriesBuffer* b = memory::buffer_of(spec_node);
    if (spec_checked && spec_checked_at == code::invalidations && (b->flags & code::DECODED_CODE)) return true;
    if (b->cell_count() != SPEC_CELLS) return false;
    const Cell* cells = b->cells();
    CellBits differ = {0, 0};
    for (int32_t i = 0; i < SPEC_CELLS; ++i) {
        CellBits now;
        std::memcpy(&now, &cells[i], sizeof now);
        differ |= (now ^ spec_seen[i]) & spec_mask[i];
    }
    if ((differ[0] | differ[1]) != 0) return false;
    b->flags |= code::DECODED_CODE;
    spec_checked = true;
    spec_checked_at = code::invalidations;
    return true;
}

void remember_spec(SeriesBuffer* b) {
    std::memcpy(spec_seen, b->cells(), sizeof spec_seen);
    for (int32_t i = 0; i < SPEC_CELLS; ++i) {
        bool set_word = i == 0 || i == 2 || i == 4 || i == 8 || i == 12;
        spec_mask[i] = CellBits{CELL_TYPE_MASK | (set_word ? 0 : ~uint64_t(0) << 32),
                                set_word ? uint64_t(0xFFFFFFFFu) : ~uint64_t(0)};
    }
}

// The spec block's words, in order, each followed by its value's word and,
// for the arguments, `pick args N`.
bool spec_shaped(const Cell& spec) {
    Named ignored;
    if (!take_word(spec, 0, TYPE_SET_WORD, "type", ignored) || !take_word(spec, 1, TYPE_WORD, "err-type", ignored) ||
        !take_word(spec, 2, TYPE_SET_WORD, "id", ignored) || !take_word(spec, 3, TYPE_WORD, "err-id", ignored))
        return false;
    static const char* const fields[3] = {"arg1", "arg2", "arg3"};
    SeriesBuffer* b = memory::buffer_of(cell_node(spec));
    for (int32_t i = 0; i < 3; ++i) {
        int32_t at = 4 + 4 * i;
        if (!take_word(spec, at, TYPE_SET_WORD, fields[i], ignored) ||
            !take_word(spec, at + 1, TYPE_WORD, "pick", ignored) ||
            !take_word(spec, at + 2, TYPE_WORD, "args", ignored))
            return false;
        int64_t n = int64_t(int32_t(spec.data1)) + at + 3;
        if (n >= int64_t(b->cell_count())) return false;
        const Cell& index = b->cells()[n];
        if (type_of(index) != TYPE_INTEGER || cell_integer(index) != i + 1) return false;
    }
    return spec.data1 == 0 && b->cell_count() == SPEC_CELLS;
}

// make's assignment of an unset argument to its field fails: need-value
// naming the field's set-word (bound to the error make was filling, which
// holds the fields assigned before it), raised in make's frame and the
// assignment's, as the Kel body raises it.
[[noreturn]] void refuse_unset(int32_t code, const Cell* args, const Cell* picked, int32_t field) {
    interpreter::CalleeFrame make_call(ce.make.value, TYPE_ACTION, ce.make.word, interpreter::Opener::CODE);
    Cell* err = error::make_identified(code, args[0], args[1], picked, 2 + field);
    int32_t at = 4 + 4 * field;
    Cell set_word = memory::buffer_of(spec_node)->cells()[at];
    context::bind_word(err->data1, set_word);  // the error's context
    stack::OpenFrame assignment(set_word, stack::KIND_NATIVE | interpreter::state.interp_frame);
    fire(ErrorId::script_need_value, {set_word});
}

}  // namespace

bool install_cause_error(const Cell& body) {
    Named ignored;
    Cell& reduce_branch = ce.reduce_branch;
    Cell& single_branch = ce.single_branch;
    Cell spec;
    bool shaped = take_word(body, 0, TYPE_SET_WORD, "args", ce.args_set) &&
        take_word(body, 1, TYPE_WORD, "either", ce.either) && take_word(body, 2, TYPE_WORD, "block?", ignored) &&
        take_word(body, 3, TYPE_WORD, "args", ignored) && take_block(body, 4, reduce_branch) &&
        take_word(reduce_branch, 0, TYPE_WORD, "reduce", ce.reduce) &&
        take_word(reduce_branch, 1, TYPE_WORD, "args", ignored) && take_block(body, 5, single_branch) &&
        take_word(single_branch, 0, TYPE_WORD, "reduce", ignored) && take_word(body, 6, TYPE_WORD, "do", ce.do_) &&
        take_word(body, 7, TYPE_WORD, "make", ce.make) && take_word(body, 8, TYPE_WORD, "error!", ignored) &&
        take_block(body, 9, spec) && spec_shaped(spec) && memory::buffer_of(cell_node(body))->cell_count() == 10 &&
        type_of(ce.either.value) == TYPE_NATIVE && type_of(ce.reduce.value) == TYPE_NATIVE &&
        type_of(ce.do_.value) == TYPE_NATIVE && type_of(ce.make.value) == TYPE_ACTION;
    if (!shaped) return false;
    spec_node = cell_node(spec);
    remember_spec(memory::buffer_of(spec_node));
    return true;
}

void cause_error_marked() { memory::buffer_of(spec_node)->flags &= ~code::INTRINSIC_BODY; }

bool cause_error(uint32_t& status) {
    BodyScope scope;
    Cell* args = scope.function;  // err-type, err-id, args
    int32_t code = error::identity_code(args[0], args[1]);
    if (code < 0 || !spec_unchanged()) return false;
    Cell* top = stack::state.top;
    Cell picked[3] = {args[2], make_none(), make_none()};
    if (type_of(args[2]) == TYPE_BLOCK) {
        {
            stack::OpenFrame assignment(ce.args_set.word, stack::KIND_NATIVE | interpreter::state.interp_frame);
            interpreter::CalleeFrame either_call(ce.either.value, TYPE_NATIVE, ce.either.word,
                                                 interpreter::Opener::CODE);
            // The cells either holds while its branch runs (its blocks),
            // so the caller's code meets the stack's limit where it would.
            stack::push(ce.reduce_branch);
            stack::push(ce.single_branch);
            {
                BodyScope branch;  // the branch's block evaluation
                Cell block = args[2];
                if ((status = call_as_code(ce.reduce, &block, 1))) return true;
                args[2] = stack::state.top[-1];
            }
            either_call.take();
            assignment.keep();
        }
        stack::state.top = top;
        SeriesBuffer* b = block::buffer(args[2]);
        int64_t from = int64_t(int32_t(args[2].data1));
        for (int64_t i = 0; i < 3; ++i)
            picked[i] = from + i < int64_t(b->cell_count()) ? b->cells()[from + i] : make_none();
    }
    interpreter::CalleeFrame do_call(ce.do_.value, TYPE_NATIVE, ce.do_.word, interpreter::Opener::CODE);
    for (int32_t i = 0; i < 3; ++i)
        if (type_of(picked[i]) == TYPE_UNSET) refuse_unset(code, args, picked, i);
    Cell* err = error::make_identified(code, args[0], args[1], picked);
    status = kel::raise_value(*err, error::id_of(*err));
    return true;
}

}  // namespace kel::intrinsics::detail
