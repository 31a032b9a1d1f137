// Making, updating and destroying views: widget flags and focus from the
// face, facet updates by the dirty mask, a text-list's removals, the tree
// destroyed with every pointer to it, and the Kel helpers' answers.
#include <gtest/gtest.h>

#include "runtime/memory/code-barrier.h"
#include "runtime/memory/collector.h"
#include "tests/kel-eval.h"
#include "tests/view/widget-screen.h"
#include "view/recorder.h"

namespace kel::test {
namespace {

// Counts calls to the post_quit_msg service that DestroyClearsTheTreeAndEveryPointer installs;
// being file-wide it keeps its value from test to test, so that test zeroes it first.
int quit_requests = 0;

// Sets a facet's value by Kel text and its bit in the face's dirty mask.
void change(const Cell& face, gui::Facet which, const std::string& value, uint32_t bit) {
    *gui::facet_slot(face, which) = *kel_value(value);
    // The dirty mask is the cell one past the position kept in the state cell's data1, read by
    // absolute index; OR-ing the bit keeps earlier bits, so several changes pile up until one
    // OS_update_view applies them.
    Cell state = gui::facet(face, gui::Facet::state);
    block::ks_abs_at(state, int32_t(state.data1) + 1)->data2 |= bit;
}

// The window's extent is the union of its children's rectangles: the text ends at 4 by 2, the base
// at 6 by 2, the hidden face at 2 by 3, so the maxima give 6 by 3, the hidden face counting too.
TEST_F(WidgetScreen, MakeViewTakesFlagsAndFocus) {
    Cell* window = show(window_of(R"(
        make face! [type: 'text offset: 1x1 size: 3x1]
        make face! [type: 'base offset: 4x0 size: 2x2 flags: [all-over focusable]]
        make face! [type: 'base offset: 0x2 size: 2x1 flags: 'focusable enabled?: false visible?: false])"));
    // Child indexes count from 1, so these are the second and third faces; the third asks to be
    // focusable but, disabled and hidden, gets no focus.
    gui::WidgetId first = child(*window, 2), second = child(*window, 3);
    const gui::Widget& w = *gui::find_widget(first);
    EXPECT_EQ(w.flags & (gui::WIDGET_ALL_OVER | gui::WIDGET_FOCUSABLE | gui::WIDGET_FOCUSED),
              gui::WIDGET_ALL_OVER | gui::WIDGET_FOCUSABLE | gui::WIDGET_FOCUSED);
    EXPECT_EQ(gui::pointers().focused, first) << "the first focusable face of the window";
    EXPECT_EQ(gui::find_widget(second)->flags & (gui::WIDGET_HIDDEN | gui::WIDGET_DISABLED | gui::WIDGET_FOCUSED),
              gui::WIDGET_HIDDEN | gui::WIDGET_DISABLED);
    const gui::WindowRecord& r = *gui::window_record(gui::pointers().current_window);
    EXPECT_EQ(std::vector<float>({r.x1, r.y1, r.x2, r.y2}), std::vector<float>({0, 0, 6, 3}))
        << "the extent holds every direct child";
    set_global("made-face", *block::ks_abs_at(gui::facet(*window, gui::Facet::pane), 0));
    EXPECT_EQ(evaluate("made-face/offset").text, "(1, 1)") << "a pair offset becomes a point2D";
}

TEST_F(WidgetScreen, UpdateViewAppliesTheDirtyFacets) {
    use_terminal(2, 6);
    Cell* window = show(window_of(R"(
        make face! [type: 'text offset: 0x0 size: 6x2 text: "ab" visible?: false]
        make face! [type: 'progress offset: 0x1 size: 6x1 data: 0%])"));
    Cell text = *block::ks_abs_at(gui::facet(*window, gui::Facet::pane), 0);
    Cell progress = *block::ks_abs_at(gui::facet(*window, gui::Facet::pane), 1);
    // The text face is hidden, so the top row is blank, and the progress bar at 0% shows only its
    // brackets.
    EXPECT_EQ(frame(), "|      |\n|[    ]|\n");

    change(text, gui::Facet::visible, "true", gui::DIRTY_VISIBLE);
    change(text, gui::Facet::offset, "2x0", gui::DIRTY_OFFSET);
    change(text, gui::Facet::size, "3x1", gui::DIRTY_SIZE);
    // One update applies all three bits: the text shows, moves to column 2 and shrinks to 3 by 1,
    // which puts "ab" at columns 2 and 3 of the top row.
    gui::OS_update_view(text);
    change(progress, gui::Facet::data, "100%", gui::DIRTY_DATA);
    gui::OS_update_view(progress);
    EXPECT_TRUE(gui::state().redraw);
    EXPECT_EQ(frame(), "|  ab  |\n|[####]|\n");
    Cell state = gui::facet(text, gui::Facet::state);
    EXPECT_EQ(cell_integer(*block::ks_abs_at(state, int32_t(state.data1) + 1)), 0) << "the mask is cleared";

    // These facets change widget flags rather than the picture: enabled false sets WIDGET_DISABLED
    // and the all-over block sets WIDGET_ALL_OVER.
    change(text, gui::Facet::enabled, "false", gui::DIRTY_ENABLED);
    change(text, gui::Facet::flags, "[all-over]", gui::DIRTY_FLAGS);
    gui::OS_update_view(text);
    EXPECT_EQ(gui::find_widget(gui::face_handle(text))->flags & (gui::WIDGET_DISABLED | gui::WIDGET_ALL_OVER),
              gui::WIDGET_DISABLED | gui::WIDGET_ALL_OVER);
}

TEST_F(WidgetScreen, WindowSelectedMovesTheFocus) {
    Cell* window = show(window_of(R"(
        make face! [type: 'field offset: 0x0 size: 5x1 flags: [focusable]]
        make face! [type: 'field offset: 0x1 size: 5x1])"));
    gui::WidgetId second = child(*window, 2);
    // change() takes only Kel text, so it sets the DIRTY_SELECTED bit with none, and the next line
    // stores the second pane face in the selected facet directly.
    change(*window, gui::Facet::selected, "none", gui::DIRTY_SELECTED);
    *gui::facet_slot(*window, gui::Facet::selected) = *block::ks_abs_at(gui::facet(*window, gui::Facet::pane), 1);
    gui::OS_update_view(*window);
    // The second field has no focusable flag, yet it takes the focus because the window's selected
    // facet names it.
    EXPECT_EQ(gui::pointers().focused, second);
    EXPECT_FALSE(gui::has_focus(child(*window, 1)));
    EXPECT_TRUE(gui::has_focus(second));
}

// The list starts with its selection on the last of four items and, below, its first visible line
// at 3; after items are removed both must fall back within what is left.
TEST_F(WidgetScreen, TextListRemovalsKeepItsLinesInRange) {
    Cell* window = show(window_of("make face! [type: 'text-list offset: 0x0 size: 3x2 data: [a b c d] selected: 4]"));
    gui::WidgetId list = child(*window, 1);
    Cell face = gui::face_of(list);
    gui::find_widget(list)->kind_data.first_line = 3;
    Cell data = gui::facet(face, gui::Facet::data);
    // The facet word, the changed series and an action word go in as Kel values; the selection of
    // 4 ends at 2 after the removal.
    gui::OS_update_facet(face, *kel_value("'data"), data, *kel_value("'remove"), make_none(), 2, 2);
    EXPECT_EQ(cell_integer(gui::facet(face, gui::Facet::selected)), 2);
    EXPECT_EQ(gui::widget_data(list), 2);
    gui::OS_update_facet(face, *kel_value("'data"), data, *kel_value("'clear"), make_none(), 0, 4);
    EXPECT_EQ(gui::widget_data(list), 0);
    EXPECT_EQ(cell_integer(gui::facet(face, gui::Facet::selected)), 0);
}

TEST_F(WidgetScreen, DestroyClearsTheTreeAndEveryPointer) {
    quit_requests = 0;
    // Copies the current services and swaps only post_quit_msg, so the other hooks stay as they
    // were.
    gui::WidgetServices with_quit = gui::services();
    with_quit.post_quit_msg = [] { ++quit_requests; };
    gui::install_services(with_quit);
    Cell* window = show(window_of(R"(
        make face! [type: 'panel offset: 0x0 size: 5x2 pane: reduce [
            make face! [type: 'field offset: 0x0 size: 5x1 flags: [focusable] font: make font! [parent: [] state: [1]]]]]
        make face! [type: 'rich-text offset: 0x2 size: 5x1 text: "rich"])"));
    gui::WidgetId win = gui::pointers().current_window, panel = child(*window, 1);
    Cell field_face = *block::ks_abs_at(gui::facet(gui::face_of(panel), gui::Facet::pane), 0);
    gui::WidgetId field = gui::face_handle(field_face);
    Cell font = gui::facet(field_face, gui::Facet::font);
    // The field goes into its font's parent list as the font's only face, so destroying it must
    // drop the font's state.
    block::append_cell(gui::font_field(font, gui::FontField::parent), field_face);
    // Each pointer is aimed at the field or the panel so that the destroy below has to clear all
    // of them.
    gui::pointers().hovered = field;
    gui::pointers().pressed = field;
    gui::pointers().pressed_list = {field, panel};
    EXPECT_EQ(gui::live_widget_count(), 4);

    // Pane index 0 is the panel; destroying it takes its child field along, leaving the window and
    // the rich-text face, and with false no quit is posted.
    gui::OS_destroy_view(*block::ks_abs_at(gui::facet(*window, gui::Facet::pane), 0), false);
    EXPECT_EQ(gui::face_handle(field_face), 0u);
    EXPECT_EQ(type_of(gui::facet(field_face, gui::Facet::state)), TYPE_NONE);
    EXPECT_EQ(type_of(gui::font_field(font, gui::FontField::state)), TYPE_NONE) << "its last face left the font";
    EXPECT_EQ(gui::pointers().focused, win) << "the focus goes back to the window";
    EXPECT_EQ(gui::pointers().hovered, 0u);
    EXPECT_EQ(gui::pointers().pressed, 0u);
    EXPECT_TRUE(gui::pointers().pressed_list.empty());
    EXPECT_EQ(gui::live_widget_count(), 2);
    EXPECT_EQ(quit_requests, 0);

    gui::OS_destroy_view(*window, true);
    EXPECT_EQ(quit_requests, 1);
    EXPECT_EQ(gui::live_widget_count(), 0);
    EXPECT_TRUE(gui::pointers().windows.empty());
    EXPECT_EQ(gui::pointers().current_window, 0u);
    // Once dead widgets are released, a new widget gets an id other than the window's and the old
    // id finds nothing, so the freed id is not handed out again.
    gui::release_dead_widgets();
    gui::WidgetId fresh = gui::make_widget();
    EXPECT_NE(fresh, win);
    EXPECT_EQ(gui::find_widget(win), nullptr);
}

// These faces are never shown and so have no widget; the helpers answer with defaults instead of
// raising: 0, false, and set-face-ui leaves the text as it was.
TEST_F(WidgetScreen, HelpersWithoutAView) {
    struct Case {
        const char* code;
        const char* want;
    };
    const Case cases[] = {
        {"TUI-helpers/widget-data make face! [type: 'text-list]", "0"},
        {"TUI-helpers/focused? make face! [type: 'field]", "false"},
        {"f: make face! [type: 'check text: \"x\"] TUI-helpers/set-face-ui f \"ui\" f/text", "\"x\""},
    };
    for (const Case& c : cases) EXPECT_EQ(evaluate(c.code).text, c.want) << c.code;
}

TEST_F(WidgetScreen, FontAndParaChanges) {
    Cell* window = show(window_of("make face! [type: 'text offset: 0x0 size: 2x1]"));
    Cell face = gui::face_of(child(*window, 1));
    // The mask holds exactly DIRTY_PARA afterwards, so update_para sets that bit and no other.
    gui::update_para(face, 0);
    Cell state = gui::facet(face, gui::Facet::state);
    EXPECT_EQ(cell_integer(*block::ks_abs_at(state, int32_t(state.data1) + 1)), int32_t(gui::DIRTY_PARA));
    Cell* font = kel_value("make font! [state: [1]]");
    // update_font with 3, 5 and 7 leaves the font's state block in place; with 4, below, the state
    // becomes none.
    for (int32_t field : {3, 5, 7}) gui::update_font(*font, field);
    EXPECT_EQ(type_of(gui::font_field(*font, gui::FontField::state)), TYPE_BLOCK);
    gui::update_font(*font, 4);
    EXPECT_EQ(type_of(gui::font_field(*font, gui::FontField::state)), TYPE_NONE);
    EXPECT_FALSE(gui::face_to_image(face, nullptr));
}

// The backends write into blocks Kel code holds (a face's state block, a
// font's parent list), which that code may have run: each store goes
// through the code barrier, so nothing decoded from the block is used again.
TEST_F(WidgetScreen, StoresIntoFaceBlocksGoThroughTheCodeBarrier) {
    Cell* window = show(window_of("make face! [type: 'text offset: 0x0 size: 2x1 font: make font! [parent: []]]"));
    Cell face = gui::face_of(child(*window, 1));
    Cell state = gui::facet(face, gui::Facet::state);
    // Each store first marks the block decoded; passing the check means the store cleared that
    // mark through the code barrier.
    auto written = [](const Cell& blk, const char* label, auto store) {
        code::mark_decoded(cell_node(blk));
        store();
        EXPECT_FALSE(code::decoded(cell_node(blk))) << label;
    };
    written(state, "the dirty mask cleared by update-view", [&] { gui::OS_update_view(face); });
    written(state, "the para mark", [&] { gui::update_para(face, 0); });
    // The recorder's routine table is searched by word for update-view, so its path is checked
    // apart from OS_update_view.
    const routines::Entry* recorded = nullptr;
    for (const routines::Entry& e : view::recorder_routines())
        if (std::string(e.word) == "update-view") recorded = &e;
    ASSERT_NE(recorded, nullptr);
    written(state, "the dirty mask cleared by the recorder", [&] {
        routines::Arg arg;
        arg.cell = &face;
        recorded->fn(&arg, 1);
    });
    Cell font = gui::facet(face, gui::Facet::font);
    Cell parents = gui::font_field(font, gui::FontField::parent);
    block::append_cell(parents, face);
    // A none behind the face shows the destroy removes only the face: the length drops by one, not
    // two.
    block::append_cell(parents, make_none());
    int32_t before = block::ks_length(parents);
    written(parents, "the face taken out of its font's parents", [&] { gui::OS_destroy_view(face, false); });
    EXPECT_EQ(block::ks_length(parents), before - 1);
}

// The texts are fresh copies held only by the faces; garbage made before and after a collection
// reuses freed memory, so a frame still reading "kept" shows the collector kept the face's text
// alive.
TEST_F(WidgetScreen, ViewsSurviveCollections) {
    use_terminal(1, 8);
    show(window_of(R"(make face! [type: 'check offset: 0x0 size: 8x1 text: copy "kept"]
                      make face! [type: 'rich-text offset: 0x0 size: 0x0 text: copy "r"])"));
    kel_value("loop 20 [copy \"garbage\"]");
    collector::do_cycle();
    kel_value("loop 20 [copy \"more garbage over the freed\"]");
    EXPECT_EQ(frame(), "|☐ kept  |\n");
}

}  // namespace
}  // namespace kel::test
