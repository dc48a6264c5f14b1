#include "terminalmodel.h"
#include "termpalette.h"

#include <QtTest>

#include <array>
#include <random>

using qmx::TerminalModel;

// The terminal model without a view: text, cursor, scroll-back, selection
// and colours, and the bulk path checked cell by cell against libvterm's own
// screen layer.
namespace {

void setSize(TerminalModel &s, int rows, int cols, int scrollRows = 100)
{
    s.setSize(rows, cols);
    s.setScrollRows(scrollRows);
}

// n lines ended by CR LF, of lengths 0 to 25 (the tests use 20 columns),
// some with 8-bit characters.
QByteArray plainLines(int n, int seed = 0)
{
    QByteArray out;
    for (int i = 0; i < n; ++i) {
        const int len = (i * 7 + seed) % 26;
        QByteArray line = "n" + QByteArray::number(i + seed) + " \xB0\xE9\x80";
        while (line.size() < len)
            line += char('a' + (line.size() + i) % 26);
        out += line.left(len) + "\r\n";
    }
    return out;
}

QByteArray numberedLines(int from, int to)
{
    QByteArray out;
    for (int i = from; i <= to; ++i)
        out += "L" + QByteArray::number(i) + (i < to ? "\r\n" : "");
    return out;
}

// Everything a caller can see of two screens is the same.
void compareScreens(const TerminalModel &fast, const TerminalModel &ref, const QByteArray &what)
{
    const auto fail = [&](const char *part) { return what + ": " + part; };
    QVERIFY2(fast.screenText() == ref.screenText(), fail("screen text").constData());
    QVERIFY2(fast.scrollBackText() == ref.scrollBackText(), fail("scroll-back text").constData());
    QVERIFY2(fast.scrollBackCount() == ref.scrollBackCount(), fail("scroll-back lines").constData());
    QVERIFY2(fast.cursorRow() == ref.cursorRow() && fast.cursorColumn() == ref.cursorColumn(),
             fail("cursor").constData());
    for (int row = 1 - ref.scrollBackCount(); row <= ref.rows(); ++row) {
        for (int col = 1; col <= ref.columns(); ++col) {
            const qmx::TerminalCell a = fast.cellAt(row, col);
            const qmx::TerminalCell b = ref.cellAt(row, col);
            const QByteArray where = "cell at row " + QByteArray::number(row) + " col " + QByteArray::number(col);
            QVERIFY2(a.ch == b.ch && a.fg == b.fg && a.bg == b.bg && a.bold == b.bold && a.italic == b.italic
                         && a.underline == b.underline && a.reverse == b.reverse,
                     fail(where.constData()).constData());
        }
    }
}

} // namespace

class TstTerminalModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writeMovesCursor_data();
    void writeMovesCursor();
    void setCursorClamps();
    void scrollBackKeepsOrderAndCap();
    void screenTextReadWriteClear();
    void ansiSequences_data();
    void ansiSequences();
    void repeatBeforeAnyCharacterReturns();
    void sgrColoursMapToPalette();
    void eightBitBytesShowAsWindows1252();
    void programmaticSelection_data();
    void programmaticSelection();
    void selectionFollowsScrollBack();
    void resizeKeepsContent();
    void bulkPathMatchesReference_data();
    void bulkPathMatchesReference();
    void bulkPathMatchesReferenceOnRandomStreams();
    void directTextMatchesReference_data();
    void directTextMatchesReference();
    void tooManyParametersAreIgnored();
};

