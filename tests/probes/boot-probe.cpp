// Start-up from the boot image or from the library's source, seen from a
// fresh process:
//
//   boot-probe dump image|kelbin|source
//                                  builds the environment from the embedded
//                                  image (its heap image restored), from the
//                                  KELBIN image alone (a copy of the
//                                  embedded one) or from the source path,
//                                  then prints every global word with its
//                                  type, the class id of every global
//                                  object, and the spec and body of every
//                                  library function (global, or a field of
//                                  a global object), the fields of every
//                                  object a global word reaches (nested
//                                  objects too) with their types and values,
//                                  the words of the insulation snapshot with
//                                  their types and whether each still holds
//                                  the global word's value, and for every
//                                  global library function where the words
//                                  of its body are bound (the snapshot, the
//                                  global context, its own context or
//                                  another)
//   boot-probe lexer-runs          the scans start-up runs
//   boot-probe file PATH           builds the environment from the image
//                                  in the file
//   boot-probe keep-base PATH      after start-up, loads the image in the
//                                  file again with keep-base, once with the
//                                  collector on and once with it off
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "environment/boot/boot.h"
#include "environment/boot/start.h"
#include "runtime/core/system.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/evaluator/interpreter.h"
#include "runtime/io/kelbin/kelbin.h"
#include "runtime/io/lexer.h"
#include "runtime/memory/collector.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/stack.h"

using namespace kel;

