/*
 * Natives that work on series data: parse runs grammar rules over input, checksum computes CRCs,
 * digests and HMACs, compress and decompress run coders, and transcode lexes source text into
 * values. They share a small frame layer: args() gives the argument slots, used() tests a
 * refinement's slot index, and result() stores the answer in the first slot. bytes_of turns string
 * or binary input into a byte span, and binary_result wraps bytes as a new binary!. The cap set
 * through set_output_cap, when nonzero, replaces the longest binary! as the bound on coder output
 * in code_result.
 */
#include "runtime/evaluator/natives-data.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "runtime/checksum/adler32.h"
#include "runtime/checksum/crc32.h"
#include "runtime/checksum/digest.h"
#include "runtime/checksum/internet-checksum.h"
#include "runtime/checksum/methods.h"
#include "runtime/core/fire.h"
#include "runtime/core/system.h"
#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/runtime-words.h"
#include "runtime/datatypes/series-units.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/word.h"
#include "runtime/evaluator/exits.h"
#include "runtime/io/compression.h"
#include "runtime/io/lexer.h"
#include "runtime/io/simple-io.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/stack.h"
#include "runtime/parse/parser.h"

namespace kel::natives::data {

namespace {

// The current native's argument slots, starting at the slot that will hold the result.
inline Cell* args() { return stack::state.arguments; }
// For each refinement, r holds the index of its argument slot, or -1 when the refinement was not
// given.
inline bool used(const int32_t* r, int i) { return r[i] != -1; }

void result(const Cell& value) {
    Cell* a = args();
    // The answer goes into slot 0, and the top moves to just above it, so anything the native
    // pushed is dropped from the stack.
    a[0] = value;
    stack::state.top = a + 1;
}

// The input bytes of a string-like or binary! value from its index: a
// binary!'s own bytes (a view, good until the next allocation), or the
// UTF-8 form of a string kept in `scratch`.
std::span<const uint8_t> bytes_of(const Cell& value, std::vector<uint8_t>& scratch) {
    if (type_of(value) == TYPE_BINARY) {
        Cell v = value;
        int32_t n = binary::ks_length(v);
        return {binary::ks_head(v), size_t(n)};
    }
    // The string's UTF-8 size is measured first, from its index (-1 meaning to the tail), so
    // scratch is sized once before the bytes are written into it.
    size_t n = size_t(binary::measure(value, -1, false));
    scratch.resize(n);
    binary::write(scratch.data(), value, -1, false);
    return {scratch.data(), scratch.size()};
}

// A new binary! holding the bytes becomes the native's result.
void binary_result(std::span<const uint8_t> bytes) {
    // The new series is stored in the result slot right after it is made, before anything else
    // allocates.
    Cell* made = binary::load_in(bytes.data(), bytes.size(), nullptr);
    result(*made);
}

// parse -------------------------------------------------------------------------

bool same_series(const Cell& a, const Cell& b) { return type_of(a) == type_of(b) && cell_node(a) == cell_node(b); }

uint32_t parse_native(bool, const int32_t* r) {
    Cell* a = args();
    parser::Request request;
    request.input = a[0];
    request.rules = a[1];
    request.case_sensitive = used(r, 0);
    if (used(r, 1)) {
        const Cell& part = a[r[1]];
        int64_t end;
        if (type_of(part) == TYPE_INTEGER) {
            // The end is computed in 64 bits from the input's index plus the length, so large
            // lengths do not wrap. For example, an index of 5 with /part 3 gives an end of 8.
            end = int64_t(int32_t(request.input.data1)) + cell_integer(part);
        } else if (series::is_series_type(type_of(part)) && same_series(part, request.input)) {
            // A position in the same series gives its own index as the end; a position in another
            // series falls through to the error below.
            end = int32_t(part.data1);
        } else {
            fire(ErrorId::script_invalid_refine_arg, {words::refinement(words::Ref::part), part});
        }
        // For example, an index of 5 with /part -10 gives -5, so no rules run.
        if (end <= 0) {
            // Nothing to parse: the answer is whether the input is empty.
            Cell input = request.input;
            result(logic::make_cell(series::length_in_units(input, true) <= 0));
            return 0;
        }
        // An end beyond 32 bits is clamped to INT32_MAX before it goes into the request.
        request.part = end > INT32_MAX ? INT32_MAX : int32_t(end);
    }
    // The callback pointer refers to the argument slot, which stays on the stack for the whole
    // parse.
    if (used(r, 2)) request.callback = &a[r[2]];
    // The parser's answer goes into a pushed cell, so it stays held on the stack while the rules
    // run and allocate.
    Cell* out = stack::push(make_none());
    // A break, continue, return or exit Kel code in the rules sent goes on as
    // this call's status.
    uint32_t status = interpreter::catch_exits(interpreter::ALL_EXITS, [&] {
        parser::process(out, request);
        return 0u;
    });
    if (status) {
        // With a status, the stack is cut back to just above slot 0 and the status goes out as
        // this native's own.
        stack::state.top = a + 1;
        return status;
    }
    result(*out);
    return 0;
}

// checksum ------------------------------------------------------------------------

Cell method_word(const Cell& method) {
    Cell w = method;
    // The whole header is replaced, so the error shows a plain word: a lit-word or other word
    // kind, along with any header flags, is dropped.
    w.header = TYPE_WORD;
    return w;
}

uint32_t checksum_native(bool, const int32_t* r) {
    Cell* a = args();
    Cell data = a[0];
    Cell method = a[1];
    uint32_t dt = type_of(data);
    if (dt == TYPE_FILE) {
        // A file is read whole as bytes first, through the file layer.
        Cell* bytes = stack::push(make_none());
        // A failed read returns its status unchanged.
        if (uint32_t s = simple_io::read(bytes, data, nullptr, nullptr, true, false)) return s;
        // The bytes are written into the argument slot, so they stay held after the pushed cell is
        // gone.
        data = a[0] = *bytes;
        dt = TYPE_BINARY;
    } else if (dt != TYPE_STRING && dt != TYPE_BINARY) {
        fire(ErrorId::script_invalid_arg, {data});
    }
    std::vector<uint8_t> scratch;
    std::optional<checksum::Method> m;
    // The method must be some kind of word whose symbol checksum::method_of recognizes; anything
    // else raises with the method as given.
    if (word::is_any_word(type_of(method))) m = checksum::method_of(word::symbol_of(method));
    if (!m) fire(ErrorId::script_invalid_arg, {method});
    bool with = used(r, 0);
    // These three methods give an integer! and accept no /with.
    bool plain = *m == checksum::Method::crc32 || *m == checksum::Method::tcp || *m == checksum::Method::adler32;
    if (with && plain) fire(ErrorId::script_invalid_refine_arg, {words::refinement(words::Ref::with), method});
    std::span<const uint8_t> bytes = bytes_of(data, scratch);
    switch (*m) {
    case checksum::Method::crc32:
        // Each 32-bit sum is cast to int32, so a value above INT32_MAX comes back as a negative
        // integer!.
        result(make_integer(int32_t(checksum::crc32(bytes))));
        return 0;
    case checksum::Method::tcp:
        result(make_integer(int32_t(checksum::internet_checksum(bytes))));
        return 0;
    case checksum::Method::adler32:
        result(make_integer(int32_t(checksum::adler32(bytes))));
        return 0;
    default:
        break;
    }
    std::optional<checksum::DigestValue> value;
    if (with) {
        Cell spec = a[r[0]];
        uint32_t st = type_of(spec);
        // An integer spec selects the hash-table checksum, which raises internal/not-done. The
        // hash method with a string or binary! key raises just below.
        if (st == TYPE_INTEGER) fire(ErrorId::internal_not_done);  // the hash-table checksum is not built
        if (st != TYPE_BINARY && st != TYPE_STRING) fire(ErrorId::script_invalid_arg, {spec});
        if (*m == checksum::Method::hash)
            fire(ErrorId::script_invalid_refine_arg, {words::refinement(words::Ref::with), spec});
        std::vector<uint8_t> key_scratch;
        std::span<const uint8_t> key = bytes_of(spec, key_scratch);
        // The HMAC uses the method's digest, with the key bytes taken from the spec's index.
        value = checksum::hmac(*checksum::digest_of(*m), bytes, key);
    } else {
        if (*m == checksum::Method::hash)
            fire(ErrorId::script_invalid_refine_arg, {words::refinement(words::Ref::with), method});
        value = checksum::digest(*checksum::digest_of(*m), bytes);
    }
    // When the digest or HMAC gives no value, the error shows the method as a plain word.
    if (!value) fire(ErrorId::script_invalid_arg, {method_word(method)});
    binary_result(value->view());
    return 0;
}

// compress, decompress -----------------------------------------------------------

compression::Method compression_method(const Cell& method) {
    std::optional<compression::Method> m;
    if (word::is_any_word(type_of(method))) m = compression::method_of(word::symbol_of(method));
    if (!m) fire(ErrorId::script_invalid_arg, {method});
    return *m;
}

// The most output a coder may produce: the longest binary!, unless a test
// set a smaller cap (0 means that longest binary!).
uint64_t output_cap = 0;

// A nonzero cap wins over the longest binary!.
uint64_t largest_output() { return output_cap ? output_cap : memory::largest_series(1); }

// Runs a coder over the bytes of the first argument into growing memory held
// to the longest binary!, so a stream that expands past it stops there and
// raises script/too-long without taking more memory; its output becomes the
// result, and any other failure raises script/invalid-data. Memory the
// growing output or the coder is refused raises internal/no-memory.
template <class Coder>
uint32_t code_result(Coder&& coder, uint64_t limit = 0) {
    // A limit of 0 or one above the bound becomes the bound. For example, decompress /size 100
    // keeps 100 as the limit, while no /size uses the whole bound.
    if (limit == 0 || limit > largest_output()) limit = largest_output();
    std::vector<uint8_t> scratch;
    std::span<const uint8_t> in = bytes_of(args()[0], scratch);
    // The sink grows as output arrives but never past the limit; output that would go further ends
    // with the too_small code.
    compression::GrowingSink sink{size_t(limit)};
    compression::Code code = coder(in, sink).code;
    if (code == compression::Code::too_small) fire(ErrorId::script_too_long);
    if (code != compression::Code::ok) fire(ErrorId::script_invalid_data);
    binary_result(sink.bytes());
    return 0;
}

uint32_t compress_native(bool, const int32_t* r) {
    Cell* a = args();
    compression::Method m = compression_method(a[1]);
    int level = compression::DEFAULT_LEVEL;
    if (used(r, 0)) {
        Cell lvl = a[r[0]];
        int32_t n = cell_integer(lvl);
        // Levels run from 1 up to the method's own maximum; 0, or anything above that maximum,
        // raises with the level cell.
        if (n < 1 || n > compression::max_level(m)) fire(ErrorId::script_out_of_range, {lvl});
        level = n;
    }
    return code_result([&](std::span<const uint8_t> in, compression::ByteSink& sink) {
        return compression::compress(m, in, level, sink);
    });
}

uint32_t decompress_native(bool, const int32_t* r) {
    Cell* a = args();
    compression::Method m = compression_method(a[1]);
    size_t size = 0;
    if (used(r, 0)) {
        Cell sz = a[r[0]];
        int32_t n = cell_integer(sz);
        // A size of 0 is allowed: as the limit it becomes the largest output, and as the starting
        // room it is 0.
        if (n < 0) fire(ErrorId::script_out_of_range, {sz});
        size = size_t(n);
    }
    // The size given bounds the output (more raises script/too-long), and
    // the room taken first is never more than the input can expand to. gzip
    // reads its size from its trailer and ignores the one given.
    if (m == compression::Method::gzip) size = 0;
    // The size is passed twice: as the coder's starting room and as code_result's limit on the
    // output.
    return code_result(
        [&](std::span<const uint8_t> in, compression::ByteSink& sink) {
            uint64_t expansion =
                m == compression::Method::zstd ? compression::ZSTD_MAX_EXPANSION : compression::DEFLATE_MAX_EXPANSION;
            // The starting room is capped at the input size times the method's largest expansion.
            // For example, 1000 input bytes with /size 2000000000 starts with at most 1000 times
            // that expansion.
            uint64_t most = uint64_t(in.size()) * expansion;
            return compression::decompress(m, in, size_t(std::min<uint64_t>(size, most)), sink);
        },
        size);
}

// transcode ------------------------------------------------------------------------

uint32_t transcode_native(bool, const int32_t* r) {
    Cell* a = args();
    Cell source = a[0];
    // The source is rooted so it stays held while the lexer allocates.
    Rooted keep(source);
    lexer::TranscodeOptions o;
    // The refinement slots follow the spec's order: /next, /one, /prescan, /scan, /part, /into,
    // /trace. The last three pass pointers to their argument slots.
    o.next = used(r, 0);
    o.one = used(r, 1);
    o.prescan = used(r, 2);
    o.scan = used(r, 3);
    if (used(r, 4)) o.part = &a[r[4]];
    if (used(r, 5)) o.into = &a[r[5]];
    if (used(r, 6)) o.trace = &a[r[6]];
    // The lexer writes into a pushed cell, so its output stays held while it allocates.
    Cell* out = stack::push(make_none());
    lexer::transcode(out, source, o);
    result(*out);
    return 0;
}

}  // namespace

// Setting the cap answers the previous one, so a caller can restore it afterwards; 0 restores the
// bound of the longest binary!.
uint64_t set_output_cap(uint64_t bytes) {
    uint64_t previous = output_cap;
    output_cap = bytes;
    return previous;
}

// Each entry pairs a native with its word and spec; the spec's argument order fixes the slots that
// args() and r[] index above.
void register_natives(Entry* table) {
    table[PARSE] = {parse_native, "parse",
                    R"~("Process a series using dialected grammar rules"
                    input [binary! any-block! any-string!] rules [block!]
                    /case "Uses case-sensitive comparison"
                    /part "Limit to a length or position" length [number! series!]
                    /trace callback [function! [event [word!] match? [logic!] rule [block!] input [series!] stack [block!] return: [logic!]]]
                    return: [logic! block!])~"};
    table[CHECKSUM] = {checksum_native, "checksum",
                       R"~("Computes a checksum, CRC, hash, or HMAC"
                       data [binary! string! file!]
                       method [word!] "MD5 SHA1 SHA256 SHA384 SHA512 CRC32 TCP ADLER32 hash"
                       /with "Extra value for HMAC key or hash table size; not compatible with TCP/CRC32/ADLER32 methods"
                       spec [any-string! binary! integer!] "String or binary for MD5/SHA* HMAC key, integer for hash table size"
                       return: [integer! binary!])~"};
    table[COMPRESS] = {compress_native, "compress",
                       R"~("Compresses data"
                       data [any-string! binary!]
                       method [word!] "zlib deflate gzip zstd"
                       /level "Specify the compression level"
                       lvl [integer!] "1 (fastest) to 9 (smallest), 19 for ZSTD; default: 6, 3 for ZSTD"
                       return: [binary!])~"};
    table[DECOMPRESS] = {decompress_native, "decompress",
                         R"~("Decompresses data"
                         data [binary!]
                         method [word!] "zlib deflate gzip zstd"
                         /size "Specify an uncompressed data size (ignored for GZIP)"
                         sz [integer!] "Uncompressed data size; must not be negative"
                         return: [binary!])~"};
    table[TRANSCODE] = {transcode_native, "transcode",
                        R"~("Translates UTF-8 binary source to values. Returns one or several values in a block"
                        src [binary! string!] "UTF-8 input buffer; string argument will be UTF-8 encoded"
                        /next "Translate next complete value (blocks as single value)"
                        /one "Translate next complete value, returns the value only"
                        /prescan "Prescans only, do not load values. Returns guessed type."
                        /scan "Scans only, do not load values. Returns recognized type."
                        /part "Translates only part of the input buffer"
                        length [integer! binary!] "Length in bytes or tail position"
                        /into "Optionally provides an output block"
                        dst [block!]
                        /trace callback [function! [event [word!] input [binary! string!] type [word! datatype!] line [integer!] token return: [logic!]] routine! [event [word!] input [binary! string!] type [word! datatype!] line [integer!] token return: [logic!]]]
                        return: [block!])~"};
}

}  // namespace kel::natives::data
