#include "runtime/evaluator/routines.h"
#include "runtime/datatypes/routine.h"

#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/core/fire.h"
#include "runtime/core/system.h"
#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/runtime-words.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/typeset.h"
#include "runtime/evaluator/call-stack.h"
#include "runtime/io/lexer.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/stack.h"

namespace kel::routines {

namespace {

Routine table[TABLE_SIZE + 1] = {};
int32_t next_index = 1;

// The first index of each function in the table, by open addressing over
// twice the table's size (0: a free slot): start-up asks for the index of
// every routine it makes or attaches.
int16_t first_index[2 * TABLE_SIZE] = {};
static_assert((TABLE_SIZE & (TABLE_SIZE - 1)) == 0 && TABLE_SIZE < INT16_MAX,
              "the probe masks with twice the table's size and keeps indices in 16 bits");

int16_t& first_index_slot(Routine fn) {
    constexpr uint32_t mask = 2 * TABLE_SIZE - 1;
    uint32_t i = uint32_t((reinterpret_cast<uintptr_t>(fn) * 0x9E3779B97F4A7C15ull) >> 40) & mask;
    while (first_index[i] && table[first_index[i]] != fn) i = (i + 1) & mask;
    return first_index[i];
}

}  // namespace

namespace {

// The given spec blocks: a root cell holding the pairs, and for each text
// the positions of its blocks in them, in order, the next unused first. The
// index is built at the first spec_block call: start-up from the boot heap
// image only passes over the blocks its routines already hold (take_given),
// and most runs make no routine after that. The texts passed over before the
// index exists are kept and taken when it is built.
Cell* given = nullptr;
bool indexed = true;
std::vector<const char*> taken_before_index;
std::unordered_map<std::string, std::deque<uint32_t>> given_at;

void index_given() {
    if (indexed) return;
    // (Indexed once whole: when memory refuses part of the index, the next
    // call builds it again.)
    given_at.clear();
    uint32_t n = uint32_t(block::buffer(*given)->cell_count());
    for (uint32_t i = 0; i + 1 < n; i += 2) {
        const Cell text = block::buffer(*given)->cells()[i];
        if (type_of(text) != TYPE_STRING || type_of(block::buffer(*given)->cells()[i + 1]) != TYPE_BLOCK) continue;
        std::string key(size_t(binary::measure(text, -1, false)), '\0');
        binary::write(reinterpret_cast<uint8_t*>(key.data()), text, -1, false);
        given_at[key].push_back(i + 1);
    }
    indexed = true;
    for (const char* text : taken_before_index) take_given(text);
    taken_before_index.clear();
}

}  // namespace

void give_spec_blocks(const Cell& pairs) {
    if (!given) given = roots::append(make_none());
    *given = pairs;
    given_at.clear();
    taken_before_index.clear();
    indexed = false;
}

void spec_block(Cell* out, const char* text) {
    index_given();
    auto it = given_at.find(text);
    if (it != given_at.end() && !it->second.empty()) {
        *out = block::buffer(*given)->cells()[it->second.front()];
        it->second.pop_front();
        return;
    }
    lexer::scan(out, reinterpret_cast<const uint8_t*>(text), int64_t(std::strlen(text)), lexer::Options{});
}

int32_t add(Routine fn) {
    if (next_index > TABLE_SIZE) internal_fault();
    table[next_index] = fn;
    int16_t& first = first_index_slot(fn);
    if (!first) first = int16_t(next_index);
    return next_index++;
}

namespace {

// The function's table index: the one it has, else a new one.
int32_t index_of(Routine fn) {
    if (int16_t first = first_index_slot(fn)) return first;
    return add(fn);
}

}  // namespace

Cell* push(const Entry& e) {
    int32_t index = index_of(e.fn);
    Cell* spec = stack::push(make_none());
    spec_block(spec, e.spec);
    Cell* r = routine::push(*spec, nullptr, index, e.result_type, false);
    *spec = *r;
    stack::pop(uint32_t(stack::top() - spec - 1));
    return spec;
}

void attach(std::span<const Entry> entries) {
    for (const Entry& e : entries) {
        (void)index_of(e.fn);
        take_given(e.spec);
    }
}

void take_given(const char* text) {
    if (!indexed) {
        taken_before_index.push_back(text);
        return;
    }
    auto it = given_at.find(text);
    if (it != given_at.end() && !it->second.empty()) it->second.pop_front();
}

void make_words(std::span<const Entry> entries) {
    for (const Entry& e : entries) {
        stack::Mark mark;
        Cell* r = push(e);
        Cell word = context::add_global(symbol::make(e.word), false, true);
        context::set(word, *r);
    }
}

void exec(const Cell& r) {
    SeriesBuffer* more = memory::buffer_of(r.data3);
    int32_t index = cell_integer(more->cells()[2]);
    int32_t result_type = cell_integer(more->cells()[4]);
    if (index < 1 || index >= next_index || !table[index]) fire(ErrorId::internal_not_done);
    // The type word of each argument, taken from the spec when the routine
    // was made: the spec block itself is shared with reflection and may
    // have been edited since.
    Cell types[MAX_ARGS];
    const Cell type_words = more->cells()[5];
    int32_t count = block::ks_length(type_words);
    if (count > MAX_ARGS) internal_fault();
    for (int32_t i = 0; i < count; ++i) {
        types[i] = *block::ks_abs_at(type_words, i);
        if (type_of(types[i]) != TYPE_WORD) fire(ErrorId::script_invalid_type_spec, {types[i]});
    }
    Cell* frame = stack::state.arguments;
    Arg args[MAX_ARGS];
    for (int32_t i = 0; i < count; ++i) {
        const Cell& type_word = types[i];
        Cell& value = frame[i];
        // The type word's canonical id, compared with each type's.
        int32_t type = symbol::resolve(int32_t(type_word.data2));
        if (type != words::canonical(words::Sym::any_type_t)) {
            Cell allowed = *context::get(type_word);
            bool ok = type_of(allowed) == TYPE_TYPESET
                ? typeset::has(allowed, type_of(value))
                : type_of(allowed) == TYPE_DATATYPE && datatype::type_of_value(allowed) == type_of(value);
            if (!ok)
                fire(ErrorId::script_expect_arg,
                     {stack::current_call_word(), datatype::make(type_of(value)), stack::call_arg_word(i + 1)});
        }
        if (type == words::canonical(words::Sym::logic_t))
            args[i].integer = value.data1 ? 1 : 0;
        else if (type == words::canonical(words::Sym::integer_t))
            args[i].integer = cell_integer(value);
        else if (type == words::canonical(words::Sym::float_t))
            args[i].number = cell_double(value);
        else
            args[i].cell = &value;
    }
    Result result = table[index](args, count);
    frame = stack::state.arguments;
    switch (result_type) {
    case TYPE_LOGIC:
        frame[0] = logic::make_cell(result.integer != 0);
        break;
    case TYPE_INTEGER:
        frame[0] = make_integer(result.integer);
        break;
    case TYPE_FLOAT:
        frame[0] = float_::make_cell(result.number);
        break;
    default:
        break;
    }
    stack::state.top = frame + 1;
}

}  // namespace kel::routines
