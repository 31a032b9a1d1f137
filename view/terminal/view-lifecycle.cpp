/*
 * Builds, updates and tears down the terminal widget behind a Kel face. OS_make_view fills a
 * widget record from the facets, lets init_kind attach the kind's hooks, then grows the parent
 * window's extent and may hand it the focus. OS_update_view reads the [handle mask] pair from the
 * face's state block, zeroes the mask and applies each dirty facet; after each step that may call
 * services or Kel code it looks the widget up again. OS_update_facet limits series edits to what
 * they need, and OS_destroy_view frees the pane tree depth first, clearing the hover, press, focus
 * and window entries held in pointers().
 */
#include "view/terminal/view-lifecycle.h"

#include <algorithm>

#include "runtime/core/types.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/memory/code-barrier.h"
#include "runtime/memory/roots.h"
#include "view/terminal/draw.h"
#include "view/terminal/face-fields.h"
#include "view/terminal/render.h"
#include "view/terminal/screen.h"
#include "view/terminal/widget-kinds.h"
#include "view/terminal/widget-services.h"

namespace kel::gui {

namespace {

// Only a logic with nonzero data counts; none, an integer or a missing facet is false.
bool is_true(const Cell& v) { return type_of(v) == TYPE_LOGIC && v.data1 != 0; }

// A pair or point2D as two floats; false for anything else.
bool planar(const Cell& v, float& x, float& y) {
    if (type_of(v) == TYPE_PAIR) {
        x = float(pair::x_of(v));
        y = float(pair::y_of(v));
        return true;
    }
    if (type_of(v) == TYPE_POINT2D) {
        x = point::axis(v, 0);
        y = point::axis(v, 1);
        return true;
    }
    return false;
}

// Each face bit maps to one widget bit; any other face bits are dropped.
uint32_t widget_flags_of(uint32_t face_flags) {
    uint32_t flags = 0;
    if (face_flags & FACE_ALL_OVER) flags |= WIDGET_ALL_OVER;
    if (face_flags & FACE_PASSWORD) flags |= WIDGET_PASSWORD;
    if (face_flags & FACE_FOCUSABLE) flags |= WIDGET_FOCUSABLE;
    if (face_flags & FACE_FULLSCREEN) flags |= WIDGET_FULL_SCREEN;
    return flags;
}

// The face's state block, or null.
Cell* state_block(const Cell& face) {
    Cell* state = facet_slot(face, Facet::state);
    return state && type_of(*state) == TYPE_BLOCK ? state : nullptr;
}

// Removes the first value of the block that is this very object.
void remove_object(const Cell& list, const Cell& obj) {
    if (type_of(list) != TYPE_BLOCK) return;
    // Positions are absolute: head is the block's index offset, so with head 3 and n 4 the cells
    // checked are 3 to 6.
    int32_t head = int32_t(list.data1), n = block::ks_length(list);
    for (int32_t i = 0; i < n; ++i) {
        Cell* c = block::ks_abs_at(list, head + i);
        // Matches by identity (same data1), not by equal fields, so a copy of the face is not
        // removed.
        if (type_of(*c) != TYPE_OBJECT || c->data1 != obj.data1) continue;
        // The block's node is reported as written before any of its cells change.
        code::written(cell_node(list));
        // Shift left, then drop the last cell: with n 4 and a match at i 1, cells 2 and 3 move to
        // 1 and 2 and the block ends at head+3.
        for (int32_t k = i; k + 1 < n; ++k) *block::ks_abs_at(list, head + k) = *block::ks_abs_at(list, head + k + 1);
        block::truncate_at(list, head + n - 1);
        return;
    }
}

// Clears every backend pointer to the widget, then marks it dead.
void free_widget(WidgetId id) {
    Widget* w = find_widget(id);
    if (!w) return;
    WidgetPointers& p = pointers();
    WidgetId window = window_of(id);
    if (p.hovered == id) p.hovered = 0;
    if (p.pressed == id) p.pressed = 0;
    if (p.last_made == id) p.last_made = 0;
    std::erase(p.pressed_list, id);
    if (WindowRecord* record = window_record(window); record && record->focus == id) record->focus = 0;
    // Focus falls back to the widget's window, which is marked focused again; a freed window
    // leaves nothing focused.
    if (p.focused == id) {
        p.focused = window == id ? 0 : window;
        if (Widget* holder = find_widget(p.focused)) holder->flags |= WIDGET_FOCUSED;
    }
    // Read before kind_data is reset, since the reset drops the window record.
    bool is_window = w->kind_data.window != nullptr;
    w->kind_data = KindData{};
    w->image_cells = CellRun{};
    w->ui_string = w->text_source = 0;
    w->face = w->saved_data = make_none();
    mark_widget_dead(id);
    if (is_window) {
        std::erase(p.windows, id);
        if (p.current_window == id) p.current_window = 0;
        // Services choose another current window now that this one is gone.
        services().pick_current_window();
    }
}

void destroy_tree(const Cell& face_in) {
    if (type_of(face_in) != TYPE_OBJECT) return;
    // Copied and rooted so the face stays alive while children are destroyed and services run.
    Cell face = face_in;
    Rooted keep(face);
    WidgetId id = face_handle(face);
    if (id) {
        if (type_of(facet(face, Facet::rate)) != TYPE_NONE) services().remove_timer(id);
        Cell font = facet(face, Facet::font);
        if (type_of(font) == TYPE_OBJECT) {
            // The font loses this face from its parents; once no parents remain, its state becomes
            // none.
            Cell parents = font_field(font, FontField::parent);
            remove_object(parents, face);
            if (type_of(parents) == TYPE_BLOCK && block::ks_length(parents) <= 0)
                if (Cell* state = font_slot(font, FontField::state)) *state = make_none();
        }
        Cell para = facet(face, Facet::para);
        if (type_of(para) == TYPE_OBJECT) remove_object(para_field(para, ParaField::parent), face);
    }
    // Every face of the pane, whether or not this face still had a widget,
    // so that the whole tree's state is cleared.
    for (int32_t i = 0;; ++i) {
        // The pane is read again on each pass; the loop ends once it is not a block or i passes
        // its length.
        Cell pane = facet(face, Facet::pane);
        if (type_of(pane) != TYPE_BLOCK || i >= block::ks_length(pane)) break;
        destroy_tree(*block::ks_abs_at(pane, int32_t(pane.data1) + i));
    }
    // Runs after the children, so their widgets are freed before this one.
    free_widget(id);
    if (Cell* state = facet_slot(face, Facet::state)) *state = make_none();
}

// Grows the window's extent to hold a direct child's box.
void grow_extent(WindowRecord& r, const Widget& child) {
    r.x1 = std::min(r.x1, child.left);
    r.y1 = std::min(r.y1, child.top);
    r.x2 = std::max(r.x2, child.right);
    r.y2 = std::max(r.y2, child.bottom);
}

// The same for a child that moved, as far as the window's own box reaches:
// a face moved out of the window does not make it larger.
void grow_extent_within(WindowRecord& r, const Widget& window, const Widget& child) {
    // Each edge is first clipped to the window box: a child with left -5 in a window with left 0
    // gives min(x1, 0).
    r.x1 = std::min(r.x1, std::max(child.left, window.left));
    r.y1 = std::min(r.y1, std::max(child.top, window.top));
    r.x2 = std::max(r.x2, std::min(child.right, window.right));
    r.y2 = std::max(r.y2, std::min(child.bottom, window.bottom));
}

void apply_visible(WidgetId id, const Cell& face) {
    Widget* w = find_widget(id);
    if (is_true(facet(face, Facet::visible))) {
        // A window shown again moves to the end of the windows list.
        bool was_hidden = w->flags & WIDGET_HIDDEN;
        w->flags &= ~WIDGET_HIDDEN;
        if (was_hidden && w->kind_data.window) {
            WidgetPointers& p = pointers();
            // (Room first: a refusal leaves the list as it was.)
            p.windows.reserve(p.windows.size() + 1);
            std::erase(p.windows, id);
            p.windows.push_back(id);
        }
    } else {
        w->flags |= WIDGET_HIDDEN;
    }
}

// Gives the focus to the widget of the face in a window's `selected` (the
// window itself for none).
void apply_window_selected(WidgetId id, const Cell& face) {
    Cell selected = facet(face, Facet::selected);
    if (type_of(selected) == TYPE_NONE) {
        // None gives the focus to the window; an object whose face has no widget, or any other
        // type, changes nothing.
        services().set_focus(id);
    } else if (type_of(selected) == TYPE_OBJECT) {
        if (WidgetId target = face_handle(selected)) services().set_focus(target);
    }
}

}  // namespace

WidgetId OS_make_view(const Cell& face_in, WidgetId parent) {
    Cell face = face_in;
    // Rooted because init_kind and the services below can run Kel code.
    Rooted keep(face);
    uint32_t flags = widget_flags_of(get_flags(facet(face, Facet::flags)));
    float left = 0, top = 0, width = 0, height = 0;
    Cell offset = facet(face, Facet::offset);
    if (type_of(offset) == TYPE_PAIR) {
        // A pair offset is rewritten as a point2D in the facet, so later reads see floats.
        offset = point::make2(float(pair::x_of(offset)), float(pair::y_of(offset)));
        if (Cell* slot = facet_slot(face, Facet::offset)) *slot = offset;
    }
    // If the offset or size is neither a pair nor a point2D, that box value stays 0.
    planar(offset, left, top);
    planar(facet(face, Facet::size), width, height);
    if (!is_true(facet(face, Facet::visible))) flags |= WIDGET_HIDDEN;
    if (!is_true(facet(face, Facet::enabled))) flags |= WIDGET_DISABLED;
    int32_t type = face_type(face);
    // A window is placed at the origin whatever its offset, and its offset facet is reset to 0x0.
    if (type == symbol_of("window")) {
        left = top = 0;
        if (Cell* slot = facet_slot(face, Facet::offset)) *slot = pair::make_cell(0, 0);
    }

    WidgetId id = make_widget();
    Widget* w = find_widget(id);
    // A parent id with no live widget becomes 0.
    w->parent = find_widget(parent) ? parent : 0;
    w->flags = flags;
    w->left = left;
    w->top = top;
    // Right and bottom come from the size: offset 2x3 and size 10x1 give the box 2,3 to 12,4.
    w->right = left + width;
    w->bottom = top + height;
    w->face = face;
    w->type = type;
    pointers().last_made = id;

    // init_kind can run Kel UI makers, which may free the widget, so it is looked up again below.
    init_kind(id);

    if ((w = find_widget(id)) && w->parent) {
        WidgetId window = window_of(w->parent);
        WindowRecord* record = window_record(window);
        // Only a direct child of the window (parent equal to its window) widens the extent.
        if (record && window == w->parent) grow_extent(*record, *w);
        if (record && (w->flags & WIDGET_CARET)) ++record->caret_widgets;
        // The first focusable child takes the focus while the window has no live focused widget.
        if (record && (w->flags & WIDGET_FOCUSABLE) && !find_widget(record->focus)) services().set_focus(id);
        Cell image = facet(face, Facet::image);
        if (type_of(image) == TYPE_IMAGE) make_image_cells(id, image);
    }
    Cell rate = facet(face, Facet::rate);
    // A rate is only set if the widget survived the steps above.
    if (type_of(rate) != TYPE_NONE && find_widget(id)) services().set_rate(id, rate);
    return id;
}

void OS_update_view(const Cell& face_in) {
    Cell face = face_in;
    Rooted keep(face);
    // Without a state block there is no handle or mask, so nothing is applied.
    Cell* state = state_block(face);
    if (!state) return;
    int32_t n = block::ks_length(*state);
    int32_t head = int32_t(state->data1);
    WidgetId id = 0;
    uint32_t mask = 0;
    // The handle's id is kept in data2 of the block's first cell.
    if (n >= 1 && type_of(*block::ks_abs_at(*state, head)) == TYPE_HANDLE)
        id = WidgetId(block::ks_abs_at(*state, head)->data2);
    if (n >= 2) {
        Cell* m = block::ks_abs_at(*state, head + 1);
        if (type_of(*m) == TYPE_INTEGER) mask = uint32_t(cell_integer(*m));
        // Zeroing the mask keeps a later update from applying the same facets again.
        code::written(cell_node(*state));
        *block::ks_abs_at(*state, head + 1) = make_integer(0);
    }
    Widget* w = find_widget(id);
    if (!w) return;

    // A draw block changed, in place or for another: its error, if it still
    // has one, is printed again.
    if (mask & DIRTY_DRAW) draw::forget_error(id);
    // The old timer is always removed; a new one is made only for a rate that is not none.
    if (mask & DIRTY_RATE) {
        services().remove_timer(id);
        Cell rate = facet(face, Facet::rate);
        if (type_of(rate) != TYPE_NONE) services().set_rate(id, rate);
    }
    if (!(w = find_widget(id))) return;
    float x, y;
    // A move keeps the box size: box 2 to 12 moved to x 5 becomes 5 to 15.
    if ((mask & DIRTY_OFFSET) && planar(facet(face, Facet::offset), x, y)) {
        float width = w->right - w->left, height = w->bottom - w->top;
        w->left = x;
        w->top = y;
        w->right = x + width;
        w->bottom = y + height;
    }
    // Size is measured from the current left and top, after any move in this same update.
    if ((mask & DIRTY_SIZE) && planar(facet(face, Facet::size), x, y)) {
        w->right = w->left + x;
        w->bottom = w->top + y;
        // A window's record extent is reset to its new box, keeping its widget, focus and caret
        // count; the current window also resizes the screen buffer.
        if (WindowRecord* record = w->kind_data.window.get()) {
            *record = WindowRecord{
                w->left, w->top, w->right, w->bottom, record->widget, record->focus, record->caret_widgets};
            if (pointers().current_window == id) size_buffer(record->x1, record->y1, record->x2, record->y2);
        }
    }
    // A direct child moved or grown inside its window stays drawn: the
    // window's extent grows to hold its new box.
    if ((mask & (DIRTY_OFFSET | DIRTY_SIZE)) && w->parent && window_of(w->parent) == w->parent) {
        WindowRecord* record = window_record(w->parent);
        if (const Widget* window = find_widget(w->parent); record && window) grow_extent_within(*record, *window, *w);
    }
    if (mask & DIRTY_TEXT) text_set(id);
    if (mask & DIRTY_SELECTED) {
        if (w->kind_data.window) apply_window_selected(id, face);
        // A focus handler may have destroyed the face's widget; a changed handle stops the update.
        if (face_handle(face) != id) return;  // a handler destroyed it
    }
    if (!(w = find_widget(id))) return;
    if (mask & DIRTY_ENABLED) {
        if (is_true(facet(face, Facet::enabled)))
            w->flags &= ~WIDGET_DISABLED;
        else
            w->flags |= WIDGET_DISABLED;
    }
    if (mask & DIRTY_VISIBLE) apply_visible(id, face);
    // Only the all-over and password bits follow the flags facet; focusable and full-screen stay
    // as set at creation.
    if (mask & DIRTY_FLAGS) {
        uint32_t now = widget_flags_of(get_flags(facet(face, Facet::flags)));
        if ((w = find_widget(id)))
            w->flags = (w->flags & ~(WIDGET_ALL_OVER | WIDGET_PASSWORD)) | (now & (WIDGET_ALL_OVER | WIDGET_PASSWORD));
    }
    if (mask & DIRTY_IMAGE) {
        // Old image cells are cleared before make_image_cells rebuilds them from the facet.
        if ((w = find_widget(id))) w->image_cells.clear();
        make_image_cells(id, facet(face, Facet::image));
    }

    if ((w = find_widget(id))) {
        // auto-sync? is turned off while the UI hook runs; RestoreSync writes the saved value back
        // as it goes out of scope, even when the hook throws, looking the slot up again.
        Cell* sync = object::field_slot(object::system_value(), {"view", "auto-sync?"});
        Cell saved = sync ? *sync : make_none();
        if (sync) *sync = logic::make_cell(false);
        struct RestoreSync {
            Cell saved;
            ~RestoreSync() {
                if (Cell* s = object::field_slot(object::system_value(), {"view", "auto-sync?"})) *s = saved;
            }
        } restore{saved};
        Rooted keep_saved(restore.saved);
        w->ui_hook(id);
    }
    if (!find_widget(id)) return;
    services().request_redraw(id);
    Widget* now = find_widget(id);
    // If this update hid the current window, another is picked and a full redraw (id 0) is
    // requested.
    if ((mask & DIRTY_VISIBLE) && now && now->kind_data.window && (now->flags & WIDGET_HIDDEN) &&
        pointers().current_window == id) {
        services().pick_current_window();
        services().request_redraw(0);
    }
}

void OS_update_facet(const Cell& face, const Cell& word, const Cell& value, const Cell& action, const Cell&,
                     int32_t index, int32_t part) {
    // Any facet but data takes the full update path.
    if (!is_word(word, "data")) return OS_update_view(face);
    WidgetId id = face_handle(face);
    Widget* w = find_widget(id);
    if (!w) return;
    if (w->type == symbol_of("text-list")) {
        if (type_of(value) != TYPE_BLOCK) return OS_update_view(face);
        if (!is_word(action, "remove") && !is_word(action, "take") && !is_word(action, "clear"))
            return OS_update_view(face);
        Cell data = facet(face, Facet::data);
        int32_t len = type_of(data) == TYPE_BLOCK || type_of(data) == TYPE_HASH ? block::ks_length(data) : 0;
        // index is absolute and data.data1 is the block's head, so a is the change's start
        // relative to the data.
        int32_t a = std::max(0, index - int32_t(data.data1));
        int32_t& first = w->kind_data.first_line;
        // The first shown line never stays past the start of the removed part; a removal from 0
        // with part at least len returns it to the top.
        first = std::min(first, a);
        if (a == 0 && part >= len) first = 0;
        Cell* selected = facet_slot(face, Facet::selected);
        if (selected && type_of(*selected) == TYPE_INTEGER)
            *selected = make_integer(std::max(0, std::min(cell_integer(*selected), len - part)));
        return;
    }
    if (w->type == symbol_of("drop-list") || w->type == symbol_of("drop-down")) {
        // For drop-lists only a change with part not 0 updates the view.
        if (part != 0) OS_update_view(face);
        return;
    }
    OS_update_view(face);
}

void OS_destroy_view(const Cell& face, bool empty) {
    destroy_tree(face);
    if (empty) services().post_quit_msg();
    // A redraw is asked, aimed at the focused widget, only while windows remain.
    if (!pointers().windows.empty()) services().request_redraw(pointers().focused);
}

void update_font(const Cell& font, int32_t field) {
    // Only these font field places reset the state; colour and others keep it.
    if (field == 0 || field == 1 || field == 2 || field == 4 || field == 6)
        if (Cell* state = font_slot(font, FontField::state)) *state = make_none();
}

void update_para(const Cell& face, int32_t) {
    Cell* state = state_block(face);
    if (!state || block::ks_length(*state) < 2) return;
    Cell* mask = block::ks_abs_at(*state, int32_t(state->data1) + 1);
    if (type_of(*mask) != TYPE_INTEGER) return;
    code::written(cell_node(*state));
    // The bit is ORed into the mask integer's payload; a block shorter than 2 or a mask that is
    // not an integer is left alone.
    block::ks_abs_at(*state, int32_t(state->data1) + 1)->data2 |= DIRTY_PARA;
}

bool has_focus(WidgetId widget) {
    Widget* w = find_widget(widget);
    return w && (w->flags & WIDGET_FOCUSED);
}

int32_t widget_data(WidgetId widget) {
    Widget* w = find_widget(widget);
    // Any kind but text-list, or an unknown id, answers 0.
    return w && w->type == symbol_of("text-list") ? w->kind_data.first_line : 0;
}

void set_widget_ui(WidgetId widget, NodeId string_node) {
    if (Widget* w = find_widget(widget)) w->ui_string = string_node;
}

void OS_draw_face(const Cell&) {}
void update_scroller(const Cell&, int32_t) {}
void set_dark_mode(const Cell&, bool) {}
Cell get_text_alt(const Cell&) { return make_none(); }
Cell OS_request_color(const Cell&) { return make_none(); }

bool face_to_image(const Cell&, Cell*) { return false; }

}  // namespace kel::gui
