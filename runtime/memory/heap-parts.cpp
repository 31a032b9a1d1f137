#include "runtime/memory/heap-parts.h"

#include "runtime/datatypes/context.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/word.h"
#include "runtime/evaluator/call-stack.h"
#include "runtime/memory/collector.h"

namespace kel::heap_parts {

namespace {

bool made = false;
heap_image::Fingerprint core;

// The start-up of the modules that read the parts' C++ state, and hold
// nothing in the heap.
void with_parts() {
    object::wire_services();
    stack::init_calls();
}

}  // namespace

void build() {
    if (made) return;
    // Made with the collector held off, as the rest of start_runtime is.
    bool active = collector::active();
    collector::set_active(false);
    symbol_table::reserve();
    context::reserve_global();
    words::build();
    datatype::make_words(word::make_global);
    error::build();
    collector::set_active(active);
    made = true;
    with_parts();
}

bool built() { return made; }

State save() {
    State state{};
    words::save(state);
    datatype::save(state);
    error::save(state);
    return state;
}

void attach(const State& state) {
    words::attach(state);
    datatype::attach(state, word::make_global);
    error::attach(state);
    made = true;
    with_parts();
}

void set_fingerprints(const heap_image::Fingerprint& before) { core = before; }

const heap_image::Fingerprint& core_fingerprint() { return core; }

}  // namespace kel::heap_parts
