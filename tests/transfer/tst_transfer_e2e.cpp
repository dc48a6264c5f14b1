// The transfer engine end to end: the simulator's controllers on a
// pseudo-terminal, the terminal's own port component and a minimal link that
// plays the receive path's transfer modes and the response time-out.
#include "devsimprocess.h"
#include "pdqcomm.h"
#include "portmap.h"
#include "simtransfer.h"
#include "testfiles.h"
#include "transferengine.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <optional>

using namespace qmx;
using qmx::test::DevsimProcess;
using qmx::test::kSimUTavoUpload;
using qmx::test::readFile;
using qmx::test::simReceivedLines;
using qmx::test::writeFile;

namespace {

// The terminal reduced to what a transfer needs: lines go out at once (the
// simulator needs no pacing), received text is handled as the receive path
// does in the transfer modes, and silence fires the time-out.
class PortLink : public QObject, public TransferLink {
public:
    // Holds the port by reference, so the port must outlive the link; Bench declares the link
    // after the port, so the link is destroyed first.
    explicit PortLink(BytePort &port) : m_port(port)
    {
        // nowMs() counts from here, so every elapsed time the engine reads is relative to the
        // link's creation.
        m_clock.start();
        m_timer.setInterval(kTimeoutMs);
        connect(&m_port, &BytePort::CommEvent, this, &PortLink::received);
        // The timer repeats every kTimeoutMs. While timeout() returns true the engine has taken
        // the silence as its time-out and may wait again. Once it returns false, or no engine is
        // set, the timer stops, so an idle link fires nothing.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (!engine || !engine->timeout())
                m_timer.stop();
        });
    }

    // Set by Bench::start after the engine is built, because the engine takes the link in its
    // constructor. received() uses it unchecked in the transfer modes, so it must be set before
    // one is entered.
    TransferEngine *engine = nullptr;
    // Long enough that a loaded machine never splits one answer in two.
    static constexpr int kTimeoutMs = 600;

    // The line already carries its framing, so the end character is ignored. Restarting the timer
    // measures the silence from the last line out.
    bool sendLine(const QByteArray &line, char) override
    {
        const bool ok = m_port.Output(line);
        m_timer.start();
        return ok;
    }
    // Dropping the buffer keeps text received in one mode from being read in the next.
    void setReceiveMode(ReceiveMode mode) override
    {
        m_mode = mode;
        m_buffer.clear();
    }
    void setLineEnd(char lineEnd) override { m_lineEnd = lineEnd; }
    void stopTimeout() override { m_timer.stop(); }
    QByteArray takeReceiveRest() override { return std::exchange(m_buffer, {}); }
    qint64 nowMs() const override { return m_clock.elapsed(); }

private:
    // Drains every waiting byte on a receive event and hands it on according to the current mode;
    // other port events are ignored.
    void received()
    {
        if (m_port.LastEvent() != comEvReceive)
            return;
        while (m_port.InputCount() > 0)
            m_buffer += m_port.Input();
        // Any received chunk counts as activity and restarts the time-out. The chunk is then
        // discarded, and it reports an echo when it holds the current line end, e.g. '\r' without
        // a device name and '\n' with one.
        if (m_mode == ReceiveMode::Downloading) {
            m_timer.start();
            if (std::exchange(m_buffer, {}).contains(m_lineEnd))
                engine->downloadEcho();
        } else if (m_mode == ReceiveMode::Uploading) {
            m_timer.start();
            qsizetype lf;
            // The mode is checked again for each line because uploadLine can end the upload and
            // switch to Terminal, which clears the buffer. A partial line stays buffered for the
            // next chunk or for takeReceiveRest().
            while (m_mode == ReceiveMode::Uploading && (lf = m_buffer.indexOf('\n')) >= 0) {
                const QByteArray line = m_buffer.first(lf + 1);
                m_buffer.remove(0, lf + 1);
                engine->uploadLine(line);
            }
        } else {
            // Outside a transfer the received text is not needed.
            m_buffer.clear();
        }
    }

    BytePort &m_port;
    ReceiveMode m_mode = ReceiveMode::Terminal;
    char m_lineEnd = '\r';
    QByteArray m_buffer;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

// The simulator, the port open on it, the link and the engine.
struct Bench {
    // Members are destroyed in reverse order: the engine goes first, then the link, the port and
    // last the simulator.
    DevsimProcess sim;
    PortMap map;
    PDQComm port;
    std::unique_ptr<PortLink> link;
    std::unique_ptr<TransferEngine> engine;

