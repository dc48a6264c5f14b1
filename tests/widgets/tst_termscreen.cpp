/*
 * Tests the terminal widget TermScreen against its model: palette lookups, text and colour members
 * passed to the model, painted pixels, mouse selection, key signals, the size hint, the scrolling
 * slots and repaint batching. Each test builds its own screen, sizes it with setSize and feeds it
 * bytes through WriteText. It then checks text, cells or signals; widget tests show the screen and
 * wait for it to be exposed before reading pixels or sending mouse input. Text offsets such as
 * SelStart count over the scroll-back text followed by the screen text, with each line ending in
 * CR LF.
 */
#include "palettecolor.h"
#include "termscreen.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>


using qmx::TermScreen;

namespace {

// Counts paints of a widget.
class PaintCounter : public QObject {
public:
    int count = 0;
    // Returns false so the paint still reaches the widget; the filter only counts.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// Sets rows, columns and scroll-back depth in one call; by default 100 lines are kept above the
// screen.
void setSize(TermScreen &s, int rows, int cols, int scrollRows = 100)
{
    s.SetRows(rows);
    s.SetColumns(cols);
    s.SetScrollRows(scrollRows);
}

// Builds "L<from>" to "L<to>" joined by CR LF, with no line end after the last line, so the cursor
// stays on that line. numberedLines(1, 13) gives 13 lines, which on a 3-row screen leaves 10 in
// the scroll-back.
QByteArray numberedLines(int from, int to)
{
    QByteArray out;
    for (int i = from; i <= to; ++i)
        out += "L" + QByteArray::number(i) + (i < to ? "\r\n" : "");
    return out;
}

} // namespace

class TstTermScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void paletteValues_data();
    void paletteValues();
    void membersPassThroughToTheModel();
    void paintsColoursAndSelection();
    void mouseDragSelects();
    void keyDownCanDropKey();
    void typedCharacters_data();
    void typedCharacters();
    void sizeHintIsTheCellGrid();
    void scrollingSlots();
    void bigWriteRepaintsOnce();
};

// Windows-style values keep red in the low byte, so 0x800000 is QColor(0, 0, 128) and 0x000080 is
// QColor(128, 0, 0).
void TstTermScreen::paletteValues_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<uint>("win");
    QTest::addColumn<QColor>("color");
    QTest::newRow("0 black") << 0 << 0x000000u << QColor(0, 0, 0);
    QTest::newRow("1 navy") << 1 << 0x800000u << QColor(0, 0, 128);
    QTest::newRow("4 maroon") << 4 << 0x000080u << QColor(128, 0, 0);
    QTest::newRow("7 silver") << 7 << 0xC0C0C0u << QColor(192, 192, 192);
    QTest::newRow("9 blue") << 9 << 0xFF0000u << QColor(0, 0, 255);
    QTest::newRow("14 yellow") << 14 << 0x00FFFFu << QColor(255, 255, 0);
    QTest::newRow("15 white") << 15 << 0xFFFFFFu << QColor(255, 255, 255);
}

void TstTermScreen::paletteValues()
{
    QFETCH(int, index);
    QFETCH(uint, win);
    QFETCH(QColor, color);
    QCOMPARE(qmx::PaletteWinColor(index), quint32(win));
    QCOMPARE(qmx::PaletteColor(index), color);
    QCOMPARE(qmx::PaletteIndexOfWinColor(win), index);
    // A value that is not in the palette falls back to index 0.
    QCOMPARE(qmx::PaletteIndexOfWinColor(0x123456), 0);
}

