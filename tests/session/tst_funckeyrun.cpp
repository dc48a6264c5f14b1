/*
 * Checks how function keys run their command text: caret codes, pauses, repeats, nested keys,
 * stopping, bar texts and checksums. Each Terminal bundles a CommRec, a fake port, a fake clock, a
 * recording Host, a SendPath and a FuncKeyRunner, and clicks go through cmdFunc_MouseUp. The fake
 * clock records each wait instead of sleeping, and its duringWait hook lets a test click, stop or
 * close while a key is under way. All terminals use the global shared, which init() resets before
 * every test. checkEnded then confirms a key left no running count, stop flag, busy state or
 * repeat level behind.
 */
#include "checksum.h"
#include "cp1252.h"
#include "fakeport.h"
#include "funckeyrun.h"
#include "sendfakes.h"

#include <QTest>
#include <QTimer>

using namespace qmx;
using qmx::test::FakePort;

namespace {

// Records what the engine asks of its window.
class Host : public FuncKeyHost {
public:
    // The Host calls in order, so tests can check bolding, focus and actions around a run.
    QStringList log;
    QStringList messages;
    bool stopwatch = false;
    // Called on each message, so a test can act while a key is still running.
    std::function<void(const QString &)> onMessage;
    void setFKeyMessage(const QString &text) override
    {
        messages.append(text);
        if (onMessage)
            onMessage(text);
    }
    void restartMessageTimer() override { log << QStringLiteral("timer3"); }
    void setKeyBold(int index, bool bold) override { log << QStringLiteral("bold %1 %2").arg(index).arg(bold); }
    void focusScreen() override { log << QStringLiteral("focus"); }
    void openKeySetup(int index) override { log << QStringLiteral("setup %1").arg(index); }
    void captureOnFromKey() override { log << QStringLiteral("capture on"); }
    void captureOff() override { log << QStringLiteral("capture off"); }
    bool stopwatchRunning() const override { return stopwatch; }
    void startStopwatch() override { log << QStringLiteral("stopwatch start"); }
    void stopStopwatch() override { log << QStringLiteral("stopwatch stop"); }
};

// What all terminals of a test share, as the global state holds it for the program.
FuncKeyShared shared;

struct Terminal {
    CommRec rec;
    qmx::test::FailingPort port;
    qmx::test::FakePaceClock clock;
    Host host;
    // The lambda returns rec by reference, so changes a test makes to rec after construction, such
    // as CharDelay, are seen when sending.
    SendPath send{&port, [this]() -> const CommRec & { return rec; }, &clock};
    qmx::test::SendFailures failures{send};
    // Built last, from send and host declared above it.
    FuncKeyRunner keys{&send, &host, &shared};

    explicit Terminal(const QStringList &contents = {})
    {
        rec.Connected = vbTrue;
        // Lets nearly every write succeed; writeFailureEndsKey lowers it to 2, and exactly "AB"
        // then goes out.
        port.okWrites = 1 << 30;
        port.SetPortOpen(true);
        // Two groups of ten keys; contents fill group 0 from key 0.
        rec.FGroupCt = 2;
        rec.FuncKeys.resize(20);
        for (int i = 0; i < contents.size(); ++i)
            rec.FuncKeys[i].Command = contents[i];
    }
    void click(int index, Qt::MouseButton button = Qt::LeftButton) { keys.cmdFunc_MouseUp(index, button); }
};

} // namespace

class TstFuncKeyRun : public QObject {
    Q_OBJECT

    // Whatever happens, a key leaves nothing behind.
    void checkEnded(const Terminal &t)
    {
        QCOMPARE(shared.iFKeys_Running, 0);
        QCOMPARE(shared.bFKey_Stop, false);
        QVERIFY(!t.keys.busy());
        QCOMPARE(t.keys.runState().level, short(0));
    }

private slots:
    void init()
    {
        // shared outlives each test, so its counts and stop flag would otherwise carry over.
        shared = FuncKeyShared{};
    }

