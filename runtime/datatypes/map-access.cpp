// map! access: path access and put, find, select, remove, clear, length?.
#include "runtime/core/fire.h"
#include "runtime/datatypes/map-internal.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/none.h"
#include "runtime/hashing/hashtable.h"
#include "runtime/memory/roots.h"

namespace kel::map {

namespace {

// /same takes precedence over /case; without either, keys match case-insensitively.
int32_t lookup_op(const FindOptions& options) {
    if (options.same) return COMP_SAME;
    return options.case_sensitive ? COMP_STRICT_EQUAL : COMP_EQUAL;
}

}  // namespace

// A null value means a read, where a missing key gives none. Otherwise the pair is set and the
// path's answer is the value just stored.
void eval_path(Cell* out, Cell* parent, Cell* element, Cell* value, const PathStep& step) {
    Cell m = *parent;
    Cell key = *element;
    if (!value) {
        const Cell* found = lookup(m, key, step.case_sensitive ? COMP_STRICT_EQUAL : COMP_EQUAL);
        *out = found ? *found : none_value;
        return;
    }
    Cell v = *value;
    set(m, key, v, step.case_sensitive, step.path);
    *out = v;
}

void put(Cell* out, Cell* series, Cell* key, Cell* value, bool case_sensitive) {
    Cell v = *value;
    set(*series, *key, v, case_sensitive, nullptr);
    *out = v;
}

// Answers the key, not its value. A pair whose value cell is marked removed counts as absent. A
// set-word key comes back as a word, with its whole header replaced.
void find(Cell* out, Cell* series, Cell* value, const FindOptions& options) {
    Cell m = *series;
    Cell* found = find_key(m, *value, lookup_op(options));
    if (!found || removed(found[1])) {
        *out = none_value;
        return;
    }
    Cell key = *found;
    if (type_of(key) == TYPE_SET_WORD) key.header = TYPE_WORD;
    *out = key;
}

// Answers the value stored under the key, or none.
void select(Cell* out, Cell* series, Cell* value, const FindOptions& options) {
    const Cell* found = lookup(*series, *value, lookup_op(options));
    *out = found ? *found : none_value;
}

// A null key raises script/missing-arg. An absent key leaves the map unchanged, and the map itself
// is answered either way.
void remove(Cell* out, Cell* series, Cell*, Cell* key) {
    if (!key) fire(ErrorId::script_missing_arg);
    Cell m = *series;
    // Removal is case-sensitive whatever the lookups do.
    Cell* found = find_key(m, *key, COMP_STRICT_EQUAL);
    if (found) remove_key(m, found);
    *out = m;
}

// Empties the same map in place and answers it.
void clear(Cell* out, Cell* series) {
    Cell m = *series;
    clear_pairs(m);
    *out = m;
}

// Counts keys through key_count, not buffer cells.
int32_t length(Cell* series) { return key_count(*series); }

}  // namespace kel::map
