#include "terminalmodel.h"

#include "cp1252.h"
#include "termpalette.h"

#include <vterm.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstring>
#include <utility>

namespace qmx {

namespace {

// The character an 8-bit code shows as. libvterm takes C1 code points as
// controls, so the codes Windows-1252 leaves undefined show as U+FFFD.
char16_t screenChar(unsigned char code)
{
    const char16_t u = AnsiToUnicode(code);
    return (u >= 0x80 && u < 0xA0) ? char16_t(0xFFFD) : u;
}

// libvterm reads UTF-8 (its 8-bit mode knows no Latin-1 and takes 0x80-0x9F
// as C1 controls), so 8-bit text is converted on the way in.
struct Utf8Seq {
    char bytes[4]; // the last unused, so that all four can be copied at once
    int len;
};

std::array<Utf8Seq, 128> makeHighUtf8()
{
    std::array<Utf8Seq, 128> t{};
    for (int i = 0; i < 128; ++i) {
        const char16_t u = screenChar(static_cast<unsigned char>(0x80 + i));
        Utf8Seq &s = t[size_t(i)];
        if (u < 0x800) {
            s.bytes[0] = char(0xC0 | (u >> 6));
            s.bytes[1] = char(0x80 | (u & 0x3F));
            s.len = 2;
        } else {
            s.bytes[0] = char(0xE0 | (u >> 12));
            s.bytes[1] = char(0x80 | ((u >> 6) & 0x3F));
            s.bytes[2] = char(0x80 | (u & 0x3F));
            s.len = 3;
        }
    }
    return t;
}

const std::array<Utf8Seq, 128> kHighUtf8 = makeHighUtf8();

// What a byte does to the cursor line when no escape sequence is open, as far
// as the bulk path follows it. Other: left to libvterm (escape, tab, shifts).
enum ByteKind : quint8 { kPrint, kCr, kLf, kBs, kIgnored, kOther };

std::array<quint8, 256> makeByteKinds()
{
    std::array<quint8, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[size_t(c)] = (c >= 0x20 && c != 0x7F) ? kPrint : kIgnored;
    t['\r'] = kCr;
    t['\n'] = t['\v'] = t['\f'] = kLf;
    t['\b'] = kBs;
    t['\t'] = t[0x0E] = t[0x0F] = t[0x1B] = kOther;
    return t;
}

const std::array<quint8, 256> kByteKinds = makeByteKinds();

// How a byte goes to libvterm: as it is, converted to UTF-8, or left out
// (controls it ignores wherever they come: NUL, DEL and the C0 codes it has
// no use for; BEL, CAN and SUB end sequences and stay).
enum FeedAction : quint8 { kFeedAsIs, kFeedHigh, kFeedDrop, kFeedNever };

std::array<quint8, 256> makeFeedActions()
{
    std::array<quint8, 256> t{};
    for (int c = 0; c < 256; ++c) {
        if (c >= 0x80)
            t[size_t(c)] = kFeedHigh;
        else if ((c < 0x07 || (c >= 0x10 && c < 0x1B && c != 0x18 && c != 0x1A) || c >= 0x1C) && c < 0x20)
            t[size_t(c)] = kFeedDrop;
    }
    t[0x7F] = kFeedDrop;
    return t;
}

const std::array<quint8, 256> kFeedActions = makeFeedActions();

std::array<char16_t, 256> makeScreenChars()
{
    std::array<char16_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[size_t(c)] = screenChar(static_cast<unsigned char>(c));
    return t;
}

const std::array<char16_t, 256> kScreenChars = makeScreenChars();

// Index of the first byte of p[from, n) that is not kPrint, or n.
qsizetype printableRun(const char *p, qsizetype from, qsizetype n)
{
    return printableEnd(p + from, p + n) - p;
}

bool isBlank(uint32_t ch)
{
    return ch == 0 || ch == ' ' || ch == 0xFFFFFFFFu;
}

} // namespace

// The screen's cells. Rows are held by reference in a ring, so that a scroll
// of the whole screen moves where the top is, not rows or cells, and a row
// leaving the top is converted only once, into the scroll-back. Attributes
// are stored without the screen-wide reverse video, which applies when a cell
// is read.
struct TerminalModel::Grid {
    using Cell = TerminalModel::Cell;
    static_assert(sizeof(Cell) <= 16);
    using Row = std::vector<Cell>;

    int cols = 0;
    Attr pen;
    bool reverse = false;

    Grid(int r, int c) { resize(r, c); }

    int rowCount() const { return int(ring.size()); }
    Row &row(int r) { return ring[index(r)]; }
    const Row &row(int r) const { return ring[index(r)]; }
    // Screen rows [from, to) turn by k, 0 < k < to - from: row from + k comes
    // to from and the first k go to the end. The whole screen only moves its top.
    void turnRows(int from, int to, int k)
    {
        if (from == 0 && to == rowCount()) {
            top = int(index(k));
            return;
        }
        straighten();
        std::rotate(ring.begin() + from, ring.begin() + from + k, ring.begin() + to);
    }
    // Back to screen row 0 at the ring's start, for whatever works on the rows in order.
    void straighten()
    {
        std::rotate(ring.begin(), ring.begin() + top, ring.end());
        top = 0;
    }

    void resize(int r, int c)
    {
        straighten();
        const Cell blank{0, pen, false};
        ring.resize(size_t(r));
        for (Row &row : ring) {
            if (int(row.size()) > c)
                row.resize(size_t(c));
            else
                row.resize(size_t(c), blank);
        }
        cols = c;
    }
    Attr attrAt(const Cell &c) const
    {
        Attr a = c.attr;
        if (reverse)
            a.flags ^= kReverse;
        return a;
    }
    void eraseRow(Row &row, int from, int to, bool selective)
    {
        from = std::max(from, 0);
        to = std::min(to, cols);
        if (from >= to)
            return;
        const Cell blank{0, pen, false};
        if (!selective) {
            std::fill(row.begin() + from, row.begin() + to, blank);
            return;
        }
        for (int col = from; col < to; ++col) {
            if (!row[size_t(col)].prot)
                row[size_t(col)] = blank;
        }
    }
    bool blankRow(int r) const
    {
        return std::all_of(row(r).begin(), row(r).end(), [](const Cell &c) { return c.ch == 0; });
    }

private:
    size_t index(int r) const
    {
        size_t i = size_t(top) + size_t(r);
        return i >= ring.size() ? i - ring.size() : i;
    }

    std::vector<Row> ring;
    int top = 0; // ring index of screen row 0
};

struct TerminalModel::Glue {
    static TerminalModel *self(void *user) { return static_cast<TerminalModel *>(user); }

