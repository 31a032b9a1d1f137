// Start-up of the lexer, its handler tables, string input through the scratch
// area, and the services it fills for the conversions that load from text.
#include "runtime/io/lexer.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "runtime/core/fire.h"
#include "runtime/core/system.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/value-from-text.h"
#include "runtime/datatypes/word.h"
#include "runtime/io/lexer-state.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/stack.h"
#include "runtime/text/unicode.h"

namespace kel::lexer {

void init_value_stack();

// Handler pair k belongs to terminal state 65 + k.
Handler scanners[36] = {
    scan_eof,        scan_error,       scan_block_open, scan_block_close, scan_block_open, scan_paren_close,
    scan_brace_open, scan_brace_close, scan_map_open,   scan_path,        scan_construct,  scan_comment,
    scan_comma,      check_string,     scan_word,       scan_issue,       nullptr,         nullptr,
    nullptr,         nullptr,          nullptr,         nullptr,          nullptr,         nullptr,
    nullptr,         nullptr,          nullptr,         nullptr,          nullptr,         nullptr,
    nullptr,         nullptr,          nullptr,         nullptr,          nullptr,         nullptr,
};
Handler loaders[36] = {
    nullptr,    nullptr,     nullptr,     nullptr,      nullptr,         nullptr,
    nullptr,    nullptr,     nullptr,     nullptr,      nullptr,         nullptr,
    nullptr,    load_string, load_word,   load_word,    load_integer,    load_refinement,
    load_char,  load_file,   load_binary, load_percent, load_float,      load_float_special,
    load_tuple, load_date,   load_pair,   load_point,   load_time,       load_money,
    load_tag,   load_url,    load_email,  load_hex,     load_raw_string, load_ref,
};

const ExitState exit_states[EXIT_STATE_COUNT] = {
    {"eof", 0},
    {nullptr, TYPE_ERROR},
    {nullptr, TYPE_BLOCK},
    {nullptr, TYPE_BLOCK},
    {nullptr, TYPE_PAREN},
    {nullptr, TYPE_PAREN},
    {nullptr, TYPE_STRING},
    {nullptr, TYPE_STRING},
    {nullptr, TYPE_MAP},
    {nullptr, TYPE_PATH},
    {nullptr, TYPE_DATATYPE},
    {"comment", 0},
    {nullptr, TYPE_STRING},
    {nullptr, TYPE_WORD},
    {nullptr, TYPE_ISSUE},
    {nullptr, TYPE_INTEGER},
    {nullptr, TYPE_REFINEMENT},
    {nullptr, TYPE_CHAR},
    {nullptr, TYPE_FILE},
    {nullptr, TYPE_BINARY},
    {nullptr, TYPE_PERCENT},
    {nullptr, TYPE_FLOAT},
    {nullptr, TYPE_FLOAT},
    {nullptr, TYPE_TUPLE},
    {nullptr, TYPE_DATE},
    {nullptr, TYPE_PAIR},
    {nullptr, TYPE_TIME},
    {nullptr, TYPE_MONEY},
    {nullptr, TYPE_TAG},
    {nullptr, TYPE_URL},
    {nullptr, TYPE_EMAIL},
    {"hex", 0},
    {"rawstring", 0},
    {nullptr, TYPE_REF},
};

Cell exit_state(int32_t position) {
    if (position < 1 || position > EXIT_STATE_COUNT) return make_none();
    const ExitState& e = exit_states[position - 1];
    return e.word ? word::make_global(e.word) : datatype::make(e.type);
}

namespace {

// The scratch area for string input: a heap block that never moves, used in
// stack order by nested scans.
uint8_t* scratch = nullptr;
int64_t scratch_used = 0;

// Whether only blanks and comments follow in the text after `from`.
bool nothing_after(const uint8_t* text, int64_t length) {
    Options o;
    o.scan = true;
    Result r = scan(nullptr, text, length, o);
    return r.type == 0;
}

// After a load that stopped on a language error: a syntax error is kept
// and its error value, left on the argument stack above `top`, dropped; any
// other error is raised again. Other throws never stop at the load.
void end_quietly(Cell* top) {
    ErrorId id = error_in_flight().id;
    if (id < ErrorId::syntax_invalid || id > ErrorId::syntax_bad_char) system_throw(thrown::ERROR);
    stack::pop(uint32_t(stack::top() - top));
}

// The single value a string holds, or none.
void load_one(Cell* out, const Cell& text) {
    Cell value = make_none();
    Rooted keep(value);
    Options o;
    o.one = true;
    Cell copy = text;
    Cell* top = stack::top();
    bool failed = catch_error([&] {
        Result r = scan_string(&value, copy, -1, o);
        Cell rest = copy;
        int32_t total = string::ks_length(rest);
        if (r.consumed < total) {
            // Only blanks may follow.
            Cell tail = copy;
            string::ks_skip(tail, int32_t(r.consumed));
            Options s;
            s.scan = true;
            Cell none = make_none();
            Result after = scan_string(&none, tail, -1, s);
            if (after.type != 0) value = make_none();
        }
        if (r.type == int32_t(TYPE_ERROR) || r.values != 1) value = make_none();
    });
    if (failed) {
        end_quietly(top);
        value = make_none();
    }
    *out = value;
}

// The type of the first token of a spelling (scan mode, one token).
uint32_t scan_spelling(const uint8_t* utf8, uint32_t length) {
    // The spelling lives in a series buffer: copy it out first.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[length + 1]);
    std::memcpy(copy.get(), utf8, length);
    Options o;
    o.one = true;
    o.scan = true;
    Result r = scan(nullptr, copy.get(), length, o);
    if (r.consumed < int64_t(length) && !nothing_after(copy.get() + r.consumed, length - r.consumed)) return TYPE_ERROR;
    return uint32_t(r.type);
}

}  // namespace

bool reads_as_word(const uint8_t* utf8, uint32_t length) {
    if (length == 0) return false;
    std::unique_ptr<uint8_t[]> copy(new uint8_t[length]);
    std::memcpy(copy.get(), utf8, length);
    // A quiet scan first: most texts that are not words stop here, without
    // the syntax error a load would raise.
    Options scanning;
    scanning.one = true;
    scanning.scan = true;
    Result scanned = scan(nullptr, copy.get(), length, scanning);
    if (scanned.type != int32_t(TYPE_WORD) || scanned.consumed != int64_t(length)) return false;
    // The scan does not tell where the token began (blanks before it are
    // skipped): the word loaded must have the whole text as its spelling.
    Cell value = make_none();
    Rooted keep(value);
    Options loading;
    loading.one = true;
    Cell* top = stack::top();
    bool same = false;
    bool failed = catch_error([&] {
        Result r = scan(&value, copy.get(), length, loading);
        if (r.values != 1 || type_of(value) != TYPE_WORD) return;
        uint32_t n = 0;
        const uint8_t* spelling = symbol::spelling(word::symbol_of(value), &n);
        same = n == length && std::memcmp(spelling, copy.get(), length) == 0;
    });
    if (failed) {
        end_quietly(top);
        return false;
    }
    return same;
}

namespace {

// A whole string loaded as source (`to block!` of a string).
void load_all(Cell* out, const Cell& text) {
    Cell value = make_none();
    Rooted keep(value);
    scan_string(&value, text, -1, Options{});
    *out = value;
}

}  // namespace

void init() {
    init_value_stack();
    if (!scratch) {
        scratch = static_cast<uint8_t*>(std::malloc(size_t(SCRATCH_BYTES)));
        if (!scratch) fire(ErrorId::internal_no_memory);
    }
    value_from_text::install(load_one);
    word::lexer_services().load_value = load_one;
    word::lexer_services().scan_spelling = scan_spelling;
    block::services().load_string = load_all;
    for (uint32_t e = 1; e <= event::ERROR; e <<= 1) event_word(e);
}

Result scan_string(Cell* out, const Cell& str, int32_t length, const Options& options) {
    Cell text = str;
    int32_t available = string::ks_length(text);
    if (length < 0 || length > available) length = available;
    uint32_t unit = string::buffer(text)->unit();
    int64_t need = int64_t(length) * (unit == 1 ? 2 : unit == 2 ? 3 : 4) + 1;
    std::unique_ptr<uint8_t[]> own;
    uint8_t* room;
    int64_t saved = scratch_used;
    if (scratch && need <= SCRATCH_BYTES - scratch_used) {
        room = scratch + scratch_used;
    } else {
        own.reset(new uint8_t[size_t(need)]);
        room = own.get();
    }
    int64_t bytes = length == 0 ? 0 : unicode::to_utf8_buffer(text, room, need, length, false);
    if (room != own.get()) scratch_used += bytes;
    struct Restore {
        int64_t& used;
        int64_t saved;
        ~Restore() { used = saved; }
    } restore{scratch_used, saved};
    Result r = scan(out, room, bytes, options, &text);
    // Characters consumed.
    int64_t chars = 0;
    for (int64_t i = 0; i < r.consumed && i < bytes; i++)
        if ((room[i] & 0xC0) != 0x80) chars++;
    r.consumed = chars;
    return r;
}

}  // namespace kel::lexer
