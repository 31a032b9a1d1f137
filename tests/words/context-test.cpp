// Contexts: shared slots of case variants, words added on first write,
// function contexts outside their call, self, binding cyclic blocks.
#include "tests/words/words-fixture.h"

#include "runtime/memory/collector.h"

namespace kel::test {
namespace {

using Contexts = Words;

// Writes through either spelling land in one slot, and forming the word keeps the spelling it was
// made with.
TEST_F(Contexts, CaseVariantsOfAGlobalWordShareOneSlot) {
    Cell lower = global_word("ctx-foo");
    Cell upper = global_word("Ctx-Foo");
    EXPECT_NE(lower.data2, upper.data2);  // two spellings, two symbols
    EXPECT_EQ(lower.data3, upper.data3);  // one slot
    context::set(upper, make_integer(42));
    EXPECT_EQ(cell_integer(*context::get(lower)), 42);
    context::set(lower, make_integer(7));
    EXPECT_EQ(cell_integer(*context::get(upper)), 7);
    // The spelling asked for is kept.
    EXPECT_EQ(formed(upper), "Ctx-Foo");
}

TEST_F(Contexts, SettingAWordNotResolvedYetAddsItToTheContext) {
    // A rooted word cell naming the context keeps it alive through collections; every test below
    // holds its context the same way.
    NodeId ctx = context::make(0, false, false, 0, context::KIND_GLOBAL);
    Cell holder{TYPE_WORD, ctx, 0, context::NO_INDEX};
    Rooted keep(holder);
    EXPECT_EQ(context::word_count(ctx), 0u);
    // The word names the context but has no slot yet; set adds the symbol as the first word, so
    // data3 becomes 0 and the count 1.
    Cell w{TYPE_WORD, ctx, uint32_t(sym("fresh")), context::NO_INDEX};
    context::set(w, make_integer(5));
    EXPECT_EQ(int32_t(w.data3), 0);
    EXPECT_EQ(context::word_count(ctx), 1u);
    EXPECT_EQ(cell_integer(*context::get(w)), 5);
    // A second word of the same symbol binds to the same slot.
    Cell again{TYPE_WORD, 0, uint32_t(sym("fresh")), context::NO_INDEX};
    // bind_word finds the existing slot and returns its index instead of adding a second one.
    EXPECT_EQ(context::bind_word(ctx, again), 0);
    EXPECT_EQ(cell_integer(*context::get(again)), 5);
}

TEST_F(Contexts, ReadingAWordNotResolvedYetRaisesNoValueExceptSelf) {
    NodeId ctx = context::make(4, false, true, 0, context::KIND_OBJECT);
    Cell holder{TYPE_WORD, ctx, 0, context::NO_INDEX};
    Rooted keep(holder);
    *context::owner_of(ctx) = make_integer(99);
    Cell missing{TYPE_WORD, ctx, uint32_t(sym("nothing-here")), context::NO_INDEX};
    // A word bound to the context but absent from it raises no-value; one bound to no context at
    // all raises not-defined.
    EXPECT_EQ(raised([&] { context::get(missing); }), id(ErrorId::script_no_value));
    Cell self{TYPE_WORD, ctx, uint32_t(sym("self")), context::NO_INDEX};
    EXPECT_EQ(cell_integer(*context::get(self)), 99);
    Cell unbound{TYPE_WORD, 0, uint32_t(sym("nothing-here")), context::NO_INDEX};
    EXPECT_EQ(raised([&] { context::get(unbound); }), id(ErrorId::script_not_defined));
}

TEST_F(Contexts, AFunctionWordOutsideItsCallRaisesNotInContext) {
    Cell* spec = block_of({global_word("a"), global_word("b")});
    NodeId ctx = context::make_from_block(*spec, true, false, context::KIND_FUNCTION);
    Cell holder{TYPE_WORD, ctx, 0, context::NO_INDEX};
    Rooted keep(holder);
    Cell b{TYPE_WORD, 0, uint32_t(sym("b")), context::NO_INDEX};
    ASSERT_EQ(context::bind_word(ctx, b), 1);
    // Outside a call a function context has no values: reading raises not-in-context and writing
    // raises not-defined.
    EXPECT_EQ(raised([&] { context::get(b); }), id(ErrorId::script_not_in_context));
    EXPECT_EQ(raised([&] { context::set(b, make_integer(1)); }), id(ErrorId::script_not_defined));

    // During a call the values are the frame's argument cells.
    Cell* first = stack::push(make_integer(10));
    stack::push(make_integer(20));
    // data2 of the context cell holds the frame's stack offset plus one, so 0 means no call: with
    // first at offset 5 it stores 6, and b, slot 1, reads first[1], which is 20.
    context::cell_of(ctx)->data2 = uint32_t(first - stack::state.bottom) + 1;
    EXPECT_EQ(cell_integer(*context::get(b)), 20);
    context::set(b, make_integer(21));
    // The write lands in the frame's own cell, read back through first.
    EXPECT_EQ(cell_integer(first[1]), 21);

    // After the call returns the context has no values again.
    context::cell_of(ctx)->data2 = 0;
    EXPECT_EQ(raised([&] { context::get(b); }), id(ErrorId::script_not_in_context));
}

TEST_F(Contexts, SelfBindsToTheOwnerOnlyAsAPlainWord) {
    NodeId ctx = context::make(4, false, true, 0, context::KIND_OBJECT);
    Cell holder{TYPE_WORD, ctx, 0, context::NO_INDEX};
    Rooted keep(holder);
    *context::owner_of(ctx) = make_integer(1234);
    Cell* blk = block_of({Cell{TYPE_WORD, 0, uint32_t(sym("self")), context::NO_INDEX},
                          Cell{TYPE_SET_WORD, 0, uint32_t(sym("self")), context::NO_INDEX}});
    // With the flag true the plain word self binds to the context and reads its owner.
    context::bind(*blk, ctx, true);
    Cell* cells = block::buffer(*blk)->cells();
    EXPECT_EQ(cells[0].data1, ctx);
    EXPECT_EQ(cell_integer(*context::get(cells[0])), 1234);
    // The set-word is bound like any word: self is no field, so it stays.
    EXPECT_EQ(cells[1].data1, 0u);

    // Without self? the plain word is bound like any other word too.
    Cell* other = block_of({Cell{TYPE_WORD, 0, uint32_t(sym("self")), context::NO_INDEX}});
    context::bind(*other, ctx, false);
    EXPECT_EQ(block::buffer(*other)->cells()[0].data1, 0u);
}

// The block holds a word, a cell naming itself and a paren; binding must enter the paren yet not
// loop through the self reference.
TEST_F(Contexts, BindingABlockThatContainsItselfTerminates) {
    Cell* spec = block_of({global_word("x")});
    NodeId ctx = context::make_from_block(*spec, false, false, context::KIND_OBJECT);
    Cell holder{TYPE_WORD, ctx, 0, context::NO_INDEX};
    Rooted keep(holder);
    Cell* blk = block_of({Cell{TYPE_WORD, 0, uint32_t(sym("x")), context::NO_INDEX}});
    // A copy of the block cell names the same series, so appending it makes the block contain
    // itself.
    Cell self_ref = *blk;
    block::append_cell(*blk, self_ref);
    Cell* paren = block_of({Cell{TYPE_WORD, 0, uint32_t(sym("x")), context::NO_INDEX}});
    // Retyping the header makes the second nested series a paren, which bind enters as it does
    // blocks.
    paren->header = TYPE_PAREN;
    block::append_cell(*blk, *paren);
    context::bind(*blk, ctx, false);
    Cell* cells = block::buffer(*blk)->cells();
    EXPECT_EQ(cells[0].data1, ctx);
    EXPECT_EQ(block::buffer(*paren)->cells()[0].data1, ctx);
}

// Binding answers as a word-table look-up does, however the context is
// shaped: small contexts (looked up through a map filled per binding) and
// large ones, case variants of one word in the block or in the context
// itself, and a word of a symbol interned after the context was made.
TEST_F(Contexts, BindingFindsWordsAsTheTableDoes) {
    struct Case {
        const char* name;
        int words;  // filler words added before the ones tested
        bool two_variants;  // the context holds "Bind-K" beside "bind-k"
    };
    // 700 filler words make the large case; the variants case adds Bind-K beside bind-k, so the
    // expected slot is whatever the table look-up returns.
    const Case cases[] = {{"small", 3, false}, {"large", 700, false}, {"variants", 3, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        NodeId ctx = context::make(0, false, false, 0, context::KIND_OBJECT);
        Cell holder{TYPE_WORD, ctx, 0, context::NO_INDEX};
        Rooted keep(holder);
        for (int i = 0; i < k.words; ++i) context::add_word(ctx, sym(("bind-filler-" + std::to_string(i)).c_str()));
        int32_t index = context::add_word(ctx, sym("bind-k"));
        if (k.two_variants) {
            int32_t variant = -1;
            // The slot comes back through the last argument, which stays -1 unless find_or_add
            // sets it.
            context::find_or_add(ctx, sym("Bind-K"), false, &variant);
            ASSERT_GE(variant, 0);
        }
        // The get-word spelled BIND-K sits one block down, to check that binding reaches nested
        // blocks with the same look-up.
        Cell* inner = block_of({Cell{TYPE_GET_WORD, 0, uint32_t(sym("BIND-K")), context::NO_INDEX}});
        Cell* blk = block_of({Cell{TYPE_WORD, 0, uint32_t(sym("bind-k")), context::NO_INDEX},
                              Cell{TYPE_SET_WORD, 0, uint32_t(sym("bind-absent")), context::NO_INDEX}, *inner,
                              Cell{TYPE_WORD, 0, uint32_t(sym("bind-interned-later")), context::NO_INDEX}});
        context::bind(*blk, ctx, false);
        const Cell* cells = block::buffer(*blk)->cells();
        int32_t expected = context::find_word(ctx, sym("bind-k"), true);
        EXPECT_EQ(cells[0].data1, ctx);
        EXPECT_EQ(int32_t(cells[0].data3), expected);
        // With a variant in the context the table may answer with the variant's slot, so the slot
        // from add_word is compared only without one.
        if (!k.two_variants) {
            EXPECT_EQ(expected, index);
        }
        // Binding adds no words: the absent set-word and the word interned after the context was
        // made stay unbound.
        EXPECT_EQ(cells[1].data1, 0u);
        const Cell& nested = block::buffer(*inner)->cells()[0];
        EXPECT_EQ(nested.data1, ctx);
        EXPECT_EQ(int32_t(nested.data3), context::find_word(ctx, sym("BIND-K"), true));
        EXPECT_EQ(cells[3].data1, 0u);
    }
}

TEST_F(Contexts, SizeZeroMakesAUsableContextThatGrows) {
    // Made with size 0, the context grows as add_or_set adds fifty words, each readable
    // afterwards.
    NodeId ctx = context::make(0, false, false, 0, context::KIND_GLOBAL);
    Cell holder{TYPE_WORD, ctx, 0, context::NO_INDEX};
    Rooted keep(holder);
    for (int i = 0; i < 50; ++i) {
        std::string name = "grow-" + std::to_string(i);
        context::add_or_set(ctx, sym(name.c_str()), make_integer(i));
    }
    EXPECT_EQ(context::word_count(ctx), 50u);
    for (int i = 0; i < 50; ++i) {
        std::string name = "grow-" + std::to_string(i);
        EXPECT_EQ(cell_integer(*context::symbol_value(sym(name.c_str()), ctx)), i);
    }
}

TEST_F(Contexts, AnAbsentSymbolValueRaisesInsteadOfReadingOutside) {
    NodeId ctx = context::make(2, false, false, 0, context::KIND_GLOBAL);
    Cell holder{TYPE_WORD, ctx, 0, context::NO_INDEX};
    Rooted keep(holder);
    // For a symbol the context never got, symbol_value raises internal_bad_path rather than
    // returning a cell.
    EXPECT_EQ(raised([&] { context::symbol_value(sym("never-added-anywhere"), ctx); }), id(ErrorId::internal_bad_path));
}

TEST_F(Contexts, AddIfAbsentAndCollectSetWords) {
    NodeId ctx = context::make(2, false, false, 0, context::KIND_GLOBAL);
    Cell holder{TYPE_WORD, ctx, 0, context::NO_INDEX};
    Rooted keep(holder);
    ASSERT_NE(context::add_if_absent(ctx, sym("p"), make_integer(1)), nullptr);
    // P is a case variant of p, so add_if_absent finds it present, returns null and leaves 1 in
    // place.
    EXPECT_EQ(context::add_if_absent(ctx, sym("P"), make_integer(2)), nullptr);
    EXPECT_EQ(cell_integer(*context::symbol_value(sym("p"), ctx)), 1);
    Cell* blk = block_of({global_word("q", TYPE_SET_WORD), global_word("r"), global_word("p", TYPE_SET_WORD)});
    // Only set-words are collected: q is added, r is a plain word and p is already there, so the
    // count is 2, and a second pass adds nothing and returns false.
    EXPECT_TRUE(context::collect_set_words(ctx, *blk));
    EXPECT_EQ(context::word_count(ctx), 2u);
    EXPECT_FALSE(context::collect_set_words(ctx, *blk));
}

TEST_F(Contexts, CloneRebindsTheWordTableToTheNewContext) {
    Cell* spec = block_of({global_word("m"), global_word("n")});
    NodeId old = context::make_from_block(*spec, false, true, context::KIND_OBJECT);
    Cell value{TYPE_OBJECT, old, 0, 0};
    Rooted keep(value);
    Cell old_holder{TYPE_WORD, old, 0, context::NO_INDEX};
    Rooted keep_old(old_holder);
    // clone repoints value at the new context, and the words of its table name the new context
    // while the old table's words keep naming old.
    NodeId fresh = context::clone(value, context::KIND_OBJECT);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(value.data1, fresh);
    EXPECT_EQ(context::word_count(fresh), 2u);
    EXPECT_EQ(context::word_at(fresh, 1).data1, fresh);
    EXPECT_EQ(context::word_at(old, 1).data1, old);
    // Two object contexts of a few words hold one table until one adds a word.
    EXPECT_TRUE(context::shares_words(fresh));
    EXPECT_TRUE(context::shares_words(old));
    // data1 of each context cell is the word table, equal while the two share it.
    EXPECT_EQ(context::cell_of(fresh)->data1, context::cell_of(old)->data1);
    // Words added to one stay out of the other.
    context::add_word(fresh, sym("o"));
    EXPECT_FALSE(context::shares_words(fresh));
    EXPECT_NE(context::cell_of(fresh)->data1, context::cell_of(old)->data1);
    EXPECT_EQ(context::word_count(old), 2u);
    EXPECT_EQ(context::word_count(fresh), 3u);
    EXPECT_EQ(context::word_at(fresh, 2).data1, fresh);
    EXPECT_EQ(context::find_word(old, sym("o"), true), -1);
    // The old context, still marked shared, copies before it adds too.
    context::add_word(old, sym("p"));
    EXPECT_EQ(context::find_word(fresh, sym("p"), true), -1);
    EXPECT_EQ(context::word_count(old), 3u);
}

TEST_F(Contexts, GlobalWordsSurviveCollections) {
    Cell w = global_word("survivor-word");
    context::set(w, make_integer(3));
    for (int i = 0; i < 3; ++i) {
        // The buffer is rooted while on the stack; popping it leaves it garbage for the cycle,
        // while the global word's value stays reachable.
        Cell* b = new_buffer();
        string::append_c_string(*b, "garbage");
        stack::pop(1);
        collector::do_cycle();
    }
    EXPECT_EQ(cell_integer(*context::get(w)), 3);
    // The formed text shows the symbol's spelling outlived the cycles too.
    EXPECT_EQ(formed(w), "survivor-word");
}

}  // namespace
}  // namespace kel::test