    static int damage(VTermRect, void *user)
    {
        self(user)->m_damaged = true;
        return 1;
    }
    static int moveRect(VTermRect, VTermRect, void *user)
    {
        self(user)->m_damaged = true;
        return 1;
    }
    static int moveCursor(VTermPos, VTermPos, int, void *user)
    {
        self(user)->m_damaged = true;
        return 1;
    }
    static int setTermProp(VTermProp prop, VTermValue *val, void *user)
    {
        if (prop == VTERM_PROP_CURSORVISIBLE)
            self(user)->m_cursorVisible = val->boolean != 0;
        self(user)->m_damaged = true;
        return 1;
    }
    static int resize(int, int, void *user)
    {
        self(user)->m_damaged = true;
        return 1;
    }
    static int pushLine(int cols, const VTermScreenCell *cells, void *user)
    {
        TerminalModel *s = self(user);
        if (s->m_dropPushes)
            return 1;
        Line line = s->spareLine();
        if (s->m_scrollRows > 0)
            buildLine(line, cols, [cells](int col, VTermScreenCell &c) { c = cells[col]; });
        s->appendScrollBack(std::move(line));
        return 1;
    }
    static int popLine(int cols, VTermScreenCell *cells, void *user)
    {
        TerminalModel *s = self(user);
        Line line;
        if (!s->popScrollBack(line))
            return 0;
        VTermColor defFg;
        VTermColor defBg;
        vterm_state_get_default_colors(s->m_state, &defFg, &defBg);
        defFg.type |= VTERM_COLOR_DEFAULT_FG;
        defBg.type |= VTERM_COLOR_DEFAULT_BG;
        int run = 0;
        for (int col = 0; col < cols; ++col) {
            VTermScreenCell &c = cells[col];
            c = VTermScreenCell{};
            c.width = 1; // libvterm steps by width; 0 would loop forever
            Attr attr;
            if (col < line.text.size()) {
                c.chars[0] = line.text.at(col).unicode();
                while (run + 1 < line.runs.size() && line.runs[run + 1].col <= col)
                    ++run;
                attr = line.runs[run].attr;
            }
            toVTermColor(attr.fg, defFg, c.fg);
            toVTermColor(attr.bg, defBg, c.bg);
            c.attrs.bold = (attr.flags & kBold) != 0;
            c.attrs.italic = (attr.flags & kItalic) != 0;
            c.attrs.underline = (attr.flags & kUnderline) ? VTERM_UNDERLINE_SINGLE : VTERM_UNDERLINE_OFF;
            c.attrs.reverse = (attr.flags & kReverse) != 0;
            c.attrs.strike = (attr.flags & kStrike) != 0;
        }
        return 1;
    }

    static quint32 colorCode(const VTermColor &c, bool fg)
    {
        if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
            return kColorDefault;
        if (VTERM_COLOR_IS_INDEXED(&c))
            return kColorIndexed | c.indexed.idx;
        return kColorRgb | (quint32(c.rgb.red) << 16) | (quint32(c.rgb.green) << 8) | c.rgb.blue;
    }
    static void toVTermColor(quint32 code, const VTermColor &def, VTermColor &out)
    {
        switch (code & 0xFF000000u) {
        case kColorIndexed:
            vterm_color_indexed(&out, uint8_t(code & 0xFF));
            break;
        case kColorRgb:
            vterm_color_rgb(&out, uint8_t(code >> 16), uint8_t(code >> 8), uint8_t(code));
            break;
        default:
            out = def;
            break;
        }
    }
    static Attr attrOf(const VTermScreenCell &c)
    {
        Attr a;
        a.fg = colorCode(c.fg, true);
        a.bg = colorCode(c.bg, false);
        a.flags = quint8((c.attrs.bold ? kBold : 0) | (c.attrs.italic ? kItalic : 0)
                         | (c.attrs.underline ? kUnderline : 0) | (c.attrs.reverse ? kReverse : 0)
                         | (c.attrs.strike ? kStrike : 0));
        return a;
    }
    // A blank cell still shows when it has a background or a line through it.
    static bool shows(const Attr &a)
    {
        return a.bg != kColorDefault || (a.flags & (kReverse | kUnderline | kStrike));
    }

    // Converts cols cells into a compact line; cell(col) gives the character
    // (0 for an erased cell) and its attributes.
    template <class CellFn>
    static void compactLine(TextLine &out, int cols, CellFn &&cell)
    {
        char16_t text[kMaxColumns]; // only the first cols are used
        cols = std::min(cols, int(kMaxColumns));
        int shown = 0;
        int len = 0;
        out.runs.clear();
        for (int col = 0; col < cols; ++col) {
            const auto [u, a] = cell(col);
            if (isBlank(u)) {
                text[col] = u' ';
                if (shows(a))
                    shown = col + 1;
            } else {
                text[col] = u > 0xFFFF ? char16_t(0xFFFD) : char16_t(u);
                len = shown = col + 1;
            }
            if (out.runs.isEmpty() || !(out.runs.back().attr == a))
                out.runs.append(Run{col, a});
        }
        while (!out.runs.isEmpty() && out.runs.back().col >= shown)
            out.runs.removeLast();
        out.text.resize(shown); // keeps the storage of a recycled line
        std::copy(text, text + shown, out.text.data());
        out.len = len;
    }

    // The same for libvterm cells, read through get(col, cell). Neighbouring
    // cells mostly share their attributes, which are converted once.
    template <class Get>
    static void buildLine(TextLine &out, int cols, Get &&get)
    {
        VTermScreenCell c;
        VTermScreenCell prev{};
        Attr attr;
        bool first = true;
        compactLine(out, cols, [&](int col) {
            get(col, c);
            if (first || std::memcmp(&c.attrs, &prev.attrs, sizeof c.attrs) != 0
                || std::memcmp(&c.fg, &prev.fg, sizeof c.fg) != 0 || std::memcmp(&c.bg, &prev.bg, sizeof c.bg) != 0) {
                attr = attrOf(c);
                prev = c;
                first = false;
            }
            return std::pair<uint32_t, Attr>(c.chars[0], attr);
        });
    }

    // Makes a scroll-back line that came in as cells compact.
    static void settle(const Line &line)
    {
        if (!line.raw)
            return;
        line.raw = false;
        const bool reverse = line.reverse;
        Line &out = const_cast<Line &>(line);
        compactLine(out, int(line.cells.size()), [&](int col) {
            const Cell &c = line.cells[size_t(col)];
            Attr a = c.attr;
            if (reverse)
                a.flags ^= kReverse;
            return std::pair<uint32_t, Attr>(c.ch, a);
        });
    }

    static void screenLine(const TerminalModel *s, int row, TextLine &out)
    {
        if (s->m_grid) {
            const Grid &g = *s->m_grid;
            const Grid::Row &cells = g.row(row);
            compactLine(out, g.cols, [&](int col) {
                const Grid::Cell &c = cells[size_t(col)];
                return std::pair<uint32_t, Attr>(c.ch, g.attrAt(c));
            });
            return;
        }
        buildLine(out, s->m_cols,
                  [s, row](int col, VTermScreenCell &c) { vterm_screen_get_cell(s->m_vts, VTermPos{row, col}, &c); });
    }

    // A line that a bulk run writes and scrolls off: the bytes from the
    // scroll that starts it up to the next one, on a row erased to `erased`.
    static void runLine(const TerminalModel *s, const char *run, const Break &from, qsizetype to, const Attr &pen,
                        const Attr &erased, Line &out)
    {
        const auto &kinds = kByteKinds;
        const auto &chars = kScreenChars;
        char16_t cells[kMaxColumns]; // only the first cols are used
        const int cols = std::min(s->m_cols, int(kMaxColumns));
        out.raw = false;
        std::fill_n(cells, cols, char16_t(0));
        // A wrap starts the line with the character that wraps; LF keeps the
        // column. Within the line no character meets a pending wrap (that
        // would be the next scroll), so only the column matters.
        qsizetype i = from.pos;
        int col = from.col;
        if (kinds[static_cast<unsigned char>(run[i])] == kPrint)
            col = 0;
        else
            ++i;
        for (; i < to; ++i) {
            const auto c = static_cast<unsigned char>(run[i]);
            switch (kinds[c]) {
            case kPrint: {
                // Characters up to the last column (the next one would wrap).
                const qsizetype stop = std::min(printableRun(run, i, to), i + (cols - col));
                for (; i < stop; ++i)
                    cells[col++] = chars[static_cast<unsigned char>(run[i])];
                col = std::min(col, cols - 1);
                --i;
                break;
            }
            case kCr:
                col = 0;
                break;
            case kBs:
                col = std::max(col - 1, 0);
                break;
            default:
                break;
            }
        }
        if (!(pen == erased)) {
            compactLine(out, cols, [&](int c) { return std::pair<uint32_t, Attr>(cells[c], cells[c] ? pen : erased); });
            return;
        }
        // One attribute for the whole row: what compactLine makes of it, directly.
        int len = cols;
        while (len > 0 && (cells[len - 1] == 0 || cells[len - 1] == u' '))
            --len;
        const int shown = shows(pen) ? cols : len;
        out.text.resize(shown);
        QChar *text = out.text.data();
        for (int c = 0; c < shown; ++c)
            text[c] = cells[c] ? QChar(cells[c]) : QLatin1Char(' ');
        out.len = len;
        out.runs.clear();
        if (shown > 0)
            out.runs.append(Run{0, pen});
    }

