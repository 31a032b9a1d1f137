// Reading collections, for both forms: map!, hash!, vector!, bitset! and
// image!. A map or hash is appended with its table before its values are
// read (so that the values may refer to it) and indexed once they are all
// there; the others are made from bytes already checked against the input.
#include <cstring>

#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/hash.h"
#include "runtime/datatypes/image-store.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/vector.h"
#include "runtime/hashing/hashtable.h"
#include "runtime/io/kelbin/reader.h"
#include "runtime/memory/roots.h"

namespace kel::kelbin {

// With the reference bit, any of these types goes to referenced_series with header t | new_line.
// Without it, only map! and hash! are read here; false leaves vector!, bitset! and image! to the
// caller's form, which reads their raw bytes.
bool RecordCursor::shared_collection(uint32_t t, uint32_t head, bool ref, uint32_t new_line, const Cell& parent) {
    if (ref)
        referenced_series(parent, t | new_line, head);
    else if (t == TYPE_MAP)
        map_contents(new_line, parent);
    else if (t == TYPE_HASH)
        hash_contents(t | new_line, head, parent);
    else
        return false;
    return true;
}

// n counts keys and values together, so an odd n cannot pair up. The map is appended to parent
// before any value is read, so a value inside it may refer back to it; pairs is a rooted block!
// view over the map's cells.
void RecordCursor::map_contents(uint32_t new_line, const Cell& parent) {
    uint32_t n = read_count(1);
    if (n % 2) bad();
    make_cells(n);
    Cell m{};
    Rooted keep(m);
    map::make_at(m, nullptr, int32_t(n / 2));
    m.header |= new_line;
    block::append_cell(parent, m);
    Cell pairs{TYPE_BLOCK, 0, map::block_of(m), 0};
    Rooted keep_pairs(pairs);
    for (uint32_t i = 0; i < n; ++i) {
        read_value(pairs);
        // Keys sit at the even positions (0, 2, 4...), so each key's type is checked right after
        // it is read, before its value.
        if (i % 2 == 0 && !map::valid_key(type_of(block::buffer(pairs)->cells()[i]))) bad();
    }
    map::enter_pairs(m);
    // A key given twice would drop a pair and shift the positions after it.
    if (uint32_t(map::key_count(m)) != n / 2) bad();
}

// head may equal n (a hash at its tail) but not pass it. Only the new-line bit of header is kept.
// The hash is appended before its values so they may refer to it, and its table is rebuilt from
// all n values once they are in.
void RecordCursor::hash_contents(uint32_t header, uint32_t head, const Cell& parent) {
    uint32_t n = read_count(1);
    if (head > n) bad();
    make_cells(n);
    Cell h{};
    Rooted keep(h);
    block::make_at(h, int32_t(n));
    h.header = TYPE_BLOCK;
    hash::make_at(h);
    h.header |= header & CELL_NEW_LINE;
    h.data1 = head;
    block::append_cell(parent, h);
    Cell values{TYPE_BLOCK, 0, cell_node(h), 0};
    Rooted keep_values(values);
    for (uint32_t i = 0; i < n; ++i) read_value(values);
    hashtable::rebuild(h.data3, n);
}

void RecordCursor::append_vector(const Cell& parent, uint32_t new_line, uint32_t head, uint32_t type, uint32_t width,
                                 const uint8_t* data, uint32_t n) {
    bool fits = false;
    // Allowed pairs of type and width: char! 1, 2 or 4 (units checked too), integer! 1, 2 or 4,
    // float! 4 or 8, percent! 8; any other type is refused.
    switch (type) {
    case TYPE_CHAR:
        fits = (width == 1 || width == 2 || width == 4) && units_ok(data, n, width);
        break;
    case TYPE_INTEGER:
        fits = width == 1 || width == 2 || width == 4;
        break;
    case TYPE_FLOAT:
        fits = width == 4 || width == 8;
        break;
    case TYPE_PERCENT:
        fits = width == 8;
        break;
    default:
        break;
    }
    if (!fits || head > n) bad();
    Cell v{};
    Rooted keep(v);
    vector::make_at(v, n, type, width);
    SeriesBuffer* b = vector::buffer(v);
    std::memcpy(b->head_ptr(), data, size_t(n) * width);
    // The tail is set just past the copied bytes, e.g. n = 3 and width 4 give offset + 12.
    b->tail = b->offset + uint64_t(n) * width;
    v.header |= new_line;
    v.data1 = head;
    block::append_cell(parent, v);
}

void RecordCursor::append_bitset(const Cell& parent, uint32_t new_line, bool complemented, const uint8_t* data,
                                 uint32_t n) {
    // The bytes are loaded as a binary! into parent and then retyped as a bitset! with head 0.
    Cell* made = binary::load_in(data, n, &parent);
    made->header = TYPE_BITSET | new_line;
    made->data1 = 0;
    if (complemented) memory::buffer_of(cell_node(*made))->flags |= series_flag::COMPLEMENT;
}

void RecordCursor::append_image(const Cell& parent, uint32_t new_line, uint32_t head, uint32_t width, uint32_t height,
                                const uint8_t* pixels) {
    // The width and the height fit in 16 bits each, and head is checked against the pixel count in
    // 64 bits, e.g. 300 x 200 allows a head up to 60000.
    if (width > 0xFFFF || height > 0xFFFF || head > uint64_t(width) * height) bad();
    Cell img{};
    Rooted keep(img);
    NodeId record = image::from_memory(width, height, 0, pixels);
    image::make_at(img, record, width, height);
    img.header |= new_line;
    img.data1 = head;
    block::append_cell(parent, img);
}

}  // namespace kel::kelbin
