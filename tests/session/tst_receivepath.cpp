/*
 * Tests the receive side of a session: how incoming bytes are translated for display, how each
 * receive mode routes chunks to the screen, the upload hook, the CAN reply state or the receive
 * buffer, and how screen history and port events are handled. Recorder connects every hook of a
 * ReceivePath to a screen buffer and a log of short tags. Each test sets a mode or translation,
 * feeds chunks through receive() and compares the screen, the log, the buffers and the final mode.
 * The translation rows are also checked at every split point, so translation must not depend on
 * how input is chunked.
 */
#include "fakeport.h"
#include "receivepath.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace qmx;

namespace {

// Packs the four translation settings into one value so each data row fits on a line; dhex is the
// display-hex level, and the rows below use levels 0 to 3.
TranslateFlags flags(bool cr, bool ctl, bool notCrLf, int dhex)
{
    TranslateFlags f;
    f.crTranslate = cr;
    f.controlHex = ctl;
    f.notCrLf = notCrLf;
    f.displayHex = dhex;
    return f;
}

// A receive path whose hooks write into a log.
struct Recorder {
    ReceivePath rp;
    QByteArray screen;
    QStringList log;
    CanReplyData can;

    // Capture is off and CAN replies go into this Recorder's own can. The log tags are T for a
    // timeout restart, D for a download echo, U: followed by an uploaded line, and M: followed by
    // the new mode as a number.
    Recorder()
    {
        rp.setCapture(nullptr);
        rp.setCanReply(&can);
        rp.hooks.show = [this](const QByteArray &t) { screen += t; };
        rp.hooks.restartTimeout = [this] { log << QStringLiteral("T"); };
        rp.hooks.downloadEcho = [this] { log << QStringLiteral("D"); };
        rp.hooks.uploadLine = [this](const QByteArray &l) { log << QStringLiteral("U:") + QString::fromLatin1(l); };
        rp.hooks.modeChanged = [this](ReceiveMode m) { log << QStringLiteral("M:%1").arg(short(m)); };
    }
};

} // namespace

class TestReceivePath : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void translation_data();
    void translation();
    void identityIsNotCopied();
    void modes_data();
    void modes();
    void uploadEndedByWriterKeepsRest();
    void echoDuringDownloadHookIsServedAfterIt();
    void historyKeepsLastCharacters();
    void historyIsRewrittenTranslated();
    void commEventDrainsOnlyOnData();
};

void TestReceivePath::translation_data()
{
    QTest::addColumn<TranslateFlags>("f");
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("out");

    // The bytes on either side of the control, DEL and high-byte boundaries, where the display-hex
    // levels differ.
    const QByteArray edges("\x1f\x20\x7f\x80\xff", 5);
    QTest::newRow("clear") << flags(false, false, false, 0) << QByteArray("A\r\n\x07\x1b[2J") + edges
                           << QByteArray("A\r\n\x07\x1b[2J") + edges;
    // Every CR gets an LF added after it, even when an LF already follows. So A CR LF CR becomes A
    // CR LF LF CR LF.
    QTest::newRow("CRTranslate") << flags(true, false, false, 0) << QByteArray("A\r\n\r")
                                 << QByteArray("A\r\n\n\r\n");
    // Bytes below 0x20, CR and LF included, become <XX> in uppercase hex; space, DEL and high
    // bytes pass unchanged.
    QTest::newRow("ControlHEX") << flags(false, true, false, 0) << QByteArray("\x1b[2J\r\n") + edges
                                << QByteArray("<1B>[2J<0D><0A><1F>\x20\x7f\x80\xff");
    // Once control bytes are shown as hex, CR translation adds nothing: CR shows only as <0D>.
    QTest::newRow("ControlHEX ignores CRTranslate") << flags(true, true, false, 0) << QByteArray("\r\x05", 2)
                                                    << QByteArray("<0D><05>");
    // NotCRLF keeps CR and LF raw while other control bytes, NUL included, are still shown as hex.
    QTest::newRow("ControlHEX NotCRLF") << flags(false, true, true, 0) << QByteArray("\r\n\x07\0", 4)
                                        << QByteArray("\r\n<07><00>");
    // With CR kept raw, CR translation applies again, so CR LF TAB becomes CR LF LF <09>.
    QTest::newRow("ControlHEX NotCRLF CRTranslate") << flags(true, true, true, 0) << QByteArray("\r\n\t")
                                                    << QByteArray("\r\n\n<09>");
    // NotCRLF only qualifies hex display of control bytes, so on its own it changes nothing.
    QTest::newRow("NotCRLF alone") << flags(false, false, true, 0) << QByteArray("\r\n\x01") << QByteArray("\r\n\x01");
    // Of the edge bytes, level 1 shows only space and DEL as hex, and level 2 shows only 0x80 and
    // 0xFF.
    QTest::newRow("DisplayHEX 1") << flags(false, false, false, 1) << QByteArray("\r") + edges
                                  << QByteArray("\r\x1f<20><7F>\x80\xff");
    QTest::newRow("DisplayHEX 2") << flags(false, false, false, 2) << QByteArray("\r") + edges
                                  << QByteArray("\r\x1f\x20\x7f<80><FF>");
    // Level 3 shows the letter and the printable and high bytes as hex but keeps CR, NUL and 0x1F
    // raw, and CR is still translated. The size is given as 24 because of the embedded NUL: 4 + 2
    // + 1 + 1 + 16.
    QTest::newRow("DisplayHEX 3") << flags(true, false, false, 3) << QByteArray("A\r\0", 3) + edges
                                  << QByteArray("<41>\r\n\0\x1f<20><7F><80><FF>", 24);
    // With control hex on as well, every byte is shown as hex and CR is no longer translated.
    QTest::newRow("everything") << flags(true, true, false, 3) << QByteArray("A\r\0", 3) + edges
                                << QByteArray("<41><0D><00><1F><20><7F><80><FF>");
}