void TstTerminalModel::writeMovesCursor_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    // 3 rows x 5 columns
    QTest::newRow("plain") << QByteArray("abc") << "abc\r\n\r\n" << 1 << 4;
    QTest::newRow("CR to column 1") << QByteArray("ab\rX") << "Xb\r\n\r\n" << 1 << 2;
    QTest::newRow("LF keeps column") << QByteArray("ab\nc") << "ab\r\n  c\r\n" << 2 << 4;
    QTest::newRow("CR LF") << QByteArray("ab\r\ncd") << "ab\r\ncd\r\n" << 2 << 3;
    QTest::newRow("full row waits at last column") << QByteArray("abcde") << "abcde\r\n\r\n" << 1 << 5;
    QTest::newRow("wrap") << QByteArray("abcdefg") << "abcde\r\nfg\r\n" << 2 << 3;
    QTest::newRow("scroll at bottom") << QByteArray("1\r\n2\r\n3\r\n4") << "2\r\n3\r\n4" << 3 << 2;
    QTest::newRow("backspace") << QByteArray("ab\bX") << "aX\r\n\r\n" << 1 << 3;
    QTest::newRow("tab stops at last column") << QByteArray("a\tb") << "a   b\r\n\r\n" << 1 << 5;
}

void TstTerminalModel::writeMovesCursor()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, screen);
    QFETCH(int, row);
    QFETCH(int, col);
    TerminalModel s;
    setSize(s, 3, 5);
    s.write(bytes);
    QCOMPARE(s.screenText(), screen);
    QCOMPARE(s.cursorRow(), row);
    QCOMPARE(s.cursorColumn(), col);
}

void TstTerminalModel::setCursorClamps()
{
    TerminalModel s;
    setSize(s, 3, 5);
    s.setCursor(2, 4);
    s.write("x");
    QCOMPARE(s.screenText(), QString("\r\n   x\r\n"));
    s.setCursor(99, 0);
    QCOMPARE(s.cursorRow(), 3);
    QCOMPARE(s.cursorColumn(), 1);
}

void TstTerminalModel::scrollBackKeepsOrderAndCap()
{
    TerminalModel s;
    setSize(s, 2, 10, 3);
    s.write(numberedLines(1, 6));
    QCOMPARE(s.screenText(), QString("L5\r\nL6"));
    QCOMPARE(s.scrollBackText(), QString("L2\r\nL3\r\nL4\r\n"));
    QCOMPARE(s.scrollBackCount(), 3);

    s.setScrollRows(0);
    QCOMPARE(s.scrollBackText(), QString());
    s.write("\r\nL7");
    QCOMPARE(s.scrollBackText(), QString()); // nothing kept while 0
    QCOMPARE(s.screenText(), QString("L6\r\nL7"));

    s.setScrollRows(5);
    // Blanks at the end of a line are not text, even with a colour behind them.
    s.write("\r\n\x1b[41mred  \x1b[K\x1b[0m\r\n\r\n");
    QCOMPARE(s.scrollBackText(), QString("L6\r\nL7\r\nred\r\n"));
}

void TstTerminalModel::screenTextReadWriteClear()
{
    TerminalModel s;
    setSize(s, 3, 10);
    s.setScreenText("one\r\ntwo");
    QCOMPARE(s.screenText(), QString("one\r\ntwo\r\n"));
    QCOMPARE(s.cursorRow(), 2);
    QCOMPARE(s.cursorColumn(), 4);

    // Writing the text back rebuilds the same screen.
    s.write("  \x1b[3;1Hthree  ");
    const QString text = s.screenText();
    s.setScreenText(text);
    QCOMPARE(s.screenText(), text);

    // "" clears, homes the cursor and drops colours and half-received sequences.
    s.write("\x1b[41mred\x1b[1");
    s.setScreenText(QString());
    QCOMPARE(s.screenText(), QString("\r\n\r\n"));
    QCOMPARE(s.cursorRow(), 1);
    QCOMPARE(s.cursorColumn(), 1);
    s.write("x");
    QCOMPARE(s.screenText(), QString("x\r\n\r\n"));
    QCOMPARE(s.cellAt(1, 1).bgIndex, s.backColorIndex());
}

