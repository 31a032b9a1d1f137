/*
 * Converts runtime strings to UTF-32 and lays text into the screen buffer, with measuring helpers
 * for the view engine. layout_text and layout_cells share walk_layout, which steps by display
 * width through line feeds, optional SGR escape sequences, clipping and wrapping, calling back to
 * write each visible cell; wide characters mark their extra columns as continuations.
 * measure_text, text_size, align_text and text_box_metrics measure the same widths without
 * drawing, and para_flags turns a para object into the alignment and wrap bits they use.
 */
#include "view/terminal/text-layout.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/type-families.h"
#include "runtime/core/types.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/string.h"
#include "runtime/text/char-width.h"
#include "view/terminal/face-fields.h"
#include "view/terminal/screen.h"

namespace kel::gui {

namespace {

constexpr uint32_t ESC = 0x1B;

int32_t width_of(uint32_t cp) {
    if (cp >= 0x20 && cp < 0x7F) return 1;  // most text: no table look-up
    // A negative width from the table counts as 0, so the walks skip such code points.
    return std::max(0, unicode::char_width(cp));
}

// The attribute bit of an SGR code 1-9 (21-29 clears it); 0 for 6 and
// codes outside.
uint32_t sgr_attribute(int32_t code) {
    static constexpr uint32_t BITS[] = {0,          ATTR_BOLD, ATTR_DIM,     ATTR_ITALIC,  ATTR_UNDERLINE,
                                        ATTR_BLINK, 0,         ATTR_REVERSE, ATTR_CONCEAL, ATTR_STRIKE};
    // The index is the SGR code itself: e.g. code 4 gives ATTR_UNDERLINE, which 24 clears through
    // apply_sgr.
    return code >= 1 && code <= 9 ? BITS[code] : 0;
}

// The style bits and the password bit are no look: a reset keeps them, so
// that an escape sequence inside a password cannot show its characters.
constexpr uint32_t KEPT_BY_RESET = ATTR_PASSWORD | ATTR_ESCAPES | ATTR_NO_TEXT;

void apply_sgr(int32_t code, EscapeState& s) {
    if (code == 0) {
        // Colours go back to 0, not to the style colours the walk started with.
        s.foreground = s.background = 0;
        s.attributes &= KEPT_BY_RESET;
    } else if (code >= 1 && code <= 9) {
        s.attributes |= sgr_attribute(code);
    } else if (code == 22) {
        s.attributes &= ~(ATTR_BOLD | ATTR_DIM);  // normal intensity ends both
    } else if (code >= 21 && code <= 29) {
        s.attributes &= ~sgr_attribute(code - 20);
    } else if ((code >= 30 && code <= 37) || code == 39) {
        // 31 gives COLOUR_BASIC|1; 39 gives COLOUR_BASIC|9, and 49 gives the same for the
        // background.
        s.foreground = COLOUR_BASIC | uint32_t(code - 30);
    } else if ((code >= 40 && code <= 47) || code == 49) {
        s.background = COLOUR_BASIC | uint32_t(code - 40);
    } else if (code >= 90 && code <= 97) {
        // Bright colours land at 10-17: e.g. 91 gives COLOUR_BASIC|11 and 101 the same for the
        // background.
        s.foreground = COLOUR_BASIC | uint32_t(code - 80);
    } else if (code >= 100 && code <= 107) {
        s.background = COLOUR_BASIC | uint32_t(code - 90);
    }
}

// The one walk of a laid-out text. Cells are written only inside the
// clip, which lies inside the buffer. `at(i)` gives the code point and
// `put(i, column, row, state)` writes the cell of character i; `escapes`
// says whether escape sequences are read. Lines above the clip are walked
// the same way without writing, so their escape sequences and wrapping
// count.
template <typename At, typename Put>
void walk_layout(size_t n, At at, Put put, std::u32string_view escapes_text, int32_t x, int32_t y, const ClipRect& clip,
                 const RenderStyle& style) {
    const bool wrap = style.para & PARA_WRAP;
    // layout_cells passes an empty view, so escapes are read only in layout_text and only with
    // ATTR_ESCAPES set.
    const bool escapes = !escapes_text.empty() && (style.attributes & ATTR_ESCAPES);
    // Columns left of this are walked for width but never drawn.
    const int32_t left = std::max(clip.x1, x);
    EscapeState look{style.foreground, style.background, style.attributes};
    int32_t line = y, col = x;
    size_t i = 0;
    // The walk ends at the clip's bottom row or at the end of the text; lines above the clip are
    // still walked.
    while (i < n && line < clip.y2) {
        uint32_t cp = at(i);
        if (cp == '\n') {
            ++line;
            col = x;
            ++i;
            continue;
        }
        if (escapes && cp == ESC) {
            // An incomplete sequence returns 0, and its ESC is then treated as an ordinary
            // character.
            if (int32_t used = text_escape(escapes_text, i, look)) {
                i += size_t(used);
                continue;
            }
        }
        int32_t wd = width_of(cp);
        if (wd == 0) {
            ++i;
            continue;
        }
        // A character that starts left of the clip is skipped even if it reaches into it; e.g. a
        // width-2 character at left-1 is not drawn.
        if (col < left) {
            col += wd;
            ++i;
            continue;
        }
        if (col + wd <= clip.x2) {
            if (line >= clip.y1) put(i, col, line, look);
            col += wd;
            ++i;
            continue;
        }
        // The character does not fit in what is left of the line.
        if (wrap) {
            // A character that does not fit even at the line's start is dropped; otherwise the
            // walk would wrap it forever.
            if (col == x) {
                ++i;  // wider than the whole line: it is never drawn
                continue;
            }
            // i is not advanced, so the same character is tried again at the start of the new
            // line.
            ++line;
            col = x;
            continue;
        }
        while (i < n && at(i) != '\n') ++i;
    }
}

void mark_continuation(ScreenBuffer& b, int32_t column, int32_t row, int32_t wd, const ClipRect& clip) {
    // Columns after the first of a wide character get only ATTR_CONTINUATION, inside the clip;
    // e.g. width 2 at column 5 marks column 6.
    for (int32_t k = 1; k < wd && column + k < clip.x2; ++k) b.at(column + k, row).attributes = ATTR_CONTINUATION;
}

// The clip cut at the buffer's edges.
ClipRect within_buffer(const ClipRect& clip) {
    ScreenBuffer& b = screen();
    return ClipRect{std::max(clip.x1, 0), std::max(clip.y1, 0), std::min(clip.x2, b.width),
                    std::min(clip.y2, b.height)};
}

// A size's axis as a width limit: pair or point2D, truncated; 0 (no limit)
// for anything else or a value below 1.
int32_t limit_of(const Cell& size) {
    double v = 0;
    if (type_of(size) == TYPE_PAIR) v = pair::x_of(size);
    if (type_of(size) == TYPE_POINT2D) v = point::axis(size, 0);
    // The pair's x is taken as it is, a point's x through to_cells; e.g. 0.5 or -3 give 0 (no
    // limit), and 12.7 gives 12.
    return v >= 1 ? to_cells(v) : 0;
}

// Where each character starts when the text wraps at `limit` (0: no
// limit): a character that does not fit moves to the next line.
struct Placed {
    int32_t column = 0, line = 0, width = 0;
};
template <typename Visit>
void walk_wrapped(std::u32string_view text, int32_t limit, Visit visit) {
    int32_t col = 0, line = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (cp == '\n') {
            // A false answer from visit stops the walk at once; a line feed is visited with width
            // 0.
            if (!visit(i, Placed{col, line, 0})) return;
            ++line;
            col = 0;
            continue;
        }
        int32_t wd = width_of(cp);
        // col > 0 keeps a character wider than the limit on its own line instead of moving it down
        // again; e.g. limit 10, column 9, width 2 moves to column 0 of the next line.
        if (limit > 0 && col > 0 && col + wd > limit) {
            ++line;
            col = 0;
        }
        if (!visit(i, Placed{col, line, wd})) return;
        col += wd;
    }
}

}  // namespace