    void contents_data()
    {
        QTest::addColumn<QString>("contents");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<qint32>>("waits");
        QTest::addColumn<QStringList>("actions");
        const QList<qint32> none;
        const QStringList no;
        QTest::newRow("plain") << "AB" << QByteArray("AB") << none << no;
        // A CR waits LineDelay plus 10 ms; with LineDelay 0 that is the 10 ms seen here.
        QTest::newRow("CR gets line delay") << "A^MB" << QByteArray("A\rB") << QList<qint32>{10} << no;
        QTest::newRow("quoted caret is text") << "\"^M\"^M" << QByteArray("\"^M\"\r") << QList<qint32>{10} << no;
        QTest::newRow("caret caret") << "^^" << QByteArray("^") << none << no;
        QTest::newRow("caret at end") << "A^" << QByteArray("A^") << none << no;
        QTest::newRow("escape") << "^[" << QByteArray("\x1b") << none << no;
        QTest::newRow("at sign is NUL") << "^@x" << QByteArray("\0x", 2) << none << no;
        QTest::newRow("underscore") << "^_" << QByteArray("\x1f") << none << no;
        // "^x" keeps the caret and drops the x; "^1" likewise leaves "^".
        QTest::newRow("unknown code drops its letter") << "^xY^1" << QByteArray("^Y^") << none << no;
        QTest::newRow("pause 1 s") << "^pA" << QByteArray("A") << QList<qint32>{1000} << no;
        QTest::newRow("pause 50 ms") << "^m" << QByteArray() << QList<qint32>{50} << no;
        QTest::newRow("pause without digits") << "^dA" << QByteArray("A") << none << no;
        QTest::newRow("pause digits") << "^d250X" << QByteArray("X") << QList<qint32>{250} << no;
        QTest::newRow("pause at most 32767") << "^d9999999999" << QByteArray() << QList<qint32>{32767} << no;
        // Each ^rN sends everything before it N times: "A^r3" gives AAA, then B, and ^r2 sends
        // AAAB twice.
        QTest::newRow("nested repeats") << "A^r3B^r2" << QByteArray("AAABAAAB") << none << no;
        QTest::newRow("repeat once") << "A^r1B" << QByteArray("AB") << none << no;
        QTest::newRow("five levels") << "^r1^r1^r1^r1^r1X" << QByteArray("X") << none << no;
        // A sixth repeat level ends the key before anything is sent.
        QTest::newRow("sixth level stops") << "^r1^r1^r1^r1^r1^r1X" << QByteArray() << none << no;
        QTest::newRow("capture") << "^cA^o" << QByteArray("A") << none << QStringList{"capture on", "capture off"};
        // The stopwatch is not running, yet ^t0 still asks to stop it; ^t2 only sends the 2.
        QTest::newRow("stopwatch") << "^t1^t0^t2" << QByteArray("2") << none
                                   << QStringList{"stopwatch start", "stopwatch stop"};
        QTest::newRow("nested key") << "A^f2C" << QByteArray("ABC") << none
                                    << QStringList{"bold 1 1", "bold 1 0"};
        // Key numbers outside 1 to 10 are skipped whole.
        QTest::newRow("key number out of range") << "^f0^f11A" << QByteArray("A") << none << no;
        // The nested key counts its own repeats; the caller's count survives it.
        QTest::newRow("nested key keeps repeats apart") << "A^f3^r2" << QByteArray("ABBBABBB") << none
                                                        << QStringList{"bold 2 1", "bold 2 0", "bold 2 1", "bold 2 0"};
    }
    void contents()
    {
        QFETCH(QString, contents);
        QFETCH(QByteArray, bytes);
        QFETCH(QList<qint32>, waits);
        QFETCH(QStringList, actions);
        // Keys 2 and 3 serve the rows that nest keys.
        Terminal t({contents, QStringLiteral("B"), QStringLiteral("B^r3")});
        t.click(0);
        QCOMPARE(t.port.written(), bytes);
        QCOMPARE(t.clock.waits, waits);
        // Every run bolds key 0 first, then unbolds it and focuses the screen.
        const QStringList log = QStringList{"bold 0 1"} + actions + QStringList{"bold 0 0", "focus"};
        QCOMPARE(t.host.log, log);
        QVERIFY(t.failures.seen.isEmpty());
        checkEnded(t);
    }

    void charactersArePaced()
    {
        Terminal t({QStringLiteral("AB^M")});
        t.rec.CharDelay = 100;
        t.rec.LineDelay = 500;
        t.click(0);
        QCOMPARE(t.port.writes(), (QList<QByteArray>{"A", "B", "\r"}));
        // Each character waits CharDelay, 100, except the CR, which waits LineDelay plus 10: 510.
        QCOMPARE(t.clock.waits, (QList<qint32>{100, 100, 510}));
    }

    void currentGroup()
    {
        Terminal t;
        t.rec.FGroup = 10;
        // FGroup 10 makes click 3 run FuncKeys[13], and ^f1 resolves within the same group to
        // FuncKeys[10].
        t.rec.FuncKeys[13].Command = QStringLiteral("g2^f1");
        t.rec.FuncKeys[10].Command = QStringLiteral("k11");
        t.click(3);
        QCOMPARE(t.port.written(), QByteArray("g2k11"));
    }

    void repeatMessages_data()
    {
        QTest::addColumn<QString>("contents");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("one level") << "A^r3" << QStringList{"F1 -  2", "F1 -  1"};
        // Each message shows the passes left per level, outer level first.
        QTest::newRow("two levels") << "A^r2B^r2" << QStringList{"F1 -  1", "F1 -  1 1", "F1 -  1 0"};
    }
    void repeatMessages()
    {
        QFETCH(QString, contents);
        QFETCH(QStringList, messages);
        Terminal t({contents});
        t.click(0);
        QCOMPARE(t.host.messages, messages);
    }

