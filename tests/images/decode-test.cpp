// Every fixture decodes to its exact pixels (JPEG within a tolerance on its
// flat blocks); truncated and corrupted variants are refused quietly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "tests/images/fixture-pixels.h"

namespace kel::test {
namespace {

using Expect = std::function<Rgba(int x, int y)>;

struct Case {
    const char* file;
    uint32_t width, height;
    Expect pixel;
};

// Picks the colour and its alpha from the same index (x + y) % 4, so the four alphas given follow
// the four-colour cycle; at (1, 2) both take index 3.
Rgba palette4(int x, int y, const int (&alphas)[4]) {
    Rgba c = PALETTE[(x + y) % 4];
    c.a = alphas[(x + y) % 4];
    return c;
}

// Reverses premultiplication with rounding: premultiplied 64 at alpha 128 gives (64·255 + 64) /
// 128 = 128. Zero alpha gives 0, and results above 255 are clamped.
int unpremultiplied(int premultiplied, int a) {
    int v = a ? (premultiplied * 255 + a / 2) / a : 0;
    return v > 255 ? 255 : v;
}

// Each fixture's expected size and a function giving its exact RGBA at each pixel;
// EveryLosslessFixtureToItsPixels compares every pixel against it.
const Case CASES[] = {
    {"png-rgba.png", FW, FH, [](int x, int y) { return colour(x, y, alpha(x, y)); }},
    {"png-palette.png", FW, FH,
     [](int x, int y) {
         return palette4(x, y, {255, 128, 0, 64});
     }},
    {"png-grey.png", FW, FH,
     [](int x, int y) {
         int g = 20 * x + 50 * y;
         return Rgba{g, g, g, 255};
     }},
    {"png-16bit.png", FW, FH, [](int x, int y) { return colour(x, y); }},
    {"png-interlaced.png", FW, FH, [](int x, int y) { return colour(x, y); }},
    {"png-gama.png", FW, FH, [](int x, int y) { return colour(x, y); }},
    {"gif-transparent.gif", FW, FH, [](int x, int y) { return (x + y) % 4 == 3 ? CLEAR : PALETTE[(x + y) % 4]; }},
    {"gif-interlaced.gif", FW, 9, [](int x, int y) { return PALETTE[(x + y) % 10]; }},
    {"gif-small-frame.gif", 7, 5,
     [](int x, int y) {
         // Only columns 2–4 of rows 1–2 are expected to carry colour; every other pixel of the 7 x
         // 5 screen is expected transparent.
         if (x < 2 || x > 4 || y < 1 || y > 2) return CLEAR;
         return PALETTE[((x - 2) + 2 * (y - 1)) % 10];
     }},
    {"gif-two-frames.gif", FW, FH, [](int x, int y) { return PALETTE[(x + y) % 4]; }},
    {"bmp-1bit.bmp", FW, FH, [](int x, int y) { return PALETTE[(x + y) % 2]; }},
    {"bmp-4bit.bmp", FW, FH, [](int x, int y) { return PALETTE[(x + 2 * y) % 10]; }},
    {"bmp-8bit.bmp", FW, FH,
     [](int x, int y) {
         // One pixel, (4, 2), is expected opaque black; all others follow the ten-colour palette
         // cycle.
         return x == 4 && y == 2 ? Rgba{0, 0, 0, 255} : PALETTE[(x + y * 5) % 10];
     }},
    {"bmp-16bit-565.bmp", FW, FH,
     [](int x, int y) {
         Rgba c = colour(x, y);
         // Takes the top `bits` bits of an 8-bit channel and stretches them back to 0..255 with
         // rounding: red 200 at 5 bits is 200 >> 3 = 25, then (25·255 + 15) / 31 = 206.
         auto scale = [](int v, int bits) {
             int m = (1 << bits) - 1;
             return ((v >> (8 - bits)) * 255 + m / 2) / m;
         };
         return Rgba{scale(c.r, 5), scale(c.g, 6), scale(c.b, 5), 255};
     }},
    {"bmp-24bit.bmp", FW, FH, [](int x, int y) { return colour(x, y); }},
    {"bmp-top-down.bmp", FW, FH, [](int x, int y) { return colour(x, y); }},
    {"bmp-32bit-alpha.bmp", FW, FH, [](int x, int y) { return colour(x, y, alpha(x, y)); }},
    {"bmp-rle8.bmp", FW, FH,
     [](int x, int y) {
         // Only row 2 and the first two pixels of row 1 are expected to have colour; the rest is
         // expected transparent.
         if (y == 2) return x < 3 ? PALETTE[1] : PALETTE[x - 1];
         if (y == 1 && x < 2) return PALETTE[5];
         return CLEAR;
     }},
    {"bmp-rle4.bmp", FW, FH,
     [](int x, int y) {
         if (y == 2) return PALETTE[x % 2 ? 2 : 1];
         if (y == 1 && x < 3) return PALETTE[3 + x];
         return CLEAR;
     }},
    {"tiff-unassociated.tif", FW, FH, [](int x, int y) { return colour(x, y, alpha(x, y)); }},
    {"tiff-associated.tif", FW, FH,
     [](int x, int y) {
         Rgba c = colour(x, y);
         int a = alpha(x, y);
         // Premultiplies with rounding and then unpremultiplies, so the expectation carries the
         // loss of that round trip: red 200 at alpha 128 becomes (200·128 + 127) / 255 = 100, then
         // (100·255 + 64) / 128 = 199.
         auto pre = [&](int v) { return unpremultiplied((v * a + 127) / 255, a); };
         return Rgba{pre(c.r), pre(c.g), pre(c.b), a};
     }},
    {"tiff-palette.tif", FW, FH, [](int x, int y) { return PALETTE[(x + y * 5) % 10]; }},
    {"tiff-lzw.tif", FW, FH, [](int x, int y) { return colour(x, y); }},
    {"tiff-two-pages.tif", FW, FH, [](int x, int y) { return colour(x, y); }},
};

TEST(Decoding, EveryLosslessFixtureToItsPixels) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.file);
        std::vector<uint8_t> bytes = read_fixture(c.file);
        ASSERT_FALSE(bytes.empty());
        Image d;
        // Decode fills `d` and answers whether it succeeded; size and pixels are only checked
        // after a success.
        ASSERT_TRUE(image_codecs::decode(bytes.data(), bytes.size(), d));
        ASSERT_EQ(d.width, c.width);
        ASSERT_EQ(d.height, c.height);
        for (uint32_t y = 0; y < d.height; ++y)
            for (uint32_t x = 0; x < d.width; ++x) {
                Rgba got = pixel_at(d, x, y), want = c.pixel(int(x), int(y));
                // The message spells out the decoded channels so a mismatch shows the actual
                // colour alongside the position.
                EXPECT_EQ(got, want) << "at " << x << "," << y << ": " << got.r << "." << got.g << "." << got.b << "."
                                     << got.a;
            }
    }
}