int32_t to_cells(double v) {
    // v != v holds only for NaN, which gives 0. Clamping to ±1e9 keeps the cast in int32 range,
    // and the cast truncates toward zero, so -0.7 gives 0.
    if (v != v) return 0;
    if (v <= -1e9) return -1000000000;
    if (v >= 1e9) return 1000000000;
    return int32_t(v);
}

// data1 is the head index; a head past the end gives 0 rather than a negative length.
int32_t text_length(const Cell& str) { return std::max(0, string::ks_abs_length(str) - int32_t(str.data1)); }

std::u32string text_of(const Cell& str) {
    std::u32string out;
    text_into(str, out);
    return out;
}

void text_into(const Cell& str, std::u32string& out) {
    out.clear();
    // A non-string cell leaves the output empty.
    if (!type_families::is_any_string(type_of(str))) return;
    int32_t head = int32_t(str.data1), end = string::ks_abs_length(str);
    if (head >= end) return;
    out.resize(size_t(end - head));
    // The units read straight from the buffer: nothing here allocates.
    const SeriesBuffer* b = string::buffer(str);
    // Indexes are absolute, so i already includes the head; memcpy reads 2- and 4-byte units
    // without assuming alignment.
    const uint8_t* p = b->data() + b->offset;
    uint32_t unit = b->unit();
    for (int32_t i = head; i < end; ++i) {
        uint32_t cp;
        if (unit == 1) {
            cp = p[i];
        } else if (unit == 2) {
            uint16_t v;
            std::memcpy(&v, p + size_t(i) * 2, 2);
            cp = v;
        } else {
            std::memcpy(&cp, p + size_t(i) * 4, 4);
        }
        out[size_t(i - head)] = char32_t(cp);
    }
}

