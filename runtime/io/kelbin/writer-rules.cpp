// The decisions both writers share about contexts, functions, errors and
// images.
#include "runtime/io/kelbin/writer-rules.h"

#include "runtime/core/fire.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/image-store.h"
#include "runtime/datatypes/image.h"

namespace kel::kelbin {

ContextShape context_shape(NodeId ctx) {
    const Cell c = *context::cell_of(ctx);
    ContextShape shape{context::kind_of(c), context::on_stack(c), (c.header & context::SELF) != 0, false,
                       context::word_count(ctx)};
    // Values are checked only for a context that is not on the stack and whose data2 is set.
    if (!shape.on_stack && c.data2) {
        // A context with fewer values than words is refused, and the error names the owner.
        if (context::value_count(c) < shape.count) fire(ErrorId::access_no_codec, {*context::owner_of(ctx)});
        const Cell* v = context::values_of(c);
        // The loop stops at the first value that is not unset. For three words that are all unset,
        // values stays false and the record carries no values.
        for (uint32_t i = 0; i < shape.count && !shape.values; ++i) shape.values = type_of(v[i]) != TYPE_UNSET;
    }
    return shape;
}

Cell function_body(const Cell& fn) {
    Cell body = memory::buffer_of(fn.data3)->cells()[0];
    // The function's body is the first cell of its data3 series; any non-block there is refused.
    if (type_of(body) != TYPE_BLOCK) fire(ErrorId::access_no_codec, {fn});
    return body;
}

int32_t error_code(const Cell& err) {
    Cell code = error::field(err, error::CODE);
    // The code must be a non-negative integer.
    if (type_of(code) != TYPE_INTEGER || cell_integer(code) < 0) fire(ErrorId::access_no_codec, {err});
    return cell_integer(code);
}

void SymbolNames::refuse_name() { fire(ErrorId::script_invalid_chars); }

const uint8_t* image_pixels(const Cell& img) {
    // An image with no pixels returns null without its node being looked at, so an empty image is
    // never refused.
    if (image::pixel_count(img) == 0) return nullptr;
    const uint8_t* pixels = cell_node(img) ? image::pixels_of(cell_node(img)) : nullptr;
    // A missing node or missing pixel data counts as released and is refused.
    if (!pixels) fire(ErrorId::access_no_codec, {img});
    return pixels;
}

}  // namespace kel::kelbin