// translate(), translatedSize() and appendTo() must all agree. Splitting the input at every cut
// from 0 to its size must give the same text. For example, cutting the CRTranslate row between its
// CR and LF must still produce a single added LF after that CR.
void TestReceivePath::translation()
{
    QFETCH(TranslateFlags, f);
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    const DisplayTranslation tr(f);
    QCOMPARE(tr.translate(in), out);
    QCOMPARE(tr.translatedSize(in), out.size());
    // Any split of the input gives the same screen text.
    for (qsizetype cut = 0; cut <= in.size(); ++cut) {
        QByteArray pieces;
        tr.appendTo(QByteArrayView(in).first(cut), pieces);
        tr.appendTo(QByteArrayView(in).sliced(cut), pieces);
        QCOMPARE(pieces, out);
    }
}

// For the identity flags (all off, or only NotCRLF), translate() must return the same buffer: the
// pointers are compared on 64 KiB of input.
void TestReceivePath::identityIsNotCopied()
{
    const QByteArray in(1 << 16, 'x');
    for (const TranslateFlags &f : {flags(false, false, false, 0), flags(false, false, true, 0)}) {
        const DisplayTranslation tr(f);
        QVERIFY(tr.isIdentity());
        QCOMPARE(tr.translate(in).constData(), in.constData());
    }
    QVERIFY(!DisplayTranslation(flags(true, false, false, 0)).isIdentity());
}