// Code point, foreground and attributes are written but background is not, so the fill from
// fill_box stays behind the text.
void layout_text(std::u32string_view text, int32_t x, int32_t y, const ClipRect& given, const RenderStyle& style) {
    ClipRect clip = within_buffer(given);
    if (clip.empty()) return;
    ScreenBuffer& b = screen();
    walk_layout(
        text.size(), [&](size_t i) { return uint32_t(text[i]); },
        [&](size_t i, int32_t column, int32_t row, const EscapeState& look) {
            ScreenCell& c = b.at(column, row);
            c.code_point = text[i];
            c.foreground = look.foreground;
            c.attributes = look.attributes;
            mark_continuation(b, column, row, width_of(text[i]), clip);
        },
        text, x, y, clip, style);
}

// Each cell keeps its own colours, the style's attributes are OR-ed into its own, and escape bytes
// in cells are drawn literally.
void layout_cells(const CellRun& cells, int32_t x, int32_t y, const ClipRect& given, const RenderStyle& style) {
    ClipRect clip = within_buffer(given);
    if (clip.empty()) return;
    ScreenBuffer& b = screen();
    walk_layout(
        cells.size(), [&](size_t i) { return cells[i].code_point; },
        [&](size_t i, int32_t column, int32_t row, const EscapeState&) {
            ScreenCell& c = b.at(column, row);
            c.code_point = cells[i].code_point;
            c.foreground = cells[i].foreground;
            c.background = cells[i].background;
            c.attributes = cells[i].attributes | style.attributes;
            mark_continuation(b, column, row, width_of(cells[i].code_point), clip);
        },
        std::u32string_view{}, x, y, clip, style);
}