    // A bare ^r repeats until stopped. Each pass shows a numbered Continuous message and restarts
    // the message timer; a click on key 4 at the third pass ends it after "AAA".
    void continuousRepeatUntilStopped()
    {
        Terminal t({QStringLiteral("A^r")});
        t.host.onMessage = [&t](const QString &text) {
            if (text.startsWith(QStringLiteral("F1 - 3")))
                t.click(4);  // a second click on any key of this terminal stops it
        };
        t.click(0);
        QCOMPARE(t.port.written(), QByteArray("AAA"));
        QCOMPARE(t.host.messages, (QStringList{"F1 - 1 - Continuous", "F1 - 2 - Continuous", "F1 - 3 - Continuous"}));
        QCOMPARE(t.host.log.count(QStringLiteral("timer3")), 3);
        checkEnded(t);
    }

    // Closing is refused while a key repeats: that holds in every pass, also
    // while a pass count of zero is being counted up again and inside a
    // nested key, but not before the first repeat nor after a nested key's.
    void repeatingSeenInEveryPass_data()
    {
        QTest::addColumn<QStringList>("contents");
        QTest::addColumn<QList<bool>>("seen");
        QTest::newRow("counted level inside continuous")
            << QStringList{"^d1^r2B^r"} << QList<bool>{false, true, true, true};
        QTest::newRow("nested key") << QStringList{"^f2^r", "^d1"} << QList<bool>{false, true, true, true};
        QTest::newRow("nested key repeats, caller not")
            << QStringList{"^f2^d1", "^d1^r2"} << QList<bool>{false, true, false};
        QTest::newRow("no repeat") << QStringList{"^d1^d1^d1^d1"} << QList<bool>{false, false, false, false};
    }
    void repeatingSeenInEveryPass()
    {
        QFETCH(QStringList, contents);
        QFETCH(QList<bool>, seen);
        Terminal t(contents);
        QList<bool> got;
        t.clock.duringWait = [&] {
            got << t.keys.repeating();
            if (got.size() == seen.size())
                shared.bFKey_Stop = true;
        };
        t.click(0);
        QCOMPARE(got, seen);
        QVERIFY(!t.keys.repeating());
        checkEnded(t);
    }

