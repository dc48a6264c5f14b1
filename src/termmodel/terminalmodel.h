#pragma once

#include "records.h"
#include "vtmirror.h"

#include <QByteArray>
#include <QString>
#include <QVarLengthArray>

#include <deque>
#include <memory>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace qmx {

// One screen cell as callers and tests see it. Colours are 0xAARRGGBB values
// (as QRgb holds them), before reverse video.
struct TerminalCell {
    QChar ch = QLatin1Char(' ');
    int fgIndex = 0; // palette index 0..15, -1 when the colour is not a palette colour
    int bgIndex = 0;
    quint32 fg = 0;
    quint32 bg = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool reverse = false;
};

// A point in the text: a line counted from the first line that ever went
// into the scroll-back (so it stays on its text while output scrolls), and a
// column.
struct TermPos {
    qint64 line = 0;
    int col = 0;
    auto operator<=>(const TermPos &) const = default;
};

// The terminal of a serial session without its view: a VT100/ANSI screen
// (libvterm's state layer driving an own cell grid) with scroll-back and a
// selection. It paints nothing and takes no input events; TermScreen is its
// view.
//
// Bytes are 8-bit characters (Windows-1252), not UTF-8.
//
// Text model. screenText() is the visible screen, one line per row, trailing
// blanks of each row removed, rows joined by CR LF (no CR LF after the last
// row, empty rows kept so that writing the text back rebuilds the screen).
// scrollBackText() is the lines above the screen, oldest first, each line
// followed by CR LF. Selection offsets (selStart, selLength) count characters
// in scrollBackText() + screenText(), so selecting everything is selStart 0,
// selLength scrollBackText().size() + screenText().size(). A selection in the
// scroll-back stays on its text while new output scrolls the screen; when its
// lines drop out of the scroll-back it shrinks to what is left.
//
// Defaults: 24 x 80, 500 scroll-back lines, palette colours 0 on 15.
class TerminalModel {
public:
    // Colour code of an attribute: kind in the top byte, value below.
    enum : quint32 { kColorDefault = 0, kColorIndexed = 0x01000000, kColorRgb = 0x02000000 };
    enum : quint8 { kBold = 1, kItalic = 2, kUnderline = 4, kReverse = 8, kStrike = 16 };
    struct Attr {
        quint32 fg = kColorDefault;
        quint32 bg = kColorDefault;
        quint8 flags = 0;
        bool operator==(const Attr &) const = default;
    };
    struct Run {
        int col; // the attribute holds from here to the next run
        Attr attr;
    };
    // One line, compact: the text up to the last cell that shows anything
    // (a blank with a background counts), and attribute runs; len is the text
    // without trailing blanks.
    struct TextLine {
        QString text;
        QVarLengthArray<Run, 2> runs;
        int len = 0;
    };
    // What changed since takeChanges() was last called.
    struct Changes {
        bool screen = false;     // cells, cursor or screen-wide properties
        bool scrollBack = false; // lines went into or out of the scroll-back, or the row count changed
    };

    static constexpr int kMaxRows = TerminalMaxRows;
    static constexpr int kMaxColumns = TerminalMaxColumns;

    TerminalModel();
    ~TerminalModel();
    TerminalModel(const TerminalModel &) = delete;
    TerminalModel &operator=(const TerminalModel &) = delete;

    // Screen size in character cells (1..kMaxRows, 1..kMaxColumns). Changing
    // it keeps the content: shrinking pushes top lines into the scroll-back,
    // growing pulls them back. The selection collapses.
    int rows() const { return m_rows; }
    int columns() const { return m_cols; }
    void setSize(int rows, int columns);
    // Scroll-back lines kept; 0 empties the scroll-back and keeps none.
    int scrollRows() const { return m_scrollRows; }
    void setScrollRows(int lines);

    // Default text and background colours, palette indices 0..15.
    int foreColorIndex() const { return m_foreIndex; }
    void setForeColorIndex(int index);
    int backColorIndex() const { return m_backIndex; }
    void setBackColorIndex(int index);

    // 1-based; values outside the screen are clamped.
    int cursorRow() const;
    int cursorColumn() const;
    void setCursor(int row, int column);
    bool cursorVisible() const { return m_cursorVisible; }

    // Draws bytes at the cursor: CR to column 1, LF to the next line (the top
    // line scrolls into the scroll-back), VT100/ANSI sequences act. An escape
    // sequence may be split across calls. Large chunks are much cheaper than
    // many small writes: a stretch of text without escape sequences, tabs or
    // shifts that scrolls at least rows() lines in one call only draws its
    // last screenful; the lines above go straight into the scroll-back.
    void write(const char *bytes, qsizetype size);
    void write(const QByteArray &bytes) { write(bytes.constData(), bytes.size()); }

    QString screenText() const;
    // "" clears the screen (default colours, cursor home); any other text
    // clears it and writes the text.
    void setScreenText(const QString &text);
    QString scrollBackText() const;

    int selStart() const;
    // Places the caret; the selection length becomes 0.
    void setSelStart(int start);
    int selLength() const;
    // Selects length characters from selStart (negative: towards the start).
    void setSelLength(int length);
    QString selText() const;
    // Positions for selecting by pointing: line `index` (0 the oldest
    // scroll-back line, scrollBackCount() the top screen row), a column
    // clamped to the end of the line's text.
    TermPos positionAt(int index, int column) const;
    TermPos selectionAnchor() const { return m_selAnchor; }
    void select(TermPos anchor, TermPos caret);
    // The selected columns [first, second) of line `index`, within columns();
    // empty when the line has none selected.
    std::pair<int, int> selectedColumns(int index) const;