void TstTerminalModel::ansiSequences_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("screen");
    // 3 rows x 10 columns
    QTest::newRow("CUP") << QByteArray("abc\x1b[1;2HX") << "aXc\r\n\r\n";
    QTest::newRow("CUP row and column") << QByteArray("\x1b[2;3Hx") << "\r\n  x\r\n";
    QTest::newRow("cursor up") << QByteArray("line1\r\nline2\x1b[A\rX") << "Xine1\r\nline2\r\n";
    QTest::newRow("cursor back, erase to end") << QByteArray("abcdef\x1b[3D\x1b[K") << "abc\r\n\r\n";
    QTest::newRow("erase line") << QByteArray("hello\x1b[2K") << "\r\n\r\n";
    QTest::newRow("erase display") << QByteArray("abc\r\ndef\x1b[2J") << "\r\n\r\n";
    QTest::newRow("erase above") << QByteArray("abc\r\ndef\r\nghi\x1b[2;2H\x1b[1J") << "\r\n  f\r\nghi";
    QTest::newRow("delete character") << QByteArray("abc\x1b[2G\x1b[P") << "ac\r\n\r\n";
    QTest::newRow("split sequence") << QByteArray("ab\x1b[") + QByteArray("1GX") << "Xb\r\n\r\n";
}

void TstTerminalModel::ansiSequences()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, screen);
    TerminalModel s;
    setSize(s, 3, 10);
    // One byte per call, as the receive path's display translation writes.
    for (char c : bytes)
        s.write(QByteArray(1, c));
    QCOMPARE(s.screenText(), screen);
}

void TstTerminalModel::repeatBeforeAnyCharacterReturns()
{
    // REP on a fresh screen has no character to repeat; it must not hang.
    for (const bool reference : {false, true}) {
        TerminalModel s;
        s.setReferencePath(reference);
        setSize(s, 3, 10);
        s.write("\x1b[3b" "ab");
        QVERIFY(s.screenText().contains(QLatin1String("ab")));
    }
}

void TstTerminalModel::sgrColoursMapToPalette()
{
    TerminalModel s;
    setSize(s, 3, 20);
    s.setForeColorIndex(10);
    s.setBackColorIndex(1);
    s.write("\x1b[31;42mR\x1b[94;103mB\x1b[0mN\x1b[38;5;196mP\x1b[38;2;1;2;3mQ\x1b[0;1;7mV");
    struct Expect {
        int col;
        QChar ch;
        int fg;
        int bg;
    };
    const Expect expects[] = {
        {1, 'R', 4, 2},    // red on green
        {2, 'B', 9, 14},   // bright blue on bright yellow
        {3, 'N', 10, 1},   // default colours
        {4, 'P', 12, 1},   // 256-colour red is palette red
        {5, 'Q', -1, 1},   // RGB outside the palette
        {6, 'V', 10, 1},
    };
    for (const Expect &e : expects) {
        const qmx::TerminalCell cell = s.cellAt(1, e.col);
        QCOMPARE(cell.ch, e.ch);
        QCOMPARE(cell.fgIndex, e.fg);
        QCOMPARE(cell.bgIndex, e.bg);
        if (e.fg >= 0)
            QCOMPARE(cell.fg, qmx::PaletteRgb(e.fg));
    }
    QCOMPARE(s.cellAt(1, 5).fg, 0xFF010203u);
    QVERIFY(s.cellAt(1, 6).reverse);
    QVERIFY(s.cellAt(1, 6).bold);
    QVERIFY(!s.cellAt(1, 3).bold);
}

void TstTerminalModel::eightBitBytesShowAsWindows1252()
{
    TerminalModel s;
    setSize(s, 2, 20);
    // 0x9B is no CSI here: "2J" stays text and the screen is not erased.
    s.write("\xB0" "C \x80 \x9B" "2J \xE9\xFF");
    QCOMPARE(s.screenText(), QString::fromUtf8("°C € ›2J éÿ\r\n"));
    QCOMPARE(s.cellAt(1, 1).ch, QChar(0xB0));
}