    // Character and attributes of a screen cell.
    static std::pair<uint32_t, Attr> screenCell(const TerminalModel *s, int row, int col)
    {
        if (s->m_grid) {
            const Grid::Cell &c = s->m_grid->row(row)[size_t(col)];
            return {c.ch, s->m_grid->attrAt(c)};
        }
        VTermScreenCell c;
        vterm_screen_get_cell(s->m_vts, VTermPos{row, col}, &c);
        return {c.chars[0], attrOf(c)};
    }

    static int screenRowLength(const TerminalModel *s, int row)
    {
        if (s->m_grid) {
            const Grid::Row &cells = s->m_grid->row(row);
            for (int col = s->m_grid->cols; col > 0; --col) {
                if (!isBlank(cells[size_t(col - 1)].ch))
                    return col;
            }
            return 0;
        }
        VTermScreenCell c;
        for (int col = s->m_cols; col > 0; --col) {
            vterm_screen_get_cell(s->m_vts, VTermPos{row, col - 1}, &c);
            if (!isBlank(c.chars[0]))
                return col;
        }
        return 0;
    }

    static Attr penAttr(const TerminalModel *s)
    {
        VTermScreenCell c{};
        VTermValue v;
        vterm_state_get_penattr(s->m_state, VTERM_ATTR_FOREGROUND, &v);
        c.fg = v.color;
        vterm_state_get_penattr(s->m_state, VTERM_ATTR_BACKGROUND, &v);
        c.bg = v.color;
        vterm_state_get_penattr(s->m_state, VTERM_ATTR_BOLD, &v);
        c.attrs.bold = v.boolean != 0;
        vterm_state_get_penattr(s->m_state, VTERM_ATTR_ITALIC, &v);
        c.attrs.italic = v.boolean != 0;
        vterm_state_get_penattr(s->m_state, VTERM_ATTR_UNDERLINE, &v);
        c.attrs.underline = v.number != 0;
        vterm_state_get_penattr(s->m_state, VTERM_ATTR_REVERSE, &v);
        c.attrs.reverse = v.boolean != 0;
        vterm_state_get_penattr(s->m_state, VTERM_ATTR_STRIKE, &v);
        c.attrs.strike = v.boolean != 0;
        return attrOf(c);
    }

    // --- libvterm's state layer driving the grid, as its screen layer would.

    static Grid &grid(void *user) { return *self(user)->m_grid; }

    static int gPutGlyph(VTermGlyphInfo *info, VTermPos pos, void *user)
    {
        Grid &g = grid(user);
        if (pos.row < 0 || pos.row >= g.rowCount() || pos.col < 0 || pos.col >= g.cols)
            return 0;
        Grid::Row &row = g.row(pos.row);
        Grid::Cell &cell = row[size_t(pos.col)];
        cell.ch = info->chars[0];
        cell.attr = g.pen;
        cell.prot = info->protected_cell != 0;
        for (int col = pos.col + 1; col < pos.col + info->width && col < g.cols; ++col)
            row[size_t(col)].ch = 0xFFFFFFFFu;
        self(user)->m_damaged = true;
        return 1;
    }
    static int gMoveCursor(VTermPos pos, VTermPos old, int visible, void *user)
    {
        // Any move either cancels a pending wrap or leaves the cursor on the
        // last column with it.
        self(user)->m_phantomUnsure = false;
        return moveCursor(pos, old, visible, user);
    }
    static void pushRow(TerminalModel *s, int r)
    {
        if (s->m_dropPushes)
            return;
        Line line = s->spareLine();
        if (s->m_scrollRows > 0) {
            // The row itself goes; the caller erases what takes its place.
            Grid &g = *s->m_grid;
            line.cells.swap(g.row(r));
            line.raw = true;
            line.reverse = g.reverse;
            int len = int(line.cells.size());
            while (len > 0 && isBlank(line.cells[size_t(len - 1)].ch))
                --len;
            line.len = len;
        }
        s->appendScrollBack(std::move(line));
    }
    // Whole rows up or down; the rest is left to libvterm's moverect and erase.
    static int gScrollRect(VTermRect rect, int downward, int rightward, void *user)
    {
        TerminalModel *s = self(user);
        Grid &g = *s->m_grid;
        const int height = rect.end_row - rect.start_row;
        if (rightward != 0 || rect.start_col != 0 || rect.end_col != g.cols || std::abs(downward) >= height
            || rect.start_row < 0 || rect.end_row > g.rowCount())
            return 0;
        if (downward > 0) {
            if (rect.start_row == 0) {
                for (int r = 0; r < downward; ++r)
                    pushRow(s, r);
            }
            g.turnRows(rect.start_row, rect.end_row, downward);
            for (int r = rect.end_row - downward; r < rect.end_row; ++r) {
                g.row(r).resize(size_t(g.cols));
                g.eraseRow(g.row(r), 0, g.cols, false);
            }
        } else {
            g.turnRows(rect.start_row, rect.end_row, height + downward);
            for (int r = rect.start_row; r < rect.start_row - downward; ++r)
                g.eraseRow(g.row(r), 0, g.cols, false);
        }
        s->m_damaged = true;
        return 1;
    }
    static int gMoveRect(VTermRect dest, VTermRect src, void *user)
    {
        Grid &g = grid(user);
        const int cols = src.end_col - src.start_col;
        const int downward = src.start_row - dest.start_row;
        const int step = downward < 0 ? -1 : 1;
        const int from = downward < 0 ? dest.end_row - 1 : dest.start_row;
        const int to = downward < 0 ? dest.start_row - 1 : dest.end_row;
        for (int r = from; r != to; r += step) {
            if (r < 0 || r >= g.rowCount() || r + downward < 0 || r + downward >= g.rowCount())
                continue;
            std::memmove(static_cast<void *>(g.row(r).data() + dest.start_col),
                         g.row(r + downward).data() + src.start_col, size_t(cols) * sizeof(Grid::Cell));
        }
        self(user)->m_damaged = true;
        return 1;
    }
    static int gErase(VTermRect rect, int selective, void *user)
    {
        Grid &g = grid(user);
        for (int r = std::max(rect.start_row, 0); r < rect.end_row && r < g.rowCount(); ++r)
            g.eraseRow(g.row(r), rect.start_col, rect.end_col, selective != 0);
        self(user)->m_damaged = true;
        return 1;
    }
    static int gSetPenAttr(VTermAttr attr, VTermValue *val, void *user)
    {
        Attr &pen = grid(user).pen;
        static constexpr std::pair<VTermAttr, quint8> kFlags[] = {
            {VTERM_ATTR_BOLD, kBold},       {VTERM_ATTR_ITALIC, kItalic}, {VTERM_ATTR_UNDERLINE, kUnderline},
            {VTERM_ATTR_REVERSE, kReverse}, {VTERM_ATTR_STRIKE, kStrike},
        };
        if (attr == VTERM_ATTR_FOREGROUND || attr == VTERM_ATTR_BACKGROUND) {
            const bool fg = attr == VTERM_ATTR_FOREGROUND;
            (fg ? pen.fg : pen.bg) = colorCode(val->color, fg);
        }
        for (const auto &[a, bit] : kFlags) {
            if (a == attr) // a boolean or, for underline, a number; 0 is off
                pen.flags = quint8(val->number ? (pen.flags | bit) : (pen.flags & ~bit));
        }
        return 1;
    }
    static int gSetTermProp(VTermProp prop, VTermValue *val, void *user)
    {
        if (prop == VTERM_PROP_ALTSCREEN && val->boolean)
            return 0; // no other screen
        if (prop == VTERM_PROP_REVERSE)
            grid(user).reverse = val->boolean != 0;
        return setTermProp(prop, val, user);
    }
    static int gBell(void *) { return 1; }
    // Fewer rows push the top rows into the scroll-back as far as the bottom
    // ones are blank; more rows pull lines back from it.
    static int gResize(int newRows, int newCols, VTermPos *delta, void *user)
    {
        TerminalModel *s = self(user);
        s->m_phantomUnsure = true;
        Grid &g = *s->m_grid;
        const int oldRows = g.rowCount();
        if (newRows < oldRows) {
            VTermPos cursor;
            vterm_state_get_cursorpos(s->m_state, &cursor);
            int r = oldRows - 1;
            for (; r >= newRows; --r) {
                if (!g.blankRow(r) || cursor.row == r)
                    break;
            }
            const int firstBlank = r + 1;
            if (firstBlank > newRows) {
                gScrollRect(VTermRect{0, oldRows, 0, g.cols}, firstBlank - newRows, 0, user);
                delta->row -= firstBlank - newRows;
            }
        }
        g.resize(newRows, newCols);
        for (int k = newRows - oldRows; k > 0; --k) {
            Line line;
            if (!s->popScrollBack(line))
                break;
            gScrollRect(VTermRect{0, newRows, 0, newCols}, -1, 0, user);
            Grid::Row &row = g.row(0);
            int run = 0;
            for (int col = 0; col < newCols; ++col) {
                Attr a;
                uint32_t ch = 0;
                if (col < line.text.size()) {
                    ch = line.text.at(col).unicode();
                    while (run + 1 < line.runs.size() && line.runs[run + 1].col <= col)
                        ++run;
                    a = line.runs[run].attr;
                }
                if (g.reverse)
                    a.flags ^= kReverse;
                row[size_t(col)] = Grid::Cell{ch, a, false};
            }
            ++delta->row;
        }
        return resize(newRows, newCols, user);
    }
    static int gSetLineInfo(int row, const VTermLineInfo *info, const VTermLineInfo *old, void *user)
    {
        self(user)->m_phantomUnsure = true;
        Grid &g = grid(user);
        if ((info->doublewidth != old->doublewidth || info->doubleheight != old->doubleheight) && info->doublewidth
            && row >= 0 && row < g.rowCount())
            g.eraseRow(g.row(row), g.cols / 2, g.cols, false);
        self(user)->m_damaged = true;
        return 1;
    }

