/*
 * Shows a TerminalModel (m_model) as a grid of equal character cells inside a scroll area whose
 * vertical bar walks the scroll-back lines. Setters pass values to the model and then call
 * modelChanged, which turns the model's reported changes into a stale-scroll-bar flag and a
 * throttled repaint; flushFrame rebuilds the bar, if stale, before the viewport repaints.
 * paintCells walks the visible rows from topLine, splits each line's attribute runs at the
 * selection into spans, and then draws the cursor. Every key is taken and re-emitted as KeyDown
 * and KeyPress codes; mouse events are re-emitted, and left-button drags select text in the model.
 * m_atBottom keeps the view on the newest lines until the scroll bar is moved up.
 */
#include "termscreen.h"

#include "cp1252.h"
#include "palettecolor.h"

#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QtMath>

#include <algorithm>
#include <utility>

namespace qmx {

namespace {

// Repaints are held to one per frame however fast output arrives, and when
// painting is slow (many colours, many glyphs) spaced so that it takes at most
// about one part in kPaintShare of the time, within kMaxFrameMs.
constexpr int kFrameMs = 16;
constexpr int kPaintShare = 8;
constexpr int kMaxFrameMs = 50;

// Character code of a key that types a control character, else -1.
int controlCode(int key, Qt::KeyboardModifiers mods)
{
    // Pairs a Qt key with the character code it types.
    struct KeyCode {
        int key;
        int code;
    };
    static constexpr KeyCode kPlain[] = {
        {Qt::Key_Return, 13}, {Qt::Key_Enter, 13}, {Qt::Key_Backspace, 8},
        {Qt::Key_Tab, 9},     {Qt::Key_Backtab, 9}, {Qt::Key_Escape, 27},
    };
    static constexpr KeyCode kCtrl[] = {
        {Qt::Key_BracketLeft, 27}, {Qt::Key_Backslash, 28}, {Qt::Key_BracketRight, 29},
    };
    // Ctrl without Alt: letters give 1 to 26, e.g. Ctrl+C gives Key_C - Key_A + 1 = 3; with Alt
    // added these fall through to the plain table.
    if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier)) {
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            return key - Qt::Key_A + 1;
        for (const KeyCode &k : kCtrl) {
            if (k.key == key)
                return k.code;
        }
    }
    // Checked whatever the modifiers, so Ctrl+Return still gives 13 and Backtab types the same 9
    // as Tab.
    for (const KeyCode &k : kPlain) {
        if (k.key == key)
            return k.code;
    }
    return -1;
}

} // namespace

TermScreen::TermScreen(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    // Strong focus and input-method support, so keys and composed text reach keyPressEvent and
    // inputMethodEvent.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // Columns are fixed, so there is never a horizontal bar; SetScrollRows later turns the
    // vertical one off when there is no scroll-back.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // paintCells fills its whole clip itself, so Qt need not clear the viewport first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setCursor(Qt::IBeamCursor);
    // Tracking lets mouseMoveEvent emit MouseMove with no button held.
    viewport()->setMouseTracking(true);

    // A single-shot timer that delays a frame flush; only scheduleRepaint starts it.
    m_frameTimer.setSingleShot(true);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_frameTimer, &QTimer::timeout, this, &TermScreen::flushFrame);
    // Any bar movement decides whether the view follows output: at the maximum it is pinned to the
    // bottom.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        m_atBottom = value >= verticalScrollBar()->maximum();
        scheduleRepaint();
    });

    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_font = QFont(fixed.family(), 10);
    applyFont();
    updateScrollBar();
}

TermScreen::~TermScreen() = default;

// What the model reports goes to the scroll bar and the next frame.
void TermScreen::modelChanged()
{
    // A scroll-back change only marks the bar stale; it is rebuilt at the next flushFrame or
    // scrollBy, so many writes between frames rebuild it once.
    const TerminalModel::Changes changes = m_model.takeChanges();
    if (changes.scrollBack)
        m_sbChanged = true;
    if (changes.screen || m_sbChanged)
        scheduleRepaint();
}

void TermScreen::setReferencePath(bool on)
{
    m_model.setReferencePath(on);
    modelChanged();
}

// --- display members -------------------------------------------------------

void TermScreen::SetDisplayFont(const QString &family, qreal pointSize)
{
    // A pointSize of 0 or less keeps the size of a default-constructed QFont.
    m_font = QFont(family);
    if (pointSize > 0)
        m_font.setPointSizeF(pointSize);
    applyFont();
}

