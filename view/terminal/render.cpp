/*
 * Draws widget faces into the shared screen buffer and writes frames to the terminal. draw_frame
 * sizes and clears the buffer for the current window, then render_tree walks each visible widget
 * and its pane children in pane order, calling each widget's render hook (default_render leads to
 * render_face). render_face clips the box to its parent and the screen and fills the background.
 * It then lays out cached image cells, a UI string, and rich-text cells or the text (or its hint)
 * through the text-layout functions, and calls draw_face_block last. make_image_cells turns an
 * image into half-block cells kept on the widget for later frames.
 */
#include "view/terminal/render.h"

#include <algorithm>
#include <cstdio>

#include "runtime/core/types.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/tuple.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/stack.h"
#include "view/terminal/face-fields.h"
#include "view/terminal/screen.h"
#include "view/terminal/state.h"
#include "view/terminal/terminal-modes.h"

namespace kel::gui {

// Called last by render_face for a face whose draw facet is a non-empty block; while it is null,
// draw blocks are not drawn.
DrawFaceBlock draw_face_block = nullptr;

namespace {

// Each image cell shows two pixel rows: the cell background is the upper pixel, and this glyph's
// foreground paints the lower half with the lower pixel.
constexpr uint32_t LOWER_HALF_BLOCK = 0x2584;

// A box whose right edge lies left of its left edge gives 0, not a negative width, so loops over
// the box do nothing.
int32_t box_width(const Widget& w) { return std::max(0, to_cells(double(w.right) - double(w.left))); }
int32_t box_height(const Widget& w) { return std::max(0, to_cells(double(w.bottom) - double(w.top))); }

// The string of a UI string node.
Cell string_of_node(NodeId node) { return Cell{TYPE_STRING, 0, node, 0}; }

// The value after the word in a block, or none.
Cell option_after(const Cell& options, const char* word) {
    if (type_of(options) != TYPE_BLOCK) return make_none();
    // data1 of a block cell is its head, and ks_abs_at takes absolute positions, so each element
    // is read at head plus its offset.
    int32_t head = int32_t(options.data1), n = block::ks_length(options);
    // The loop stops one short of the end, so a word in last place with no value after it never
    // matches; e.g. [hint "x"] gives "x".
    for (int32_t i = 0; i + 1 < n; ++i)
        if (is_word(*block::ks_abs_at(options, head + i), word)) return *block::ks_abs_at(options, head + i + 1);
    return make_none();
}

bool non_empty_string(const Cell& v) { return type_of(v) == TYPE_STRING && text_length(v) > 0; }

// The colour of a pixel (BGRA bytes, A 255 opaque) as a colour word.
uint32_t pixel_colour(const uint8_t* p, bool true_colour) {
    // Pixels are stored B, G, R, A, so bytes 2, 1 and 0 are red, green and blue.
    uint32_t r = p[2], g = p[1], b = p[0];
    if (true_colour) return COLOUR_TRUE | (r << 16) | (g << 8) | b;
    // rgb_to_256 takes red in the low byte, which is the packing face_colour builds; the
    // true-colour word puts red in the high byte instead.
    return rgb_to_256(r | (g << 8) | (b << 16));
}

}  // namespace

void default_render(int32_t x, int32_t y, WidgetId widget) { render_face(x, y, widget, ATTR_ESCAPES); }

// A non-tuple gives 0, and a three-byte tuple packs with alpha 0; e.g. 255.0.0 packs to rgba
// 0x000000FF before the palette lookup.
uint32_t face_colour(const Cell& colour) {
    if (type_of(colour) != TYPE_TUPLE) return 0;
    uint32_t alpha = tuple::count(colour) >= 4 ? tuple::byte_at(colour, 3) : 0;
    uint32_t rgba = uint32_t(tuple::byte_at(colour, 0)) | uint32_t(tuple::byte_at(colour, 1)) << 8 |
        uint32_t(tuple::byte_at(colour, 2)) << 16 | alpha << 24;
    // A window uses few colours, each on many faces: the last mappings are
    // kept.
    struct Mapped {
        uint32_t rgba = 0, word = 0;
        bool set = false;
    };
    // The cache is shared by all calls. A colliding colour overwrites its slot, so results stay
    // the same and only the saved lookup is lost.
    static Mapped recent[64];
    // The product wraps to 32 bits, and its top 6 bits (>> 26) index one of the 64 slots.
    Mapped& m = recent[(rgba * 2654435761u) >> 26];
    // set tells an empty slot apart from a cached rgba of 0.
    if (!m.set || m.rgba != rgba) m = Mapped{rgba, rgb_to_256(rgba), true};
    return m.word;
}

// Sums left/top of the widget and each ancestor up to, but not including, the window widget,
// giving a position relative to the window's origin.
CellOffset widget_position(WidgetId widget) {
    double x = 0, y = 0;
    // The guard caps the walk at 2^20 steps, so a parent cycle cannot keep it going forever.
    for (int32_t guard = 0; guard < 1 << 20; ++guard) {
        Widget* w = find_widget(widget);
        if (!w || w->kind_data.window) break;
        x += w->left;
        y += w->top;
        widget = w->parent;
    }
    // The offsets are converted to cells once, after summing, so fractional offsets add up before
    // truncation.
    return CellOffset{to_cells(x), to_cells(y)};
}

// Intersects the widget's box at (x, y) with its parent's box (unless the parent is the window)
// and with the buffer; only one parent level is taken.
ClipRect clip_box(int32_t x, int32_t y, WidgetId widget) {
    Widget* w = find_widget(widget);
    if (!w) return ClipRect{};
    int32_t x2 = x + box_width(*w), y2 = y + box_height(*w);
    Widget* parent = find_widget(w->parent);
    if (parent && !parent->kind_data.window) {
        CellOffset at = widget_position(w->parent);
        x2 = std::min(x2, at.x + box_width(*parent));
        y2 = std::min(y2, at.y + box_height(*parent));
        x = std::max(x, at.x);
        y = std::max(y, at.y);
    }
    ScreenBuffer& b = screen();
    // The result can be empty when the box lies off screen; render_face checks this before
    // drawing.
    return ClipRect{std::max(x, 0), std::max(y, 0), std::min(x2, b.width), std::min(y2, b.height)};
}

// Clipped to the buffer on all four sides, so a box partly off screen fills only its visible part;
// cell foreground and attributes are left as they were.
void fill_box(int32_t x1, int32_t y1, int32_t width, int32_t height, uint32_t background) {
    ScreenBuffer& b = screen();
    int32_t x2 = std::min(x1 + width, b.width), y2 = std::min(y1 + height, b.height);
    for (int32_t row = std::max(y1, 0); row < y2; ++row)
        for (int32_t column = std::max(x1, 0); column < x2; ++column) {
            ScreenCell& c = b.at(column, row);
            c.code_point = ' ';
            c.background = background;
        }
}

void render_face(int32_t x, int32_t y, WidgetId widget, uint32_t style_bits) {
    Widget* w = find_widget(widget);
    if (!w) return;
    Cell face = w->face;
    // Rooting keeps the face cell alive across the calls below, including the draw hook, which can
    // run other code.
    Rooted keep(face);
    // Looked up once per process; each face's type is then compared by symbol id.
    static const int32_t rich_text = symbol_of("rich-text");
    // The facets are read once; nothing below allocates before they are.
    const Cell* values = face_values(face);
    // face_values gives a direct array of facet cells when it can; otherwise each facet is read
    // through facet().
    auto read = [&](Facet f) { return values ? values[int32_t(f)] : facet(face, f); };
    Cell text = read(Facet::text), font = read(Facet::font), options = read(Facet::options), draw = read(Facet::draw);
    bool is_rich_text = word_symbol(read(Facet::type)) == rich_text;
    RenderStyle style;
    style.attributes = style_bits;
    style.background = face_colour(read(Facet::color));
    if (type_of(font) == TYPE_OBJECT) style.foreground = face_colour(font_field(font, FontField::color));
    style.para = para_flags(read(Facet::para));

    ClipRect clip = clip_box(x, y, widget);
    if (clip.empty()) return;
    // The background is filled over the clipped box before any text, so cells the text does not
    // reach keep the face colour.
    fill_box(clip.x1, clip.y1, clip.x2 - clip.x1, clip.y2 - clip.y1, style.background);

    if (!w->image_cells.empty()) {
        RenderStyle image = style;
        // Wrapping is forced on because the image cells are one flat run with no line feeds, and
        // wrapping is what carries them onto the following rows.
        image.para = PARA_WRAP;
        layout_cells(w->image_cells, x, y, clip, image);
    }
    // The UI string is drawn at the box origin without alignment, before the face text, so the
    // text overwrites any cells they share.
    if (w->ui_string) layout_text(text_of(string_of_node(w->ui_string)), x, y, clip, style);

    if (!(style_bits & ATTR_NO_TEXT)) {
        int32_t width = box_width(*w), height = box_height(*w);
        // Reused by every call; each branch below clears or refills it before reading.
        static std::u32string chars;  // kept between faces: no allocation per face
        // Rich text is drawn from the laid-out cells in kind_data, which carry their own colours;
        // the text facet only has to be a string for this branch.
        if (is_rich_text && type_of(text) == TYPE_STRING) {
            chars.clear();
            for (const ScreenCell& c : w->kind_data.cells) chars.push_back(char32_t(c.code_point));
            CellOffset o = align_text(chars, width, height, style.para);
            layout_cells(w->kind_data.cells, x + o.x, y + o.y, clip, style);
        } else {
            RenderStyle text_style = style;
            // An empty or non-string text falls back to the hint option, which is drawn dim.
            if (!non_empty_string(text)) {
                Cell hint = option_after(options, "hint");
                if (type_of(hint) == TYPE_STRING) {
                    text = hint;
                    text_style.attributes |= ATTR_DIM;
                }
            }
            if (type_of(text) == TYPE_STRING) {
                text_into(text, chars);
                CellOffset o = align_text(chars, width, height, style.para);
                layout_text(chars, x + o.x, y + o.y, clip, text_style);
            }
        }
    }

    // The hook runs after the background and text, so whatever it draws lies over them.
    if (draw_face_block && type_of(draw) == TYPE_BLOCK && block::ks_length(draw) > 0)
        draw_face_block(widget, x, y, clip, style);
}

void render_tree(WidgetId widget) {
    Widget* w = find_widget(widget);
    // A hidden widget is skipped along with its whole subtree.
    if (!w || (w->flags & WIDGET_HIDDEN)) return;
    CellOffset at = widget_position(widget);
    Cell face = w->face;
    Rooted keep(face);
    // The widget draws itself first, so children drawn after it paint over it.
    w->render(at.x, at.y, widget);
    // The render may have run Kel code: the pane is read again at every step.
    for (int32_t i = 0;; ++i) {
        // The pane is fetched and its length checked again on each step, so a pane that the render
        // shrinks or replaces ends the walk at its new length.
        Cell pane = facet(face, Facet::pane);
        if (type_of(pane) != TYPE_BLOCK || i >= block::ks_length(pane)) break;
        Cell child = *block::ks_abs_at(pane, int32_t(pane.data1) + i);
        WidgetId id = face_handle(child);
        // Only children whose parent is this widget are drawn, so a face listed in another
        // widget's pane is drawn only under its own parent.
        if (id && find_widget(id)->parent == widget) render_tree(id);
    }
}

void draw_frame() {
    keep_drawing_area();
    State& s = state();
    // Nothing is drawn until a redraw is requested, as on_after_output and resume_after_stop do.
    if (!s.redraw) return;
    WidgetPointers& p = pointers();
    WindowRecord* record = window_record(p.current_window);
    if (!record) return;
    size_buffer(record->x1, record->y1, record->x2, record->y2);
    clear_buffer();
    // -1 means no caret; resetting it before rendering keeps a position from the last frame from
    // being reused.
    s.caret_column = s.caret_row = -1;
    render_tree(p.current_window);
    Widget* focused = find_widget(pointers().focused);
    s.caret = focused && (focused->flags & WIDGET_CARET);
    // The cursor is hidden before writing and shown only after, so it is not visible while the
    // frame is written.
    if (!s.caret && s.active) hide_cursor();
    // Flushing the C streams first keeps buffered runtime output ahead of the frame's bytes.
    std::fflush(nullptr);
    write_frame();
    if (s.caret) show_cursor();
    std::fflush(nullptr);
}

void make_image_cells(WidgetId widget, const Cell& image_in) {
    Widget* w = find_widget(widget);
    if (!w || type_of(image_in) != TYPE_IMAGE) return;
    int32_t width = box_width(*w), height = box_height(*w);
    // The box needs at least one cell each way and the image at least one pixel; on any early
    // return the widget keeps its old image cells.
    if (width < 1 || height < 1 || image::pixel_count(image_in) == 0 || width > 0xFFFF || height > 0x7FFF) return;
    w->image_cells.clear();
    Cell image = image_in;
    Rooted keep(image);
    stack::Mark mark;
    // Two pixel rows per cell: e.g. a 40x10 box asks for a 40x20 image.
    Cell scaled = *image::resize(image, uint32_t(width), uint32_t(height) * 2);
    CellRun cells(size_t(width) * size_t(height));
    const uint8_t* pixels = image::acquire_data(scaled);
    if (pixels) {
        bool true_colour = state().colour_depth == 4;
        for (int32_t row = 0; row < height; ++row)
            for (int32_t column = 0; column < width; ++column) {
                // Cell (row, column) takes pixel rows 2*row and 2*row+1, four bytes a pixel; e.g.
                // row 1, column 3, width 40 starts at (2*40+3)*4 = 332, and the lower pixel is 160
                // bytes later.
                const uint8_t* upper = pixels + (size_t(row) * 2 * size_t(width) + size_t(column)) * 4;
                const uint8_t* lower = upper + size_t(width) * 4;
                ScreenCell& c = cells[size_t(row) * size_t(width) + size_t(column)];
                // A transparent upper pixel leaves the cell a blank with default colours, whatever
                // the lower pixel holds.
                if (upper[3] == 0) {
                    c.code_point = ' ';
                    continue;
                }
                c.code_point = LOWER_HALF_BLOCK;
                c.background = pixel_colour(upper, true_colour);
                c.foreground = pixel_colour(lower, true_colour);
            }
        image::release_data(scaled, false);
    }
    image::release(scaled);
    // The widget is found again by id rather than through the earlier pointer; if it no longer
    // exists, the cells are discarded.
    if (Widget* again = find_widget(widget)) again->image_cells = std::move(cells);
}

}  // namespace kel::gui