    static const VTermStateCallbacks *stateCallbacks()
    {
        static const VTermStateCallbacks cbs = {
            &gPutGlyph, &gMoveCursor, &gScrollRect, &gMoveRect, &gErase, nullptr,
            &gSetPenAttr, &gSetTermProp, &gBell, &gResize, &gSetLineInfo,
        };
        return &cbs;
    }

    static const VTermScreenCallbacks *callbacks()
    {
        static const VTermScreenCallbacks cbs = {
            &damage, &moveRect, &moveCursor, &setTermProp, nullptr, &resize, &pushLine, &popLine,
        };
        return &cbs;
    }

    static VTermPos cursor(const TerminalModel *s)
    {
        VTermPos pos;
        vterm_state_get_cursorpos(s->m_state, &pos);
        pos.row = std::clamp(pos.row, 0, s->m_rows - 1);
        pos.col = std::clamp(pos.col, 0, s->m_cols - 1);
        return pos;
    }
};

// ---------------------------------------------------------------------------

TerminalModel::TerminalModel()
{
    initVTerm();
}

TerminalModel::~TerminalModel()
{
    vterm_free(m_vt);
}

void TerminalModel::initVTerm()
{
    if (m_vt)
        vterm_free(m_vt);
    m_vt = vterm_new(m_rows, m_cols);
    // The screen speaks to nobody: answers to device queries are not sent.
    vterm_output_set_callback(m_vt, [](const char *, size_t, void *) {}, nullptr);
    vterm_set_utf8(m_vt, 1);
    m_state = vterm_obtain_state(m_vt);
    m_vts = nullptr;
    m_grid.reset();
    m_mirror.clear();
    m_phantomUnsure = true;
    if (m_reference) {
        m_vts = vterm_obtain_screen(m_vt);
        vterm_screen_set_callbacks(m_vts, Glue::callbacks(), this);
        // Scrolls arrive as one move instead of a damage call per cell.
        vterm_screen_set_damage_merge(m_vts, VTERM_DAMAGE_SCROLL);
        vterm_screen_reset(m_vts, 1);
    } else {
        m_grid = std::make_unique<Grid>(m_rows, m_cols);
        vterm_state_set_callbacks(m_state, Glue::stateCallbacks(), this);
        vterm_state_reset(m_state, 1);
    }
    // REP (CSI b) repeats the last character printed; with none yet libvterm
    // loops for ever. One is printed and the screen reset again, which keeps it.
    vterm_input_write(m_vt, " ", 1);
    reset();
}

// A full reset: default colours and modes, cursor home, no sequence open.
void TerminalModel::reset()
{
    if (m_vts)
        vterm_screen_reset(m_vts, 1);
    else
        vterm_state_reset(m_state, 1);
    m_wrapKnown = false;
    ++m_feeds;
    m_scan = SeqScan{};
    m_mirror.resetState();
    m_plain = true;
}

void TerminalModel::setReferencePath(bool on)
{
    if (on == m_reference)
        return;
    m_reference = on;
    initVTerm();
    m_damaged = true;
}

const TerminalModel::Line &TerminalModel::sbLine(qsizetype index) const
{
    const Line &line = m_sb[size_t(index)];
    Glue::settle(line);
    return line;
}

bool TerminalModel::popScrollBack(Line &line)
{
    if (m_sb.empty())
        return false;
    line = std::move(m_sb.back());
    Glue::settle(line);
    m_sbEnd = line.start;
    m_sb.pop_back();
    m_sbChanged = true;
    return true;
}

void TerminalModel::setSize(int rows, int cols)
{
    rows = std::clamp(rows, 1, kMaxRows);
    cols = std::clamp(cols, 1, kMaxColumns);
    if (rows == m_rows && cols == m_cols)
        return;
    m_selAnchor = m_selCaret = TermPos{screenFirstLine(), 0};
    const int oldRows = m_rows;
    vterm_set_size(m_vt, rows, cols);
    if (rows < oldRows) {
        // libvterm keeps a scroll region that now starts below the screen and
        // crashes on the next scroll, so the region becomes the whole screen
        // again (CAN first: an unfinished sequence must not swallow this).
        static const char kWholeScreen[] = "\x18\x1b" "7\x1b[r\x1b" "8";
        feed(kWholeScreen, qsizetype(sizeof kWholeScreen - 1));
        m_scan = SeqScan{};
    }
    m_wrapKnown = false;
    ++m_feeds;
    m_rows = rows;
    m_cols = cols;
    if (rows != oldRows)
        m_sbChanged = true;
    afterFeed();
}

void TerminalModel::setScrollRows(int lines)
{
    m_scrollRows = std::max(0, lines);
    if (qsizetype(m_sb.size()) > m_scrollRows)
        dropOldest(qsizetype(m_sb.size()) - m_scrollRows);
    m_sbChanged = true;
}

void TerminalModel::setForeColorIndex(int index)
{
    m_foreIndex = std::clamp(index, 0, kPaletteSize - 1);
    m_damaged = true;
}

void TerminalModel::setBackColorIndex(int index)
{
    m_backIndex = std::clamp(index, 0, kPaletteSize - 1);
    m_damaged = true;
}

void TerminalModel::dropOldest(qsizetype count)
{
    count = std::min(count, qsizetype(m_sb.size()));
    if (count <= 0)
        return;
    if (count == qsizetype(m_sb.size())) {
        m_sb.clear();
    } else {
        for (qsizetype i = 0; i < count; ++i)
            m_sb.pop_front();
    }
    m_sbFirst += count;
    m_sbChanged = true;
    clampSelection();
}

void TerminalModel::clampSelection()
{
    const TermPos first{m_sbFirst, 0};
    if (m_selAnchor < first)
        m_selAnchor = first;
    if (m_selCaret < first)
        m_selCaret = first;
}

int TerminalModel::cursorRow() const
{
    return Glue::cursor(this).row + 1;
}

int TerminalModel::cursorColumn() const
{
    return Glue::cursor(this).col + 1;
}

void TerminalModel::setCursor(int row, int column)
{
    row = std::clamp(row, 1, m_rows);
    column = std::clamp(column, 1, m_cols);
    // CAN first, so that a sequence the device left unfinished cannot swallow
    // the cursor move.
    const QByteArray seq = "\x18\x1b[" + QByteArray::number(row) + ';' + QByteArray::number(column) + 'H';
    scanAll(seq.constData(), seq.constData() + seq.size());
    feed(seq.constData(), seq.size());
    afterFeed();
}

// --- text in and out -------------------------------------------------------

void TerminalModel::write(const char *bytes, qsizetype size)
{
    const char *p = bytes;
    const char *end = p + size;
    while (p < end)
        p = writeSome(p, end);
    afterFeed();
}

// Between escape sequences the stream is mostly text, CR, LF and BS (a device
// listing a program, logging, or every byte shown in hex), and there libvterm
// spends its time moving the whole screen up one row per line. Such a run is
// cut out whole and handed to writeRun.
const char *TerminalModel::writeSome(const char *p, const char *end)
{
    if (m_reference || !m_plain) {
        feedText(p, end);
        return end;
    }
    if (m_scan.state == SeqScan::Ground) {
        const auto &kinds = kByteKinds;
        const char *q = p;
        while (q < end && kinds[static_cast<unsigned char>(*q)] != kOther)
            ++q;
        if (q != p)
            return writeRun(p, q);
    }
    const char *stop = scanSequences(p, end);
    feedText(p, stop);
    return stop;
}

// A run of text, CR, LF, BS and ignored controls that scrolls at least Rows
// lines: the lines that would only scroll through the screen go straight into
// the scroll-back and libvterm draws just the last screenful. The result is
// the same as writing every byte; it is taken only while nothing (scroll
// region, origin, insert or newline mode, no autowrap, character sets) could
// make the run behave differently, as scanSequences watches.
const char *TerminalModel::writeRun(const char *p, const char *end)
{
    if (m_cols < 3) {
        feedText(p, end);
        return end;
    }
    VTermPos cur;
    vterm_state_get_cursorpos(m_state, &cur);
    const auto &kinds = kByteKinds;
    bool pending = false; // a character on the last column waits to wrap
    if (cur.col >= m_cols - 1) {
        if (!m_wrapKnown) {
            // libvterm does not tell; one character printed there settles it.
            const bool print = kinds[static_cast<unsigned char>(*p)] == kPrint;
            feedText(p, p + 1);
            vterm_state_get_cursorpos(m_state, &cur);
            if (print && cur.col == m_cols - 1) {
                m_wrapKnown = true;
                m_wrapPending = true;
            }
            return p + 1;
        }
        pending = m_wrapPending;
    }
    // Where the run scrolls, following the cursor column the way libvterm
    // does: a character on the last column leaves the wrap pending, the next
    // character wraps; LF keeps the column; a pending wrap is dropped only
    // when the cursor moves.
    const qsizetype n = end - p;
    int row = cur.row;
    int col = cur.col;
    m_breaks.clear();
    for (qsizetype i = 0; i < n; ++i) {
        switch (kinds[static_cast<unsigned char>(p[i])]) {
        case kPrint: {
            // A stretch of characters fills the row to its last column, wraps
            // and goes on, so whole rows are counted rather than walked.
            const qsizetype stop = printableRun(p, i + 1, n);
            for (;;) {
                if (pending) {
                    if (row == m_rows - 1)
                        m_breaks.push_back(Break{i, col, true});
                    else
                        ++row;
                    col = 0;
                    pending = false;
                }
                const qsizetype room = m_cols - col; // characters up to the last column
                if (stop - i < room) {
                    col += int(stop - i);
                    break;
                }
                i += room;
                col = m_cols - 1;
                pending = true;
                if (i == stop)
                    break;
            }
            i = stop - 1;
            break;
        }
        case kCr:
            if (col != 0) {
                col = 0;
                pending = false;
            }
            break;
        case kLf:
            if (row == m_rows - 1) {
                m_breaks.push_back(Break{i, col, pending});
            } else {
                ++row;
                pending = false;
            }
            break;
        case kBs:
            if (col > 0) {
                --col;
                pending = false;
            }
            break;
        default:
            break;
        }
    }
    const qsizetype scrolls = qsizetype(m_breaks.size());
    if (scrolls < m_rows) {
        feedText(p, end);
        return end;
    }
    // The rows above the cursor as the last bulk run wrote them, if nothing
    // has touched the screen since; the prefix only changes the cursor row.
    const bool cached = m_tailFeed == m_feeds && qsizetype(m_tailLines.size()) == m_rows - 1 && cur.row == m_rows - 1;
    // Up to the first scroll libvterm writes as usual.
    feedText(p, p + m_breaks.front().pos);
    // The scrolls push the screen rows and then the first scrolls - Rows new
    // lines; only the newest ScrollRows of them are kept.
    const qsizetype first = std::max<qsizetype>(0, scrolls - m_scrollRows);
    if (first > 0) {
        dropOldest(qsizetype(m_sb.size()));
        m_sbFirst += first;
        clampSelection();
    }
    for (qsizetype k = first; k < std::min<qsizetype>(scrolls, m_rows); ++k) {
        if (cached && k < m_rows - 1) {
            appendScrollBack(std::move(m_tailLines[size_t(k)]));
            continue;
        }
        Line line = spareLine();
        Glue::screenLine(this, int(k), line);
        appendScrollBack(std::move(line));
    }
    // Erase with the pen, as scrolling would, and learn what an erased cell is.
    static const char kErase[] = "\x1b[2J";
    feed(kErase, qsizetype(sizeof kErase - 1));
    const Attr erased = Glue::screenCell(this, 0, 0).second;
    const Attr pen = Glue::penAttr(this);
    if (scrolls > m_rows && m_scrollRows > 0) {
        for (qsizetype k = std::max<qsizetype>(first, m_rows); k < scrolls; ++k) {
            Line line = spareLine();
            Glue::runLine(this, p, m_breaks[size_t(k - m_rows)], m_breaks[size_t(k - m_rows + 1)].pos, pen, erased,
                          line);
            appendScrollBack(std::move(line));
        }
    }
    m_fastLines += scrolls - m_rows;
    // libvterm writes the last Rows lines, from the state just after the
    // scroll that starts the first of them. From the top row the line breaks
    // only move the cursor down, which is the same unless an LF meets a
    // pending wrap: moving drops it, scrolling keeps it. Then libvterm starts
    // on the bottom row, just before that scroll, and scrolls as usual; what
    // it scrolls off is blank and not kept.
    const qsizetype tail = scrolls - m_rows;
    const Break &from = m_breaks[size_t(tail)];
    const bool wraps = kinds[static_cast<unsigned char>(p[from.pos])] == kPrint;
    const bool scroll = std::any_of(m_breaks.begin() + tail, m_breaks.end(), [&](const Break &b) {
        return b.pending && kinds[static_cast<unsigned char>(p[b.pos])] == kLf;
    });
    QByteArray setup = "\x1b[H";
    qsizetype start = from.pos;
    if (scroll) {
        setup += "\x1b[" + QByteArray::number(m_rows) + ';' + QByteArray::number(from.col + 1) + 'H';
        if (from.pending)
            setup += 'x'; // printed on the last column, it leaves the wrap pending
    } else if (!wraps) {
        setup += "\x1b[1;" + QByteArray::number(from.col + 1) + 'H';
        ++start;
    }
    m_dropPushes = true;
    feed(setup.constData(), setup.size());
    feedText(p + start, end);
    m_dropPushes = false;
    m_wrapKnown = true;
    m_wrapPending = pending;
    // The next run pushes these rows first; keep them rather than read them back.
    if (m_scrollRows > 0) {
        m_tailLines.resize(size_t(m_rows - 1));
        for (qsizetype k = tail; k < scrolls - 1; ++k)
            Glue::runLine(this, p, m_breaks[size_t(k)], m_breaks[size_t(k + 1)].pos, pen, erased,
                          m_tailLines[size_t(k - tail)]);
        m_tailFeed = m_feeds;
    }
    return end;
}

// The line a push fills: the oldest one when the scroll-back is full, so that
// a stream of lines reuses the same storage.
TerminalModel::Line TerminalModel::spareLine()
{
    if (m_scrollRows <= 0 || qsizetype(m_sb.size()) < m_scrollRows)
        return Line{};
    Line line = std::move(m_sb.front());
    dropOldest(1);
    line.raw = false; // whatever fills it next makes its text
    return line;
}

void TerminalModel::appendScrollBack(Line &&line)
{
    if (m_scrollRows <= 0) {
        // Not kept; still counted so that screen line numbers stay put.
        ++m_sbFirst;
        clampSelection();
        return;
    }
    if (qsizetype(m_sb.size()) >= m_scrollRows)
        dropOldest(qsizetype(m_sb.size()) - m_scrollRows + 1);
    line.start = m_sbEnd;
    m_sbEnd += line.len + 2;
    m_sb.push_back(std::move(line));
    m_sbChanged = true;
}

// Follows escape sequences well enough to know whether the stream is between
// sequences, and clears m_plain for good (until the next reset) once a
// sequence changes how plain text lands on the screen. Returns just past the
// byte that ends the sequence (or the byte itself between sequences), or end.
const char *TerminalModel::scanSequences(const char *p, const char *end)
{
    while (p < end && m_plain) {
        scanByte(static_cast<quint8>(*p++));
        if (m_scan.state == SeqScan::Ground)
            return p;
    }
    return end;
}

void TerminalModel::scanAll(const char *p, const char *end)
{
    while (p < end)
        p = scanSequences(p, end);
}

void TerminalModel::scanByte(quint8 c)
{
    SeqScan &sc = m_scan;
    auto endParam = [&sc] {
        // Origin, autowrap, other screen, margins; insert and newline mode.
        if ((sc.leader == '?' && (sc.param == 6 || sc.param == 7 || sc.param == 47 || sc.param == 69
                                  || sc.param == 1047 || sc.param == 1049))
            || (sc.leader == 0 && (sc.param == 4 || sc.param == 20)))
            sc.risky = true;
        sc.param = 0;
    };
    if (sc.state == SeqScan::StrEsc) {
        // ST ends the string; any other escape ends it and starts anew.
        if (c == '\\') {
            sc.state = SeqScan::Ground;
            return;
        }
        sc.state = SeqScan::Esc;
    }
    if (c >= 0x80 && sc.state != SeqScan::Ground && sc.state != SeqScan::Str) {
        m_plain = false; // 8-bit codes inside a sequence: no telling what libvterm makes of them
        return;
    }
    switch (sc.state) {
    case SeqScan::Ground:
        if (c == 0x1B)
            sc.state = SeqScan::Esc;
        else if (c == 0x0E || c == 0x0F) // shift out / shift in: another character set
            m_plain = false;
        break;
    case SeqScan::Esc:
        if (c == '[') {
            sc = SeqScan{SeqScan::Csi, 0, 0, false, false};
        } else if (c == ']' || c == 'P') { // OSC, DCS
            sc.state = SeqScan::Str;
        } else if (c != 0 && std::strchr("()*+-./#NOno|}~X^_", c)) {
            m_plain = false; // character sets, line sizes, strings not followed here
        } else if (c >= 0x20 && c < 0x30) {
            sc.state = SeqScan::EscInter;
        } else if (c == 0x18 || c == 0x1A || (c >= 0x30 && c < 0x7F)) {
            sc.state = SeqScan::Ground;
        }
        break;
    case SeqScan::EscInter:
        if (c == 0x1B)
            sc.state = SeqScan::Esc;
        else if (c == 0x18 || c == 0x1A || (c >= 0x30 && c < 0x7F))
            sc.state = SeqScan::Ground;
        break;
    case SeqScan::Csi:
        if (c == 0x1B) {
            sc.state = SeqScan::Esc;
        } else if (c == 0x18 || c == 0x1A) {
            sc.state = SeqScan::Ground;
        } else if (c >= '0' && c <= '9') {
            sc.param = std::min(sc.param * 10 + (c - '0'), 100000);
        } else if (c == ';' || c == ':') {
            endParam();
        } else if (c >= 0x3C && c <= 0x3F) {
            sc.leader = c;
        } else if (c >= 0x20 && c < 0x30) {
            sc.inter = true;
        } else if (c >= 0x40 && c <= 0x7E) {
            endParam();
            if (!sc.inter && (c == 'r' || ((c == 'h' || c == 'l') && sc.risky)))
                m_plain = false; // scroll region, modes, other screen
            sc.state = SeqScan::Ground;
        }
        break;
    case SeqScan::Str:
        if (c == 0x1B)
            sc.state = SeqScan::StrEsc;
        else if (c == 0x07 || c == 0x18 || c == 0x1A)
            sc.state = SeqScan::Ground;
        break;
    case SeqScan::StrEsc: // handled above
        break;
    }
}

// Text and sequences to libvterm. Where its parser is between sequences and
// text would print plainly, the characters up to just before the last column
// go straight into the cells and libvterm only moves its cursor past them; it
// prints the character after them itself, so it still knows the last one
// printed (REP repeats it) and whether a wrap is pending.
void TerminalModel::feedText(const char *p, const char *end)
{
    if (m_reference) {
        feedConverted(p, end);
        return;
    }
    while (p < end) {
        const char *run = m_mirror.ground() ? p + printableRun(p, 0, end - p) : p;
        if (run > p) {
            p = writeText(p, run);
        } else {
            const char *q = toText(p, end);
            feedConverted(p, q);
            p = q;
        }
    }
}

// Printable bytes in ground state, up to end: some or all of them.
const char *TerminalModel::writeText(const char *p, const char *end)
{
    VTermPos cur;
    vterm_state_get_cursorpos(m_state, &cur);
    if (!m_mirror.plainText() || m_phantomUnsure || cur.row < 0 || cur.row >= m_rows || cur.col < 0
        || cur.col >= m_cols || vterm_state_get_lineinfo(m_state, cur.row)->doublewidth) {
        feedConverted(p, end);
        return end;
    }
    // Room for CUF and, converted, the characters libvterm prints.
    char buf[16 + (kMaxColumns + 1) * 3];
    qsizetype len = 0;
    const qsizetype direct = std::min<qsizetype>(end - p - 1, m_cols - 1 - cur.col);
    if (direct > 0) {
        Grid &g = *m_grid;
        Grid::Cell *cells = g.row(cur.row).data() + cur.col;
        const Grid::Cell proto{0, g.pen, m_mirror.protectedCells()};
        for (qsizetype i = 0; i < direct; ++i) {
            cells[i] = proto;
            cells[i].ch = kScreenChars[static_cast<unsigned char>(p[i])];
        }
        m_damaged = true;
        m_directChars += direct;
        // CUF: libvterm's cursor forward over them, in one write with the rest.
        buf[len++] = '\x1b';
        buf[len++] = '[';
        len = std::to_chars(buf + len, buf + 16, direct).ptr - buf;
        buf[len++] = 'C';
        p += direct;
        cur.col += int(direct);
    }
    // libvterm prints on to the last column and the first character of the
    // next row, after which the cursor is short of the last column again.
    const qsizetype take = std::min<qsizetype>(end - p, m_cols - cur.col + 1);
    len += convert(p, take, buf + len);
    feed(buf, len);
    return p + take;
}

// Where the next printable byte in ground state is, past p: the bytes up to
// it (controls, sequences) go to libvterm as they are.
const char *TerminalModel::toText(const char *p, const char *end) const
{
    VtMirror m = m_mirror;
    do {
        const auto c = static_cast<unsigned char>(*p++);
        if (c < 0x80) {
            m.step(c);
        } else {
            const Utf8Seq &s = kHighUtf8[c - 0x80];
            for (int i = 0; i < s.len; ++i)
                m.step(static_cast<quint8>(s.bytes[i]));
        }
    } while (p < end && !(m.ground() && kByteKinds[static_cast<unsigned char>(*p)] == kPrint));
    return p;
}

// Bytes as libvterm reads them, into out (room for three bytes each): plain
// 7-bit text as it is, 8-bit codes in UTF-8. Controls that libvterm ignores
// in every state are left out (each would split a run of text into two calls
// of its text handler), except on the reference path, so the tests show that
// this changes nothing.
qsizetype TerminalModel::convert(const char *p, qsizetype n, char *out) const
{
    const auto &acts = kFeedActions;
    const auto &table = kHighUtf8;
    const quint8 skip = m_reference ? kFeedNever : kFeedDrop;
    qsizetype o = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        const quint8 a = acts[c];
        if (a == kFeedHigh) {
            const Utf8Seq &s = table[c - 0x80];
            std::memcpy(out + o, s.bytes, 4);
            o += s.len;
        } else if (a != skip) {
            out[o++] = char(c);
        }
    }
    return o;
}

