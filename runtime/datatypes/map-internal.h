// map!: the action slots its files define and register, declared for the
// files of the module only (other modules reach them through the datatype
// record); what other modules call is in map.h.
#pragma once
#include <cstdint>

#include "runtime/core/cell.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/map.h"

namespace kel::map {

// Pairs with or without a table (map-table.cpp) ----------------------------

// The key cell found for the key, or null.
Cell* find_key(const Cell& m, const Cell& key, int32_t op);
// The next key cell equal to the key (COMP_EQUAL, same type); `bucket` -1
// starts, and the three in/out words carry the walk from call to call.
const Cell* find_next_equal(const Cell& m, const Cell& key, int32_t* bucket, int32_t* end, int32_t* step);
// The removed pair of a key revived by a store.
void revived(const Cell& m);
// The pair just appended at `position` (its key normal and absent) entered;
// the pair that passes SMALL_MAP makes the table. May allocate.
void entered(const Cell& m, int32_t position);
// The pair of the key cell removed (its value's header word set to 0).
void remove_key(const Cell& m, Cell* key_cell);
// Every pair gone.
void clear_pairs(const Cell& m);
// The table a map got when it grew past SMALL_MAP forgotten (its block
// holds no more than SMALL_MAP pairs again).
void forget_grown_table(const Cell& m);

// Action slots --------------------------------------------------------------

void make(Cell* out, Cell* proto, Cell* spec, uint32_t type);
void to(Cell* out, Cell* proto, Cell* spec, uint32_t type);
void reflect(Cell* out, Cell* value, int32_t field);
int64_t form(Cell value, Cell buffer, bool part, int64_t limit);
int64_t mold(Cell value, Cell buffer, const MoldOptions& options);
void eval_path(Cell* out, Cell* parent, Cell* element, Cell* value, const PathStep& step);
int32_t compare(const Cell& value1, const Cell& value2, int32_t op);
void clear(Cell* out, Cell* series);
void copy(Cell* out, Cell* series, const CopyOptions& options);
void find(Cell* out, Cell* series, Cell* value, const FindOptions& options);
int32_t length(Cell* series);
void put(Cell* out, Cell* series, Cell* key, Cell* value, bool case_sensitive);
void remove(Cell* out, Cell* series, Cell* part, Cell* key);
void select(Cell* out, Cell* series, Cell* value, const FindOptions& options);

}  // namespace kel::map