void TermScreen::SetFontBold(bool bold)
{
    m_bold = bold;
    applyFont();
}

void TermScreen::SetFontItalic(bool italic)
{
    m_italic = italic;
    applyFont();
}

void TermScreen::applyFont()
{
    QFont f = m_font;
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    f.setKerning(false);
    f.setBold(m_bold);
    f.setItalic(m_italic);
    const QFontMetricsF fm(f);
    const qreal advance = fm.horizontalAdvance(QLatin1Char('M'));
    // Cell width is the advance of 'M' rounded, at least 1; e.g. 7.8 px gives 8 and a letter
    // spacing of +0.2 px per glyph.
    m_cellW = std::max(1, qRound(advance));
    // Pad or squeeze each glyph so that a run drawn in one call stays on the grid.
    if (!qFuzzyCompare(advance, qreal(m_cellW)))
        f.setLetterSpacing(QFont::AbsoluteSpacing, m_cellW - advance);
    m_cellH = std::max(1, qCeil(fm.height()));
    m_ascent = qRound(fm.ascent());
    const QFontMetricsF spaced(f);
    // True only if, after spacing, 'i' and 'W' both advance by the cell width within 0.01 px;
    // otherwise paintSpan places each glyph in its own cell.
    m_fixedPitch = qAbs(spaced.horizontalAdvance(QLatin1Char('i')) - m_cellW) < 0.01
                   && qAbs(spaced.horizontalAdvance(QLatin1Char('W')) - m_cellW) < 0.01;
    // Four variants indexed by bit 0 bold and bit 1 italic; the base already carries m_bold and
    // m_italic, so a variant can only add weight or slant.
    for (int i = 0; i < 4; ++i) {
        m_fonts[i] = f;
        if (i & 1)
            m_fonts[i].setBold(true);
        if (i & 2)
            m_fonts[i].setItalic(true);
    }
    verticalScrollBar()->setSingleStep(1);
    // sizeHint depends on the cell size.
    updateGeometry();
    viewport()->update();
}

void TermScreen::SetForeColorIndex(int index)
{
    m_model.setForeColorIndex(index);
    modelChanged();
}

void TermScreen::SetBackColorIndex(int index)
{
    m_model.setBackColorIndex(index);
    modelChanged();
}

void TermScreen::SetRows(int rows)
{
    setSize(rows, Columns());
}

void TermScreen::SetColumns(int columns)
{
    setSize(Rows(), columns);
}

void TermScreen::setSize(int rows, int columns)
{
    // Compares the size the model ends up with, not the one requested, so a call that leaves it
    // unchanged does nothing.
    const QSize before(Columns(), Rows());
    m_model.setSize(rows, columns);
    if (QSize(Columns(), Rows()) == before)
        return;
    // After a real resize the view jumps back to the newest lines.
    m_atBottom = true;
    modelChanged();
    updateGeometry();
}

void TermScreen::SetScrollRows(int lines)
{
    m_model.setScrollRows(lines);
    // The bar is shown only when there are scroll-back rows; the change alters chromeSize, hence
    // updateGeometry.
    const Qt::ScrollBarPolicy policy = ScrollRows() > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (verticalScrollBarPolicy() != policy) {
        setVerticalScrollBarPolicy(policy);
        updateGeometry();
    }
    m_atBottom = true;
    modelChanged();
}

void TermScreen::SetCursorRow(int row)
{
    // Row and column are set together, the other one read back from the model.
    m_model.setCursor(row, CursorColumn());
    modelChanged();
}

void TermScreen::SetCursorColumn(int column)
{
    m_model.setCursor(CursorRow(), column);
    modelChanged();
}

void TermScreen::SetBlockCursor(int block)
{
    // Any nonzero value means a block cursor; only the display changes.
    m_blockCursor = block;
    viewport()->update();
}

// --- text in and out -------------------------------------------------------

void TermScreen::WriteText(const QByteArray &bytes)
{
    // New output pins the view to the bottom even if the user had scrolled up.
    m_model.write(bytes.constData(), bytes.size());
    m_atBottom = true;
    modelChanged();
}

void TermScreen::SetScreenText(const QString &text)
{
    m_model.setScreenText(text);
    m_atBottom = true;
    modelChanged();
}

void TermScreen::SetSelStart(int start)
{
    m_model.setSelStart(start);
    modelChanged();
}

void TermScreen::SetSelLength(int length)
{
    m_model.setSelLength(length);
    modelChanged();
}