void TerminalModel::feedConverted(const char *p, const char *end)
{
    const auto &acts = kFeedActions;
    const quint8 skip = m_reference ? kFeedNever : kFeedDrop;
    const char *first = std::find_if(p, end, [&](char c) {
        const quint8 a = acts[static_cast<unsigned char>(c)];
        return a == kFeedHigh || a == skip;
    });
    if (first == end) {
        feed(p, end - p);
        return;
    }
    constexpr qsizetype kChunk = 4096;
    char buf[kChunk * 3 + 4];
    while (p < end) {
        const qsizetype take = std::min<qsizetype>(end - p, kChunk);
        const qsizetype o = convert(p, take, buf);
        if (o > 0)
            feed(buf, o);
        p += take;
    }
}

void TerminalModel::feed(const char *bytes, qsizetype len)
{
    m_wrapKnown = false;
    ++m_feeds;
    const char *p = bytes;
    const char *end = bytes + len;
    const char *from = p;
    while (p < end) {
        p = m_mirror.skipText(p, end);
        if (p == end)
            break;
        const VtMirror::Step step = m_mirror.step(static_cast<quint8>(*p));
        if (step != VtMirror::Step::Pass) {
            if (p > from)
                vterm_input_write(m_vt, from, size_t(p - from));
            if (step == VtMirror::Step::Cancel)
                vterm_input_write(m_vt, "\x18", 1);
            from = p + 1;
        }
        ++p;
    }
    if (end > from)
        vterm_input_write(m_vt, from, size_t(end - from));
}

