// image! registration and the hooks it installs: the collector's mark of an
// image record, foreach's step over pixels and to binary! of an image.
#include "runtime/datatypes/image.h"

#include <vector>

#include "runtime/core/system.h"
#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/image-internal.h"
#include "runtime/datatypes/image-store.h"
#include "runtime/evaluator/native-services.h"
#include "runtime/io/clipboard.h"
#include "runtime/memory/collector.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/stack.h"
#include "runtime/platform/image/codecs.h"

namespace kel::image {

namespace {

// For a 4 x 2 image, index 8 has no pixel left, so false.
bool values_left(const Cell& img) {
    int64_t index = index_of_cell(img);
    return index >= 0 && index < pixel_count(img);
}

// foreach with a block of n words: word i gets the pixel at index + i, none
// past the last pixel.
void set_loop_words(const Cell& words_in, int32_t n, const Cell& img_in) {
    // Local copies are rooted so the words block and the image stay reachable across the calls in
    // the loop.
    Cell words = words_in, img = img_in;
    Rooted keep(words), keep_img(img);
    for (int32_t i = 0; i < n; ++i) {
        // Pushes the tuple (or none past the last pixel); it is popped once the word is set.
        Cell* t = pixel_tuple(img, index_of_cell(img) + i);
        // The words' buffer is looked up on each pass rather than held from before the loop.
        SeriesBuffer* b = memory::buffer_of(cell_node(words));
        // Word i sits at the block's index (data1) plus i.
        Cell w = b->cells()[int32_t(words.data1) + i];
        context::set(w, *t);
        stack::pop(1);
    }
}

void image_bytes(Cell* out, const Cell& img) {
    // extract_data pushes the binary; it is copied into out and then popped.
    Cell* bin = extract_data(img, DATA_ARGB);
    *out = *bin;
    stack::pop(1);
}

}  // namespace

// An image without a record has no pixels.
uint8_t* pixels(const Cell& img) { return record_of(img) ? image::pixels_of(record_of(img)) : nullptr; }

// A new image cell always starts at index 0.
Cell image_cell(NodeId record, uint32_t w, uint32_t h) { return Cell{TYPE_IMAGE, 0, record, image::make_size(w, h)}; }

Cell* make_at(Cell& cell, NodeId record, uint32_t w, uint32_t h) {
    cell = image_cell(record, w, h);
    return &cell;
}

// Without a record there is no owner to tell, and the answer is 0; the index is narrowed to 32
// bits for series::check.
int tell_owner(const Cell& img, series::Change change, const Cell* value, int64_t index, int32_t part) {
    if (!record_of(img)) return 0;
    return series::check(img, change, value, int32_t(index), part);
}

namespace {

// The clipboard's images: decoded from its bytes (none when they do not make
// an image) and encoded as PNG (false when the image cannot be).
void clipboard_image(Cell* out, const std::vector<uint8_t>& bytes) {
    stack::Mark mark;
    Cell result = make_none();
    Rooted keep(result);
    // Errors from building the binary or decoding it (access/bad-media for a known signature that
    // does not decode) are caught here and marked handled.
    uint32_t thrown = protect(catch_level::ERRORS, [&] {
        Cell data = *binary::load_in(bytes.data(), bytes.size(), nullptr);
        result = *load_binary(data);
    });
    if (thrown) handled();
    *out = thrown ? make_none() : result;
}

bool clipboard_png(const Cell& img, std::vector<uint8_t>& bytes) {
    Cell encoded = make_none();
    Rooted keep(encoded);
    stack::Mark mark;
    // encode raises for an image without pixels or with a zero side; that is caught and answered
    // as false.
    uint32_t thrown = protect(catch_level::ERRORS, [&] { encode(&encoded, img, image_codecs::IMAGE_PNG); });
    if (thrown) {
        handled();
        return false;
    }
    // An unknown format leaves none rather than a binary!.
    if (type_of(encoded) != TYPE_BINARY) return false;
    bytes = binary::copy_out(encoded);
    return true;
}

}  // namespace

void init_factory() {
    // The clipboard reaches images only through these two hooks.
    clipboard::services().decode_image = clipboard_image;
    clipboard::services().encode_png = clipboard_png;
}

void init() {
    datatype::Record r(TYPE_IMAGE, TYPE_SERIES, "image!");
    r.own<ACTION_MAKE>(make)
        .own<ACTION_TO>(to)
        .own<ACTION_FORM>(form)
        .own<ACTION_MOLD>(mold)
        .own<ACTION_EVAL_PATH>(eval_path)
        .own<ACTION_COMPARE>(compare)
        .own<ACTION_AT>(at)
        .own<ACTION_CHANGE>(change)
        .own<ACTION_COPY>(copy)
        .own<ACTION_LENGTH_Q>(length_q)
        .own<ACTION_NEXT>(next)
        .own<ACTION_PICK>(pick)
        .own<ACTION_POKE>(poke)
        .own<ACTION_SKIP>(skip)
        .own<ACTION_TAIL>(tail)
        .own<ACTION_TAIL_Q>(tail_q)
        .inherit_all<ACTION_BACK, ACTION_HEAD, ACTION_HEAD_Q, ACTION_INDEX_Q, ACTION_MODIFY>();
    datatype::register_type(r);
    // The resource kind is registered during init, so make_record has a valid kind when records
    // are made.
    image::register_kind();
    // The collector calls image::mark for each image record it reaches, which keeps the record's
    // entry and its pixel block alive.
    collector::image_mark_node = image::mark;
    natives::services().image_values_left = values_left;
    natives::services().image_set_loop_words = set_loop_words;
    binary::services().image_bytes = image_bytes;
}

}  // namespace kel::image