    // Cell at a 1-based row and column: rows 1..rows() are the screen, row 0
    // the newest scroll-back line, -1 the one above it, and so on. Outside
    // that, or right of a scroll-back line's text, a blank default cell.
    TerminalCell cellAt(int row, int column) const;
    // Line `index` as text and runs (0 the oldest scroll-back line,
    // scrollBackCount() the top screen row); a screen row is built in scratch.
    const TextLine &lineAt(int index, TextLine &scratch) const;
    // The 0xAARRGGBB value of an attribute's colour code.
    quint32 rgbOf(quint32 code, bool fg) const;

    int scrollBackCount() const { return int(m_sb.size()); }
    // Lines that went into the scroll-back without passing through the
    // screen (see write); for benchmarks and tests.
    qint64 fastPathLines() const { return m_fastLines; }
    // Characters written into the cells without libvterm printing them.
    qint64 directChars() const { return m_directChars; }
    // For tests: every byte goes through libvterm, screen layer included, as
    // it comes, no shortcuts. Call it on a new model: it starts afresh.
    void setReferencePath(bool on);

    // Collects and clears what changed, for the view to repaint.
    Changes takeChanges();

private:
    // A screen cell as the grid keeps it.
    struct Cell {
        uint32_t ch = 0; // 0 erased, 0xFFFFFFFF right half of a wide character
        // Lets prot sit in the attribute's padding: 16 bytes a cell instead
        // of 20, and a scroll streams a fifth less memory.
        [[no_unique_address]] Attr attr;
        bool prot = false; // kept by selective erase
    };
    // A scroll-back line. A row that scrolls off the screen comes in as its
    // cells and is made compact when first read (most rows of a fast stream
    // drop out of the scroll-back unread).
    struct Line : TextLine {
        qint64 start = 0; // offset of the line in the endless scroll-back text
        std::vector<Cell> cells;
        mutable bool raw = false; // text and runs still to be made from cells
        bool reverse = false;     // screen-wide reverse video when it scrolled off
    };

    // libvterm callbacks and cell conversion (libvterm's types are anonymous
    // structs, so they stay out of this header).
    struct Glue;
    friend struct Glue;
    // The cells on the screen, kept here (libvterm's state layer drives
    // them); libvterm's screen layer only on the reference path.
    struct Grid;
    friend struct Grid;

    void initVTerm();
    void reset();
    bool popScrollBack(Line &line);
    const Line &sbLine(qsizetype index) const;

    const char *writeSome(const char *p, const char *end);
    const char *writeRun(const char *p, const char *end);
    const char *scanSequences(const char *p, const char *end);
    void scanAll(const char *p, const char *end);
    void scanByte(quint8 c);
    void feedText(const char *p, const char *end);
    void feedConverted(const char *p, const char *end);
    qsizetype convert(const char *p, qsizetype n, char *out) const;
    const char *writeText(const char *p, const char *end);
    const char *toText(const char *p, const char *end) const;
    void feed(const char *bytes, qsizetype len);
    void afterFeed();
    Line spareLine();
    void appendScrollBack(Line &&line);
    void dropOldest(qsizetype count);
    void clampSelection();

    int paletteIndexOf(quint32 code, bool fg) const;

    qint64 screenFirstLine() const { return m_sbFirst + qint64(m_sb.size()); }
    int lineLength(qint64 line) const;
    qint64 offsetOf(TermPos p) const;
    TermPos posOf(qint64 offset) const;
    qint64 totalChars() const;
    qint64 sbChars() const;

    VTerm *m_vt = nullptr;
    VTermScreen *m_vts = nullptr; // reference path only
    std::unique_ptr<Grid> m_grid; // otherwise
    VTermState *m_state = nullptr;

    int m_rows = 24;
    int m_cols = 80;
    int m_scrollRows = 500;
    int m_foreIndex = 0;
    int m_backIndex = 15;
    bool m_cursorVisible = true;

    std::deque<Line> m_sb; // scroll-back, oldest first
    qint64 m_sbFirst = 0;  // absolute number of m_sb.front()
    qint64 m_sbEnd = 0;    // text offset just past the newest scroll-back line
    bool m_sbChanged = false;
    bool m_damaged = false;

    TermPos m_selAnchor;
    TermPos m_selCaret;

    // Where the byte stream stands between escape sequences (see write).
    struct SeqScan {
        enum State : quint8 { Ground, Esc, EscInter, Csi, Str, StrEsc };
        State state = Ground;
        quint8 leader = 0;
        int param = 0;
        bool risky = false;
        bool inter = false;
    };
    SeqScan m_scan;
    // libvterm's parser and the state that decides how text prints, followed
    // byte for byte; text that prints plainly is written into the cells here.
    VtMirror m_mirror;
    // A line size changed or the screen was resized since the cursor last
    // moved: libvterm may hold a wrap for a cursor short of the last column.
    bool m_phantomUnsure = true;
    bool m_plain = true; // plain text may take the bulk path
    bool m_reference = false;
    qint64 m_fastLines = 0;
    qint64 m_directChars = 0;
    // Whether libvterm holds a wrap for the next character (cursor on the
    // last column); only known right after the bulk path.
    bool m_wrapKnown = false;
    bool m_wrapPending = false;
    bool m_dropPushes = false; // rows scrolled off while redrawing are not scroll-back
    // A scroll in a bulk run: where, and the cursor column and pending wrap
    // just before it.
    struct Break {
        qsizetype pos;
        int col;
        bool pending;
    };
    std::vector<Break> m_breaks;
    // The rows above the cursor row as the last bulk run left them, valid
    // while nothing else has been fed since (m_tailFeed == m_feeds).
    std::vector<Line> m_tailLines;
    quint64 m_feeds = 0;
    quint64 m_tailFeed = ~quint64(0);
};

} // namespace qmx