// Answers how many characters the sequence at position spans, or 0 when it does not start with ESC
// [ or the text ends inside it; e.g. ESC[1;31m spans 7 and applies bold, then foreground 1.
int32_t text_escape(std::u32string_view text, size_t position, EscapeState& state) {
    if (position + 1 >= text.size() || text[position] != ESC || text[position + 1] != '[') return 0;
    int32_t params[3] = {0, 0, 0};
    int32_t count = 0, current = -1;
    auto push = [&] {
        // Only three parameters are kept: a fourth starts over at the first slot.
        if (count == 3) count = 0;  // a fourth parameter starts a new group
        params[count++] = current < 0 ? 0 : current;
        current = -1;
    };
    for (size_t i = position + 2; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= '0' && c <= '9') {
            // Digit runs are capped at 999999, so a long run cannot overflow the int.
            current = std::min(current < 0 ? 0 : current, 99999) * 10 + int32_t(c - '0');
            current = std::min(current, 999999);
            continue;
        }
        if (c == ';') {
            push();
            continue;
        }
        if (c == 'm') {
            // A final empty parameter is not pushed; e.g. ESC[1;m applies only 1.
            if (current >= 0) push();
            // A 38;5;n or 48;5;n group sets a palette colour from n's low byte; e.g. ESC[38;5;196m
            // gives foreground COLOUR_PALETTE|196.
            if (count == 3 && (params[0] == 38 || params[0] == 48) && params[1] == 5) {
                uint32_t colour = COLOUR_PALETTE | uint32_t(params[2] & 0xFF);
                (params[0] == 38 ? state.foreground : state.background) = colour;
            } else {
                for (int32_t k = 0; k < count; ++k) apply_sgr(params[k], state);
            }
        }
        // "m", the cursor and erase commands (read, no effect) and any other
        // character end the sequence.
        return int32_t(i - position + 1);
    }
    return 0;  // the text ends inside the sequence
}

// Counts how many characters fit in limit columns of the current line; a line feed resets the
// running width. The last character is taken back if it overshot; e.g. limit 5 and widths 2, 2, 2
// run to 6, giving count 2 and width 4.
TextMeasure measure_text(std::u32string_view text, int32_t limit) {
    TextMeasure m;
    int32_t running = 0, last = 0;
    for (size_t i = 0; i < text.size() && running < limit; ++i) {
        uint32_t cp = text[i];
        if (cp == '\n') {
            ++m.lines;
            running = 0;
            last = 0;
            continue;
        }
        last = width_of(cp);
        running += last;
        ++m.count;
        m.width = std::max(m.width, running);
    }
    if (m.width > limit && m.count > 0) {
        m.width -= last;
        --m.count;
    }
    return m;
}

TextSize text_size(std::u32string_view text, int32_t max_width) {
    TextSize s;
    int32_t line = 0;
    for (uint32_t cp : text) {
        if (cp == '\n') {
            ++s.lines;
            line = 0;
            continue;
        }
        int32_t wd = width_of(cp);
        if (max_width > 0 && line + wd > max_width) {
            // A character wider than max_width on an empty line ends the measure, and later text
            // is not counted.
            if (line == 0) break;  // wider than the limit
            ++s.lines;
            line = 0;
        }
        line += wd;
        s.width = std::max(s.width, line);
    }
    return s;
}

CellOffset align_text(std::u32string_view text, int32_t width, int32_t height, uint32_t para) {
    CellOffset o;
    // para 0 answers (0, 0) without measuring.
    if (para == 0) return o;
    TextSize s = text_size(text, std::max(width, 0));
    if (s.width < width) {
        // Centring rounds down (width 10, text 5 gives x 2), and PARA_CENTER wins when PARA_RIGHT
        // is also set; the vertical flags work the same way.
        if (para & PARA_CENTER)
            o.x = (width - s.width) / 2;
        else if (para & PARA_RIGHT)
            o.x = width - s.width;
    }
    if (s.lines < height) {
        if (para & PARA_MIDDLE)
            o.y = (height - s.lines) / 2;
        else if (para & PARA_BOTTOM)
            o.y = height - s.lines;
    }
    return o;
}

uint32_t para_flags(const Cell& para) {
    if (type_of(para) != TYPE_OBJECT) return 0;
    uint32_t flags = 0;
    Cell align = para_field(para, ParaField::align);
    // Unrecognised words set no bit, so the text stays at the left or top.
    if (is_word(align, "center")) flags |= PARA_CENTER;
    if (is_word(align, "right")) flags |= PARA_RIGHT;
    Cell v_align = para_field(para, ParaField::v_align);
    if (is_word(v_align, "middle")) flags |= PARA_MIDDLE;
    if (is_word(v_align, "bottom")) flags |= PARA_BOTTOM;
    Cell wrap = para_field(para, ParaField::wrap);
    if (type_of(wrap) == TYPE_LOGIC && wrap.data1 != 0) flags |= PARA_WRAP;
    return flags;
}