// The screen's text members are the model's; what the screen adds is the
// repaint and the size hint.
void TstTermScreen::membersPassThroughToTheModel()
{
    TermScreen s;
    setSize(s, 3, 10, 10);
    const qmx::TerminalModel &m = s.model();
    QCOMPARE(m.rows(), 3);
    QCOMPARE(m.columns(), 10);
    QCOMPARE(m.scrollRows(), 10);
    // Four lines on a 3-row screen push "old" into the scroll-back. SGR 31;42 sets red on green,
    // and 38;2;1;2;3 sets a direct foreground colour.
    s.WriteText("old\r\nab\x1b[31;42mR\x1b[38;2;1;2;3mQ\x1b[0m\r\n\r\nnew");
    QCOMPARE(s.ScreenText(), m.screenText());
    QCOMPARE(s.ScrollBackText(), QString("old\r\n"));
    QCOMPARE(s.scrollBackCount(), 1);
    // cellAt takes a 1-based row and column: on the first screen row, "abRQ", R is at (1, 3) and Q
    // is at (1, 4). ANSI red maps to palette index 4, not 1.
    QCOMPARE(s.cellAt(1, 3).fg, qmx::PaletteRgb(4)); // red on green
    QCOMPARE(s.cellAt(1, 3).bg, qmx::PaletteRgb(2));
    QCOMPARE(s.cellAt(1, 4).fg, 0xFF010203u);
    // The direct foreground leaves the earlier green background index in place.
    QCOMPARE(s.cellAt(1, 4).bgIndex, 2);
    s.SetCursorRow(2);
    s.SetCursorColumn(4);
    QCOMPARE(QPoint(m.cursorColumn(), m.cursorRow()), QPoint(4, 2));
    s.SetSelStart(1);
    s.SetSelLength(4);
    QCOMPARE(s.SelText(), QString("ld\r\n"));
    QCOMPARE(m.selText(), s.SelText());
    // Changing the default foreground recolours cells with no colour of their own, such as the "n"
    // of "new" at (3, 1).
    s.SetForeColorIndex(10);
    QCOMPARE(m.foreColorIndex(), 10);
    QCOMPARE(s.cellAt(3, 1).fg, qmx::PaletteRgb(10));

    // A new size keeps the text and gives a new size hint.
    const QSize hint = s.sizeHint();
    s.SetColumns(20);
    QCOMPARE(s.sizeHint().width(), hint.width() + 10 * s.cellSize().width());
    // Growing the screen by one row pulls the newest scroll-back line back onto it, so "old" is
    // shown again.
    s.SetRows(4); // the scroll-back line comes back
    QCOMPARE(s.sizeHint().height(), hint.height() + s.cellSize().height());
    QCOMPARE(s.ScreenText(), QString("old\r\nabRQ\r\n\r\nnew"));
    s.SetScreenText(QString());
    // An empty text still leaves one blank line per row, so four rows give three CR LF separators.
    QCOMPARE(m.screenText(), QString("\r\n\r\n\r\n"));
}

// Colours, the selection (reverse video) and the default background reach
// the pixels.
void TstTermScreen::paintsColoursAndSelection()
{
    TermScreen s;
    setSize(s, 2, 10, 10);
    s.SetForeColorIndex(0);
    s.SetBackColorIndex(15);
    // Columns 0-1 are blanks on blue (44), 2-3 are "xy", 4-5 are default blanks, 6-7 are
    // reverse-video blanks and 8 is "z".
    s.WriteText("\x1b[44m  \x1b[0mxy  \x1b[7m  \x1b[0mz");
    s.SetSelStart(4);
    s.SetSelLength(2); // two default blanks, painted reversed
    QCOMPARE(s.SelText(), QString("  "));
    s.resize(s.sizeHint());
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(&s));
    const QSize cell = s.cellSize();
    const QImage image = s.viewport()->grab().toImage();
    // Samples the middle of a cell so glyph edges and cell borders do not affect the colour.
    const auto at = [&](int row, int col) {
        return image.pixelColor(col * cell.width() + cell.width() / 2, row * cell.height() + cell.height() / 2);
    };
    // Background 44 maps to palette index 1.
    QCOMPARE(at(0, 0), qmx::PaletteColor(1));  // blue background
    QCOMPARE(at(0, 4), qmx::PaletteColor(0));  // selected: the text colour behind
    QCOMPARE(at(0, 6), qmx::PaletteColor(0));  // reverse video
    QCOMPARE(at(1, 4), qmx::PaletteColor(15)); // default background
}