void TstTerminalModel::programmaticSelection_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::newRow("inside scroll-back") << 1 << 3;
    QTest::newRow("line end in scroll-back") << 4 << 2;
    QTest::newRow("across into screen") << 8 << 9;
    QTest::newRow("inside screen") << 13 << 4;
    QTest::newRow("past the end") << 20 << 100;
    QTest::newRow("empty") << 5 << 0;
}

void TstTerminalModel::programmaticSelection()
{
    QFETCH(int, start);
    QFETCH(int, length);
    TerminalModel s;
    setSize(s, 2, 10, 10);
    s.write("L1 a\r\nL2 b\r\nscreen\r\nlast");
    const QString all = s.scrollBackText() + s.screenText();
    QCOMPARE(all, QString("L1 a\r\nL2 b\r\nscreen\r\nlast"));
    s.setSelStart(start);
    s.setSelLength(length);
    const QString expect = all.mid(start, length);
    QCOMPARE(s.selText(), expect);
    QCOMPARE(s.selStart(), start);
    QCOMPARE(s.selLength(), int(expect.size()));

    // Select All as the terminal menu does it.
    s.setSelStart(0);
    s.setSelLength(int(all.size()));
    QCOMPARE(s.selText(), all);
    s.setSelLength(0);
    QCOMPARE(s.selText(), QString());
}

void TstTerminalModel::selectionFollowsScrollBack()
{
    TerminalModel s;
    setSize(s, 2, 10, 4);
    s.write(numberedLines(1, 4)); // scroll-back L1 L2
    s.setSelStart(4);                 // "L2"
    s.setSelLength(2);
    QCOMPARE(s.selText(), QString("L2"));
    s.write("\r\nL5\r\nL6"); // scroll-back L1..L4
    QCOMPARE(s.selText(), QString("L2"));
    QCOMPARE(s.selStart(), 4);
    s.write("\r\nL7\r\nL8\r\nL9"); // L1..L3 dropped
    QCOMPARE(s.scrollBackText(), QString("L4\r\nL5\r\nL6\r\nL7\r\n"));
    QCOMPARE(s.selText(), QString());
    QCOMPARE(s.selLength(), 0);
}

void TstTerminalModel::resizeKeepsContent()
{
    TerminalModel s;
    setSize(s, 5, 10);
    s.write("abcdefghij12345");
    s.setSize(s.rows(), 20);
    QCOMPARE(s.screenText(), QString("abcdefghij\r\n12345\r\n\r\n\r\n"));
    s.setSize(1, s.columns()); // the top line goes into the scroll-back
    QCOMPARE(s.scrollBackText(), QString("abcdefghij\r\n"));
    QCOMPARE(s.screenText(), QString("12345"));
    s.setSize(3, s.columns()); // and comes back
    QCOMPARE(s.scrollBackText(), QString());
    QCOMPARE(s.screenText(), QString("abcdefghij\r\n12345\r\n"));
    QCOMPARE(s.cursorRow(), 2);
    s.setSize(s.rows(), 3);
    QCOMPARE(s.screenText(), QString("abc\r\n123\r\n"));

    // A scroll region that ends up below the screen becomes the whole screen
    // (libvterm would scroll outside its rows).
    TerminalModel r;
    setSize(r, 8, 10);
    r.write("\x1b[5;7r");
    r.setSize(3, r.columns());
    r.write("1\r\n2\r\n3\r\n4\x1b[S");
    QCOMPARE(r.screenText(), QString("3\r\n4\r\n"));
}

