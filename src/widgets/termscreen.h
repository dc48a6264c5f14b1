#pragma once

#include "records.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QString>
#include <QTimer>
#include <QVarLengthArray>

#include <deque>
#include <memory>
#include <vector>

class QPainter;
struct VTerm;
struct VTermScreen;
struct VTermState;

namespace qmx {

// One screen cell as callers and tests see it.
struct TermCell {
    QChar ch = QLatin1Char(' ');
    int fgIndex = 0; // palette index 0..15, -1 when the colour is not a palette colour
    int bgIndex = 0;
    QColor fg;       // resolved colours, before reverse video
    QColor bg;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool reverse = false;
};

// The terminal screen of a serial session: a VT100/ANSI screen (libvterm) with
// scroll-back, mouse selection and keyboard events. It never sends anything;
// the owner decides what typed keys do.
//
// Bytes are 8-bit characters (Windows-1252), not UTF-8.
//
// Text model. ScreenText() is the visible screen, one line per row, trailing
// blanks of each row removed, rows joined by CR LF (no CR LF after the last
// row, empty rows kept so that writing the text back rebuilds the screen).
// ScrollBackText() is the lines above the screen, oldest first, each line
// followed by CR LF. Selection offsets (SelStart, SelLength) count characters
// in ScrollBackText() + ScreenText(), so selecting everything is SelStart 0,
// SelLength ScrollBackText().size() + ScreenText().size(). A selection in the
// scroll-back stays on its text while new output scrolls the screen; when its
// lines drop out of the scroll-back it shrinks to what is left.
//
// Output while scrolled back moves the view to the bottom, so the newest text
// is always in sight. Repaints are coalesced to at most one per frame.
//
// Defaults: 24 x 80, 500 scroll-back lines, palette colours 0 on 15, the
// system's fixed-pitch font at 10 points, block cursor.
class TermScreen : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TermScreen(QWidget *parent = nullptr);
    ~TermScreen() override;

    QFont DisplayFont() const { return m_font; }
    void SetDisplayFont(const QString &family, qreal pointSize);
    bool FontBold() const { return m_bold; }
    void SetFontBold(bool bold);
    bool FontItalic() const { return m_italic; }
    void SetFontItalic(bool italic);

    // Default text and background colours, palette indices 0..15.
    int ForeColorIndex() const { return m_foreIndex; }
    void SetForeColorIndex(int index);
    int BackColorIndex() const { return m_backIndex; }
    void SetBackColorIndex(int index);

    // Screen size in character cells (1..kMaxRows, 1..kMaxColumns). Changing
    // it keeps the content: shrinking pushes top lines into the scroll-back,
    // growing pulls them back.
    int Rows() const { return m_rows; }
    void SetRows(int rows);
    int Columns() const { return m_cols; }
    void SetColumns(int columns);
    // Scroll-back lines kept; 0 empties the scroll-back and keeps none.
    int ScrollRows() const { return m_scrollRows; }
    void SetScrollRows(int lines);

    // 1-based; values outside the screen are clamped.
    int CursorRow() const;
    void SetCursorRow(int row);
    int CursorColumn() const;
    void SetCursorColumn(int column);
    // Non-zero: block cursor; 0: underline cursor.
    int BlockCursor() const { return m_blockCursor; }
    void SetBlockCursor(int block);

    // Draws bytes at the cursor: CR to column 1, LF to the next line (the top
    // line scrolls into the scroll-back), VT100/ANSI sequences act. An escape
    // sequence may be split across calls. Large chunks are much cheaper than
    // many small writes: a stretch of text without escape sequences, tabs or
    // shifts that scrolls at least Rows lines in one call only draws its last
    // screenful; the lines above go straight into the scroll-back.
    void WriteText(const QByteArray &bytes);

    QString ScreenText() const;
    // "" clears the screen (default colours, cursor home); any other text
    // clears it and writes the text.
    void SetScreenText(const QString &text);
    QString ScrollBackText() const;

    int SelStart() const;
    // Places the caret; the selection length becomes 0.
    void SetSelStart(int start);
    int SelLength() const;
    // Selects length characters from SelStart (negative: towards the start).
    void SetSelLength(int length);
    QString SelText() const;

    // Cell at a 1-based row and column: rows 1..Rows are the screen, row 0
    // the newest scroll-back line, -1 the one above it, and so on. Outside
    // that, or right of a scroll-back line's text, a blank default cell.
    TermCell cellAt(int row, int column) const;
    // Pixel size of one character cell.
    QSize cellSize() const { return QSize(m_cellW, m_cellH); }
    int scrollBackCount() const { return int(m_sb.size()); }
    // Lines that went into the scroll-back without passing through the
    // screen (see WriteText); for benchmarks and tests.
    qint64 fastPathLines() const { return m_fastLines; }
    // For tests: every byte goes through libvterm, screen layer included, as
    // it comes, no shortcuts. Call it on a new screen: it starts afresh.
    void setReferencePath(bool on);
    // First line in view, 0 = oldest scroll-back line; scrollBackCount() when
    // the view is at the bottom (showing the screen).
    int topLine() const;