// Modes are given as short numbers of ReceiveMode. The can column joins strCAN_Reply, the two line
// slots and iCAN_Line with '|'.
void TestReceivePath::modes_data()
{
    QTest::addColumn<short>("mode");
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QByteArray>("screen");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<short>("endMode");
    QTest::addColumn<QByteArray>("left");       // receive buffer
    QTest::addColumn<QByteArray>("line");       // line buffer
    QTest::addColumn<QByteArray>("can");        // strCAN_Reply|line 0|line 1|iCAN_Line

    // The state modes() sets up before feeding chunks: reply OK CR LF, two empty line slots and
    // line index 0.
    const QByteArray canUntouched("OK\r\n|||0");
    using L = QList<QByteArray>;
    const QStringList none;
    // In terminal mode chunks go straight to the screen with no hook calls, and an empty chunk
    // adds nothing.
    QTest::newRow("3 terminal") << short(3) << L{"ab", "", "c\r\n"} << QByteArray("abc\r\n") << none << short(3)
                                << QByteArray() << QByteArray() << canUntouched;
    // While downloading, text is shown and each non-empty chunk restarts the timeout. A chunk
    // containing CR also fires one download echo, giving T, T, D, T here.
    QTest::newRow("1 download echo") << short(1) << L{"l1", "\r\n>", "x"} << QByteArray("l1\r\n>x")
                                     << QStringList{"T", "T", "D", "T"} << short(1) << QByteArray() << QByteArray()
                                     << canUntouched;
    // Two CRs in one chunk still give a single echo.
    QTest::newRow("1 one echo per chunk") << short(1) << L{"a\rb\r"} << QByteArray("a\rb\r")
                                          << QStringList{"T", "D"} << short(1) << QByteArray() << QByteArray()
                                          << canUntouched;
    // Each complete line, LF included, goes to the upload hook after that chunk's T. The
    // unfinished V3 waits in the receive buffer, and V1= joins 5 CR LF from the next chunk.
    QTest::newRow("2 upload lines") << short(2) << L{"pr al\r\nV1=", "5\r\nV2=7\r\n", "V3"} << QByteArray()
                                    << QStringList{"T", "U:pr al\r\n", "T", "U:V1=5\r\n", "U:V2=7\r\n", "T"}
                                    << short(2) << QByteArray("V3") << QByteArray() << canUntouched;
    // The ACK byte 0x06 switches to mode 0, and the bytes after it in that chunk are not kept.
    QTest::newRow("6 ack") << short(6) << L{"x", "y\x06z"} << QByteArray() << QStringList{"M:0"} << short(0)
                           << QByteArray() << QByteArray() << canUntouched;
    // NAK 0x15 leaves the mode waiting with nothing logged.
    QTest::newRow("6 no ack") << short(6) << L{"x\x15"} << QByteArray() << none << short(6) << QByteArray()
                              << QByteArray() << canUntouched;
    // Lines fill the two slots across chunk borders while iCAN_Line counts to 3. The trailing d is
    // kept in neither buffer.
    QTest::newRow("7 collect lines") << short(7) << L{"a=1\r\nb=", "2\r\nc=3\r\nd"} << QByteArray()
                                     << QStringList{"T", "T"} << short(7) << QByteArray() << QByteArray()
                                     << QByteArray("OK\r\n|a=1\r\n|b=2\r\n|3");
    // The * prompt ends the wait and switches to mode 0.
    QTest::newRow("8 prompt") << short(8) << L{"ok\r\n", "*"} << QByteArray() << QStringList{"M:0"} << short(0)
                              << QByteArray() << QByteArray() << canUntouched;
    // The reply is matched against strCAN_Reply even when it is split over three chunks. On a
    // match the mode becomes 0 and the rest, next, goes to the line buffer.
    QTest::newRow("9 reply split") << short(9) << L{"O", "K\r", "\nnext"} << QByteArray()
                                   << QStringList{"T", "T", "T", "M:0"} << short(0) << QByteArray()
                                   << QByteArray("next") << canUntouched;
    // A reply that differs switches to mode -1.
    QTest::newRow("9 wrong reply") << short(9) << L{"NO\r\n"} << QByteArray() << QStringList{"T", "M:-1"}
                                   << short(-1) << QByteArray() << QByteArray() << canUntouched;
    // Once in mode 0, later data stays in the receive buffer.
    QTest::newRow("9 then mode 0 keeps data") << short(9) << L{"OK\r\n", "late"} << QByteArray()
                                              << QStringList{"T", "M:0"} << short(0) << QByteArray("late")
                                              << QByteArray() << canUntouched;
    // Raw bytes, NUL included, are appended to strCAN_Reply.
    QTest::newRow("10 collect reply") << short(10) << L{"ab", QByteArray("c\0d", 3)} << QByteArray() << QStringList{"T", "T"}
                                      << short(10) << QByteArray() << QByteArray()
                                      << QByteArray("OK\r\nabc\0d|||0", 13);
    // In these modes chunks only pile up in the receive buffer: nothing is shown and no hook runs.
    for (short inert : {short(0), short(-1), short(4), short(5)})
        QTest::addRow("%d inert", inert) << inert << L{"da", "ta"} << QByteArray() << none << inert
                                         << QByteArray("data") << QByteArray() << canUntouched;
}

// After the row's checks, returning to terminal mode must first show whatever waited in the
// receive buffer and then the new byte.
void TestReceivePath::modes()
{
    QFETCH(short, mode);
    QFETCH(QList<QByteArray>, chunks);
    Recorder r;
    r.can.strCAN_Reply = "OK\r\n";
    r.can.strCAN_Lines = {QByteArray(), QByteArray()};
    r.rp.setMode(ReceiveMode(mode));
    for (const QByteArray &chunk : chunks)
        r.rp.receive(chunk);

    QTEST(r.screen, "screen");
    QTEST(r.log, "log");
    QTEST(short(r.rp.mode()), "endMode");
    QTEST(r.rp.receiveBuffer(), "left");
    QTEST(r.rp.lineBuffer(), "line");
    const QByteArray can = r.can.strCAN_Reply + '|' + r.can.strCAN_Lines.join('|') + '|'
                           + QByteArray::number(r.can.iCAN_Line);
    QTEST(can, "can");

    // Whatever waited is shown once the caller goes back to the terminal.
    const QByteArray left = r.rp.receiveBuffer();
    r.screen.clear();
    r.rp.setMode(ReceiveMode::Terminal);
    r.rp.receive("!");
    QCOMPARE(r.screen, left + '!');
}