void TstTerminalModel::bulkPathMatchesReference_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("scrollRows");
    QTest::addColumn<bool>("fast");
    const QByteArray lines = plainLines(100);
    QByteArray hex; // every byte as <hh>, no line ends: wrapped rows only
    for (int i = 0; i < 600; ++i)
        hex += '<' + QByteArray::number(i * 37 % 256, 16).toUpper().rightJustified(2, '0') + '>';
    QByteArray all8bit;
    for (int i = 0; i < 600; ++i)
        all8bit += char(0x20 + i % 224);
    QTest::newRow("plain, small cap") << lines << 30 << true;
    QTest::newRow("plain, large cap") << lines << 1000 << true;
    QTest::newRow("no scroll-back") << lines << 0 << true;
    QTest::newRow("coloured pen") << "\x1b[33;44;1;4m" + lines << 30 << true;
    QTest::newRow("reverse pen") << "\x1b[7m" + hex << 100 << true;
    QTest::newRow("pen changes") << plainLines(20) + "\x1b[7m" + plainLines(20, 3) + "\x1b[0;41m" + plainLines(20, 5)
                                 << 100 << true;
    QTest::newRow("prompt on bottom row") << plainLines(10) + "> \r" + plainLines(30, 1) << 100 << true;
    QTest::newRow("cursor hidden, title set") << "\x1b[?25l\x1b]0;title\x07" + lines << 100 << true;
    QTest::newRow("DCS string") << "\x1bPq" + plainLines(20) + "\x1b\\" + plainLines(20, 2) << 100 << true;
    QTest::newRow("OSC cut by CSI") << "\x1b]0;t\x1b[1C" + plainLines(20) << 100 << true;
    QTest::newRow("DCS cut by CAN") << "\x1bPq\x18" + plainLines(20) << 100 << true;
    QTest::newRow("hex display") << hex << 100 << true;
    QTest::newRow("hex display, small cap") << hex << 7 << true;
    QTest::newRow("every printable byte") << all8bit << 100 << true;
    QTest::newRow("LF only") << QByteArray(lines).replace("\r\n", "\n") << 100 << true;
    QTest::newRow("LF after a full row") << (QByteArray(40, 'x') + '\n').repeated(30) << 100 << true;
    QTest::newRow("BS and CR at the wrap") << QByteArray("abcdefghijklmnopqrst\bX\rY\b\bZ\r\nq").repeated(30) << 100
                                          << true;
    static const char kIgnored[] = "ab\x01\x07\x00\x7F\x18\x1A\x1c\x10"
                                   "cdefghijklmnopqrstuvw\x05\n";
    QTest::newRow("ignored controls") << QByteArray(kIgnored, sizeof kIgnored - 1).repeated(40) << 100 << true;
    QTest::newRow("VT and FF") << QByteArray("abc\vdef\fghi\r\n").repeated(40) << 100 << true;
    QTest::newRow("cursor mid-screen") << "\x1b[2;3H" + hex << 100 << true;
    QTest::newRow("cursor on last column") << "\x1b[5;20H" + hex << 100 << true;
    QTest::newRow("scroll region") << "\x1b[2;4r" + lines << 100 << false;
    // (libvterm decodes ASCII after UTF-8 in the same write without the
    // line-drawing set, so this stream keeps to ASCII.)
    QTest::newRow("line drawing set") << "\x1b(0" + QByteArray(lines).replace("\xB0\xE9\x80", "xyz") << 100 << false;
    QTest::newRow("insert mode") << "\x1b[4h" + lines << 100 << false;
    QTest::newRow("newline mode") << "\x1b[20h" + QByteArray(lines).replace("\r\n", "\n") << 100 << false;
    QTest::newRow("no autowrap") << "\x1b[?7l" + hex << 100 << false;
    QTest::newRow("origin mode") << "\x1b[?6h" + lines << 100 << false;
    QTest::newRow("tabs") << QByteArray(lines).replace(" ", "\t") << 100 << false;
}