// The model position under a point of the text area.
TermPos TermScreen::posAt(const QPoint &pt) const
{
    // Points above the text give row 0 and rows are clamped to the screen; the column rounds to
    // the nearest cell edge, e.g. with 8 px cells x=29 gives (29+4)/8 = 4 and x=27 gives 3.
    const int row = std::clamp(pt.y() < 0 ? 0 : pt.y() / m_cellH, 0, Rows() - 1);
    const int col = (std::max(pt.x(), 0) + m_cellW / 2) / m_cellW;
    return m_model.positionAt(topLine() + row, col);
}

// --- scrolling -------------------------------------------------------------

int TermScreen::topLine() const
{
    // Model line shown in the first row, scroll-back lines counted first; when not pinned the bar
    // value is clamped, since the bar may be stale.
    const int count = scrollBackCount();
    return m_atBottom ? count : std::clamp(verticalScrollBar()->value(), 0, count);
}

void TermScreen::updateScrollBar()
{
    m_sbChanged = false;
    QScrollBar *bar = verticalScrollBar();
    // Top and pinned state are read before setRange, which can clamp the value and fire
    // valueChanged, rewriting m_atBottom; e.g. 100 scroll-back lines give the range 0 to 100,
    // value 100 when pinned.
    const int top = topLine();
    const bool bottom = m_atBottom;
    bar->setPageStep(Rows());
    bar->setRange(0, scrollBackCount());
    bar->setValue(bottom ? bar->maximum() : top);
    m_atBottom = bottom || bar->value() >= bar->maximum();
}

void TermScreen::scrollBy(int lines)
{
    // The stale bar is rebuilt first so the step applies to the current range; setValue clamps,
    // which is why scrollToTop and scrollToBottom overshoot by count + 1.
    if (m_sbChanged)
        updateScrollBar();
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->value() + lines);
}

void TermScreen::scrollLineUp()
{
    scrollBy(-1);
}

void TermScreen::scrollLineDown()
{
    scrollBy(1);
}

void TermScreen::scrollPageUp()
{
    scrollBy(-Rows());
}

void TermScreen::scrollPageDown()
{
    scrollBy(Rows());
}

void TermScreen::scrollToTop()
{
    scrollBy(-scrollBackCount() - 1);
}

void TermScreen::scrollToBottom()
{
    scrollBy(scrollBackCount() + 1);
}

// Pixels are never scrolled; the whole view repaints through the throttle.
void TermScreen::scrollContentsBy(int, int)
{
    scheduleRepaint();
}

// --- repaint ---------------------------------------------------------------

void TermScreen::scheduleRepaint()
{
    // A flush is already due and will cover this request.
    if (m_frameTimer.isActive())
        return;
    // Frame length is eight times the last paint time, within 16 to 50 ms: 3 ms painting gives 24
    // ms, 1 ms gives 16, 10 ms gives 50.
    const qint64 frame = std::clamp<qint64>(m_paintNs * kPaintShare / 1000000, kFrameMs, kMaxFrameMs);
    // With no flush yet, the last one counts as a full frame ago and the flush happens at once.
    const qint64 since = m_sinceUpdate.isValid() ? m_sinceUpdate.elapsed() : frame;
    if (since >= frame)
        flushFrame();
    else
        m_frameTimer.start(int(frame - since));
}

void TermScreen::flushFrame()
{
    // Later requests measure their wait from this flush.
    m_sinceUpdate.start();
    if (m_sbChanged)
        updateScrollBar();
    viewport()->update();
}

// Frame and scroll bar around the cells.
QSize TermScreen::chromeSize() const
{
    const int frame = 2 * frameWidth();
    // The bar adds its width only while its policy is not off.
    const int bar = verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff ? 0 : verticalScrollBar()->sizeHint().width();
    return QSize(frame + bar, frame);
}

QSize TermScreen::sizeHint() const
{
    return QSize(Columns() * m_cellW, Rows() * m_cellH) + chromeSize();
}

QSize TermScreen::minimumSizeHint() const
{
    // At least four columns by one row.
    return QSize(4 * m_cellW, m_cellH) + chromeSize();
}

void TermScreen::paintEvent(QPaintEvent *e)
{
    QElapsedTimer took;
    took.start();
    paintCells(e->rect());
    // The measured time sets the frame length in scheduleRepaint.
    m_paintNs = took.nsecsElapsed();
}

