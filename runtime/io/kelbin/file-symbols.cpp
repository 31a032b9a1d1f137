// Symbol look-up for the readers.
#include "runtime/io/kelbin/file-symbols.h"

#include <cstring>

#include "runtime/datatypes/context.h"
#include "runtime/datatypes/symbol-spelling.h"
#include "runtime/datatypes/symbol.h"

namespace kel::kelbin {

void SymbolTable::set(const uint8_t* offsets, uint32_t count, const uint8_t* strings, uint32_t size) {
    offsets_ = offsets;
    count_ = count;
    strings_ = strings;
    size_ = size;
    interned_.assign(count, -1);
    global_.assign(count, Cell{});
}

int32_t SymbolTable::get(uint32_t index) {
    if (index >= count_) return -1;
    if (interned_[index] >= 0) return interned_[index];
    const uint8_t* at = offsets_ + 4 * size_t(index);
    uint32_t offset = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
    if (offset >= size_) return -1;
    const uint8_t* name = strings_ + offset;
    // A name of ASCII (most are) ends at the first byte that is not ASCII
    // but NUL; the area's last byte is a NUL, so the scan stays in it.
    const uint8_t* nul = name;
    while (*nul && *nul < 0x80) ++nul;
    if (*nul) {
        nul = static_cast<const uint8_t*>(std::memchr(name, 0, size_ - offset));
        if (!nul || !symbol::readable_spelling(name, size_t(nul - name))) return -1;
    } else if (nul == name) {
        return -1;  // empty
    }
    // The names lie in the file's own bytes, outside every series.
    interned_[index] = symbol::make_with_length(name, uint32_t(nul - name), false);
    return interned_[index];
}

bool SymbolTable::first_global_word(uint32_t index, Cell* out) {
    int32_t id = get(index);
    if (id < 0) return false;
    if (global_[index].header == 0) global_[index] = context::add_global(id, true, true);
    *out = global_[index];
    return true;
}

}  // namespace kel::kelbin
