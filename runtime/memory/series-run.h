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

// The capacity a run gives a text of `count` one-byte units: whole 16-byte
// units, 16 for an empty one.
inline uint64_t text_room(uint64_t count) { return (count + 15 + (count == 0)) & ~uint64_t(15); }

bool reserve_run(uint64_t bytes, uint32_t count);
NodeId alloc_reserved(uint64_t capacity, uint32_t unit, uint64_t used);
// A run of one in one call: a series of one-byte units holding a copy of
// `count` bytes (its head at 0, its tail at count, its capacity the next
// multiple of 16), made when the frames have room for it, else 0 (nothing
// taken). The bytes may be another series' own: nothing moves.
NodeId copy_bytes_if_room(const uint8_t* bytes, uint64_t count);

}  // namespace kel::memory