void TerminalModel::afterFeed()
{
    if (m_vts)
        vterm_screen_flush_damage(m_vts);
}

TerminalModel::Changes TerminalModel::takeChanges()
{
    const Changes changes{m_damaged, m_sbChanged};
    m_damaged = false;
    m_sbChanged = false;
    return changes;
}

QString TerminalModel::screenText() const
{
    QString out;
    out.reserve(m_rows * (m_cols + 2));
    TextLine line;
    for (int row = 0; row < m_rows; ++row) {
        if (row > 0)
            out += QLatin1String("\r\n");
        Glue::screenLine(this, row, line);
        out += QStringView(line.text).left(line.len);
    }
    return out;
}

void TerminalModel::setScreenText(const QString &text)
{
    // CAN ends any escape sequence left half-received, then a full reset
    // restores default colours, modes and the home cursor.
    feed("\x18", 1);
    reset();
    m_selAnchor = m_selCaret = TermPos{screenFirstLine(), 0};
    if (!text.isEmpty()) {
        QString clean = text;
        for (QChar &c : clean) {
            if (c.unicode() >= 0x80 && c.unicode() < 0xA0)
                c = QChar(0xFFFD); // C1 code points would act as controls
        }
        const QByteArray utf8 = clean.toUtf8();
        scanAll(utf8.constData(), utf8.constData() + utf8.size());
        feed(utf8.constData(), utf8.size());
    }
    m_damaged = true;
    afterFeed();
}