// Text written in one piece skips the screen; the result must be what
// libvterm gives for the same bytes, whole or one at a time. The stream is
// also cut short at a few places, so that the last screenful starts on each
// kind of line break.
void TstTerminalModel::bulkPathMatchesReference()
{
    QFETCH(QByteArray, data);
    QFETCH(int, scrollRows);
    QFETCH(bool, fast);
    const qsizetype size = data.size();
    for (const qsizetype cut : {size, size - 1, size - 2, size * 2 / 3, size / 2 + 1}) {
        const QByteArray part = data.left(cut);
        const QByteArray what = "first " + QByteArray::number(cut) + " bytes";
        TerminalModel whole;
        TerminalModel ref;
        TerminalModel bytewise;
        ref.setReferencePath(true);
        for (TerminalModel *s : {&whole, &ref, &bytewise})
            setSize(*s, 5, 20, scrollRows);
        whole.write(part);
        ref.write(part);
        for (char c : part)
            bytewise.write(QByteArray(1, c));
        QCOMPARE(ref.fastPathLines(), 0);
        if (cut == data.size())
            QCOMPARE(whole.fastPathLines() > 0, fast);
        compareScreens(whole, ref, what + ", whole");
        compareScreens(bytewise, ref, what + ", byte by byte");
        // The stream continues the same way.
        for (TerminalModel *s : {&whole, &ref})
            s->write("tail\x1b[1;31mX" + plainLines(12));
        compareScreens(whole, ref, what + ", continued");
        // And after the window gets narrower.
        for (TerminalModel *s : {&whole, &ref}) {
            s->write(part);
            s->setSize(s->rows(), 13);
            s->write(part);
        }
        compareScreens(whole, ref, what + ", narrower");
        if (QTest::currentTestFailed())
            return;
    }
}

