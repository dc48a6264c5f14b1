// A terminal session without a window, on a fake port and a fake clock:
// paced lines, the received-text subscription and the receive modes,
// lending the port, reopening at other settings, a lost device coming back.
#include "fakeport.h"
#include "reconnect.h"
#include "sendfakes.h"
#include "terminalsession.h"
#include "terminalshared.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace qmx;
using qmx::test::FakePaceClock;
using qmx::test::FakePort;

namespace {

// The device path handed to every Rig session through Setup::devicePath; lostDeviceComesBack
// expects waitedPath() and the reconnected signal to report exactly this string.
const QString Device = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3L2Q-if00-port0");

// A terminal record, a session over a fake port and what it signalled.
struct Rig {
    // The session reaches this record only through the accessor lambda, so tests can change
    // delays, settings or function keys after construction and the next send already uses them.
    CommRec rec;
    FakePort port;
    FakePaceClock clock;
    std::shared_ptr<TerminalShared> shared = std::make_shared<TerminalShared>();
    // Read through Setup::autoReconnect each time the session asks, so a test can turn
    // reconnecting off after the port has vanished and the watch sees it at its next check.
    bool reconnectAllowed = true;
    // What the reconnect watch's probe answers; false until a test says the device is back, so
    // check() finds nothing before then.
    bool devicePresent = false;
    // Declared after every member that setup() and its lambdas use, so those are built first;
    // moving the session above them would hand it members that are not yet constructed.
    TerminalSession session{[this] { return &rec; }, setup()};
    // Every link state the session signalled, in order; tests mostly look at last().
    QList<LinkState> states;
    QByteArrayList chunks;
    // All showText output joined into one array, so the received-mode tests can compare the screen
    // text with a single value.
    QByteArray shown;

    // The lambdas capture this and read reconnectAllowed live, not a copy taken when the setup was
    // made.
    TerminalSession::Setup setup()
    {
        TerminalSession::Setup s;
        s.shared = shared;
        s.port = &port;
        s.clock = &clock;
        s.autoReconnect = [this] { return reconnectAllowed; };
        s.devicePath = [] { return Device; };
        return s;
    }

    // Connected is set before applyConnection because that call opens the port only when the
    // record asks for it; Rig(false) leaves the port closed.
    explicit Rig(bool connected = true)
    {
        rec.Connected = connected ? vbTrue : vbFalse;
        // The probe replaces the watch's real device check, so reconnecting depends only on
        // devicePresent.
        session.reconnectWatch()->setProbe([this](const QString &) { return devicePresent; });
        QObject::connect(&session, &TerminalSession::linkStateChanged, &session,
                         [this](LinkState s) { states << s; });
        QObject::connect(&session, &TerminalSession::received, &session,
                         [this](const QByteArray &c) { chunks << c; });
        QObject::connect(&session, &TerminalSession::showText, &session,
                         [this](const QByteArray &t) { shown += t; });
        // Called last so the state change from the first open is already caught by the connection
        // above and lands in states.
        session.applyConnection();
    }
};

} // namespace

class TestTerminalSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void appliesTheRecordAndConnects();
    void openFailureClearsTheWish();
    void sendLineKeepsTheDelays_data();
    void sendLineKeepsTheDelays();
    void sendRawGoesAtOnce();
    void typedCharacterThatFailsDisconnects();
    void subscriptionSeesEveryChunkInEveryMode_data();
    void subscriptionSeesEveryChunkInEveryMode();
    void capturesForAllSessions();
    void canReplyUsesTheSharedData();
    void takeAndGivePort_data();
    void takeAndGivePort();
    void takingEndsARunningKey();
    void reopenAtOtherSettings();
    void lostDeviceComesBack();
    void lostWithoutReconnecting();
    void shutdownEndsWaits();
};