Cell get_text_size(const Cell& text) {
    // Measured with no width limit, so only line feeds break lines.
    TextSize s = text_size(text_of(text), 0);
    return point::make2(float(s.width), float(s.lines));
}

Cell text_box_metrics(const Cell& face, const Cell& arg, int32_t type) {
    std::u32string text = text_of(facet(face, Facet::text));
    int32_t limit = limit_of(facet(face, Facet::size));
    // type picks the query, and every query wraps the text at the width of the size facet.
    switch (type) {
    case 0:
    case 6: {
        int32_t wanted = type_of(arg) == TYPE_INTEGER ? cell_integer(arg) : 0;
        Placed last;
        int32_t walked = 0;
        // Line feeds are visited too, so they count toward wanted.
        walk_wrapped(text, limit, [&](size_t, Placed p) {
            if (walked >= wanted) return false;
            ++walked;
            last = p;
            return true;
        });
        // Type 0 answers where the wanted-th character starts and type 6 where it ends; e.g. "ab"
        // with wanted 2 gives 1x0 for type 0 and 2x1 for type 6, and wanted 0 gives 0x0 or 0x1.
        if (type == 0) return point::make2(float(last.column), float(last.line));
        if (walked == 0) return point::make2(0, 1);
        return point::make2(float(last.column + last.width), float(last.line + 1));
    }
    case 1:
    case 5: {
        int32_t px = 0, py = 0;
        if (type_of(arg) == TYPE_PAIR) {
            px = pair::x_of(arg);
            py = pair::y_of(arg);
        } else if (type_of(arg) == TYPE_POINT2D) {
            px = to_cells(point::axis(arg, 0));
            py = to_cells(point::axis(arg, 1));
        }
        int32_t reached = -1;
        walk_wrapped(text, limit, [&](size_t i, Placed p) {
            // The line feed ends the point's line: a point past the line's
            // end reaches it.
            bool ends_line = text[i] == '\n' && p.line == py;
            // The first character on a later line or at or past the point's column is reached, and
            // its 1-based index is answered; e.g. "abc" with point 1x0 reaches b, giving 2.
            if (p.line > py || (p.line == py && p.column >= px) || ends_line) {
                reached = int32_t(i) + 1;
                return false;
            }
            return true;
        });
        int32_t n = int32_t(text.size());
        // A point past the whole text gives n + 1 for type 1 and n, at least 1, for type 5.
        if (reached < 0) return make_integer(type == 5 ? std::max(n, 1) : n + 1);
        return make_integer(reached);
    }
    case 2:
        return float_::make_cell(1.0);
    case 3: {
        TextSize s = text_size(text, limit);
        return point::make2(float(s.width), float(s.lines));
    }
    default:
        return make_integer(text_size(text, limit).lines);
    }
}

int32_t utf16_length(const Cell& text, int32_t start, int32_t length, int32_t step) {
    // Only 4-byte-unit strings can hold code points above 0xFFFF, so any other string answers
    // length unchanged.
    if (type_of(text) != TYPE_STRING || string::buffer(text)->unit() != 4) return length;
    int32_t head = int32_t(text.data1), end_of_text = string::ks_abs_length(text);
    int32_t result = length, end = start + length;
    for (int32_t i = start; i < end && head + i < end_of_text; ++i) {
        if (i < 0) continue;
        // Each such code point adds step; e.g. 3 characters with one above 0xFFFF give 4 with step
        // 1. With a negative step, the range also ends one character sooner each time.
        if (string::get_char_at(text, head + i) > 0xFFFF) {
            result += step;
            if (step < 0) --end;
        }
    }
    return result;
}

}  // namespace kel::gui
