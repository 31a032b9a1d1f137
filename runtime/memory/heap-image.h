// The series heap written as bytes and put back in one piece: start-up's way
// of taking the environment the library built at build time instead of
// building it again (docs/internals/start-up.md).
//
// `write` records every live series as it lies in the series frames (after
// a full collection, so the frames hold only live buffers, packed), the
// contents of the fixed series (the root block, the runtime word table),
// the node frames with their free lists, and the pacing figures; `restore`
// copies the frames' bytes back in bulk, points each live node at its
// buffer with one walk over the frames, and puts the fixed series' contents
// and the node frames back. Node ids, symbol ids and table indices are kept
// as they are: a cell is restored as it was written, never decoded.
//
// An image belongs to one executable and to one state of the runtime: it
// holds the `Fingerprint` of the heap as `start_runtime` left it before
// making the parts every image holds again (heap-parts.h), and `restore`
// refuses (changing nothing) unless the heap it replaces has that
// fingerprint, or one `treat_as` vouches for, since the runtime's C++ state
// holds node ids of those first series.
//
// The image carries CRC-32C checks over all its bytes. `restore` takes
// nothing from a damaged image: the lead, the records, the node slots and
// the fixed series' data are checked (with the bounds of every part) before
// the heap changes; each series frame's bytes, once copied into the frame,
// before the walk follows their sizes and node ids. A damaged frame is found
// after the heap's frames were overwritten: the heap is then unusable and
// the caller ends the process. What the C++ state set while the image's series
// were made (root cells it points at, tables it filled) is the caller's to
// set again; `extra` bytes travel with the image for it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "runtime/core/cell.h"

namespace kel::heap_image {

// What identifies the heap as `start_runtime` has made it: the nodes handed
// out, the bytes placed in the series frames, the frames, and the fixed
// series.
struct Fingerprint {
    uint32_t node_frames = 0;
    uint32_t nodes_taken = 0;
    uint32_t series_frames = 0;
    uint32_t fixed_count = 0;
    uint64_t series_bytes = 0;
    uint64_t fixed_nodes = 0;  // the fixed series' node ids, summed with their positions
    bool operator==(const Fingerprint&) const = default;
};

// The heap's fingerprint now.
Fingerprint fingerprint();

// A heap of fingerprint `later` holds nothing that a restore must keep
// beyond what it held at `earlier` (start_runtime made, in between, only
// parts that every image holds again): `restore` takes the one for the
// other.
void treat_as(const Fingerprint& later, const Fingerprint& earlier);

// Collects, then writes the heap: the `start` fingerprint it must be
// restored over, the series (the fixed series `skip` names are left out:
// the argument stack, whose cells belong to the running code) and `extra`.
// Refuses with internal/not-done a heap that cannot be written so (a big
// series, a fixed series made after `start`).
std::vector<uint8_t> write(const Fingerprint& start, std::span<const NodeId> skip, std::span<const uint8_t> extra);

enum class Restored {
    done,
    // Written over another heap (another fingerprint, node frames or fixed
    // series), or a collection is running: nothing changed.
    other_heap,
    // Not a whole image: no lead, a wrong magic, a size other than the bytes
    // given, a part out of bounds, a check that fails. The heap may have
    // changed (see above).
    damaged,
};

// Replaces the heap with the image when the image is whole and the heap's
// fingerprint is the image's; the image's extra bytes in `extra`.
Restored restore(const uint8_t* image, size_t size, std::span<const uint8_t>* extra);

}  // namespace kel::heap_image
