/*
 * Reads and writes the runtime's view objects for the terminal backend. tui_helper fetches a named
 * field from the global TUI-helpers object, platform_mouse_event reads a logic flag, and
 * set_screen_size writes a pair into the first screen face.
 */
#include "view/terminal/system-view.h"

#include "runtime/core/fire.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "view/terminal/face-fields.h"

namespace kel::gui {

Cell tui_helper(const char* name) {
    Cell helpers = *context::get(word::make(symbol::make("TUI-helpers")));
    if (type_of(helpers) != TYPE_OBJECT) fire(ErrorId::internal_not_done);
    return object::field_value(helpers, {name});
}

bool platform_mouse_event() {
    Cell flag = object::field_value(object::system_value(), {"view", "platform", "mouse-event?"});
    // Only a logic value with nonzero data1 counts; a missing or differently typed field answers
    // false.
    return type_of(flag) == TYPE_LOGIC && flag.data1 != 0;
}

void set_screen_size(ScreenSize size) {
    Cell screens = object::field_value(object::system_value(), {"view", "screens"});
    if (type_of(screens) != TYPE_BLOCK || block::ks_length(screens) < 1) return;
    // data1 is the block's head, so this is the first element counted from the head.
    Cell screen = *block::ks_abs_at(screens, int32_t(screens.data1));
    // Nothing is written when the face has no size slot.
    if (Cell* slot = facet_slot(screen, Facet::size)) *slot = pair::make_cell(size.columns, size.rows);
}

}  // namespace kel::gui