// Random streams of text, controls, 8-bit bytes and escape sequences, cut
// into random chunks (also inside sequences), on random screen sizes; the
// reference is libvterm's own screen.
void TstTerminalModel::bulkPathMatchesReferenceOnRandomStreams()
{
    // The first kCommon are frequent; the rest stop the bulk path for good.
    static const char *const kSequences[] = {
        "\x1b[0m", "\x1b[1;33m", "\x1b[7m", "\x1b[44m", "\x1b[2;5H", "\x1b[K", "\x1b[1K", "\x1b[J", "\x1b[2J",
        "\x1b" "7", "\x1b" "8", "\x1b" "D", "\x1b" "E", "\x1b" "M", "\x1b]0;title\x07", "\x1bPdcs\x1b\\",
        "\x1b[3A", "\x1b[5C", "\x1b[2@", "\x1b[3P", "\x1b[2L", "\x1b[M", "\x1b[?25l", "\x1b[?25h", "\x1b[4S",
        "\x1b[2T", "\x1b" "c",
        "\x1b[?7l", "\x1b[2;4r", "\x1b(0", "\x1b[4h", "\x1b[20h", "\x1bH", "\x1b[g", "\x1b[3g",
        // Character sets, shifts, modes, protection and line sizes, which
        // decide whether text may be written into the cells directly.
        "\x1b(B", "\x1b)0", "\x1b)A", "\x1b*0", "\x1b+B", "\x0e", "\x0f", "\x1bn", "\x1bo", "\x1bN", "\x1bO",
        "\x1b[4l", "\x1b[?6h", "\x1b[?6l", "\x1b[?7h", "\x1b[1\"q", "\x1b[0\"q", "\x1b#6", "\x1b#3", "\x1b#5",
        "\x1b[3b", "\x1b[r",
    };
    constexpr int kCommon = 27;
    qint64 fastLines = 0;
    qint64 directChars = 0;
    for (int seed = 1; seed <= 80; ++seed) {
        std::mt19937 rng(seed);
        const auto pick = [&rng](int n) { return int(rng() % unsigned(n)); };
        TerminalModel fast;
        TerminalModel ref;
        ref.setReferencePath(true);
        const int rows = 2 + pick(7);
        const int cols = 3 + pick(28);
        const int scrollRows = std::array{0, 4, 30, 1000}[size_t(pick(4))];
        for (TerminalModel *s : {&fast, &ref})
            setSize(*s, rows, cols, scrollRows);
        // Stretches of text and simple controls (what the bulk path takes)
        // between bursts of sequences and other controls; the rare sequences
        // only in every third stream.
        static const char kSimple[] = "\r\n\r\n\r\n\n\n\b\b\a\v\f\x00\x7F\x18\x1A\x01\x1F";
        static const char kOther[] = "\t\x1b";
        const bool rare = seed % 3 == 0;
        QByteArray stream;
        // The last streams are noise rich in sequence bytes, as a device
        // sending binary data gives.
        while (seed > 60 && stream.size() < 8000) {
            if (pick(8) == 0) { // any CSI sequence with small parameters
                stream += "\x1b[" + QByteArray(pick(3) == 0 ? "?" : "") + QByteArray::number(pick(30));
                if (pick(2) == 0)
                    stream += ';' + QByteArray::number(pick(30));
                for (int n = pick(40) == 0 ? pick(30) : 0; n > 0; --n) // now and then too many
                    stream += ';' + QByteArray::number(pick(10));
                stream += char(0x40 + pick(63));
            } else {
                for (int n = pick(40); n > 0; --n)
                    stream += char(pick(256));
            }
        }
        while (stream.size() < 8000) {
            if (pick(10) < 7) {
                for (int n = 10 + pick(60); n > 0; --n) {
                    const int what = pick(100);
                    if (what < 50) { // text, sometimes longer than a row
                        for (int i = pick(3 * cols); i > 0; --i)
                            stream += char(pick(4) == 0 ? 0x80 + pick(128) : 0x20 + pick(95));
                    } else if (what < 95) {
                        stream += kSimple[pick(int(sizeof kSimple) - 1)];
                    } else if (what < 97) {
                        stream += QByteArray(cols * (1 + pick(2 * rows)), char('a' + pick(26))); // whole rows
                    } else {
                        stream += '\r' + QByteArray(cols, char('a' + pick(26))) + '\n'; // wrap pending at LF
                    }
                }
            } else {
                for (int n = 1 + pick(6); n > 0; --n) {
                    const int what = pick(100);
                    if (what < 60)
                        stream += kSequences[pick(kCommon)];
                    else if (what < 90)
                        stream += kOther[pick(int(sizeof kOther) - 1)];
                    else if (what < 98 || !rare)
                        stream += char(pick(256)); // anything
                    else
                        stream += kSequences[kCommon + pick(int(std::size(kSequences)) - kCommon)];
                }
            }
        }
        const QByteArray what = "seed " + QByteArray::number(seed);
        for (qsizetype at = 0; at < stream.size();) {
            const qsizetype len = std::min<qsizetype>(stream.size() - at, pick(8) == 0 ? 1 + pick(8) : pick(1500));
            fast.write(stream.mid(at, len));
            ref.write(stream.mid(at, len));
            at += len;
            if (pick(30) == 0) { // now and then the window is resized
                const int newRows = 2 + pick(7);
                const int newCols = 3 + pick(28);
                for (TerminalModel *s : {&fast, &ref}) {
                    s->setSize(newRows, s->columns());
                    s->setSize(newRows, newCols);
                }
            }
            QVERIFY2(fast.screenText() == ref.screenText(), (what + " at byte " + QByteArray::number(at)).constData());
        }
        compareScreens(fast, ref, what);
        if (QTest::currentTestFailed())
            return;
        fastLines += fast.fastPathLines();
        directChars += fast.directChars();
        QCOMPARE(ref.directChars(), 0);
    }
    QVERIFY2(fastLines > 10000, qPrintable(QString::number(fastLines))); // the streams do take the bulk path
    QVERIFY2(directChars > 100000, qPrintable(QString::number(directChars))); // and write text directly
}

