// The scratch block of a text decoder: one block per decode collects the
// values of what is still being read (the open JSON containers, the CSV
// line); closing one moves its values out into a new block made at their
// number, so every block the decoder answers is made once, at its final
// size, and the scratch block's room is reused for the next.
//
// The scratch block is the decoder's own: no code was ever decoded from it,
// so its writes need no code barrier. It must stay put (an argument cell).
#pragma once
#include <cstdint>

#include "runtime/core/cell.h"

namespace kel::work_block {

// The value after the block's last cell: in place while the block has room,
// else through its growth. Answers whether it allocated (then the
// collector may have moved any buffer).
bool append(const Cell& work, const Cell& value);

// A new block! on the argument stack holding the cells of `work` from index
// `start` to its tail (room for one cell when there are none: a block's
// least); `work` is cut back to `start`. May allocate.
Cell* push_taken(const Cell& work, int32_t start);

}  // namespace kel::work_block