    // Five ways to end a key during its ^p pause; none may send B, open setup or report a failure.
    void stopDuringPause_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("left click") << 0;
        QTest::newRow("right click") << 1;
        QTest::newRow("port vanishes") << 2;
        QTest::newRow("busy cleared") << 3;
        QTest::newRow("window closing") << 4;
    }
    void stopDuringPause()
    {
        QFETCH(int, how);
        Terminal t({QStringLiteral("A^pB")});
        t.clock.duringWait = [&] {
            if (how == 0)
                t.click(1);
            else if (how == 1)
                t.click(0, Qt::RightButton);
            else if (how == 2)
                t.port.vanish();
            else if (how == 3)
                t.keys.StopKey();
            else
                t.send.setClosing(true);
        };
        t.click(0);
        QCOMPARE(t.port.written(), QByteArray("A"));
        QVERIFY(!t.host.log.contains(QStringLiteral("setup 0")));
        // A closing window is not touched any more.
        QCOMPARE(t.host.log.contains(QStringLiteral("bold 0 0")), how != 4);
        QVERIFY(t.failures.seen.isEmpty());
        checkEnded(t);
    }

    void stopReachesOtherTerminals()
    {
        Terminal a({QStringLiteral("A^pA")});
        Terminal b({QStringLiteral("B^pB")});
        // b starts while a pauses; a stop request in b ends both.
        a.clock.duringWait = [&] { b.click(0); };
        b.clock.duringWait = [&] {
            // Both terminals count in shared, so b's second click stops a as well.
            QCOMPARE(shared.iFKeys_Running, 2);
            b.click(0);
        };
        a.click(0);
        QCOMPARE(a.port.written(), QByteArray("A"));
        QCOMPARE(b.port.written(), QByteArray("B"));
        checkEnded(a);
        checkEnded(b);
    }

    void writeFailureEndsKey()
    {
        Terminal t({QStringLiteral("A^f2C"), QStringLiteral("BBBB")});
        // A goes out, then B from the nested key, and the next write fails. The failure is
        // reported once and C is never sent.
        t.port.okWrites = 2;
        t.click(0);
        QCOMPARE(t.port.written(), QByteArray("AB"));
        QCOMPARE(t.failures.seen, QStringList{"Write failed"});
        checkEnded(t);
    }

    void portVanishesDuringRealPause()
    {
        Terminal t({QStringLiteral("A^d20000B")});
        // No fake clock here, so ^d20000 really waits; the port vanishing after 20 ms must end it
        // early without a failure.
        SendPath send(&t.port, [&t]() -> const CommRec & { return t.rec; });
        qmx::test::SendFailures failures(send);
        FuncKeyRunner keys(&send, &t.host, &shared);
        QTimer::singleShot(20, &t.port, &FakePort::vanish);
        keys.cmdFunc_MouseUp(0, Qt::LeftButton);
        QCOMPARE(t.port.written(), QByteArray("A"));
        QVERIFY(failures.seen.isEmpty());
        checkEnded(t);
    }

    void selfNestingIsBounded()
    {
        // The key calls itself. It sends kMaxNesting X's and then stops.
        Terminal t({QStringLiteral("X^f1")});
        t.click(0);
        QCOMPARE(t.port.written(), QByteArray(FuncKeyRunner::kMaxNesting, 'X'));
        checkEnded(t);
    }

    void clicksWhileIdle()
    {
        Terminal t({QStringLiteral("A")});
        t.rec.Connected = vbFalse;
        t.click(0);
        QVERIFY(t.port.written().isEmpty());
        checkEnded(t);
        // Right click while not connected opens setup for key 6, between two focus calls.
        t.click(6, Qt::RightButton);
        QCOMPARE(t.host.log, (QStringList{"focus", "setup 6", "focus"}));
        t.rec.Connected = vbTrue;
        t.rec.FuncKeys[0].Command.clear();
        t.click(0);
        checkEnded(t);
    }

    void barTexts()
    {
        CommRec rec;
        rec.Name = QStringLiteral("Terminal1");
        rec.FGroupCt = 3;
        rec.FGrpName = {QStringLiteral("Setup"), QString(), QStringLiteral(" ")};
        rec.FuncKeys.resize(30);
        rec.FuncKeys[12] = {QStringLiteral("Home"), QStringLiteral("HM^M")};
        rec.FGroup = 10;
        // FGroup 10 is group 2. Key captions and tips come from FuncKeys[10 + i], and tips carry
        // "(Fn)" before the command.
        FuncKeyBarTexts t = FuncKeyBarTextsFor(rec);
        QCOMPARE(t.groupPanel, QStringLiteral("2 "));
        QCOMPARE(t.groupTip, QStringLiteral("Function Key Group Number 2"));
        QCOMPARE(t.caption, QStringLiteral("Terminal1 :: Function Key Group Number 2"));
        QCOMPARE(t.keyCaptions[2], QStringLiteral("Home"));
        QCOMPARE(t.keyTips[2], QStringLiteral("(F3) HM^M"));
        QCOMPARE(t.keyTips[9], QStringLiteral("(F10) "));
        rec.FGroup = 0;
        rec.FKeyEn = vbFalse;
        t = FuncKeyBarTextsFor(rec);
        QCOMPARE(t.groupTip, QStringLiteral("Setup"));
        QCOMPARE(t.caption, QStringLiteral("Terminal1"));
        // Every group up to FGroupCt is listed, empty and blank names included.
        QCOMPARE(GroupMenuItems(rec), (QStringList{"Group 1 - Setup", "Group 2 - ", "Group 3 -  "}));
    }

    void checksum_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("code");
        // The code brings the sum up to a multiple of 128: "A" is 65, and 65 + 63 = 128; "AB" is
        // 131, and 131 + 125 = 256.
        QTest::newRow("empty") << "" << 128;
        QTest::newRow("A") << "A" << 128 + 63;
        QTest::newRow("AB") << "AB" << 128 + 125;
        QTest::newRow("multiple of 128") << "@@" << 128;
        // The euro sign is byte 0x80 in Windows-1252, already a multiple of 128, so its code is
        // 128.
        QTest::newRow("eight-bit") << "\u20ac" << 128 + 0;
    }
    void checksum()
    {
        QFETCH(QString, text);
        QFETCH(int, code);
        const QChar c = FuncKeyChecksum(text);
        QCOMPARE(int((unsigned char)CharToPortByte(c)[0]), code);
        // Long contents do not overflow the sum.
        const QString longText(100000, u'\u00ff');
        // 100000 × 255 = 25,500,000, which still fits in an int; adding the check byte must give a
        // multiple of 128.
        QCOMPARE((100000 * 255 + (unsigned char)CharToPortByte(FuncKeyChecksum(longText))[0]) % 128, 0);
    }

    void checksumSurvivesSending()
    {
        // Every checksum character goes out as its own code, the five gaps of the code page included.
        for (int code = 128; code < 256; ++code)
            QCOMPARE(int((unsigned char)CharToPortByte(QChar(AnsiToUnicode((unsigned char)code)))[0]), code);
    }
};

QTEST_GUILESS_MAIN(TstFuncKeyRun)
#include "tst_funckeyrun.moc"