TEST(Decoding, JpegFlatBlocksWithinATolerance) {
    const Rgba left = {200, 40, 40, 255}, right = {30, 90, 220, 255};
    const Rgba grey_left = {60, 60, 60, 255}, grey_right = {190, 190, 190, 255};
    struct Row {
        const char* file;
        Rgba left, right;
    };
    // The CMYK file is expected to land on the same two colours as the baseline one.
    const Row rows[] = {{"jpeg-baseline.jpg", left, right},
                        {"jpeg-progressive.jpg", left, right},
                        {"jpeg-grey.jpg", grey_left, grey_right},
                        {"jpeg-cmyk.jpg", left, right}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        std::vector<uint8_t> bytes = read_fixture(r.file);
        Image d;
        ASSERT_TRUE(image_codecs::decode(bytes.data(), bytes.size(), d));
        ASSERT_EQ(d.width, 13u);
        ASSERT_EQ(d.height, 8u);
        // Samples one pixel inside each flat block on row 4, at x = 3 and x = 11, allowing 8
        // levels per colour channel for lossy error but requiring full alpha.
        for (auto [x, want] : {std::pair{3u, r.left}, std::pair{11u, r.right}}) {
            Rgba got = pixel_at(d, x, 4);
            EXPECT_LE(std::abs(got.r - want.r), 8);
            EXPECT_LE(std::abs(got.g - want.g), 8);
            EXPECT_LE(std::abs(got.b - want.b), 8);
            EXPECT_EQ(got.a, 255);
        }
    }
}