QString TerminalModel::scrollBackText() const
{
    QString out;
    out.reserve(qsizetype(m_sb.empty() ? 0 : m_sbEnd - m_sb.front().start));
    for (const Line &line : m_sb) {
        Glue::settle(line);
        out += QStringView(line.text).left(line.len);
        out += QLatin1String("\r\n");
    }
    return out;
}

TerminalCell TerminalModel::cellAt(int row, int column) const
{
    TerminalCell cell;
    Attr a;
    const int sbRow = int(m_sb.size()) - 1 + row;
    if (row >= 1 && row <= m_rows && column >= 1 && column <= m_cols) {
        const auto [u, attr] = Glue::screenCell(this, row - 1, column - 1);
        cell.ch = isBlank(u) ? QLatin1Char(' ') : QChar(u > 0xFFFF ? char16_t(0xFFFD) : char16_t(u));
        a = attr;
    } else if (row <= 0 && sbRow >= 0 && column >= 1 && column <= sbLine(sbRow).text.size()) {
        const Line &line = sbLine(sbRow);
        cell.ch = line.text.at(column - 1);
        const auto run = std::upper_bound(line.runs.begin(), line.runs.end(), column - 1,
                                          [](int col, const Run &r) { return col < r.col; });
        a = (run - 1)->attr;
    }
    cell.fg = rgbOf(a.fg, true);
    cell.bg = rgbOf(a.bg, false);
    cell.fgIndex = paletteIndexOf(a.fg, true);
    cell.bgIndex = paletteIndexOf(a.bg, false);
    cell.bold = a.flags & kBold;
    cell.italic = a.flags & kItalic;
    cell.underline = a.flags & kUnderline;
    cell.reverse = a.flags & kReverse;
    return cell;
}