    // Returns false when the simulator does not start or the port cannot be set up and opened; the
    // link and the engine exist only after a true result.
    bool start(const QStringList &args)
    {
        if (!sim.start(args))
            return false;
        // Port number 1 of the map points at the simulator's pseudo-terminal.
        map.setPath(1, sim.ptyPath());
        port.setPortMap(&map);
        port.SetReceiveThreshold(1);
        if (!port.SetSettings(QStringLiteral("9600,N,8,1")) || !port.SetPortOpen(true))
            return false;
        link = std::make_unique<PortLink>(port);
        engine = std::make_unique<TransferEngine>(link.get());
        // Closes the loop between the two: the engine got the link in its constructor, and the
        // link gets the engine here.
        link->engine = engine.get();
        return true;
    }

    // Runs a transfer to its end; the way it ended, or nothing at the limit.
    std::optional<TransferEnd> run(const TransferRequest &request)
    {
        std::optional<TransferEnd> end;
        QEventLoop loop;
        // Connected before start() because a transfer can finish inside start(), e.g. a download
        // of an empty file, and that signal must not be lost.
        const auto c = QObject::connect(engine.get(), &TransferEngine::finished, &loop,
                                        [&](TransferEnd e) {
                                            end = e;
                                            loop.quit();
                                        });
        if (engine->start(request) != TransferStart::Started)
            return std::nullopt;
        // Guard of 60 seconds: if finished never comes, the loop quits with end still empty and
        // run returns nothing.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        // Skips the loop when the transfer already ended inside start().
        if (!end)
            loop.exec();
        QObject::disconnect(c);
        return end;
    }
};

// A file transfer of variables, flags and programs with the UTavo device. A non-empty device name
// makes the engine frame every line with it.
TransferRequest request(TransferDirection direction, const QString &file, const QString &name)
{
    TransferRequest r;
    r.direction = direction;
    r.device = DeviceKind::UTavo;
    r.types = TransferVariables | TransferFlags | TransferPrograms;
    r.fileName = file;
    r.deviceName = name;
    return r;
}

} // namespace

class TestTransferE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void uTavoUpload();
    void uploads_data();
    void uploads();
    void roundTrip_data();
    void roundTrip();
};

void TestTransferE2E::uTavoUpload()
{
    QTemporaryDir dir;
    Bench bench;
    QVERIFY2(bench.start({QStringLiteral("--device"), QStringLiteral("utavo")}), qPrintable(bench.sim.errorString()));
    const QString path = dir.filePath(QStringLiteral("up.tvx"));
    QCOMPARE(bench.run(request(TransferDirection::Upload, path, {})), TransferEnd::Completed);
    QCOMPARE(readFile(path), kSimUTavoUpload);
}

void TestTransferE2E::uploads_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<DeviceKind>("device");
    QTest::addColumn<int>("types");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("requests");

    const QByteArray vars = "'[VARIABLES]\r\nVA V1 = 0\r\nVA V2 = 1500\r\nVA V3 = -25\r\n";
    // Types 5 asks for variables and programs, so two commands reach the simulator; the expected
    // text is what the engine writes from its answers.
    QTest::newRow("Ferdane") << QStringList{QStringLiteral("ferdane")} << DeviceKind::Ferdane << 5
                             << vars + "'[PROGRAMS]\r\nPG 00001\r\n00000 LB START\r\n00001 MA 200\r\n00002 GO\r\n"
                                       "        PG\r\n'[END]\r\n"
                             << 2;
    QTest::newRow("MV") << QStringList{QStringLiteral("mv")} << DeviceKind::Marovelt << 5
                        << vars + "'[PROGRAMS]\r\n00000 LB START\r\n00001 MA 200\r\n00002 GO\r\n'[END]\r\n" << 2;
    // Values the simulator's table is expected to hold at 1792..1893. For example, i = 1792 gives
    // (12544 + 7) & 0xFF = 7.
    QByteArrayList table;
    for (int i = 1792; i <= 1893; ++i)
        table << QByteArray::number((i * 7 + i / 256) & 0xFF);
    // For the 740J, type 1 is the table alone, read with one request.
    QTest::newRow("740J table") << QStringList{QStringLiteral("740j")} << DeviceKind::Other740J << 1
                                << "'[MICRO-POSITION TABLE (1792-1893)]\r\n" + table.join(' ') + "\r\n'[END]\r\n" << 1;
    // The panel's parameter block 178 comes broken once and is asked again.
    QByteArray params = "'[PARAMETERS] \r\n";
    // The 32 bytes of each block 177..192 the simulator is expected to send. The 16 block requests
    // plus the one repeat of block 178 give the 17 requests expected.
    for (int block = 177; block <= 192; ++block) {
        QByteArray data;
        for (int i = 0; i < 32; ++i)
            data += char((block * 11 + i * 5) & 0xFF);
        for (const QByteArray &line : hmiValueLines(block, data))
            params += line + "\r\n";
    }
    QTest::newRow("HMI parameters, one bad block")
        << QStringList{QStringLiteral("hmi"), QStringLiteral("--bad-block"), QStringLiteral("178")} << DeviceKind::Hmi << 2
        << params + "'[END]\r\n" << 17;
}