void TstTermScreen::mouseDragSelects()
{
    TermScreen s;
    setSize(s, 3, 10, 10);
    s.WriteText("old\r\nhello\r\nworld\r\nend");
    QCOMPARE(s.ScrollBackText(), QString("old\r\n"));
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(&s));
    const QSize cell = s.cellSize();
    QWidget *vp = s.viewport();
    // Points at the left edge of a cell, halfway down, so each point marks the boundary before
    // that column. Pressing at (0, 1) and releasing at (1, 3) selects from the "e" of "hello" up
    // to, but not including, the fourth letter of "world".
    auto at = [&](int row, int col) { return QPoint(col * cell.width(), row * cell.height() + cell.height() / 2); };
    QSignalSpy downs(&s, &TermScreen::MouseDown);
    QSignalSpy ups(&s, &TermScreen::MouseUp);
    QTest::mousePress(vp, Qt::LeftButton, {}, at(0, 1));
    QTest::mouseMove(vp, at(1, 2));
    QTest::mouseMove(vp, at(1, 3));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at(1, 3));
    QCOMPARE(s.SelText(), QString("ello\r\nwor"));
    QCOMPARE(s.SelStart(), 5 + 1); // after "old\r\n" and "h"
    // Nine characters: "ello" (4), CR LF (2) and "wor" (3).
    QCOMPARE(s.SelLength(), 9);
    QCOMPARE(downs.count(), 1);
    QCOMPARE(ups.count(), 1);
    QCOMPARE(downs.first().at(0).value<Qt::MouseButton>(), Qt::LeftButton);

    // Dragging past the end of a line stops at its last character.
    QTest::mousePress(vp, Qt::LeftButton, {}, at(2, 0));
    QTest::mouseMove(vp, at(2, 9));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at(2, 9));
    // Three characters only, with no padding up to column 9.
    QCOMPARE(s.SelText(), QString("end"));

    // A right click leaves the selection alone.
    QTest::mouseClick(vp, Qt::RightButton, {}, at(0, 0));
    QCOMPARE(s.SelText(), QString("end"));

    // Scrolled back, the rows in view are scroll-back lines.
    s.scrollToTop();
    QTest::mousePress(vp, Qt::LeftButton, {}, at(0, 1));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at(1, 1));
    QCOMPARE(s.SelText(), QString("ld\r\nh"));
    QCOMPARE(s.SelStart(), 1);
}

void TstTermScreen::keyDownCanDropKey()
{
    TermScreen s;
    QList<int> downs;
    // KeyDown hands over the key code by reference; setting it to 0 drops the key before any
    // KeyPress.
    connect(&s, &TermScreen::KeyDown, &s, [&downs](int &code, Qt::KeyboardModifiers) {
        downs << code;
        if (code == Qt::Key_A)
            code = 0;
    });
    QSignalSpy presses(&s, &TermScreen::KeyPress);
    QTest::keyClick(&s, Qt::Key_A);
    QTest::keyClick(&s, Qt::Key_B);
    QTest::keyClick(&s, Qt::Key_Up);
    QCOMPARE(downs, (QList<int>{Qt::Key_A, Qt::Key_B, Qt::Key_Up}));
    // Only B gets a KeyPress, as the lower-case character: A was dropped and Up has no character.
    QCOMPARE(presses.count(), 1);
    QCOMPARE(presses.first().at(0).toInt(), int('b'));
    // Typed keys are only signalled; the screen does not echo them itself.
    QCOMPARE(s.ScreenText().trimmed(), QString()); // nothing echoed
}

void TstTermScreen::typedCharacters_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    // code is the expected KeyPress value, or -1 for no KeyPress. Tab gives 9 and must not move
    // focus to the line edit, and Ctrl+C gives 3. The euro sign maps to 0x80, and a character with
    // no 8-bit code gives nothing.
    QTest::newRow("Tab stays in the terminal") << int(Qt::Key_Tab) << 0 << QString() << 9;
    QTest::newRow("Enter") << int(Qt::Key_Return) << 0 << QString() << 13;
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 0 << QString() << 8;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << 0 << QString() << 27;
    QTest::newRow("Ctrl+C") << int(Qt::Key_C) << int(Qt::ControlModifier) << QString() << 3;
    QTest::newRow("e acute") << int(Qt::Key_Eacute) << 0 << QString(QChar(0xE9)) << 0xE9;
    QTest::newRow("euro") << int(Qt::Key_unknown) << 0 << QString(QChar(0x20AC)) << 0x80;
    QTest::newRow("outside 8-bit") << int(Qt::Key_unknown) << 0 << QString(QChar(0x4E00)) << -1;
    QTest::newRow("arrow") << int(Qt::Key_Left) << 0 << QString() << -1;
}

void TstTermScreen::typedCharacters()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(int, code);
    // The window holds a second focusable widget, so the focus check at the end has somewhere else
    // focus could go.
    QWidget window;
    auto *s = new TermScreen(&window);
    new QLineEdit(&window); // somewhere focus could go
    window.show();
    s->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QList<int> downs;
    connect(s, &TermScreen::KeyDown, s, [&downs](int &code, Qt::KeyboardModifiers) { downs << code; });
    QSignalSpy presses(s, &TermScreen::KeyPress);
    // Sent straight to the screen so each row's modifiers and text reach it as given.
    QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
    QApplication::sendEvent(s, &press);
    QCOMPARE(downs, QList<int>{key});
    QCOMPARE(presses.count(), code < 0 ? 0 : 1);
    if (code >= 0)
        QCOMPARE(presses.first().at(0).toInt(), code);
    // No key in the table, Tab included, moves focus away from the screen.
    QCOMPARE(QApplication::focusWidget(), s);
}