// A fresh record opens at 9600,N,8,1 in Terminal mode; applying again reopens at the record's new
// settings and resets any receive mode to Terminal.
void TestTerminalSession::appliesTheRecordAndConnects()
{
    Rig r;
    QVERIFY(r.port.PortOpen());
    QVERIFY(r.session.connected());
    QCOMPARE(r.session.linkState(), LinkState::Connected);
    QCOMPARE(r.port.Settings(), QStringLiteral("9600,N,8,1"));
    QCOMPARE(r.session.receiveMode(), ReceiveMode::Terminal);

    r.rec.Settings = QStringLiteral("19200,E,7,1");
    r.session.setReceiveMode(ReceiveMode::WaitAck);
    r.session.applyConnection();
    QCOMPARE(r.port.Settings(), QStringLiteral("19200,E,7,1"));
    QCOMPARE(r.session.receiveMode(), ReceiveMode::Terminal);
    QVERIFY(r.port.PortOpen());

    // setConnected stores the wish in the record as vbTrue or vbFalse as well as opening or
    // closing the port.
    r.session.setConnected(false);
    QVERIFY(!r.port.PortOpen());
    QCOMPARE(r.rec.Connected, vbFalse);
    QCOMPARE(r.states.last(), LinkState::Disconnected);
    r.session.setConnected(true);
    QVERIFY(r.port.PortOpen());
    QCOMPARE(r.rec.Connected, vbTrue);
    QCOMPARE(r.states.last(), LinkState::Connected);
}

// A failed open sends the port's error text through openFailed, clears the record's wish and
// leaves sending refused with nothing written.
void TestTerminalSession::openFailureClearsTheWish()
{
    Rig r(false);
    QSignalSpy failed(&r.session, &TerminalSession::openFailed);
    r.port.failNextOpen(QStringLiteral("Port busy"));
    r.session.setConnected(true);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("Port busy"));
    QCOMPARE(r.rec.Connected, vbFalse);
    QCOMPARE(r.session.linkState(), LinkState::Disconnected);
    QVERIFY(!r.session.sendLine(QStringLiteral("A")));
    QVERIFY(r.port.written().isEmpty());
}

// Each wait follows one character: for "AB\r" that is 100 after A, 100 after B, then 510 after the
// CR. In the LF row the CR of "A\r\n" is not the line end, so it is paced like A at 100 and only
// the LF gets 510.
void TestTerminalSession::sendLineKeepsTheDelays_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("lineEnd");
    QTest::addColumn<QList<qint32>>("waits");
    QTest::newRow("CR line") << QStringLiteral("AB\r") << QChar(u'\r') << QList<qint32>{100, 100, 510};
    QTest::newRow("LF is the line end") << QStringLiteral("A\r\n") << QChar(u'\n') << QList<qint32>{100, 100, 510};
}

void TestTerminalSession::sendLineKeepsTheDelays()
{
    QFETCH(QString, text);
    QFETCH(QChar, lineEnd);
    QFETCH(QList<qint32>, waits);
    Rig r;
    r.rec.CharDelay = 100;
    r.rec.LineDelay = 500;
    QVERIFY(r.session.sendLine(text, lineEnd));
    QCOMPARE(r.port.written(), text.toLatin1());
    // Paced sending writes character by character so the clock can wait between writes.
    QCOMPARE(r.port.writes().size(), text.size());   // one write per character
    QCOMPARE(r.clock.waits, waits);
    // The response time-out is armed for the line.
    QVERIFY(r.session.sendPath()->ResponseTimerActive());
}

// sendRaw ignores CharDelay and hands the whole array to the port in one write; once disconnected
// it returns false and writes nothing.
void TestTerminalSession::sendRawGoesAtOnce()
{
    Rig r;
    r.rec.CharDelay = 100;
    QVERIFY(r.session.sendRaw(QByteArray("AB\r")));
    QCOMPARE(r.port.writes(), QByteArrayList{QByteArray("AB\r")});
    QVERIFY(r.clock.waits.isEmpty());

    r.session.setConnected(false);
    QVERIFY(!r.session.sendRaw(QByteArray("C")));
    QCOMPARE(r.port.written(), QByteArray("AB\r"));
}

