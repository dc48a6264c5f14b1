#pragma once

#include "terminalmodel.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QFont>
#include <QString>
#include <QTimer>

class QPainter;

namespace qmx {

// One screen cell as callers and tests see it; colours are QRgb values.
using TermCell = TerminalCell;

// The terminal screen of a serial session: the view of a TerminalModel (the
// VT100/ANSI screen, scroll-back and selection, see terminalmodel.h for the
// text model and the selection offsets) with fonts, painting, a scroll bar,
// mouse selection and keyboard events. It never sends anything; the owner
// decides what typed keys do. The text members pass through to the model.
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
    int ForeColorIndex() const { return m_model.foreColorIndex(); }
    void SetForeColorIndex(int index);
    int BackColorIndex() const { return m_model.backColorIndex(); }
    void SetBackColorIndex(int index);

    // Screen size in character cells (1..kMaxRows, 1..kMaxColumns). Changing
    // it keeps the content: shrinking pushes top lines into the scroll-back,
    // growing pulls them back.
    int Rows() const { return m_model.rows(); }
    void SetRows(int rows);
    int Columns() const { return m_model.columns(); }
    void SetColumns(int columns);
    // Scroll-back lines kept; 0 empties the scroll-back and keeps none.
    int ScrollRows() const { return m_model.scrollRows(); }
    void SetScrollRows(int lines);

    // 1-based; values outside the screen are clamped.
    int CursorRow() const { return m_model.cursorRow(); }
    void SetCursorRow(int row);
    int CursorColumn() const { return m_model.cursorColumn(); }
    void SetCursorColumn(int column);
    // Non-zero: block cursor; 0: underline cursor.
    int BlockCursor() const { return m_blockCursor; }
    void SetBlockCursor(int block);

    // Draws bytes at the cursor (TerminalModel::write) and brings the view to
    // the bottom.
    void WriteText(const QByteArray &bytes);

    QString ScreenText() const { return m_model.screenText(); }
    // "" clears the screen (default colours, cursor home); any other text
    // clears it and writes the text.
    void SetScreenText(const QString &text);
    QString ScrollBackText() const { return m_model.scrollBackText(); }

    int SelStart() const { return m_model.selStart(); }
    // Places the caret; the selection length becomes 0.
    void SetSelStart(int start);
    int SelLength() const { return m_model.selLength(); }
    // Selects length characters from SelStart (negative: towards the start).
    void SetSelLength(int length);
    QString SelText() const { return m_model.selText(); }

    // Cell at a 1-based row and column: rows 1..Rows are the screen, row 0
    // the newest scroll-back line, -1 the one above it, and so on. Outside
    // that, or right of a scroll-back line's text, a blank default cell.
    TermCell cellAt(int row, int column) const { return m_model.cellAt(row, column); }
    // Pixel size of one character cell.
    QSize cellSize() const { return QSize(m_cellW, m_cellH); }
    int scrollBackCount() const { return m_model.scrollBackCount(); }
    qint64 fastPathLines() const { return m_model.fastPathLines(); }
    // For tests: see TerminalModel::setReferencePath.
    void setReferencePath(bool on);
    // What the screen shows; change it through the screen, which repaints.
    const TerminalModel &model() const { return m_model; }
    // First line in view, 0 = oldest scroll-back line; scrollBackCount() when
    // the view is at the bottom (showing the screen).
    int topLine() const;

    // Exactly Rows x Columns cells plus frame and scroll bar.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kMaxRows = TerminalModel::kMaxRows;
    static constexpr int kMaxColumns = TerminalModel::kMaxColumns;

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
    using Attr = TerminalModel::Attr;
    using TextLine = TerminalModel::TextLine;

    void modelChanged();
    void setSize(int rows, int columns);
    void scheduleRepaint();
    void flushFrame();
    void applyFont();
    const QFont &cellFont(bool bold, bool italic) const { return m_fonts[(bold ? 1 : 0) | (italic ? 2 : 0)]; }
    void updateScrollBar();
    void scrollBy(int lines);
    QSize chromeSize() const;
    void emitTyped(const QString &text);
    TermPos posAt(const QPoint &pt) const;

    void paintCells(const QRect &clip);
    void paintLine(QPainter &p, int y, const TextLine &line, int selFrom, int selTo);
    void paintSpan(QPainter &p, int y, const TextLine &line, int from, int to, const Attr &attr, bool selected);
    void paintCursor(QPainter &p, int y, int row, int col);

    TerminalModel m_model;

    int m_blockCursor = 1;
    bool m_bold = false;
    bool m_italic = false;

    QFont m_font;
    QFont m_fonts[4]; // regular, bold, italic, bold italic
    int m_cellW = 8;
    int m_cellH = 16;
    int m_ascent = 12;
    bool m_fixedPitch = true;

    bool m_sbChanged = false; // the scroll bar is to follow the scroll-back
    bool m_atBottom = true;   // the view follows new output
    bool m_selecting = false;

    QTimer m_frameTimer;
    QElapsedTimer m_sinceUpdate;
    qint64 m_paintNs = 0; // how long the last paint took

    TextLine m_paintLine;
};

} // namespace qmx
