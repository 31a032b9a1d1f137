// The runtime's parts that start-up makes in the heap and that the boot heap
// image holds as they were made: the runtime word table's words, the
// datatype words and the error catalog, and the working size of the symbol
// table and of the global context's word table. `start_runtime` makes them last,
// after the heap's fingerprint is taken (`core_fingerprint`), so start-up
// from the boot heap image need not make them at all: the image holds
// them, and `attach` sets again the C++ state that points into them (node
// ids, symbol ids, root cells), which `save` recorded when the image was
// written. Made once: `build` does nothing once they exist or are attached.
#pragma once
#include <cstdint>

#include "runtime/core/types.h"
#include "runtime/datatypes/runtime-words.h"
#include "runtime/memory/heap-image.h"

namespace kel::heap_parts {

// The C++ state of the parts: ids and root cell indices, nothing that
// depends on the process's addresses.
struct State {
    int32_t word_symbols[uint32_t(words::Sym::count)];
    int32_t word_canonicals[uint32_t(words::Sym::count)];
    NodeId word_block;
    int32_t word_changed;
    int64_t type_words[TYPE_TOTAL];  // root index of each datatype's word, -1 for none
    int64_t error_catalog;
    int64_t error_prototype;
    int64_t error_ready;
};

// Makes the parts unless they exist (the collector held off meanwhile).
void build();
// Whether they exist (made or attached).
bool built();
// Their state now (they exist).
State save();
// Points the runtime at the parts a restored heap holds.
void attach(const State& state);

// The heap's fingerprint before the parts were made, and after (see
// heap_image::restore, which takes one for the other).
void set_fingerprints(const heap_image::Fingerprint& core);
const heap_image::Fingerprint& core_fingerprint();

}  // namespace kel::heap_parts

// Each module's share.
namespace kel::symbol_table {
// Grows the table, made small, to its working size.
void reserve();
}  // namespace kel::symbol_table

namespace kel::context {
// Grows the global context's word table, made small, to its working size.
void reserve_global();
}  // namespace kel::context

namespace kel::words {
// The table's fixed series, made before the fingerprint is taken; `build`
// fills it.
void reserve();
void save(heap_parts::State& state);
void attach(const heap_parts::State& state);
}  // namespace kel::words

namespace kel::datatype {
void save(heap_parts::State& state);
void attach(const heap_parts::State& state, Cell (*make_global)(const char*));
}  // namespace kel::datatype

namespace kel::error {
void save(heap_parts::State& state);
void attach(const heap_parts::State& state);
}  // namespace kel::error