// This session has no clock and no probe; a typed character the FailingPort cannot take emits
// sendFailed with TypedChar and drops both the wish and the link.
void TestTerminalSession::typedCharacterThatFailsDisconnects()
{
    CommRec rec;
    rec.Connected = vbTrue;
    qmx::test::FailingPort port;
    TerminalSession::Setup setup;
    setup.shared = std::make_shared<TerminalShared>();
    setup.port = &port;
    TerminalSession session([&rec] { return &rec; }, setup);
    session.applyConnection();
    QSignalSpy failed(&session, &TerminalSession::sendFailed);
    session.sendTyped(QChar(u'x'));
    QCOMPARE(failed.size(), 1);
    // SendFailure travels through the signal as a QVariant, so value<SendFailure>() is needed to
    // compare it.
    QCOMPARE(failed.at(0).at(0).value<SendFailure>(), SendFailure::TypedChar);
    QCOMPARE(rec.Connected, vbFalse);
    QCOMPARE(session.linkState(), LinkState::Disconnected);
}

// The received signal is expected in every mode; only Terminal puts the text on screen. WaitPrompt
// ends in ReplyComplete after "ok\r" then "*", and WaitAck stays WaitAck because neither chunk
// changes it.
void TestTerminalSession::subscriptionSeesEveryChunkInEveryMode_data()
{
    QTest::addColumn<ReceiveMode>("mode");
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<ReceiveMode>("after");
    QTest::newRow("terminal") << ReceiveMode::Terminal << QByteArray("ok\r*") << ReceiveMode::Terminal;
    QTest::newRow("wait for prompt") << ReceiveMode::WaitPrompt << QByteArray() << ReceiveMode::ReplyComplete;
    QTest::newRow("wait for ACK") << ReceiveMode::WaitAck << QByteArray() << ReceiveMode::WaitAck;
}

void TestTerminalSession::subscriptionSeesEveryChunkInEveryMode()
{
    QFETCH(ReceiveMode, mode);
    QFETCH(QByteArray, shown);
    QFETCH(ReceiveMode, after);
    Rig r;
    r.session.setReceiveMode(mode);
    r.port.receive("ok\r");
    r.port.receive("*");
    QCOMPARE(r.chunks, (QByteArrayList{"ok\r", "*"}));
    QCOMPARE(r.shown, shown);
    QCOMPARE(r.session.receiveMode(), after);
}