// Cut at every length and with bytes flipped past the signature, each
// fixture is refused or decoded, never read past its end (the sanitizers
// watch), and never printed about.
TEST(Decoding, TruncatedAndCorruptedVariants) {
    const char* files[] = {"png-rgba.png",     "png-interlaced.png", "gif-transparent.gif",  "gif-interlaced.gif",
                           "bmp-8bit.bmp",     "bmp-rle8.bmp",       "bmp-32bit-alpha.bmp",  "tiff-lzw.tif",
                           "tiff-palette.tif", "jpeg-baseline.jpg",  "jpeg-progressive.jpg", "jpeg-cmyk.jpg"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        std::vector<uint8_t> bytes = read_fixture(file);
        // A header cut short is refused.
        for (size_t n : {size_t(0), size_t(2), size_t(8), size_t(20)}) {
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(std::min(n, bytes.size())));
            Image d;
            EXPECT_FALSE(image_codecs::decode(cut.data(), cut.size(), d)) << n;
        }
        // The step is 1 + size / 64, so about 64 cuts per file: a 1000-byte file is cut every 16
        // bytes. The result is ignored; only a clean return matters.
        for (size_t n = 0; n < bytes.size(); n += 1 + bytes.size() / 64) {
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(n));
            Image d;
            image_codecs::decode(cut.data(), cut.size(), d);
        }
        // Starts at offset 6 and flips about 32 bytes per file, one per copy, XORed with a fixed
        // mask; again only a clean return matters.
        for (size_t at = 6; at < bytes.size(); at += 1 + bytes.size() / 32) {
            std::vector<uint8_t> bad = bytes;
            bad[at] ^= 0xA5;
            Image d;
            image_codecs::decode(bad.data(), bad.size(), d);
        }
    }
    // Fixtures cut inside their pixel data are refused.
    for (const char* file : {"png-rgba.png", "bmp-24bit.bmp", "tiff-unassociated.tif", "gif-transparent.gif"}) {
        SCOPED_TRACE(file);
        std::vector<uint8_t> bytes = read_fixture(file);
        // Dropping the last 24 bytes leaves the header intact but the pixel data short.
        std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 24);
        Image d;
        EXPECT_FALSE(image_codecs::decode(cut.data(), cut.size(), d));
    }
}

// Signatures: a binary shorter than a signature never matches it.
TEST(Decoding, Signatures) {
    struct Row {
        std::vector<uint8_t> bytes;
        int format;
    };
    const Row rows[] = {
        {{0x89, 'P', 'N', 'G'}, image_codecs::IMAGE_PNG},
        {{0xFF, 0xD8, 0xFF}, image_codecs::IMAGE_JPEG},
        {{'B', 'M'}, image_codecs::IMAGE_BMP},
        {{'G', 'I', 'F', '8', '9', 'a'}, image_codecs::IMAGE_GIF},
        {{'G', 'I', 'F', '8', '7', 'a'}, image_codecs::IMAGE_GIF},
        {{'G', 'I', 'F', '8', '9'}, -1},
        {{'I', 'I', 42, 0}, image_codecs::IMAGE_TIFF},
        {{'M', 'M', 0, 42}, image_codecs::IMAGE_TIFF},
        {{'B'}, -1},
        {{}, -1},
        {{0x89, 'P', 'N'}, -1},
    };
    // sniff answers a format constant or -1 when nothing matches, as the empty input and the
    // five-byte "GIF89" show.
    for (const Row& r : rows) EXPECT_EQ(image_codecs::sniff(r.bytes.data(), r.bytes.size()), r.format);
}

