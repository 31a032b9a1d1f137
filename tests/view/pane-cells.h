// What a tmux pane shows, cell by cell, for the end-to-end view tests: the
// cells of a `capture-pane -p -e` with the looks its SGR sequences give
// them, the row and column where a text starts, and the SGR mouse report of
// a click on a cell.
//
// A cell holds one code point. Its looks are the SGR state before it: bold,
// italic, reverse and the colours as SGR parameters ("5;196", "2;0;0;255",
// "31"; empty: the default), and `look` names them in one string
// ("bold italic reverse fg=5;196 bg=5;231", empty when plain).
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace kel::test {

struct PaneCell {
    std::string text;
    std::string look;
    std::string fg, bg;
};
using PaneCells = std::vector<std::vector<PaneCell>>;

namespace pane_cells_detail {

struct Sgr {
    bool bold = false, italic = false, reverse = false;
    std::string fg, bg;

    std::string describe() const {
        std::string out;
        auto add = [&](const std::string& word) { out += (out.empty() ? "" : " ") + word; };
        if (bold) add("bold");
        if (italic) add("italic");
        if (reverse) add("reverse");
        if (!fg.empty()) add("fg=" + fg);
        if (!bg.empty()) add("bg=" + bg);
        return out;
    }

    // Applies the parameters of one SGR sequence.
    void apply(const std::vector<std::string>& params) {
        for (size_t i = 0; i < params.size(); ++i) {
            int p = params[i].empty() ? 0 : std::stoi(params[i]);
            auto colour = [&](std::string& target) {
                size_t count = i + 1 < params.size() && params[i + 1] == "5" ? 2 : 4;
                target.clear();
                for (size_t k = 1; k <= count && i + k < params.size(); ++k)
                    target += (k > 1 ? ";" : "") + params[i + k];
                i += count;
            };
            if (p == 0)
                *this = Sgr{};
            else if (p == 1)
                bold = true;
            else if (p == 3)
                italic = true;
            else if (p == 7)
                reverse = true;
            else if (p == 22)
                bold = false;
            else if (p == 23)
                italic = false;
            else if (p == 27)
                reverse = false;
            else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97))
                fg = params[i];
            else if ((p >= 40 && p <= 47) || (p >= 100 && p <= 107))
                bg = params[i];
            else if (p == 38)
                colour(fg);
            else if (p == 48)
                colour(bg);
            else if (p == 39)
                fg.clear();
            else if (p == 49)
                bg.clear();
        }
    }
};

}  // namespace pane_cells_detail

// The cells of a capture, row by row.
inline PaneCells cells_of(const std::string& capture) {
    PaneCells rows(1);
    pane_cells_detail::Sgr sgr;
    for (size_t i = 0; i < capture.size();) {
        unsigned char c = capture[i];
        if (c == '\n') {
            rows.emplace_back();
            ++i;
        } else if (c == 0x1b && i + 1 < capture.size() && capture[i + 1] == '[') {
            size_t end = capture.find_first_not_of("0123456789;:", i + 2);
            if (end == std::string::npos) break;
            if (capture[end] == 'm') {
                std::vector<std::string> params(1);
                for (size_t k = i + 2; k < end; ++k) {
                    if (capture[k] == ';')
                        params.emplace_back();
                    else
                        params.back() += capture[k];
                }
                sgr.apply(params);
            }
            i = end + 1;
        } else {
            size_t length = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
            rows.back().push_back({capture.substr(i, length), sgr.describe(), sgr.fg, sgr.bg});
            i += length;
        }
    }
    return rows;
}

// Where `text` starts in the cells (row, column), in the lowest row that
// holds it (the newest dialog when an older one is still on screen), or
// (-1, -1).
inline std::pair<int, int> find_cells(const PaneCells& rows, const std::string& text) {
    for (size_t r = rows.size(); r-- > 0;) {
        std::string line;
        std::vector<size_t> column_at;
        for (size_t c = 0; c < rows[r].size(); ++c) {
            column_at.resize(line.size() + 1, c);
            line += rows[r][c].text;
        }
        column_at.resize(line.size() + 1, rows[r].size());
        size_t at = line.find(text);
        if (at != std::string::npos) return {int(r), int(column_at[at])};
    }
    return {-1, -1};
}

// An SGR mouse press and release of the left button at a cell (from 0).
inline std::string click_at(int column, int row) {
    std::string at = "0;" + std::to_string(column + 1) + ";" + std::to_string(row + 1);
    return "\033[<" + at + "M\033[<" + at + "m";
}

}  // namespace kel::test
