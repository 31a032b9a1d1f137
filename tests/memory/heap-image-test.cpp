// The heap written as bytes and put back (runtime/memory/heap-image.h): a
// block comes back as the image holds it, over a heap of the image's
// fingerprint; an image that does not fit is refused and leaves the heap as
// it was; a damaged one, a bit flipped anywhere, is refused as damaged. Each
// test runs in a child process: a restore replaces the whole heap of the
// process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/block.h"
#include "runtime/memory/collector.h"
#include "runtime/memory/frames.h"
#include "runtime/memory/heap-image.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/stack.h"
#include "tests/support.h"

namespace kel::test {
namespace {

constexpr int32_t COUNT = 3000;

// A root cell holding a block of the integers 0 .. COUNT-1, in a heap
// collected since (so that writing the image, which collects, moves
// nothing).
Cell* held_block() {
    Cell* held = roots::append(make_none());
    block::make_at(*held, COUNT);
    held->header = TYPE_BLOCK;
    for (int32_t i = 0; i < COUNT; ++i) block::append_cell(*held, make_integer(i));
    collector::do_cycle();
    return held;
}

// Writes the cells of the block over in place: nothing is allocated.
void overwrite(const Cell& held, int32_t base) {
    Cell* c = memory::buffer_of(cell_node(held))->cells();
    for (int32_t i = 0; i < COUNT; ++i) c[i] = make_integer(base + i);
}

bool holds(const Cell& held, int32_t base) {
    SeriesBuffer* b = memory::buffer_of(cell_node(held));
    if (int32_t(b->cell_count()) != COUNT) return false;
    for (int32_t i = 0; i < COUNT; ++i)
        if (type_of(b->cells()[i]) != TYPE_INTEGER || cell_integer(b->cells()[i]) != base + i) return false;
    return true;
}

std::vector<uint8_t> image_of(const heap_image::Fingerprint& start, const std::string& extra) {
    NodeId skip[] = {stack::state.block};
    return heap_image::write(start, skip, {reinterpret_cast<const uint8_t*>(extra.data()), extra.size()});
}

TEST(HeapImage, PutsBackTheHeapItWasWrittenFrom) {
    test::in_child_process([] {
        test::boot();
        Cell* held = held_block();
        heap_image::Fingerprint start = heap_image::fingerprint();
        std::vector<uint8_t> image = image_of(start, "extra");
        ASSERT_TRUE(heap_image::fingerprint() == start);
        overwrite(*held, 1000000);
        std::span<const uint8_t> extra;
        ASSERT_EQ(heap_image::restore(image.data(), image.size(), &extra), heap_image::Restored::done);
        EXPECT_TRUE(holds(*held, 0));
        EXPECT_EQ(std::string(extra.begin(), extra.end()), "extra");
        // The heap restored is one the manager and the collector work on.
        Cell* more = stack::push(make_none());
        block::make_at(*more, 10);
        more->header = TYPE_BLOCK;
        block::append_cell(*more, make_integer(7));
        collector::do_cycle();
        EXPECT_TRUE(holds(*held, 0));
        EXPECT_EQ(cell_integer(memory::buffer_of(cell_node(*more))->cells()[0]), 7);
        stack::pop(1);
    });
}

TEST(HeapImage, RefusesAnImageThatDoesNotFitAndChangesNothing) {
    test::in_child_process([] {
        test::boot();
        Cell* held = held_block();
        heap_image::Fingerprint start = heap_image::fingerprint();
        heap_image::Fingerprint other = start;
        ++other.nodes_taken;
        std::vector<uint8_t> good = image_of(start, "");
        std::vector<uint8_t> elsewhere = image_of(other, "");
        std::vector<uint8_t> bad_magic = good;
        bad_magic[0] = 'X';
        std::vector<uint8_t> longer = good;
        longer.resize(good.size() + 16, 0);
        std::vector<uint8_t> flipped_slot = good;
        flipped_slot[200] ^= 0x10;  // in the first node frame's slots
        using heap_image::Restored;
        const struct {
            const char* what;
            std::vector<uint8_t> bytes;
            Restored want;
        } rows[] = {
            {"another heap's image", elsewhere, Restored::other_heap},
            {"a bad magic", bad_magic, Restored::damaged},
            {"a truncated image", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2),
             Restored::damaged},
            {"bytes after the image", longer, Restored::damaged},
            {"no bytes", {}, Restored::damaged},
            {"a bit flipped in a node slot", flipped_slot, Restored::damaged},
        };
        overwrite(*held, 5);
        for (const auto& row : rows) {
            std::span<const uint8_t> extra;
            EXPECT_EQ(heap_image::restore(row.bytes.data(), row.bytes.size(), &extra), row.want) << row.what;
            EXPECT_TRUE(holds(*held, 5)) << row.what;
        }
    });
}

// A heap that went on after the image's fingerprint was taken is another
// heap, unless the runtime vouches that what it made since is held again by
// the image (start_runtime's parts, heap-parts.h): then the image is put back
// over it.
TEST(HeapImage, PutsBackOverAHeapVouchedForAsTheImagesOwn) {
    test::in_child_process([] {
        test::boot();
        Cell* held = held_block();
        heap_image::Fingerprint start = heap_image::fingerprint();
        std::vector<uint8_t> image = image_of(start, "");
        Cell* later_block = roots::append(make_none());
        block::make_at(*later_block, 100);
        later_block->header = TYPE_BLOCK;
        heap_image::Fingerprint later = heap_image::fingerprint();
        ASSERT_FALSE(later == start);
        overwrite(*held, 5);
        std::span<const uint8_t> extra;
        EXPECT_EQ(heap_image::restore(image.data(), image.size(), &extra), heap_image::Restored::other_heap);
        EXPECT_TRUE(holds(*held, 5));
        heap_image::treat_as(later, start);
        EXPECT_EQ(heap_image::restore(image.data(), image.size(), &extra), heap_image::Restored::done);
        EXPECT_TRUE(holds(*held, 0));
    });
}

// Compaction may fill a largest series frame to its very last byte (a run of
// buffers moved into a free tail they fit exactly); such a frame is written
// and read back like any other. Allocation never fills a frame exactly, so
// the test widens the last buffer of a fresh largest frame over the frame's
// slack by hand.
TEST(HeapImage, PutsBackAFrameFilledToItsLastByte) {
    test::in_child_process([] {
        test::boot();
        constexpr uint64_t BYTES = memory::MAX_SERIES_FRAME - memory::BUFFER_OVERHEAD - 64;
        Cell* held = roots::append(make_none());
        binary::make_at(*held, BYTES);
        SeriesBuffer* b = memory::buffer_of(cell_node(*held));
        SeriesFrame* f = memory::state.series_active;
        ASSERT_TRUE(f && reinterpret_cast<uint8_t*>(b) >= f->data() && b->end_ptr() == f->heap);
        ASSERT_EQ(uint64_t(f->end - f->data()), memory::MAX_SERIES_FRAME);
        b->size += uint64_t(f->end - f->heap);
        f->heap = f->end;
        auto fill = [&](uint8_t base) {
            SeriesBuffer* at = memory::buffer_of(cell_node(*held));
            at->tail = at->offset + BYTES;
            for (uint64_t i = 0; i < BYTES; ++i) at->head_ptr()[i] = uint8_t(base + i * 7);
        };
        auto filled = [&](uint8_t base) {
            SeriesBuffer* at = memory::buffer_of(cell_node(*held));
            if (at->used() != BYTES) return false;
            for (uint64_t i = 0; i < BYTES; ++i)
                if (at->head_ptr()[i] != uint8_t(base + i * 7)) return false;
            return true;
        };
        fill(3);
        collector::do_cycle();
        // The cycle may have moved the buffer to another largest frame; it
        // fills that one to its end as well.
        SeriesBuffer* moved = memory::buffer_of(cell_node(*held));
        ASSERT_EQ(moved->end_ptr() - reinterpret_cast<uint8_t*>(moved), int64_t(memory::MAX_SERIES_FRAME));
        heap_image::Fingerprint start = heap_image::fingerprint();
        std::vector<uint8_t> image = image_of(start, "");
        fill(90);
        std::span<const uint8_t> extra;
        ASSERT_EQ(heap_image::restore(image.data(), image.size(), &extra), heap_image::Restored::done);
        EXPECT_TRUE(filled(3));
    });
}

// A bit flipped anywhere in the image (the lead, the records, the node
// slots, the series frames' bytes, the fixed series' data, the extra bytes)
// makes the image damaged: never a restore that follows what was flipped.
// A flip in a frame's bytes is found once the frames were overwritten, so
// each flip is restored in a process of its own.
TEST(HeapImage, RefusesABitFlippedAnywhere) {
    constexpr int FLIPS = 40;
    for (int k = 0; k < FLIPS; ++k) {
        test::in_child_process([k] {
            test::boot();
            held_block();
            std::vector<uint8_t> image = image_of(heap_image::fingerprint(), "extra");
            // Spread over the image, from the lead's first byte to the last.
            size_t at = (image.size() - 1) * size_t(k) / (FLIPS - 1);
            image[at] ^= uint8_t(1u << (k % 8));
            std::span<const uint8_t> extra;
            EXPECT_EQ(heap_image::restore(image.data(), image.size(), &extra), heap_image::Restored::damaged)
                << "bit " << k % 8 << " of byte " << at << " of " << image.size();
        });
    }
}

}  // namespace
}  // namespace kel::test
