// Uploads and downloads through a terminal window's own session: the
// window's transfer, its receive path and response time-out, a fake device.
#include "commwindow.h"
#include "faketerminal.h"
#include "msgbox.h"
#include "processstate.h"
#include "sendfakes.h"
#include "terminaltransfer.h"
#include "terminalshared.h"
#include "testfiles.h"

#include <QMdiArea>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace qmx;
using qmx::test::FakePaceClock;
using qmx::test::FakePort;
using qmx::test::readFile;
using qmx::test::writeFile;

using qmx::test::FakeUTavo;

// Runs a real terminal window in an MDI area against FakeUTavo, which answers each block written
// to the port. m_clock takes the pacing waits, and m_messages collects message box texts.
class TestCommTransfer : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void uploadIntoFile();
    void downloadPacedOnEcho();
    void closingEndsTransferQuietly();

private:
    frmCommWindow *open(DeviceKind device);
    std::optional<TransferEnd> run(const TransferRequest &request);

    std::unique_ptr<QMdiArea> m_area;
    FakePort *m_port = nullptr;
    FakePaceClock m_clock;
    FakeUTavo m_device;
    frmCommWindow *m_window = nullptr;
    QStringList m_messages;
    QTemporaryDir m_dir;
};

void TestCommTransfer::init()
{
    test::resetProcessState();
    m_messages.clear();
    // Every message box is answered OK at once and its text is kept, so a test can check that no
    // box appeared.
    setMsgBoxResponder([this](const MsgBoxRequest &r) {
        m_messages << r.text;
        return int(mb::OK);
    });
    m_clock = FakePaceClock();
    m_device = FakeUTavo();
    m_area = std::make_unique<QMdiArea>();
    m_area->show();
}

void TestCommTransfer::cleanup()
{
    // The windows go before the process state is reset, so they close against the state they were
    // opened with.
    m_area.reset();
    test::resetProcessState();
}

frmCommWindow *TestCommTransfer::open(DeviceKind device)
{
    // Each block written to the fake port is passed to m_device, and its reply comes back as
    // received data; m_port is set to the port created.
    m_window = test::openFakeTerminal(*m_area, device, &m_clock, [this](const QByteArray &b) { return m_device(b); },
                                      &m_port);
    return m_window;
}

std::optional<TransferEnd> TestCommTransfer::run(const TransferRequest &request)
{
    // Starts the transfer, then runs the event loop every 10 ms until finished arrives or 30 s
    // pass. nullopt means the transfer did not start or did not finish.
    TransferEngine *engine = m_window->transfer()->engine();
    std::optional<TransferEnd> end;
    // Connected before start, so a transfer that finishes at once is still seen.
    const auto c = connect(engine, &TransferEngine::finished, this, [&](TransferEnd e) { end = e; });
    if (engine->start(request) != TransferStart::Started)
        return std::nullopt;
    QDeadlineTimer limit(30000);
    while (!end && !limit.hasExpired())
        QTest::qWait(10);
    // Disconnected so that a later finished signal cannot write to this frame's end.
    disconnect(c);
    return end;
}

void TestCommTransfer::uploadIntoFile()
{
    open(DeviceKind::UTavo);
    QVERIFY(m_window->session()->connected());
    const QString file = m_dir.filePath(QStringLiteral("up.tvx"));
    writeFile(file, "old contents\r\n");
    TransferRequest r;
    r.direction = TransferDirection::Upload;
    r.device = DeviceKind::UTavo;
    r.types = TransferVariables | TransferFlags | TransferPrograms;
    r.fileName = file;
    QCOMPARE(run(r), TransferEnd::Completed);
    // One command per requested type, in the order variables, flags, programs.
    QCOMPARE(m_device.lines, (QList<QByteArray>{"print vars\r", "print flags\r", "list \r"}));
    // The upload replaces the file's old contents.
    QCOMPARE(readFile(file), test::kFakeUTavoUpload);
    // After the transfer the session goes back to terminal receiving, with no response timer left
    // running.
    QCOMPARE(m_window->session()->receiveMode(), ReceiveMode::Terminal);
    QVERIFY(!m_window->session()->sendPath()->ResponseTimerActive());
    QVERIFY(m_messages.isEmpty());
}

// Device name "1": every line goes out as "1" + line + LF, the next one only
// after the echo of that LF; the terminal's own hooks still show the echo.
void TestCommTransfer::downloadPacedOnEcho()
{
    open(DeviceKind::UTavo);
    m_device.end = "\n";
    QByteArray shown;
    connect(m_window->session(), &TerminalSession::showText, this, [&](const QByteArray &t) { shown += t; });
    const QString file = m_dir.filePath(QStringLiteral("down.tvx"));
    writeFile(file, "'[PROGRAMS]\r\nPGM 00001\r\n00001 MOVE X 100\r\n00002 END\r\n");
    TransferRequest r;
    r.direction = TransferDirection::Download;
    r.device = DeviceKind::UTavo;
    r.fileName = file;
    r.deviceName = QStringLiteral("1");
    QCOMPARE(run(r), TransferEnd::Completed);
    QCOMPARE(m_device.lines, (QList<QByteArray>{"1'[PROGRAMS]\n", "1PGM 00001\n", "100001 MOVE X 100\n", "100002 END\n"}));
    // Nothing but the four paced lines went out to the port.
    QCOMPARE(m_port->written(), m_device.lines.join());
    QVERIFY(shown.contains("1PGM 00001"));
    QCOMPARE(m_window->session()->receiveMode(), ReceiveMode::Terminal);
    // After the download, the receive line end is back to CR.
    QCOMPARE(m_window->session()->receivePath().lineEnd(), QByteArray("\r"));
}

// Closing the window cancels its transfer: what arrived is kept, nothing is
// reported as a failure, no time-out fires into a closed terminal.
void TestCommTransfer::closingEndsTransferQuietly()
{
    open(DeviceKind::UTavo);
    const QString file = m_dir.filePath(QStringLiteral("cut.tvx"));
    writeFile(file, "old contents\r\n");
    TransferRequest r;
    r.direction = TransferDirection::Upload;
    r.device = DeviceKind::UTavo;
    r.types = TransferVariables | TransferFlags;
    r.fileName = file;
    TransferEngine *engine = m_window->transfer()->engine();
    std::optional<TransferEnd> end;
    connect(engine, &TransferEngine::finished, this, [&](TransferEnd e) { end = e; });
    QCOMPARE(engine->start(r), TransferStart::Started);
    // Waits until the first command is out and its reply has been taken from the receive buffer.
    // It then waits a little longer to show the transfer is still running.
    QTRY_COMPARE(m_device.lines.size(), 1);
    QTRY_VERIFY(m_window->session()->receivePath().receiveBuffer().isEmpty());
    QTest::qWait(50);
    QVERIFY(!end);
    QPointer<frmCommWindow> w(m_window);
    // Close returns true, and the cancel ends the transfer inside the close without any question
    // being asked.
    QVERIFY(m_window->close());
    QCOMPARE(end, TransferEnd::Cancelled);
    // The file holds what came back for variables before the close, in place of its old contents.
    QCOMPARE(readFile(file), QByteArray("'[VARIABLES]\r\nVAR V1 = 0\r\nVAR V3 = 1500\r\n"));
    QVERIFY(m_messages.isEmpty());
}

QTEST_MAIN(TestCommTransfer)
#include "tst_commtransfer.moc"