namespace {

const char DUMP[] = R"(
show-fn: func [name f] [
    print [name mold/flat/all spec-of :f]
    print [name mold/flat/all body-of :f]
]
seen: copy []
show-object: func [path obj /local fv] [
    foreach f words-of obj [
        set/any 'fv get/any in obj f
        print [path f type? get/any 'fv]
        unless any [any-function? get/any 'fv object? get/any 'fv same? get/any 'fv system/words] [
            print [path f "value" copy/part mold/flat/all/part get/any 'fv 400 400]
        ]
        if all [function? get/any 'fv path <> "system/"] [show-fn rejoin [path f] :fv]
        if all [object? get/any 'fv not same? fv system/words not find/only/same seen fv] [
            append/only seen fv
            print [path f "class" class-of fv "words" length? words-of fv]
            show-object rejoin [path f "/"] fv
        ]
    ]
]
foreach w sort words-of system/words [
    set/any 'v get/any w
    print [w type? get/any 'v]
    if function? get/any 'v [show-fn w :v]
    if object? get/any 'v [print [w "class" class-of v]]
    if all [object? get/any 'v not find/only/same seen v] [
        append/only seen v
        show-object rejoin [w "/"] v
    ]
]
)";

bool same_cell(const Cell& a, const Cell& b) { return std::memcmp(&a, &b, sizeof(Cell)) == 0; }

// The insulation snapshot: each word, the type of its value, and whether
// the global word holds the same value; sorted by word (the snapshot's
// order follows the global context's, which differs between the paths).
void dump_snapshot() {
    NodeId snap = boot::insulation_snapshot();
    uint32_t n = context::word_count(snap);
    std::printf("snapshot %u words\n", n);
    std::vector<std::string> lines;
    for (uint32_t i = 0; i < n; ++i) {
        int32_t symbol = int32_t(context::word_at(snap, int32_t(i)).data2);
        Cell value = context::values_of(*context::cell_of(snap))[i];
        const Cell* global = context::get(word::make(symbol));
        uint32_t length = 0;
        const uint8_t* name = symbol::spelling(symbol, &length);
        lines.push_back(std::string(reinterpret_cast<const char*>(name), length) + " " +
                        datatype::name(type_of(value)) + (global && same_cell(*global, value) ? " same" : " differs"));
    }
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines) std::printf("snapshot %s\n", line.c_str());
}

// Where the words of a body are bound, one letter a word in the order a
// walk of its blocks, parens and paths meets them: S the insulation
// snapshot, G the global context, F the function's own context, O another
// context, U none.
void binding_letters(NodeId node, NodeId own, std::string& out, std::vector<NodeId>& seen) {
    if (std::find(seen.begin(), seen.end(), node) != seen.end()) return;
    seen.push_back(node);
    SeriesBuffer* b = memory::buffer_of(node);
    for (size_t i = 0; i < b->cell_count(); ++i) {
        Cell c = memory::buffer_of(node)->cells()[i];
        uint32_t t = type_of(c);
        if (t == TYPE_WORD || t == TYPE_GET_WORD || t == TYPE_SET_WORD || t == TYPE_LIT_WORD) {
            NodeId ctx = c.data1;
            out += ctx == 0                          ? 'U'
                : ctx == boot::insulation_snapshot() ? 'S'
                : ctx == context::global()           ? 'G'
                : ctx == own                         ? 'F'
                                                     : 'O';
        } else if (t == TYPE_BLOCK || t == TYPE_PAREN || t == TYPE_PATH || t == TYPE_GET_PATH || t == TYPE_SET_PATH ||
                   t == TYPE_LIT_PATH) {
            binding_letters(cell_node(c), own, out, seen);
        }
    }
}

void dump_bindings() {
    NodeId global = context::global();
    std::vector<std::string> lines;
    for (uint32_t i = 0; i < context::word_count(global); ++i) {
        Cell v = context::values_of(*context::cell_of(global))[i];
        if (type_of(v) != TYPE_FUNCTION) continue;
        Cell body = memory::buffer_of(v.data3)->cells()[0];
        if (type_of(body) != TYPE_BLOCK) continue;
        uint32_t length = 0;
        const uint8_t* name = symbol::spelling(int32_t(context::word_at(global, int32_t(i)).data2), &length);
        std::string letters;
        std::vector<NodeId> seen;
        binding_letters(cell_node(body), v.data1, letters, seen);
        lines.push_back("bindings " + std::string(reinterpret_cast<const char*>(name), length) + " " + letters);
    }
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
}

std::vector<uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Loads the image again with keep-base, the collector set to `on` first.
void load_keeping_base(const std::vector<uint8_t>& image, bool on) {
    collector::set_active(on);
    uint32_t base = roots::literal_base();
    Cell first = *roots::get_root(0);
    kelbin::boot_load(image.data(), image.size(), true);
    std::printf("collector %s: base %s, literal 0 %s, collector %s\n", on ? "on" : "off",
                roots::literal_base() == base ? "kept" : "moved",
                same_cell(*roots::get_root(0), first) ? "unchanged" : "changed",
                collector::active() == on ? "restored" : "not restored");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string mode = argv[1];
    start_runtime();
    with_root_catch([&] {
        if (mode == "dump" && argc == 3) {
            // A copy of the embedded image is not the embedded one: start-up
            // decodes it without the heap image.
            boot::Image embedded = boot::embedded_image();
            std::vector<uint8_t> copy(embedded.data, embedded.data + embedded.size);
            std::string path = argv[2];
            boot::build(path == "source"       ? boot::Image{}
                            : path == "kelbin" ? boot::Image{copy.data(), copy.size()}
                                               : embedded);
            Cell* code = stack::push(make_none());
            lexer::scan(code, reinterpret_cast<const uint8_t*>(DUMP), int64_t(sizeof DUMP - 1), lexer::Options{});
            (void)interpreter::eval(*code, false);
            dump_snapshot();
            dump_bindings();
        } else if (mode == "lexer-runs") {
            uint64_t before = lexer::runs();
            boot::build();
            std::printf("image %s, lexer runs %llu\n", boot::embedded_image().size ? "embedded" : "absent",
                        static_cast<unsigned long long>(lexer::runs() - before));
        } else if (mode == "file" && argc == 3) {
            std::vector<uint8_t> image = read_file(argv[2]);
            boot::build(boot::Image{image.data(), image.size()});
            std::printf("booted\n");
        } else if (mode == "keep-base" && argc == 3) {
            boot::build();
            std::vector<uint8_t> image = read_file(argv[2]);
            load_keeping_base(image, true);
            load_keeping_base(image, false);
        }
    });
    std::fflush(stdout);
    end_process(0);
}