void TermScreen::paintCells(const QRect &clip)
{
    QPainter p(viewport());
    // The default background is laid first, so spans with that background skip their own fill.
    p.fillRect(clip, QColor(QRgb(m_model.rgbOf(TerminalModel::kColorDefault, false))));
    const int rows = Rows();
    const int top = topLine();
    for (int y = 0; y < rows; ++y) {
        // Rows wholly outside the clip are skipped.
        if ((y + 1) * m_cellH <= clip.top() || y * m_cellH > clip.bottom())
            continue;
        const auto [selFrom, selTo] = m_model.selectedColumns(top + y);
        paintLine(p, y, m_model.lineAt(top + y, m_paintLine), selFrom, selTo);
    }
    // The model's cursor is 1-based and counted within the screen; e.g. 100 scroll-back lines, top
    // 90 and row 5 give cursorY 15.
    const int row = CursorRow() - 1;
    const int cursorY = scrollBackCount() + row - top;
    if (m_model.cursorVisible() && cursorY >= 0 && cursorY < rows)
        paintCursor(p, cursorY, row, CursorColumn() - 1);
}

void TermScreen::paintLine(QPainter &p, int y, const TextLine &line, int selFrom, int selTo)
{
    // Characters past the column count are not drawn.
    const int n = std::min(int(line.text.size()), Columns());
    for (qsizetype k = 0; k < line.runs.size(); ++k) {
        const int from = line.runs[k].col;
        if (from >= n)
            break;
        // A run reaches up to the next run's column, the last one up to the text's end.
        const int to = k + 1 < line.runs.size() ? std::min(line.runs[k + 1].col, n) : n;
        const Attr &attr = line.runs[k].attr;
        // Split the run where the selection starts and ends.
        const int a = std::clamp(selFrom, from, to);
        const int b = std::clamp(selTo, a, to);
        paintSpan(p, y, line, from, a, attr, false);
        paintSpan(p, y, line, a, b, attr, true);
        paintSpan(p, y, line, b, to, attr, false);
    }
    // A selection past the text, e.g. 3 to 20 on a 10-character line, also paints cells 10 to 20
    // selected in default attributes.
    if (selTo > std::max(selFrom, n))
        paintSpan(p, y, line, std::max(selFrom, n), selTo, Attr{}, true);
}

void TermScreen::paintSpan(QPainter &p, int y, const TextLine &line, int from, int to, const Attr &attr, bool selected)
{
    if (to <= from)
        return;
    QRgb fg = m_model.rgbOf(attr.fg, true);
    QRgb bg = m_model.rgbOf(attr.bg, false);
    // Selection swaps the colours again, so selected reverse text shows in its plain colours.
    if (bool(attr.flags & TerminalModel::kReverse) != selected)
        std::swap(fg, bg);
    const QRect cells(from * m_cellW, y * m_cellH, (to - from) * m_cellW, m_cellH);
    if (bg != m_model.rgbOf(TerminalModel::kColorDefault, false))
        p.fillRect(cells, QColor(bg));
    // A span may lie past the text, as for a selection tail; only its background is drawn there.
    const int end = std::min(to, int(line.text.size()));
    if (end <= from)
        return;
    const QChar *chars = line.text.constData() + from;
    // Spans of spaces alone draw no glyphs.
    const bool anyInk = std::any_of(chars, chars + (end - from), [](QChar c) { return c != QLatin1Char(' '); });
    p.setPen(QColor(fg));
    if (anyInk) {
        p.setFont(cellFont(attr.flags & TerminalModel::kBold, attr.flags & TerminalModel::kItalic));
        const int baseline = y * m_cellH + m_ascent;
        if (m_fixedPitch) {
            p.drawText(QPointF(from * m_cellW, baseline), QString::fromRawData(chars, end - from));
        } else {
            for (int col = from; col < end; ++col) {
                const QChar ch = line.text.at(col);
                if (ch != QLatin1Char(' '))
                    p.drawText(QPointF(col * m_cellW, baseline), QString(ch));
            }
        }
    }
    if (attr.flags & TerminalModel::kUnderline) {
        // One pixel below the baseline, but never below the cell's last pixel row.
        const int uy = std::min(y * m_cellH + m_ascent + 1, (y + 1) * m_cellH - 1);
        p.drawLine(cells.left(), uy, cells.right(), uy);
    }
    if (attr.flags & TerminalModel::kStrike) {
        const int sy = y * m_cellH + m_cellH / 2;
        p.drawLine(cells.left(), sy, cells.right(), sy);
    }
}

