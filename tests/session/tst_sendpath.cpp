/*
 * Tests SendPath, which writes text to a port one character at a time with pacing waits, sends
 * typed keys, computes and arms a response timeout, sends CAN commands and waits for the receive
 * mode to reach a reply state, and waits in real time with early exits. Fixture gives a connected
 * CommRec read through a getter, an open fake port, and a fake pacing clock that records the waits
 * instead of sleeping. Tests change the settings after construction and check the writes, the
 * recorded waits and the failures collected by SendFailures.
 */
#include "fakeport.h"
#include "sendfakes.h"
#include "sendpath.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>

using namespace qmx;
using qmx::test::FakePort;

namespace {

using qmx::test::FailingPort;
using FakeClock = qmx::test::FakePaceClock;

// rec, port and clock are declared before send, so they exist when send is built. Settings are
// read through the getter, so changes to rec made later in a test take effect.
struct Fixture {
    CommRec rec;
    FakePort port;
    FakeClock clock;
    SendPath send{&port, [this]() -> const CommRec & { return rec; }, &clock};
    qmx::test::SendFailures failures{send};
    Fixture()
    {
        rec.Connected = vbTrue;
        port.SetPortOpen(true);
    }
};

// The receive side reduced to its reply state.
SendHooks modeHooks(ReceiveMode &mode)
{
    SendHooks hooks;
    hooks.receiveMode = [&mode] { return mode; };
    hooks.setReceiveMode = [&mode](ReceiveMode m) { mode = m; };
    return hooks;
}

} // namespace

class TstSendPath : public QObject {
    Q_OBJECT
private slots:

    // Each character is followed by the character delay. When line delays are on, a line-end
    // character instead gets the line delay plus 10. For the LF row that gives a 1, LF 30, b 1, CR
    // 1.
    void sendToComm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("charDelay");
        QTest::addColumn<int>("lineDelay");
        QTest::addColumn<bool>("lineFlag");
        QTest::addColumn<QString>("lineEnd");
        QTest::addColumn<QList<qint32>>("waits");