// Each row's requests is the number of lines the simulator logged as received.
void TestTransferE2E::uploads()
{
    QFETCH(QStringList, simArgs);
    QFETCH(DeviceKind, device);
    QFETCH(int, types);
    QFETCH(QByteArray, expected);
    QFETCH(int, requests);
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("sim.log"));
    Bench bench;
    QVERIFY2(bench.start(QStringList{QStringLiteral("--log"), logPath, QStringLiteral("--device")} + simArgs),
             qPrintable(bench.sim.errorString()));
    const QString path = dir.filePath(QStringLiteral("up.txt"));
    TransferRequest r = request(TransferDirection::Upload, path, {});
    r.device = device;
    r.types = types;
    QCOMPARE(bench.run(r), TransferEnd::Completed);
    QCOMPARE(readFile(path), expected);
    // QTRY_COMPARE waits because the log can lag behind the engine's finished signal.
    QTRY_COMPARE(simReceivedLines(logPath).size(), requests);
}

void TestTransferE2E::roundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("simArgs");
    QTest::newRow("plain") << QString() << QStringList();
    // Device name 1 makes the engine frame lines with the name and LF. The delayed echo checks
    // that each line waits for the echo of the one before.
    QTest::newRow("device name 1, slow echo")
        << QStringLiteral("1") << QStringList{QStringLiteral("--name"), QStringLiteral("1"), QStringLiteral("--echo-delay"),
                                              QStringLiteral("20")};
}

void TestTransferE2E::roundTrip()
{
    QFETCH(QString, name);
    QFETCH(QStringList, simArgs);
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("sim.log"));
    Bench bench;
    QVERIFY2(bench.start(QStringList{QStringLiteral("--device"), QStringLiteral("utavo"), QStringLiteral("--log"), logPath}
                         + simArgs),
             qPrintable(bench.sim.errorString()));

    // Changes a variable, a flag and the program (one line added, END renumbered), so the later
    // upload can only match if the device stored the download.
    QByteArray program = kSimUTavoUpload;
    program.replace("VAR V1 = 0", "VAR V1 = 77").replace("FLG F2 = 0", "FLG F2 = 1");
    program.replace("00002 WAIT 50\r\n", "00002 WAIT 75\r\n00003 MOVE X -100\r\n").replace("00003 END", "00004 END");
    const QString source = dir.filePath(QStringLiteral("prog.tvx"));
    writeFile(source, program);
    QCOMPARE(bench.run(request(TransferDirection::Download, source, name)), TransferEnd::Completed);
    // Each line of the ticked sections reached the device framed with the
    // name, paced on its echo; the section headers stay behind.
    QList<QByteArray> expected;
    // Every non-empty, non-marker line, with its trailing CR cut off and the name prefixed. For
    // example, with name 1, 'VAR V1 = 77\r' is expected as '1VAR V1 = 77'.
    for (const QByteArray &line : program.split('\n')) {
        if (!line.isEmpty() && !isSectionMarker(line))
            expected << name.toLatin1() + line.chopped(1);
    }
    QTRY_COMPARE(simReceivedLines(logPath), expected);

    const QString back = dir.filePath(QStringLiteral("back.tvx"));
    // Uploading into a second file must give back the changed program byte for byte.
    QCOMPARE(bench.run(request(TransferDirection::Upload, back, name)), TransferEnd::Completed);
    QCOMPARE(readFile(back), program);
}

QTEST_GUILESS_MAIN(TestTransferE2E)
#include "tst_transfer_e2e.moc"