void TstTerminalModel::directTextMatchesReference_data()
{
    QTest::addColumn<QByteArray>("data");
    const QByteArray q(12, 'q'); // a line-drawing character in the DEC set
    QTest::newRow("G0 line drawing") << "\x1b(0" + q + "\x1b(B" + q;
    QTest::newRow("G1 by shift out") << "\x1b)0\x0e" + q + "\x0f" + q;
    QTest::newRow("G2 by LS2") << "\x1b*0\x1bn" + q;
    QTest::newRow("G2 by single shift") << "\x1b*0\x1bN" + q + "\x1bN\xe9" + q;
    QTest::newRow("G3 by single shift, 8-bit byte") << "\x1b+A\x1bO\x85#" + q;
    QTest::newRow("UK set") << QByteArray("\x1b(A#abc#defgh#ijk");
    QTest::newRow("insert mode") << QByteArray("abcdefghijklmno\r\x1b[4hXYZWVU\x1b[4lrstuvw");
    QTest::newRow("protected, selective erase") << QByteArray("\x1b[1\"qabcdefgh\x1b[0\"qijklmn\x1b[1;1H\x1b[?K");
    QTest::newRow("origin mode, cursor restored outside the region")
        << QByteArray("\x1b[6;1H\x1b" "7\x1b[2;3r\x1b[?6h\x1b" "8abcdefghijklmnop");
    QTest::newRow("REP after text") << QByteArray("abcdefghij\x1b[3bklmnop\r\nxyz\x1b[30b");
    QTest::newRow("double-width line") << QByteArray("\x1b#6abcdefghijklmnopqrstuvwxyz");
    QTest::newRow("single again on the last column") << QByteArray("\x1b#6abcdefghij\x1b#5klmnopqrstuvw");
    QTest::newRow("8-bit text in a sequence") << QByteArray("abc\x1b[1\xe9" "defgh\x1b\xe9[31mijklmn");
    QTest::newRow("text in a string") << QByteArray("ab\x1b]0;titl\xe9\x07" "cdefgh\x1bPxyz\x1b\\ijklmnop");
}

// Text the model writes into its cells itself gives what libvterm would print.
void TstTerminalModel::directTextMatchesReference()
{
    QFETCH(QByteArray, data);
    for (const bool bytewise : {false, true}) {
        TerminalModel fast;
        TerminalModel ref;
        ref.setReferencePath(true);
        for (TerminalModel *s : {&fast, &ref})
            setSize(*s, 6, 20);
        const QByteArray stream = "x\x1b[1;1H" + data + "\r\n" + data; // also past a line feed
        if (bytewise) {
            for (char c : stream) {
                fast.write(QByteArray(1, c));
                ref.write(QByteArray(1, c));
            }
        } else {
            fast.write(stream);
            ref.write(stream);
        }
        compareScreens(fast, ref, bytewise ? "byte by byte" : "whole");
        if (QTest::currentTestFailed())
            return;
    }
}

// libvterm keeps room for 16 parameters and writes past it for more; such a
// sequence is left out whole, and what follows it shows as usual.
void TstTerminalModel::tooManyParametersAreIgnored()
{
    for (const bool reference : {false, true}) {
        TerminalModel s;
        s.setReferencePath(reference);
        setSize(s, 4, 20);
        s.write("\x1b[" + QByteArray("1;").repeated(40) + "31mX\x1b[" + QByteArray("2:").repeated(30) + "4;5HY\x1b[1mZ");
        QCOMPARE(s.screenText().left(3), QStringLiteral("XYZ"));
        QCOMPARE(s.cellAt(1, 1).fgIndex, s.cellAt(4, 20).fgIndex); // not red
        QVERIFY(!s.cellAt(1, 2).bold);
        QVERIFY(s.cellAt(1, 3).bold);
    }
}

QTEST_GUILESS_MAIN(TstTerminalModel)
#include "tst_termmodel.moc"