void TermScreen::paintCursor(QPainter &p, int y, int row, int col)
{
    // cellAt takes 1-based row and column.
    const TermCell cell = cellAt(row + 1, col + 1);
    const QColor ink(QRgb(cell.reverse ? cell.bg : cell.fg));
    const QColor paper(QRgb(cell.reverse ? cell.fg : cell.bg));
    const QRect box(col * m_cellW, y * m_cellH, m_cellW, m_cellH);
    if (!m_blockCursor) {
        // Underline cursor: an eighth of the cell height, at least 2 px, e.g. 2 px for a 17 px
        // cell.
        const int h = std::max(2, m_cellH / 8);
        p.fillRect(box.left(), box.bottom() - h + 1, box.width(), h, ink);
        return;
    }
    // Without focus a block cursor is an outline, shrunk by one pixel to stay inside its cell.
    if (!hasFocus()) {
        p.setPen(ink);
        p.setBrush(Qt::NoBrush);
        p.drawRect(box.adjusted(0, 0, -1, -1));
        return;
    }
    p.fillRect(box, ink);
    if (cell.ch != QLatin1Char(' ')) {
        p.setPen(paper);
        p.setFont(cellFont(cell.bold, cell.italic));
        p.drawText(QPointF(box.left(), y * m_cellH + m_ascent), QString(cell.ch));
    }
}

void TermScreen::focusInEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusInEvent(e);
    // The cursor changes form with focus.
    viewport()->update();
}

void TermScreen::focusOutEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

// --- keyboard and mouse ----------------------------------------------------

bool TermScreen::event(QEvent *e)
{
    // Every key is the terminal's, Tab and Backtab included.
    if (e->type() == QEvent::KeyPress) {
        keyPressEvent(static_cast<QKeyEvent *>(e));
        return true;
    }
    return QAbstractScrollArea::event(e);
}

bool TermScreen::focusNextPrevChild(bool)
{
    // Returning false keeps focus from leaving by Tab.
    return false;
}

void TermScreen::keyPressEvent(QKeyEvent *e)
{
    e->accept();
    int code = e->key();
    // KeyDown goes out for every key, modifier keys alone included; a key code of 0 stops there.
    Q_EMIT KeyDown(code, e->modifiers());
    if (code == 0)
        return;
    const int control = controlCode(e->key(), e->modifiers());
    // A control code wins over the event's text, so Ctrl+C sends 3 only.
    if (control >= 0) {
        Q_EMIT KeyPress(control);
        return;
    }
    emitTyped(e->text());
}

void TermScreen::inputMethodEvent(QInputMethodEvent *e)
{
    emitTyped(e->commitString());
    e->accept();
}

void TermScreen::emitTyped(const QString &text)
{
    for (const QChar ch : text) {
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
            continue; // control keys come from the key code, not the text
        // Characters UnicodeToAnsi returns a negative code for are dropped.
        const int code = UnicodeToAnsi(ch.unicode());
        if (code >= 0)
            Q_EMIT KeyPress(code);
    }
}

void TermScreen::mousePressEvent(QMouseEvent *e)
{
    const QPoint pt = e->position().toPoint();
    Q_EMIT MouseDown(e->button(), e->modifiers(), pt.x(), pt.y());
    if (e->button() == Qt::LeftButton) {
        const TermPos p = posAt(pt);
        // Shift-click extends from the existing anchor; a plain click puts anchor and end at the
        // point, an empty selection.
        m_model.select((e->modifiers() & Qt::ShiftModifier) ? m_model.selectionAnchor() : p, p);
        m_selecting = true;
        modelChanged();
    }
}

void TermScreen::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint pt = e->position().toPoint();
    Q_EMIT MouseMove(e->buttons(), e->modifiers(), pt.x(), pt.y());
    if (m_selecting) {
        // Dragging past the top or bottom edge scrolls.
        if (pt.y() < 0)
            scrollLineUp();
        else if (pt.y() >= viewport()->height())
            scrollLineDown();
        // Past an edge the view scrolls one line per move event, and posAt clamps the end to the
        // visible rows.
        m_model.select(m_model.selectionAnchor(), posAt(pt));
        modelChanged();
    }
}

void TermScreen::mouseReleaseEvent(QMouseEvent *e)
{
    const QPoint pt = e->position().toPoint();
    if (e->button() == Qt::LeftButton && m_selecting) {
        m_model.select(m_model.selectionAnchor(), posAt(pt));
        m_selecting = false;
        modelChanged();
    }
    // MouseUp goes out after the selection is final.
    Q_EMIT MouseUp(e->button(), e->modifiers(), pt.x(), pt.y());
}

} // namespace qmx