// Capture belongs to the shared object, so both sessions write into one file in arrival order,
// giving "A\r\n" then "B". Session b has only a port and the shared data in its setup.
void TestTerminalSession::capturesForAllSessions()
{
    QTemporaryDir dir;
    Rig a;
    CommRec recB;
    recB.Connected = vbTrue;
    FakePort portB;
    TerminalSession::Setup setup;
    setup.shared = a.shared;
    setup.port = &portB;
    TerminalSession b([&recB] { return &recB; }, setup);
    b.applyConnection();
    QVERIFY(a.shared->capture.start(dir.filePath(QStringLiteral("cap.txt"))));
    a.port.receive("A\r\n");
    portB.receive("B");
    a.shared->capture.stop();
    QFile f(dir.filePath(QStringLiteral("cap.txt")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("A\r\nB"));
    // Applying the connection settings again stops capture.
    QVERIFY(a.shared->capture.start(dir.filePath(QStringLiteral("cap.txt"))));
    // Applying on b stops the capture that a started, because the capture lives in the data both
    // sessions share.
    b.applyConnection();
    QCOMPARE(a.shared->capture.state(), CaptureFile::State::Stopped);
}

// The responder answers "CAN 2.1\r\n" only to "VER\r"; CheckReplyLine compares the reply with the
// shared strCAN_Reply, giving ReplyComplete on a match and ReplyWrong otherwise.
void TestTerminalSession::canReplyUsesTheSharedData()
{
    Rig r;
    r.port.setResponder([](const QByteArray &sent) {
        return sent == "VER\r" ? QByteArray("CAN 2.1\r\n") : QByteArray("?\r\n");
    });
    r.shared->canReply.strCAN_Reply = "CAN 2.1\r\n";
    QVERIFY(r.session.sendPath()->bSend_CAN_Comm(QStringLiteral("VER\r"), ReceiveMode::CheckReplyLine, 0));
    QCOMPARE(r.session.receiveMode(), ReceiveMode::ReplyComplete);
    // A reply came, but not the one expected.
    QVERIFY(r.session.sendPath()->bSend_CAN_Comm(QStringLiteral("XX\r"), ReceiveMode::CheckReplyLine, 0));
    QCOMPARE(r.session.receiveMode(), ReceiveMode::ReplyWrong);
    // Nothing of a reply reaches the screen; the subscription sees it all.
    QVERIFY(r.shown.isEmpty());
    QCOMPARE(r.chunks, (QByteArrayList{"CAN 2.1\r\n", "?\r\n"}));
}

// leftOpen: whether the borrower closes the port; settings: what givePort receives; connected and
// recordSettings: the expected result. Only a non-empty rate reopens a closed port and rewrites
// the record.
void TestTerminalSession::takeAndGivePort_data()
{
    QTest::addColumn<bool>("leftOpen");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("recordSettings");
    QTest::newRow("closed, no settings") << false << QString() << false << QStringLiteral("9600,N,8,1");
    QTest::newRow("left open") << true << QString() << true << QStringLiteral("9600,N,8,1");
    QTest::newRow("reconnect at found rate") << false << QStringLiteral("38400,N,8,1") << true
                                             << QStringLiteral("38400,N,8,1");
}

// takePort lends the port once; a second call returns null while it is lent. Data received in the
// meantime goes to the borrower's Input and never reaches chunks.
void TestTerminalSession::takeAndGivePort()
{
    QFETCH(bool, leftOpen);
    QFETCH(QString, settings);
    QFETCH(bool, connected);
    QFETCH(QString, recordSettings);
    Rig r;
    BytePort *lent = r.session.takePort();
    QCOMPARE(lent, &r.port);
    QVERIFY(r.session.lent());
    QCOMPARE(r.session.linkState(), LinkState::Lent);
    QVERIFY(!r.session.takePort());
    // The borrower reads and writes; the session neither sees nor sends.
    lent->SetSettings(QStringLiteral("4800,N,8,1"));
    r.port.receive("reply");
    QVERIFY(r.chunks.isEmpty());
    QCOMPARE(lent->Input(), QByteArray("reply"));
    // Sends and typed characters are refused while lent, and written() stays empty.
    QVERIFY(!r.session.sendLine(QStringLiteral("x")));
    r.session.sendTyped(QChar(u'y'));
    r.session.setConnected(false);   // the terminal's own commands wait for the port
    QVERIFY(r.port.written().isEmpty());
    if (!leftOpen)
        lent->SetPortOpen(false);

    QSignalSpy settingsChanged(&r.session, &TerminalSession::settingsChanged);
    // givePort puts the record's settings (or the given ones) back on the port, replacing the
    // borrower's 4800, and lets received data reach the session again.
    r.session.givePort(settings);
    QVERIFY(!r.session.lent());
    QCOMPARE(r.session.connected(), connected);
    QCOMPARE(r.rec.Connected, connected ? vbTrue : vbFalse);
    QCOMPARE(r.rec.Settings, recordSettings);
    // The borrower's line settings do not stay on the terminal's port.
    QCOMPARE(r.port.Settings(), recordSettings);
    QCOMPARE(settingsChanged.size(), settings.isEmpty() ? 0 : 1);
    r.port.receive("back");
    QCOMPARE(r.chunks, QByteArrayList{"back"});
}

// The clock's first wait comes after A is written; taking the port there ends the key before B,
// clears busy and brings the shared running count back to 0.
void TestTerminalSession::takingEndsARunningKey()
{
    Rig r;
    // Resized so index 0 exists for the key pressed below.
    r.rec.FuncKeys.resize(10);
    r.rec.FuncKeys[0].Command = QStringLiteral("A^pB");
    r.clock.duringWait = [&] { r.session.takePort(); };
    r.session.funcKeys()->cmdFunc_MouseUp(0, Qt::LeftButton);
    QCOMPARE(r.port.written(), QByteArray("A"));
    QVERIFY(!r.session.funcKeys()->busy());
    QCOMPARE(r.shared->keys.iFKeys_Running, 0);
}

// A successful reopenAt writes the settings to both port and record and emits settingsChanged
// once, ending in Connected.
void TestTerminalSession::reopenAtOtherSettings()
{
    Rig r;
    QSignalSpy settingsChanged(&r.session, &TerminalSession::settingsChanged);
    QVERIFY(r.session.reopenAt(QStringLiteral("19200,N,8,1")));
    QVERIFY(r.port.PortOpen());
    QCOMPARE(r.port.Settings(), QStringLiteral("19200,N,8,1"));
    QCOMPARE(r.rec.Settings, QStringLiteral("19200,N,8,1"));
    QCOMPARE(settingsChanged.size(), 1);
    // The port closed and opened again around the change.
    QCOMPARE(r.states.mid(r.states.size() - 1), QList<LinkState>{LinkState::Connected});

    // Refused settings keep the old ones on the record and the port.
    QVERIFY(!r.session.reopenAt(QStringLiteral("19200,Q,8,1")));
    // A refused string leaves the record, the port settings and the open port as they were.
    QCOMPARE(r.rec.Settings, QStringLiteral("19200,N,8,1"));
    QCOMPARE(r.port.Settings(), QStringLiteral("19200,N,8,1"));
    QVERIFY(r.port.PortOpen());

    // A disconnected terminal takes them without opening.
    r.session.setConnected(false);
    // While disconnected the settings are only stored on the record; the port stays closed.
    QVERIFY(r.session.reopenAt(QStringLiteral("4800,N,8,1")));
    QVERIFY(!r.port.PortOpen());
    QCOMPARE(r.rec.Settings, QStringLiteral("4800,N,8,1"));
}

// The second portLost argument tells whether the session will wait for the device. While Waiting
// the record keeps vbTrue and sends are refused until a check() finds the device and reconnects.
void TestTerminalSession::lostDeviceComesBack()
{
    Rig r;
    QSignalSpy lost(&r.session, &TerminalSession::portLost);
    QSignalSpy back(&r.session, &TerminalSession::reconnected);
    r.port.vanish();
    QCOMPARE(lost.size(), 1);
    QCOMPARE(lost.at(0).at(1).toBool(), true);
    QCOMPARE(r.session.linkState(), LinkState::Waiting);
    QVERIFY(r.session.waitingForDevice());
    QCOMPARE(r.session.waitedPath(), Device);
    QCOMPARE(r.rec.Connected, vbTrue);   // the operator's wish stays
    QVERIFY(!r.session.sendLine(QStringLiteral("x")));

    // The probe still says absent, so this check leaves the session waiting and emits nothing.
    r.session.reconnectWatch()->check();
    QCOMPARE(back.size(), 0);
    r.devicePresent = true;
    r.session.reconnectWatch()->check();
    QCOMPARE(back.size(), 1);
    QCOMPARE(back.at(0).at(0).toString(), Device);
    QCOMPARE(r.session.linkState(), LinkState::Connected);
    QVERIFY(r.session.sendLine(QStringLiteral("x")));
    QCOMPARE(r.port.written(), QByteArray("x"));
}

// With reconnecting off a vanished port ends in Disconnected with no wait; turning it off during a
// wait makes the next check() give up.
void TestTerminalSession::lostWithoutReconnecting()
{
    Rig r;
    r.reconnectAllowed = false;
    QSignalSpy lost(&r.session, &TerminalSession::portLost);
    r.port.vanish();
    QCOMPARE(lost.at(0).at(1).toBool(), false);
    QCOMPARE(r.session.linkState(), LinkState::Disconnected);
    QVERIFY(!r.session.waitingForDevice());

    // Turned off while waiting: the watch gives up at its next look.
    Rig w;
    w.port.vanish();
    QVERIFY(w.session.waitingForDevice());
    w.reconnectAllowed = false;
    w.session.reconnectWatch()->check();
    QCOMPARE(w.session.linkState(), LinkState::Disconnected);
}

// Shutting down inside the first character wait stops the line after A, makes sendLine return
// false and closes the port.
void TestTerminalSession::shutdownEndsWaits()
{
    Rig r;
    r.rec.CharDelay = 100;
    r.clock.duringWait = [&] { r.session.shutdown(); };
    QVERIFY(!r.session.sendLine(QStringLiteral("ABC")));
    QCOMPARE(r.port.written(), QByteArray("A"));
    QVERIFY(!r.port.PortOpen());
}

// Runs without a GUI application, which is enough here because the rig has no widgets.
QTEST_GUILESS_MAIN(TestTerminalSession)
#include "tst_terminalsession.moc"