void TstTermScreen::sizeHintIsTheCellGrid()
{
    TermScreen s;
    setSize(s, 10, 40);
    // A fixed font, so the cell size is settled before the hint is taken.
    s.SetDisplayFont(QStringLiteral("Monospace"), 12);
    s.resize(s.sizeHint());
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(&s));
    // Once the widget has its hint size, the viewport is exactly the cell grid.
    QCOMPARE(s.viewport()->size(), QSize(40 * s.cellSize().width(), 10 * s.cellSize().height()));

    // Without scroll-back there is no scroll bar, and the hint shrinks by its width.
    const int withBar = s.sizeHint().width();
    // With no scroll-back the vertical scroll bar goes away; the hint loses its width while the
    // viewport stays 40 by 10 cells.
    s.SetScrollRows(0);
    QVERIFY(s.sizeHint().width() < withBar);
    s.resize(s.sizeHint());
    QCOMPARE(s.viewport()->size(), QSize(40 * s.cellSize().width(), 10 * s.cellSize().height()));
}

void TstTermScreen::scrollingSlots()
{
    TermScreen s;
    setSize(s, 3, 10, 100);
    s.WriteText(numberedLines(1, 13)); // 10 lines of scroll-back
    QCOMPARE(s.scrollBackCount(), 10);
    // topLine is the scroll-back line at the top of the view; at the bottom it equals
    // scrollBackCount.
    QCOMPARE(s.topLine(), 10);
    s.scrollLineUp();
    QCOMPARE(s.topLine(), 9);
    // A page is the 3 screen rows: 9 - 3 = 6.
    s.scrollPageUp();
    QCOMPARE(s.topLine(), 6);
    s.scrollLineDown();
    QCOMPARE(s.topLine(), 7);
    s.scrollToTop();
    QCOMPARE(s.topLine(), 0);
    s.scrollPageDown();
    QCOMPARE(s.topLine(), 3);
    s.scrollToBottom();
    QCOMPARE(s.topLine(), 10);

    // New output while scrolled back brings the view to the bottom.
    s.scrollToTop();
    // One more line makes 11 scroll-back lines and moves the view to the bottom, although it was
    // at the top.
    s.WriteText("\r\nL14");
    QCOMPARE(s.topLine(), 11);
    // The scroll bar catches up later than topLine, so the check retries.
    QTRY_COMPARE(s.verticalScrollBar()->value(), 11);
}

void TstTermScreen::bigWriteRepaintsOnce()
{
    TermScreen s;
    setSize(s, 24, 80, 1000);
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(&s));
    PaintCounter paints;
    s.viewport()->installEventFilter(&paints);

    QByteArray big;
    int n = 0;
    // Each line sets one of eight foreground colours, carries one non-ASCII byte and resets the
    // attributes; lines are added until the data passes 1 MiB.
    while (big.size() < 1024 * 1024) {
        big += "\x1b[3" + QByteArray::number(n % 8) + "mline " + QByteArray::number(n) + " \xB0"
               + QByteArray(40, 'x') + "\x1b[0m\r\n";
        ++n;
    }
    big += "done";
    s.WriteText(big);
    // The write itself paints nothing; repainting waits for the event loop.
    QCOMPARE(paints.count, 0); // nothing drawn inside the write
    // The scroll-back stops at its 1000-line depth.
    QCOMPARE(s.scrollBackCount(), 1000);
    QVERIFY(s.ScreenText().endsWith("\r\ndone"));
    // On the last numbered line, the non-ASCII byte shows as its Latin-1 character.
    QVERIFY(s.ScreenText().contains(QString::fromLatin1("line %1 \xB0").arg(n - 1)));
    QTRY_VERIFY(paints.count >= 1);
    // After one more pass of the event loop, at most two paints have run for the whole write.
    QCoreApplication::processEvents();
    QVERIFY2(paints.count <= 2, qPrintable(QString::number(paints.count)));
}

QTEST_MAIN(TstTermScreen)
#include "tst_termscreen.moc"