    // Exactly Rows x Columns cells plus frame and scroll bar.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kMaxRows = TerminalMaxRows;
    static constexpr int kMaxColumns = TerminalMaxColumns;

public Q_SLOTS:
    void scrollLineUp();
    void scrollLineDown();
    void scrollPageUp();
    void scrollPageDown();
    void scrollToTop();
    void scrollToBottom();

Q_SIGNALS:
    // keyCode is a Qt::Key value. A handler connected directly (same thread)
    // that sets keyCode to 0 drops the key: no KeyPress follows.
    void KeyDown(int &keyCode, Qt::KeyboardModifiers shift);
    // A typed character as an 8-bit code (Windows-1252): printable characters,
    // Enter 13, Backspace 8, Tab 9, Escape 27, Ctrl+A..Z 1..26.
    void KeyPress(int charCode);
    // Positions are pixels in the text area.
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int x, int y);
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

protected:
    bool event(QEvent *e) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // Colour code of a cell: kind in the top byte, value below.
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
    // A screen cell as TermScreen keeps it.
    struct Cell {
        uint32_t ch = 0; // 0 erased, 0xFFFFFFFF right half of a wide character
        Attr attr;
        bool prot = false; // kept by selective erase
    };
    // One line of cells, compact: the text up to the last cell that shows
    // anything, and attribute runs. A row that scrolls off the screen comes
    // in as its cells and is made compact when first read (most rows of a
    // fast stream drop out of the scroll-back unread).
    struct Line {
        mutable QString text;
        mutable QVarLengthArray<Run, 2> runs;
        int len = 0;      // text length without trailing blanks
        qint64 start = 0; // offset of the line in the endless scroll-back text
        std::vector<Cell> cells;
        mutable bool raw = false;    // text and runs still to be made from cells
        bool reverse = false;        // screen-wide reverse video when it scrolled off
    };
    // A point in the text: absolute line number and column.
    struct Pos {
        qint64 line = 0;
        int col = 0;
        auto operator<=>(const Pos &) const = default;
    };

    // libvterm callbacks and cell conversion (libvterm's types are anonymous
    // structs, so they stay out of this header).
    struct Glue;
    friend struct Glue;
    // The cells on the screen, kept by TermScreen itself (libvterm's state
    // layer drives it); libvterm's screen layer only on the reference path.
    struct Grid;
    friend struct Grid;

    void initVTerm();
    bool popScrollBack(Line &line);
    const Line &sbLine(qsizetype index) const;

    const char *writeSome(const char *p, const char *end);
    const char *writeRun(const char *p, const char *end);
    const char *scanSequences(const char *p, const char *end);
    void scanAll(const char *p, const char *end);
    void scanByte(quint8 c);
    void moveCursor(int row, int column);
    void feedText(const char *p, const char *end);
    void feed(const char *bytes, qsizetype len);
    Line spareLine();
    void appendScrollBack(Line &&line);
    void afterFeed();
    void scheduleRepaint();
    void flushFrame();
    void applyFont();
    void updateScrollBar();
    void scrollBy(int lines);
    QSize chromeSize() const;
    void emitTyped(const QString &text);
    void dropOldest(qsizetype count);
    void clampSelection();
    void setSize(int rows, int cols);

    QRgb resolve(quint32 code, bool fg) const;
    int paletteIndexOf(quint32 code, bool fg) const;

    qint64 screenFirstLine() const { return m_sbFirst + qint64(m_sb.size()); }
    int lineLength(qint64 line) const;
    qint64 offsetOf(Pos p) const;
    Pos posOf(qint64 offset) const;
    Pos posAt(const QPoint &pt) const;
    qint64 totalChars() const;
    qint64 sbChars() const;

    void paintCells(const QRect &clip);
    void paintLine(QPainter &p, int y, const Line &line, int selFrom, int selTo);
    void paintSpan(QPainter &p, int y, const Line &line, int from, int to, const Attr &attr, bool selected);
    void paintCursor(QPainter &p, int y, int row, int col);

    VTerm *m_vt = nullptr;
    VTermScreen *m_vts = nullptr; // reference path only
    std::unique_ptr<Grid> m_grid; // otherwise
    VTermState *m_state = nullptr;

    int m_rows = 24;
    int m_cols = 80;
    int m_scrollRows = 500;
    int m_blockCursor = 1;
    int m_foreIndex = 0;
    int m_backIndex = 15;
    bool m_bold = false;
    bool m_italic = false;
    bool m_cursorVisible = true;

    QFont m_font;
    QFont m_fonts[4]; // regular, bold, italic, bold italic
    int m_cellW = 8;
    int m_cellH = 16;
    int m_ascent = 12;
    bool m_fixedPitch = true;

    std::deque<Line> m_sb;  // scroll-back, oldest first
    qint64 m_sbFirst = 0;   // absolute number of m_sb.front()
    qint64 m_sbEnd = 0;     // text offset just past the newest scroll-back line
    bool m_sbChanged = false;
    bool m_atBottom = true; // the view follows new output

    Pos m_selAnchor;
    Pos m_selCaret;
    bool m_selecting = false;

    // Where the byte stream stands between escape sequences (see WriteText).
    struct SeqScan {
        enum State : quint8 { Ground, Esc, EscInter, Csi, Str, StrEsc };
        State state = Ground;
        quint8 leader = 0;
        int param = 0;
        bool risky = false;
        bool inter = false;
    };
    SeqScan m_scan;
    bool m_plain = true; // plain text may take the bulk path
    bool m_reference = false;
    qint64 m_fastLines = 0;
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

    bool m_damaged = false;
    QTimer m_frameTimer;
    QElapsedTimer m_sinceUpdate;
    qint64 m_paintNs = 0; // how long the last paint took

    Line m_paintLine;
};

} // namespace qmx
