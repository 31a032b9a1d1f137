// Runs of small series made back to back with nothing else allocated
// between (the pieces a text is cut into), each placed with no check of its
// own once the run was found to fit.
//
// `reserve_run` answers whether the active series frame holds `bytes` more
// (the run's capacities, each a multiple of 16, plus BUFFER_OVERHEAD
// apiece) and the active node frame `count` more nodes; it takes nothing
// and never collects. It answers false under stress, during a cycle or when
// the frames lack the room: the run's series are then made by
// alloc_series. After it answered true, each `alloc_reserved` makes one
// series of the run: `capacity` bytes (a multiple of 16) of `unit`-byte
// units, the head at 0 and the tail at `used` bytes, the data left as it
// was. Nothing between the calls of one run may allocate; nothing in them
// collects or moves a buffer.
#pragma once
#include <cstdint>

#include "runtime/memory/memory.h"

namespace kel::memory {

bool reserve_run(uint64_t bytes, uint32_t count);
NodeId alloc_reserved(uint64_t capacity, uint32_t unit, uint64_t used);
// A run of one in one call: the series alloc_reserved makes when
// reserve_run(capacity + BUFFER_OVERHEAD, 1) answers true, else 0 (nothing
// taken).
NodeId alloc_if_room(uint64_t capacity, uint32_t unit, uint64_t used);

}  // namespace kel::memory