quint32 TerminalModel::rgbOf(quint32 code, bool fg) const
{
    switch (code & 0xFF000000u) {
    case kColorIndexed:
        return Xterm256Rgb(int(code & 0xFF));
    case kColorRgb:
        return 0xFF000000u | (code & 0xFFFFFFu);
    default:
        return PaletteRgb(fg ? m_foreIndex : m_backIndex);
    }
}

int TerminalModel::paletteIndexOf(quint32 code, bool fg) const
{
    switch (code & 0xFF000000u) {
    case kColorIndexed:
        if ((code & 0xFF) < 16)
            return AnsiToPaletteIndex(int(code & 0xFF));
        return PaletteIndexOfRgb(Xterm256Rgb(int(code & 0xFF)));
    case kColorRgb:
        return PaletteIndexOfRgb(code);
    default:
        return fg ? m_foreIndex : m_backIndex;
    }
}

// --- selection -------------------------------------------------------------

int TerminalModel::lineLength(qint64 line) const
{
    const qint64 i = line - m_sbFirst;
    if (i < qint64(m_sb.size()))
        return m_sb[size_t(i)].len;
    return Glue::screenRowLength(this, std::min(int(i - qint64(m_sb.size())), m_rows - 1));
}

qint64 TerminalModel::sbChars() const
{
    return m_sb.empty() ? 0 : m_sbEnd - m_sb.front().start;
}

qint64 TerminalModel::totalChars() const
{
    qint64 total = sbChars();
    for (int row = 0; row < m_rows; ++row)
        total += Glue::screenRowLength(this, row) + (row + 1 < m_rows ? 2 : 0);
    return total;
}

qint64 TerminalModel::offsetOf(TermPos p) const
{
    const qint64 i = p.line - m_sbFirst;
    if (i < qint64(m_sb.size())) {
        const Line &line = m_sb[size_t(i)];
        return line.start - m_sb.front().start + std::clamp(p.col, 0, line.len + 1);
    }
    const int row = std::min(int(i - qint64(m_sb.size())), m_rows - 1);
    qint64 offset = sbChars();
    for (int r = 0; r < row; ++r)
        offset += Glue::screenRowLength(this, r) + 2;
    const int len = Glue::screenRowLength(this, row);
    return offset + std::clamp(p.col, 0, row + 1 < m_rows ? len + 1 : len);
}

TermPos TerminalModel::posOf(qint64 offset) const
{
    offset = std::max<qint64>(offset, 0);
    const qint64 sb = sbChars();
    if (offset < sb) {
        const qint64 base = m_sb.front().start;
        auto it = std::upper_bound(m_sb.begin(), m_sb.end(), offset + base,
                                   [](qint64 value, const Line &line) { return value < line.start; });
        --it;
        return TermPos{m_sbFirst + (it - m_sb.begin()), int(offset + base - it->start)};
    }
    qint64 rest = offset - sb;
    for (int row = 0; row < m_rows; ++row) {
        const int len = Glue::screenRowLength(this, row);
        const bool last = row + 1 == m_rows;
        if (last || rest <= len + 1)
            return TermPos{screenFirstLine() + row, int(std::min<qint64>(rest, last ? len : len + 1))};
        rest -= len + 2;
    }
    return TermPos{screenFirstLine(), 0};
}

int TerminalModel::selStart() const
{
    return int(std::min<qint64>(offsetOf(std::min(m_selAnchor, m_selCaret)), INT_MAX));
}

int TerminalModel::selLength() const
{
    const TermPos a = std::min(m_selAnchor, m_selCaret);
    const TermPos b = std::max(m_selAnchor, m_selCaret);
    return int(std::min<qint64>(offsetOf(b) - offsetOf(a), INT_MAX));
}

void TerminalModel::setSelStart(int start)
{
    m_selAnchor = m_selCaret = posOf(start);
    m_damaged = true;
}

void TerminalModel::setSelLength(int length)
{
    const qint64 start = offsetOf(std::min(m_selAnchor, m_selCaret));
    m_selAnchor = posOf(start);
    m_selCaret = posOf(std::min(start + length, totalChars()));
    m_damaged = true;
}

QString TerminalModel::selText() const
{
    const TermPos a = std::min(m_selAnchor, m_selCaret);
    const TermPos b = std::max(m_selAnchor, m_selCaret);
    QString out;
    TextLine screen;
    const qint64 lastLine = screenFirstLine() + m_rows - 1;
    for (qint64 lineNo = a.line; lineNo <= b.line && a != b; ++lineNo) {
        const qint64 i = lineNo - m_sbFirst;
        QString text;
        if (i < qint64(m_sb.size())) {
            const Line &line = sbLine(i);
            text = line.text.left(line.len);
        } else {
            Glue::screenLine(this, int(i - qint64(m_sb.size())), screen);
            text = screen.text.left(screen.len);
        }
        if (lineNo < lastLine)
            text += QLatin1String("\r\n");
        const qsizetype from = lineNo == a.line ? std::min<qsizetype>(a.col, text.size()) : 0;
        const qsizetype to = lineNo == b.line ? std::min<qsizetype>(b.col, text.size()) : text.size();
        if (to > from)
            out += QStringView(text).mid(from, to - from);
    }
    return out;
}

TermPos TerminalModel::positionAt(int index, int column) const
{
    const qint64 line = m_sbFirst + index;
    return TermPos{line, std::min(std::max(column, 0), lineLength(line))};
}

void TerminalModel::select(TermPos anchor, TermPos caret)
{
    m_selAnchor = anchor;
    m_selCaret = caret;
    clampSelection();
    m_damaged = true;
}

std::pair<int, int> TerminalModel::selectedColumns(int index) const
{
    const TermPos a = std::min(m_selAnchor, m_selCaret);
    const TermPos b = std::max(m_selAnchor, m_selCaret);
    const qint64 lineNo = m_sbFirst + index;
    if (a == b || lineNo < a.line || lineNo > b.line)
        return {0, 0};
    const int from = lineNo == a.line ? a.col : 0;
    const int to = lineNo == b.line ? b.col : m_cols;
    return {from, std::min(to, m_cols)};
}

const TerminalModel::TextLine &TerminalModel::lineAt(int index, TextLine &scratch) const
{
    const int count = int(m_sb.size());
    if (index < count)
        return sbLine(index);
    Glue::screenLine(this, std::min(index - count, m_rows - 1), scratch);
    return scratch;
}

} // namespace qmx