        QTest::newRow("char delay after each") << "AB" << 100 << 0 << true << "\r" << QList<qint32>{100, 100};
        QTest::newRow("line delay + 10 after CR") << "A\r" << 0 << 500 << true << "\r" << QList<qint32>{510};
        QTest::newRow("line delay off") << "A\r" << 5 << 500 << false << "\r" << QList<qint32>{5, 5};
        QTest::newRow("LF as line end") << "a\nb\r" << 1 << 20 << true << "\n" << QList<qint32>{1, 30, 1, 1};
        QTest::newRow("zero line delay still 10") << "\r" << 7 << 0 << true << "\r" << QList<qint32>{10};
        QTest::newRow("no delays") << "abc" << 0 << 0 << true << "\r" << QList<qint32>{};
        QTest::newRow("empty") << "" << 50 << 50 << true << "\r" << QList<qint32>{};
    }
    // Besides the waits, each character is a separate write, and the response timer is armed with
    // the interval this test expects for base 500 at 9600 baud.
    void sendToComm()
    {
        QFETCH(QString, text);
        QFETCH(int, charDelay);
        QFETCH(int, lineDelay);
        QFETCH(bool, lineFlag);
        QFETCH(QString, lineEnd);
        QFETCH(QList<qint32>, waits);
        Fixture f;
        f.rec.CharDelay = charDelay;
        f.rec.LineDelay = lineDelay;
        QVERIFY(f.send.Send_To_Comm(text, lineFlag, lineEnd[0]));
        QCOMPARE(f.clock.waits, waits);
        // One write per character, always.
        QCOMPARE(f.port.writes().size(), text.size());
        QCOMPARE(QString::fromLatin1(f.port.written()), text);
        QVERIFY(f.send.ResponseTimerActive());
        QCOMPARE(f.send.ResponseIntervalMs(),
                 SendPath::responseTimeoutMs(500, qint32(text.size()), 9600, charDelay, lineDelay));
    }

    // Characters go out as single bytes: é as 0xE9, the euro sign as 0x80, and a character with no
    // single-byte form as ?.
    void eightBitCharacters()
    {
        Fixture f;
        QVERIFY(f.send.Send_To_Comm(QStringLiteral("\u00e9\u20ac\u4e00"), true));
        QCOMPARE(f.port.written(), QByteArray("\xe9\x80?"));
    }

    // The port accepts one write, so sending stops after a, reports Write failed, and leaves the
    // response timer off.
    void writeFailureStopsAndTells()
    {
        FailingPort port;
        port.SetPortOpen(true);
        port.okWrites = 1;
        CommRec rec;
        FakeClock clock;
        SendPath send(&port, [&rec]() -> const CommRec & { return rec; }, &clock);
        qmx::test::SendFailures failures(send);
        QVERIFY(!send.Send_To_Comm(QStringLiteral("abc"), true));
        QCOMPARE(port.written(), QByteArray("a"));
        QCOMPARE(failures.seen, QStringList{"Write failed"});
        QVERIFY(!send.ResponseTimerActive());
    }

    // Typed keys are written at once with no pacing waits, even with a character delay set. Only
    // CR gets an LF added when TranslateCR is on, and nothing is sent while disconnected.
    void typed_data()
    {
        QTest::addColumn<QChar>("ch");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("translateCR");
        QTest::addColumn<QList<QByteArray>>("writes");
        QTest::newRow("plain") << QChar(u'a') << true << false << QList<QByteArray>{"a"};
        QTest::newRow("CR") << QChar(u'\r') << true << false << QList<QByteArray>{"\r"};
        QTest::newRow("CR translated") << QChar(u'\r') << true << true << QList<QByteArray>{"\r", "\n"};
        QTest::newRow("LF not translated") << QChar(u'\n') << true << true << QList<QByteArray>{"\n"};
        QTest::newRow("euro sign") << QChar(u'\u20ac') << true << false << QList<QByteArray>{"\x80"};
        QTest::newRow("disconnected") << QChar(u'a') << false << true << QList<QByteArray>{};
    }
    void typed()
    {
        QFETCH(QChar, ch);
        QFETCH(bool, connected);
        QFETCH(bool, translateCR);
        QFETCH(QList<QByteArray>, writes);
        Fixture f;
        f.rec.Connected = connected ? vbTrue : vbFalse;
        f.rec.TranslateCR = translateCR ? 1 : 0;
        f.rec.CharDelay = 100;
        f.send.Send_Typed(ch);
        QCOMPARE(f.port.writes(), writes);
        QVERIFY(f.clock.waits.isEmpty());
        QVERIFY(f.failures.seen.isEmpty());
    }

    // A typed key on a closed port calls the disconnect hook once and reports typed.
    void typedFailureDisconnects()
    {
        Fixture f;
        f.port.SetPortOpen(false);
        int disconnects = 0;
        SendHooks hooks;
        hooks.disconnect = [&] { ++disconnects; };
        f.send.setHooks(hooks);
        f.send.Send_Typed(u'x');
        QCOMPARE(disconnects, 1);
        QCOMPARE(f.failures.seen, QStringList{"typed"});
    }

    // Each character costs 55 plus a baud-dependent part: 1 at 9600, 33 at 300, 0 at 38400. A
    // margin of 55 is added on top. So 100 + 5 × 56 + 55 = 435. When the delays are 55 or more, a
    // character costs 1 + charDelay and the line delay replaces the margin: 500 + 2 × 101 + 500 =
    // 1202. At baud 0, one character gives 110, and overflow clamps to INT_MAX.
    void responseTimeout_data()
    {
        QTest::addColumn<int>("base");
        QTest::addColumn<int>("chars");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("charDelay");
        QTest::addColumn<int>("lineDelay");
        QTest::addColumn<int>("ms");
        QTest::newRow("9600 no delays") << 100 << 5 << 9600 << 0 << 0 << 100 + 5 * 56 + 55;
        QTest::newRow("no characters") << 100 << 0 << 9600 << 0 << 0 << 155;
        QTest::newRow("delays from 55 replace the margin") << 500 << 2 << 9600 << 100 << 500 << 500 + 2 * 101 + 500;
        QTest::newRow("delays under 55 do not") << 500 << 2 << 9600 << 54 << 54 << 500 + 2 * 56 + 55;
        QTest::newRow("300 baud") << 0 << 2 << 300 << 0 << 0 << 2 * 88 + 55;
        QTest::newRow("38400 rounds to 0") << 0 << 4 << 38400 << 0 << 0 << 4 * 55 + 55;
        QTest::newRow("unreadable baud") << 0 << 1 << 0 << 0 << 0 << 110;
        QTest::newRow("huge stays positive") << 100 << 100000 << 9600 << 30000 << 0 << INT_MAX;
    }
    void responseTimeout()
    {
        QFETCH(int, base);
        QFETCH(int, chars);
        QFETCH(int, baud);
        QFETCH(int, charDelay);
        QFETCH(int, lineDelay);
        QFETCH(int, ms);
        QCOMPARE(SendPath::responseTimeoutMs(base, chars, baud, charDelay, lineDelay), ms);
    }

    // With noDevice set, a time-out still counts as success.
    void canCommand_data()
    {
        QTest::addColumn<bool>("device");
        QTest::addColumn<bool>("noDeviceSwitch");
        QTest::addColumn<bool>("result");
        QTest::newRow("reply") << true << false << true;
        QTest::newRow("time-out") << false << false << false;
        QTest::newRow("time-out with -d") << false << true << true;
    }
    // The connected handler stands in for the receive side, moving CollectLines to ReplyComplete
    // when a CR arrives. The command is written once and the receive buffer cleared once. With no
    // reply the mode stays CollectLines, and the timer is off either way.
    void canCommand()
    {
        QFETCH(bool, device);
        QFETCH(bool, noDeviceSwitch);
        QFETCH(bool, result);
        CommRec rec;
        FakePort port;
        port.SetPortOpen(true);
        SendPath send(&port, [&rec]() -> const CommRec & { return rec; });
        send.setNoDevice(noDeviceSwitch);
        ReceiveMode mode = ReceiveMode::Terminal;
        int cleared = 0;
        SendHooks hooks = modeHooks(mode);
        hooks.clearReceiveBuffer = [&] { ++cleared; };
        send.setHooks(hooks);
        if (device)
            port.setResponder([](const QByteArray &) { return QByteArray("OK\r"); });
        // The receive side completes the reply when the answer arrives.
        connect(&port, &BytePort::CommEvent, &port, [&] {
            if (port.Input().endsWith('\r') && mode == ReceiveMode::CollectLines)
                mode = ReceiveMode::ReplyComplete;
        });
        QCOMPARE(send.bSend_CAN_Comm(QStringLiteral("C 500\r"), ReceiveMode::CollectLines, 3), result);
        QCOMPARE(port.writes(), QList<QByteArray>{"C 500\r"});
        QCOMPARE(cleared, 1);
        QCOMPARE(mode, device ? ReceiveMode::ReplyComplete : ReceiveMode::CollectLines);
        QVERIFY(!send.ResponseTimerActive());
    }

    // A failed write returns false even when noDevice is set.
    void canCommandWriteFailure()
    {
        CommRec rec;
        FakePort port;  // closed: the write fails
        SendPath send(&port, [&rec]() -> const CommRec & { return rec; });
        send.setNoDevice(true);
        ReceiveMode mode = ReceiveMode::Terminal;
        send.setHooks(modeHooks(mode));
        QVERIFY(!send.bSend_CAN_Comm(QStringLiteral("V\r"), ReceiveMode::WaitAck, 0));
    }

    // On each expiry the timer asks uploadStepPending(). While that returns true it keeps running;
    // the third call returns false, so the timeout is reported and the timer stops.
    void uploadStepKeepsTimerRunning()
    {
        CommRec rec;
        FakePort port;
        port.SetPortOpen(true);
        SendPath send(&port, [&rec]() -> const CommRec & { return rec; });
        int steps = 0;
        SendHooks hooks;
        hooks.uploadStepPending = [&] { return ++steps < 3; };
        send.setHooks(hooks);
        send.Arm_Response_Timeout(0, 0);
        QTRY_VERIFY_WITH_TIMEOUT(send.ResponseTimedOut(), 5000);
        QCOMPARE(steps, 3);
        QVERIFY(!send.ResponseTimerActive());
    }

    // Delay_MSec must wait at least the requested time, measured in nanoseconds, and must let
    // events run: the 5 ms single shot fires inside a 30 ms delay.
    void realDelayNeverShort()
    {
        CommRec rec;
        FakePort port;
        SendPath send(&port, [&rec]() -> const CommRec & { return rec; });
        for (int ms : {1, 3, 25}) {
            QElapsedTimer t;
            t.start();
            QVERIFY(send.Delay_MSec(ms));
            QVERIFY2(t.nsecsElapsed() >= qint64(ms) * 1'000'000, qPrintable(QString::number(t.nsecsElapsed())));
        }
        bool ticked = false;
        QTimer::singleShot(5, [&] { ticked = true; });
        QVERIFY(send.Delay_MSec(30));
        QVERIFY(ticked);  // events ran during the wait
    }

    void realDelayEndsEarly_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("stop flag") << 0;
        QTest::newRow("window closing") << 1;
        QTest::newRow("port destroyed") << 2;
    }
    // A 20 s delay must end with false after about 10 ms, whether by the stop predicate, by
    // setClosing, or by deleting the port. The port is deleted here only if the timer did not do
    // it.
    void realDelayEndsEarly()
    {
        QFETCH(int, how);
        CommRec rec;
        auto *port = new FakePort;
        SendPath send(port, [&rec]() -> const CommRec & { return rec; });
        bool stop = false;
        QTimer::singleShot(10, [&] {
            if (how == 0)
                stop = true;
            else if (how == 1)
                send.setClosing(true);
            else
                delete port;
        });
        QVERIFY(!send.Delay_MSec(20000, [&] { return stop; }));
        if (how != 2)
            delete port;
    }

    // Calling ReplyStateChanged() after the mode changes ends the wait without a timeout, and the
    // new mode is kept.
    void waitEndsWhenReplyStateChanges()
    {
        CommRec rec;
        FakePort port;
        port.SetPortOpen(true);
        SendPath send(&port, [&rec]() -> const CommRec & { return rec; });
        ReceiveMode mode = ReceiveMode::WaitPrompt;
        send.setHooks(modeHooks(mode));
        QTimer::singleShot(1, [&] {
            mode = ReceiveMode::ReplyWrong;
            send.ReplyStateChanged();
        });
        send.Wait_For_Results(1000);
        QVERIFY(!send.ResponseTimedOut());
        QCOMPARE(mode, ReceiveMode::ReplyWrong);
    }
};

QTEST_GUILESS_MAIN(TstSendPath)
#include "tst_sendpath.moc"