// Headers that claim a size beyond the limits are refused before pixel
// memory is taken.
TEST(Decoding, SizesBeyondTheLimits) {
    auto bmp = [](int32_t w, int32_t h) {
        // A 54-byte header followed by 16 zero bytes of data, built at the standard BMP offsets:
        // data offset at 10, header size 40 at 14, width at 18, height at 22, one plane at 26, 24
        // bits per pixel at 28.
        std::vector<uint8_t> b(54 + 16, 0);
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
        };
        b[0] = 'B';
        b[1] = 'M';
        put32(10, 54);
        put32(14, 40);
        put32(18, uint32_t(w));
        put32(22, uint32_t(h));
        b[26] = 1;
        b[28] = 24;
        return b;
    };
    // Widths or heights of 65536, a 65535 square, zero width and negative width must all be
    // refused before any pixel memory is taken.
    for (auto [w, h] :
         {std::pair{65536, 1}, std::pair{1, 65536}, std::pair{65535, 65535}, std::pair{0, 1}, std::pair{-3, 1}}) {
        std::vector<uint8_t> b = bmp(w, h);
        Image d;
        EXPECT_FALSE(image_codecs::decode(b.data(), b.size(), d)) << w << "x" << h;
    }
    // set_pixel_cap answers the previous cap, which is restored below. With the cap at 0, 65535 x
    // 32768 (2,147,450,880 pixels) passes but 65535 x 32769 (2,147,516,415) fails, so a bound
    // between those products still applies.
    uint64_t cap = image_codecs::set_pixel_cap(0);
    EXPECT_TRUE(image_codecs::size_allowed(65535, 32768));
    EXPECT_FALSE(image_codecs::size_allowed(65535, 32769));
    EXPECT_FALSE(image_codecs::size_allowed(0, 5));
    // A zero dimension is refused unless the third argument allows it.
    EXPECT_TRUE(image_codecs::size_allowed(0, 5, true));
    image_codecs::set_pixel_cap(cap);
}

// Every codec refuses an image of more pixels than the cap, and the cap
// is there by default: a few bytes claiming 65535 x 32767 pixels (8 GiB)
// are refused.
TEST(Decoding, ThePixelCap) {
    // For each codec, one decode learns the pixel count; a cap equal to it must pass and a cap one
    // below it must fail.
    for (const char* file : {"png-rgba.png", "jpeg-baseline.jpg", "gif-transparent.gif", "bmp-24bit.bmp",
                             "bmp-rle8.bmp", "tiff-lzw.tif", "tiff-palette.tif"}) {
        SCOPED_TRACE(file);
        std::vector<uint8_t> bytes = read_fixture(file);
        uint64_t pixels = 0;
        {
            Image d;
            ASSERT_TRUE(image_codecs::decode(bytes.data(), bytes.size(), d));
            pixels = uint64_t(d.width) * d.height;
        }
        uint64_t cap = image_codecs::set_pixel_cap(pixels);
        Image within, beyond;
        EXPECT_TRUE(image_codecs::decode(bytes.data(), bytes.size(), within));
        image_codecs::set_pixel_cap(pixels - 1);
        EXPECT_FALSE(image_codecs::decode(bytes.data(), bytes.size(), beyond));
        image_codecs::set_pixel_cap(cap);
    }

    // Setting the default answers the cap then in force, which proves the default had been active,
    // as long as each earlier change was restored.
    uint64_t cap = image_codecs::set_pixel_cap(image_codecs::DEFAULT_PIXEL_CAP);
    EXPECT_EQ(cap, image_codecs::DEFAULT_PIXEL_CAP) << "the default is in force";
    // 16384 x 16384 (268,435,456 pixels) passes and one more row fails, placing the default cap
    // between those two counts.
    EXPECT_TRUE(image_codecs::size_allowed(16384, 16384));
    EXPECT_FALSE(image_codecs::size_allowed(16384, 16385));
    auto le16 = [](std::vector<uint8_t>& b, uint32_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    auto le32 = [&](std::vector<uint8_t>& b, uint32_t v) {
        le16(b, v & 0xFFFF);
        le16(b, v >> 16);
    };
    // A GIF whose 1 x 1 frame lies on a 65535 x 32767 screen.
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
    // GIF logical screen width and height, little-endian.
    le16(gif, 65535);
    le16(gif, 32767);
    // Flags announcing a two-entry global colour table, then background index, aspect ratio, the
    // black and white entries, and 0x2C opening the image descriptor.
    gif.insert(gif.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x2C});
    // Frame left, top, width and height: a 1 x 1 frame at the origin.
    for (uint32_t v : {0, 0, 1, 1}) le16(gif, v);
    // No local flags, LZW minimum code size 2, one two-byte data sub-block, block terminator, and
    // the 0x3B trailer.
    gif.insert(gif.end(), {0, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B});
    // An RLE8 BMP of 65535 x 32767 whose data is one end-of-bitmap code.
    std::vector<uint8_t> bmp = {'B', 'M'};
    // File size: 14-byte file header, 40-byte info header, 1024-byte palette and 2 bytes of data.
    le32(bmp, 14 + 40 + 1024 + 2);
    le32(bmp, 0);
    le32(bmp, 14 + 40 + 1024);
    for (uint32_t v : {40u, 65535u, 32767u}) le32(bmp, v);
    le16(bmp, 1);
    le16(bmp, 8);
    // Compression 1 (RLE8), image size 2, then zero resolutions and colour counts.
    for (uint32_t v : {1u, 2u, 0u, 0u, 0u, 0u}) le32(bmp, v);
    bmp.resize(bmp.size() + 1024, 0);
    bmp.insert(bmp.end(), {0x00, 0x01});
    // Each file is refused under the default cap, yet with the cap at 0 its size is allowed, so
    // the refusal comes from the cap. The default is restored every time round.
    for (const std::vector<uint8_t>* b : {&gif, &bmp}) {
        Image d;
        EXPECT_FALSE(image_codecs::decode(b->data(), b->size(), d));
        image_codecs::set_pixel_cap(0);
        EXPECT_TRUE(image_codecs::size_allowed(65535, 32767)) << "refused by the cap alone";
        image_codecs::set_pixel_cap(image_codecs::DEFAULT_PIXEL_CAP);
    }
}