// When the upload hook leaves upload mode in the middle of a chunk, the lines not yet handed over
// stay unsplit in the receive buffer. They appear on screen ahead of the next chunk.
void TestReceivePath::uploadEndedByWriterKeepsRest()
{
    Recorder r;
    r.rp.setMode(ReceiveMode::Uploading);
    r.rp.hooks.uploadLine = [&r](const QByteArray &line) {
        r.log << QString::fromLatin1(line);
        r.rp.setMode(ReceiveMode::Terminal);
    };
    r.rp.receive("a\nb\nc");
    QCOMPARE(r.log, (QStringList{"T", "a\n"}));
    QCOMPARE(r.rp.receiveBuffer(), QByteArray("b\nc"));
    r.rp.receive("d");
    QCOMPARE(r.screen, QByteArray("b\ncd"));
}

// The echo hook feeds more data into receive() from inside itself. A maxDepth of 1 proves that the
// nested echo is not served recursively but after the hook returns. Four echoes in all: the first
// CR plus three ok CR.
void TestReceivePath::echoDuringDownloadHookIsServedAfterIt()
{
    Recorder r;
    r.rp.setMode(ReceiveMode::Downloading);
    int depth = 0, maxDepth = 0, lines = 0;
    r.rp.hooks.downloadEcho = [&] {
        ++depth;
        maxDepth = qMax(maxDepth, depth);
        // Sending lets events run: the device's echo of this line arrives here.
        if (++lines < 4)
            r.rp.receive("ok\r");
        else
            r.rp.setMode(ReceiveMode::Terminal);
        --depth;
    };
    r.rp.receive("\r");
    QCOMPARE(lines, 4);
    QCOMPARE(maxDepth, 1);
    QCOMPARE(r.screen, QByteArray("\rok\rok\rok\r"));
}

// With a limit of 10 and random chunks of 0 to 7 bytes, history always equals the last 10 bytes
// received. A chunk longer than the limit keeps only its tail, lowering the limit trims what is
// already kept, and 0 keeps nothing.
void TestReceivePath::historyKeepsLastCharacters()
{
    Recorder r;
    r.rp.setHistoryLimit(10);
    QByteArray all;
    auto *rng = QRandomGenerator::global();
    for (int i = 0; i < 500; ++i) {
        const QByteArray chunk(rng->bounded(8), char('a' + i % 26));
        all += chunk;
        r.rp.receive(chunk);
        QCOMPARE(r.rp.history(), all.right(10));
    }
    const QByteArray big(25, 'Z');
    r.rp.receive(big);
    QCOMPARE(r.rp.history(), big.right(10));
    r.rp.setHistoryLimit(4);
    QCOMPARE(r.rp.history(), QByteArray("ZZZZ"));
    r.rp.setHistoryLimit(0);
    r.rp.receive("x");
    QCOMPARE(r.rp.history(), QByteArray());
    // Replies and uploads are not screen text.
    r.rp.setHistoryLimit(10);
    r.rp.setMode(ReceiveMode::CollectReply);
    r.rp.receive("reply");
    QCOMPARE(r.rp.history(), QByteArray());
}

// History stores the raw bytes, not the translated screen text. translatedHistory() translates
// them again with the flags in force, so A CR LF becomes A<0D><0A> after the switch to control
// hex.
void TestReceivePath::historyIsRewrittenTranslated()
{
    Recorder r;
    r.rp.setTranslation(flags(true, false, false, 0));
    r.rp.receive("A\r\n");
    QCOMPARE(r.screen, QByteArray("A\r\n\n"));
    QCOMPARE(r.rp.history(), QByteArray("A\r\n"));
    r.rp.setTranslation(flags(false, true, false, 0));
    QCOMPARE(r.rp.translatedHistory(), QByteArray("A<0D><0A>"));
    r.rp.clearHistory();
    QCOMPARE(r.rp.translatedHistory(), QByteArray());
}

// A framing event leaves the two queued bytes unread and shows nothing. The next data event drains
// all three bytes at once.
void TestReceivePath::commEventDrainsOnlyOnData()
{
    Recorder r;
    test::FakePort port;
    port.SetPortOpen(true);
    connect(&port, &BytePort::CommEvent, this, [&] { r.rp.commEvent(port); });
    port.receive("ab", false);
    port.raise(comEventFrame);
    QCOMPARE(r.screen, QByteArray());
    QCOMPARE(port.InputCount(), 2);
    port.receive("c");
    QCOMPARE(r.screen, QByteArray("abc"));
    QCOMPARE(port.InputCount(), 0);
}

QTEST_GUILESS_MAIN(TestReceivePath)
#include "tst_receivepath.moc"