// A JPEG whose data ends early is refused (libjpeg would make up the rest):
// a sequential file cut anywhere in its scan, a progressive one cut
// anywhere before its end. A sequential file that lacks only its end
// marker loads whole. A header claiming 4000 x 4000 pixels over a few
// bytes of scan is refused as soon as the scan runs out.
TEST(Decoding, JpegDataThatEndsEarly) {
    for (const char* file : {"jpeg-baseline.jpg", "jpeg-grey.jpg", "jpeg-cmyk.jpg", "jpeg-progressive.jpg"}) {
        SCOPED_TRACE(file);
        std::vector<uint8_t> bytes = read_fixture(file);
        Image whole;
        ASSERT_TRUE(image_codecs::decode(bytes.data(), bytes.size(), whole));
        // Answers the offset of the first 0xFF followed by `code`, or the file size when there is
        // none.
        auto marker = [&](uint8_t code) {
            for (size_t i = 0; i + 1 < bytes.size(); ++i)
                if (bytes[i] == 0xFF && bytes[i + 1] == code) return i;
            return bytes.size();
        };
        // A 0xC2 (progressive start-of-frame) marker anywhere marks the file progressive; 0xDA
        // starts the scan.
        bool progressive = marker(0xC2) < bytes.size();
        size_t scan = marker(0xDA);
        ASSERT_LT(scan, bytes.size());
        ASSERT_EQ(bytes[bytes.size() - 2], 0xFF);
        // Every length from the scan marker up to, but not including, the two-byte end marker must
        // be refused.
        for (size_t n = scan; n < bytes.size() - 2; ++n) {
            Image d;
            EXPECT_FALSE(image_codecs::decode(bytes.data(), n, d)) << "cut at " << n << " of " << bytes.size();
        }
        // Without all or part of the end marker, a sequential file must decode to exactly the same
        // pixels as the whole file, while a progressive one must still be refused.
        for (size_t n : {bytes.size() - 2, bytes.size() - 1}) {
            Image d;
            EXPECT_EQ(image_codecs::decode(bytes.data(), n, d), !progressive) << "cut at " << n;
            if (!progressive && d.pixels) {
                EXPECT_EQ(std::vector<uint8_t>(d.pixels, d.pixels + size_t(d.width) * d.height * 4),
                          std::vector<uint8_t>(whole.pixels, whole.pixels + size_t(whole.width) * whole.height * 4));
            }
        }
    }
    std::vector<uint8_t> bomb = read_fixture("jpeg-baseline.jpg");
    // Walks the marker segments after the start marker, each step skipping 2 plus the big-endian
    // segment length, and stops at the scan. In the baseline frame header it writes 4000
    // big-endian into the height (at i + 5) and the width (at i + 7).
    for (size_t i = 2; i + 8 < bomb.size() && bomb[i + 1] != 0xDA; i += 2 + (size_t(bomb[i + 2]) << 8 | bomb[i + 3]))
        if (bomb[i + 1] == 0xC0)
            for (size_t at : {i + 5, i + 7}) {
                bomb[at] = 4000 >> 8;
                bomb[at + 1] = 4000 & 0xFF;
            }
    Image d;
    EXPECT_FALSE(image_codecs::decode(bomb.data(), bomb.size(), d));
}

}  // namespace
}  // namespace kel::test
