/*
 * Exercises the serial port component PDQComm and its PortMap in two ways. The pure checks call
 * static helpers: settings parsing, port-to-path mapping, open-failure wording, line-error event
 * derivation and line-loss classification. The live checks start a DevsimProcess and point a
 * Session's PortMap port 7 at the simulator's pseudo-terminal. Each then opens the port, sends
 * text with Output and waits with QTRY_* until the simulator's echo and prompt have been gathered
 * by the Session's CommEvent handler. Because that handler drains Input() on every receive event,
 * InputCount stays zero unless a test passes threshold 0 and polls instead.
 */
#include "devsimprocess.h"
#include "pdqcomm.h"
#include "portmap.h"

#include <QFile>
#include <cerrno>
#include <QTemporaryDir>
#include <QtTest>

using qmx::DeviceAccess;
using qmx::PDQComm;
using qmx::PortMap;
using qmx::test::DevsimProcess;

// Registration lets these types ride as QTest data columns and be read back with QFETCH.
Q_DECLARE_METATYPE(DeviceAccess)
Q_DECLARE_METATYPE(qmx::LineErrorCounts)
Q_DECLARE_METATYPE(qmx::LineFacts)

namespace {

// Every Session maps this port to the pty, so error texts in the live tests name "(port 7)".
constexpr int kSimPort = 7;

// A port component on the simulator's pty that records its events and
// drains Input() in its CommEvent handler, as the terminal does.
struct Session {
    // Declared before comm, so it is destroyed after it; comm keeps only a pointer to the map,
    // which must outlive it.
    PortMap map;
    PDQComm comm;
    // Every LastEvent in arrival order, receive events and errors alike, so tests can count
    // comEventPortLost or check that only receive events came.
    QList<short> events;
    // The concatenation of everything drained on comEvReceive, compared whole against echo plus
    // reply.
    QByteArray received;

    // With threshold 0 the tests that poll see no events at all and the bytes stay buffered for
    // Input() and InputCount().
    explicit Session(const QString &path, short threshold = 1)
    {
        map.setPath(kSimPort, path);
        comm.setPortMap(&map);
        comm.SetPortNumber(kSimPort);
        comm.SetReceiveThreshold(threshold);
        // Using comm as context drops the connection when comm dies and runs the handler on the
        // test thread, where reading events and received is unsynchronised but safe.
        QObject::connect(&comm, &PDQComm::CommEvent, &comm, [this] {
            events.append(comm.LastEvent());
            if (comm.LastEvent() == qmx::comEvReceive)
                received += comm.Input();
        });
    }
};

} // namespace

class TestPdqComm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parseSettings_data();
    void parseSettings();
    void refusedSettingsKeepThePreviousOnes();
    void portMap();
    void openFailureText_data();
    void openFailureText();
    void missingDeviceNamesPortAndPath();
    void lineErrorEvents_data();
    void lineErrorEvents();

    // Against qmx-devsim over a pseudo-terminal.
    void echoAndPromptArriveAsReceiveEvents();
    void settingsChangeWhileOpenReachesTheDevice();
    void pollingWithInputLength();
    void inBufferCountZeroDiscards();
    void fastStreamArrivesWholeAndInOrder();
    void outputOnClosedPortFails();
    void secondOpenReportsPortInUse();
    void reopenAfterClose();
    void vanishingDeviceRaisesPortLost_data();
    void vanishingDeviceRaisesPortLost();
    void lineLoss_data();
    void lineLoss();
    void logRecordsBothDirections();

private:
    // Shared launcher for the tests that need the korvex device; extra arguments such as --link or
    // --log are appended.
    bool startSim(DevsimProcess &sim, const QStringList &extra = {});
};

// On failure the simulator's own error is logged before returning false, so the caller's QVERIFY
// failure carries the reason.
bool TestPdqComm::startSim(DevsimProcess &sim, const QStringList &extra)
{
    if (!sim.start(QStringList{QStringLiteral("--device"), QStringLiteral("korvex")} + extra)) {
        qWarning("%s", qPrintable(sim.errorString()));
        return false;
    }
    return true;
}

// Rows with an empty canonical must be refused, and the error must then contain both the complaint
// fragment and the input text. Accepted rows normalise: parity is upper-cased and blanks are
// dropped, as in " 38400 , N , 8 , 1 " becoming "38400,N,8,1".
void TestPdqComm::parseSettings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("canonical"); // empty: rejected
    QTest::addColumn<QString>("complaint"); // part of the error text

    QTest::newRow("plain") << "9600,N,8,1" << "9600,N,8,1" << "";
    QTest::newRow("lower-case parity") << "19200,n,8,1" << "19200,N,8,1" << "";
    QTest::newRow("even 7 2") << "115200,e,7,2" << "115200,E,7,2" << "";
    QTest::newRow("odd") << "4800,O,7,1" << "4800,O,7,1" << "";
    QTest::newRow("mark") << "9600,m,8,1" << "9600,M,8,1" << "";
    QTest::newRow("space") << "9600,S,6,2" << "9600,S,6,2" << "";
    // 1.5 stop bits are accepted only together with 5 data bits; the rows further down refuse 1.5
    // with 8 and 2 with 5.
    QTest::newRow("1.5 stop with 5 data") << "300,N,5,1.5" << "300,N,5,1.5" << "";
    QTest::newRow("blanks around fields") << " 38400 , N , 8 , 1 " << "38400,N,8,1" << "";
    // Any positive integer baud is accepted, not only standard rates.
    QTest::newRow("odd baud") << "12345,N,8,1" << "12345,N,8,1" << "";

    QTest::newRow("empty") << "" << "" << "separated by commas";
    QTest::newRow("baud only") << "9600" << "" << "separated by commas";
    QTest::newRow("no stop bits") << "9600,N,8" << "" << "separated by commas";
    QTest::newRow("extra field") << "9600,N,8,1,1" << "" << "separated by commas";
    QTest::newRow("semicolons") << "9600;N;8;1" << "" << "separated by commas";
    QTest::newRow("empty parity") << "9600,,8,1" << "" << "parity";
    QTest::newRow("bad parity") << "9600,X,8,1" << "" << "parity";
    QTest::newRow("word parity") << "9600,None,8,1" << "" << "parity";
    QTest::newRow("text baud") << "fast,N,8,1" << "" << "baud rate";
    QTest::newRow("zero baud") << "0,N,8,1" << "" << "baud rate";
    QTest::newRow("negative baud") << "-9600,N,8,1" << "" << "baud rate";
    QTest::newRow("fractional baud") << "9600.5,N,8,1" << "" << "baud rate";
    // Larger than an int can hold, so it is refused as a baud rate rather than wrapped.
    QTest::newRow("huge baud") << "99999999999,N,8,1" << "" << "baud rate";
    QTest::newRow("4 data bits") << "9600,N,4,1" << "" << "data bits";
    QTest::newRow("9 data bits") << "9600,N,9,1" << "" << "data bits";
    QTest::newRow("3 stop bits") << "9600,N,8,3" << "" << "stop bits";
    QTest::newRow("0 stop bits") << "9600,N,8,0" << "" << "stop bits";
    QTest::newRow("1.5 stop with 8 data") << "9600,N,8,1.5" << "" << "1.5 stop bits need 5 data bits";
    QTest::newRow("2 stop with 5 data") << "9600,N,5,2" << "" << "2 stop bits";
    // Without commas the field count check fails first, so the complaint is about separators.
    QTest::newRow("garbage") << "\x01\xff garbage" << "" << "separated by commas";
}

// parseSettings returns an optional-like value and fills error only when it refuses.
void TestPdqComm::parseSettings()
{
    QFETCH(QString, text);
    QFETCH(QString, canonical);
    QFETCH(QString, complaint);

    QString error;
    const auto parsed = PDQComm::parseSettings(text, &error);
    if (canonical.isEmpty()) {
        QVERIFY(!parsed);
        QVERIFY2(error.contains(complaint), qPrintable(error));
        QVERIFY2(error.contains(text), qPrintable(error));
    } else {
        QVERIFY2(parsed, qPrintable(error));
        QCOMPARE(parsed->toString(), canonical);
        // The parsed baud must match the first field, for example 115200 for "115200,E,7,2".
        QCOMPARE(parsed->baud, canonical.section(QLatin1Char(','), 0, 0).toInt());
    }
}

// A refused SetSettings returns false, quotes the bad input in ErrorDescription and leaves the
// earlier settings in force.
void TestPdqComm::refusedSettingsKeepThePreviousOnes()
{
    PDQComm comm;
    // A new PDQComm starts at 9600,N,8,1.
    QCOMPARE(comm.Settings(), QStringLiteral("9600,N,8,1"));
    QVERIFY(comm.SetSettings(QStringLiteral("19200,e,7,1")));
    QCOMPARE(comm.Settings(), QStringLiteral("19200,E,7,1"));
    QCOMPARE(comm.baudRate(), 19200);

    QVERIFY(!comm.SetSettings(QStringLiteral("19200,E,7")));
    QVERIFY(comm.ErrorDescription().contains(QLatin1String("19200,E,7")));
    QCOMPARE(comm.Settings(), QStringLiteral("19200,E,7,1"));
}

// On non-Windows hosts, default paths count from ttyS0, so port 12 maps to /dev/ttyS11; on Windows
// port 1 is COM1. Port 0 has no default path.
void TestPdqComm::portMap()
{
    PortMap map;
#ifdef Q_OS_WIN
    QCOMPARE(PortMap::defaultPath(1), QStringLiteral("COM1"));
#else
    QCOMPARE(PortMap::defaultPath(1), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(map.devicePath(12), QStringLiteral("/dev/ttyS11"));
#endif
    QVERIFY(PortMap::defaultPath(0).isEmpty());
    QVERIFY(map.overrides().isEmpty());

    // Paths are trimmed, and the port 0 entry is ignored, as the overrides check shows.
    map.setPath(2, QStringLiteral(" /dev/ttyUSB0 "));
    map.setPath(9, QStringLiteral("/dev/pts/4"));
    map.setPath(0, QStringLiteral("/dev/null"));
    QCOMPARE(map.devicePath(2), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(map.overrides(), (QMap<int, QString>{{2, "/dev/ttyUSB0"}, {9, "/dev/pts/4"}}));

    // Storing the default path or an empty string removes the override instead of recording it.
    map.setPath(2, PortMap::defaultPath(2)); // back to the default: no longer an override
    map.setPath(9, QString());
    QVERIFY(map.overrides().isEmpty());
    QCOMPARE(map.devicePath(2), PortMap::defaultPath(2));

    map.setPath(3, QStringLiteral("/dev/ttyACM0"));
    PDQComm comm;
    comm.setPortMap(&map);
    QVERIFY(comm.SetPortNumber(3));
    QCOMPARE(comm.devicePath(), QStringLiteral("/dev/ttyACM0"));
    // The component reads the map each time, so clearing it changes devicePath without another
    // setPortMap call.
    map.clear();
    QCOMPARE(comm.devicePath(), PortMap::defaultPath(3));
    comm.setPortMap(nullptr);
    // Port 0 is refused and the earlier number 3 is kept.
    QVERIFY(!comm.SetPortNumber(0));
    QCOMPARE(comm.PortNumber(), short(3));
}

// Each row lists text fragments that must all appear. The missing access record decides the "does
// not exist" text even when Qt reports a plain OpenError. A permission error with full access is
// read as a lock held by another program. The root-group case points to an administrator instead
// of suggesting a group.
void TestPdqComm::openFailureText_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<DeviceAccess>("access");
    QTest::addColumn<QStringList>("expected");

    const DeviceAccess missing{false, false, {}, false};
    const DeviceAccess noRights{true, false, QStringLiteral("dialout"), true};
    const DeviceAccess rootOnly{true, false, QStringLiteral("root"), false};
    const DeviceAccess allowed{true, true, QStringLiteral("dialout"), true};

    QTest::newRow("missing") << int(QSerialPort::DeviceNotFoundError) << missing
                             << QStringList{"/dev/ttyUSB0 (port 3) does not exist", "map port 3"};
    QTest::newRow("missing, other error") << int(QSerialPort::OpenError) << missing
                                          << QStringList{"does not exist"};
    QTest::newRow("no rights") << int(QSerialPort::PermissionError) << noRights
                               << QStringList{"Permission denied on /dev/ttyUSB0 (port 3)",
                                              "add your user to the group 'dialout'"};
    QTest::newRow("root only") << int(QSerialPort::PermissionError) << rootOnly
                               << QStringList{"Permission denied", "administrator"};
    QTest::newRow("locked") << int(QSerialPort::PermissionError) << allowed
                            << QStringList{"/dev/ttyUSB0 (port 3) is in use by another program"};
    QTest::newRow("not a tty") << int(QSerialPort::UnsupportedOperationError) << allowed
                               << QStringList{"could not be set up as a serial port", "SYSTEM TEXT"};
    QTest::newRow("other") << int(QSerialPort::UnknownError) << allowed
                           << QStringList{"Could not open /dev/ttyUSB0 (port 3): SYSTEM TEXT"};
}

// Port 3 and /dev/ttyUSB0 are fixed so rows can look for "(port 3)" and the path; the system text
// is quoted only in the rows that list it.
void TestPdqComm::openFailureText()
{
    QFETCH(int, error);
    QFETCH(DeviceAccess, access);
    QFETCH(QStringList, expected);
    const QString text = PDQComm::openFailureText(3, QStringLiteral("/dev/ttyUSB0"),
                                                  QSerialPort::SerialPortError(error),
                                                  QStringLiteral("SYSTEM TEXT"), access);
    for (const QString &part : expected)
        QVERIFY2(text.contains(part), qPrintable(text));
}

// A path inside a fresh temporary directory cannot exist, so probeDevice reports it missing and
// the open must fail with a message that names both port and path.
void TestPdqComm::missingDeviceNamesPortAndPath()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ttyGone"));
    QVERIFY(!PDQComm::probeDevice(path).exists);
    PortMap map;
    map.setPath(5, path);
    PDQComm comm;
    comm.setPortMap(&map);
    comm.SetPortNumber(5);
    QVERIFY(!comm.SetPortOpen(true));
    QVERIFY(!comm.PortOpen());
    QVERIFY2(comm.ErrorDescription().contains(path + QStringLiteral(" (port 5) does not exist")),
             qPrintable(comm.ErrorDescription()));
}

// The derived events are compared with the baseline {1, 2, 3, 4, 5}. In "framing" the second
// counter grows from 2 to 4, yet only one comEventFrame is expected. When all five grow, the
// events come in the fixed order break, frame, overrun, receive overflow, parity.
void TestPdqComm::lineErrorEvents_data()
{
    QTest::addColumn<qmx::LineErrorCounts>("after");
    QTest::addColumn<QList<short>>("events");
    QTest::newRow("none") << qmx::LineErrorCounts{1, 2, 3, 4, 5} << QList<short>{};
    QTest::newRow("framing") << qmx::LineErrorCounts{1, 4, 3, 4, 5} << QList<short>{qmx::comEventFrame};
    QTest::newRow("all, in order") << qmx::LineErrorCounts{2, 3, 4, 5, 6}
                                   << QList<short>{qmx::comEventBreak, qmx::comEventFrame, qmx::comEventOverrun,
                                                   qmx::comEventRxOver, qmx::comEventRxParity};
}

void TestPdqComm::lineErrorEvents()
{
    QFETCH(qmx::LineErrorCounts, after);
    QFETCH(QList<short>, events);
    QCOMPARE(PDQComm::lineErrorEvents(qmx::LineErrorCounts{1, 2, 3, 4, 5}, after), events);
}

// The simulator echoes the command with CRLF, answers, and ends with the ">" prompt; the whole
// exchange must come through receive events alone.
void TestPdqComm::echoAndPromptArriveAsReceiveEvents()
{
    DevsimProcess sim;
    QVERIFY(startSim(sim));
    Session s(sim.ptyPath());
    // Modem lines before and after open: a pty has none, which is no error.
    s.comm.SetDtrLine(true);
    QVERIFY2(s.comm.SetPortOpen(true), qPrintable(s.comm.ErrorDescription()));
    s.comm.SetRtsLine(false);
    s.comm.SetDtrLine(false);
    QVERIFY(s.comm.PortOpen());

    QVERIFY(s.comm.Output("pr bd,\" \",vr\r"));
    const QByteArray expected = "pr bd,\" \",vr\r\n96 4.02\r\n>";
    QTRY_COMPARE(s.received, expected);
    QVERIFY(!s.events.isEmpty());
    // Every recorded event is a receive event, and the handler left nothing in the buffer.
    QCOMPARE(s.events, QList<short>(s.events.size(), qmx::comEvReceive));
    QCOMPARE(s.comm.InputCount(), 0);
    QVERIFY(s.comm.PortOpen());
}

// At the default 9600 the device answers 96 to "pr bd"; answering 19 proves that the new rate was
// applied to the open line, and that the refused "Q" parity did not change it.
void TestPdqComm::settingsChangeWhileOpenReachesTheDevice()
{
    DevsimProcess sim;
    QVERIFY(startSim(sim));
    Session s(sim.ptyPath());
    QVERIFY(s.comm.SetPortOpen(true));
    QVERIFY2(s.comm.SetSettings(QStringLiteral("19200,n,8,1")), qPrintable(s.comm.ErrorDescription()));
    QVERIFY(!s.comm.SetSettings(QStringLiteral("19200,Q,8,1")));
    QVERIFY(s.comm.Output("pr bd\r"));
    QTRY_VERIFY(s.received.endsWith('>'));
    QCOMPARE(s.received, QByteArray("pr bd\r\n19\r\n>"));
}

// Threshold 0 means no receive events, so the test polls. InputLength 4 caps each read: the 9
// bytes "abcdef\r\n>" come out as 4, 4 and 1, then empty.
void TestPdqComm::pollingWithInputLength()
{
    DevsimProcess sim;
    QVERIFY(startSim(sim));
    Session s(sim.ptyPath(), 0);
    s.comm.SetInputLength(4);
    QVERIFY(s.comm.SetPortOpen(true));
    QVERIFY(s.comm.Output("abcdef\r"));
    QTRY_COMPARE(s.comm.InputCount(), 9); // echo, LF, prompt
    QCOMPARE(s.comm.Input(), QByteArray("abcd"));
    QCOMPARE(s.comm.Input(), QByteArray("ef\r\n"));
    QCOMPARE(s.comm.Input(), QByteArray(">"));
    QCOMPARE(s.comm.Input(), QByteArray());
    QVERIFY(s.events.isEmpty());
}

// Setting InBufferCount to 0 throws away buffered input. The six bytes "xyz\r\n>" vanish, and only
// the next reply "q\r\n>" can be read.
void TestPdqComm::inBufferCountZeroDiscards()
{
    DevsimProcess sim;
    QVERIFY(startSim(sim));
    Session s(sim.ptyPath(), 0);
    s.comm.SetInBufferCount(0); // closed: nothing to do, no failure
    QVERIFY(s.comm.SetPortOpen(true));
    QVERIFY(s.comm.Output("xyz\r"));
    QTRY_COMPARE(s.comm.InBufferCount(), 6);
    s.comm.SetInBufferCount(0);
    QCOMPARE(s.comm.InputCount(), 0);
    QVERIFY(s.comm.Output("q\r"));
    QTRY_COMPARE(s.comm.InputCount(), 4);
    QCOMPARE(s.comm.Input(), QByteArray("q\r\n>"));
}

// The port is read on a thread of its own; a handler that falls behind
// (here it dawdles at first) must still get every byte, once and in order.
void TestPdqComm::fastStreamArrivesWholeAndInOrder()
{
    // Three MiB of numbered lines, sent once the first byte reaches the simulator.
    constexpr qsizetype kBytes = 3 * 1024 * 1024;
    DevsimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--stream-text"), QString::number(kBytes)}), qPrintable(sim.errorString()));
    Session s(sim.ptyPath());
    int events = 0;
    // The first five events each sleep 40 ms, so data piles up on the reader thread while the
    // handler lags.
    QObject::connect(&s.comm, &PDQComm::CommEvent, &s.comm, [&] {
        if (++events <= 5)
            QThread::msleep(40);
    });
    QVERIFY(s.comm.SetPortOpen(true));
    QVERIFY(s.comm.Output("\r")); // the stream starts on the first byte
    QTRY_VERIFY_WITH_TIMEOUT(s.received.size() >= kBytes, 30000);
    // The extra wait catches any surplus or duplicated bytes before the exact size check.
    QTest::qWait(50);
    QCOMPARE(s.received.size(), kBytes);
    // A backlog must not be mistaken for a lost device.
    QVERIFY(!s.events.contains(qmx::comEventPortLost));
    // Numbered lines "00000001: ...\r\n", each one after the other.
    const QList<QByteArray> lines = s.received.split('\n');
    QVERIFY(lines.size() > 1000);
    // The last piece after the final '\n' is skipped; the first line must start "00000001: ", the
    // second "00000002: ", and so on.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray expected = QByteArray::number(i + 1).rightJustified(8, '0') + ": ";
        if (!lines[i].startsWith(expected) || !lines[i].endsWith('\r'))
            QFAIL(qPrintable(QStringLiteral("line %1 is \"%2\"").arg(i + 1).arg(QString::fromLatin1(lines[i]))));
    }
}

// Output fails both before the first open and after a close, and its error says the port is not
// open.
void TestPdqComm::outputOnClosedPortFails()
{
    DevsimProcess sim;
    QVERIFY(startSim(sim));
    Session s(sim.ptyPath());
    QVERIFY(!s.comm.Output("x"));
    QVERIFY(s.comm.ErrorDescription().contains(QLatin1String("not open")));
    QVERIFY(s.comm.SetPortOpen(true));
    QVERIFY(s.comm.SetPortOpen(false));
    QVERIFY(!s.comm.Output("x"));
    QVERIFY(!s.comm.PortOpen());
}

void TestPdqComm::secondOpenReportsPortInUse()
{
    DevsimProcess sim;
    QVERIFY(startSim(sim));
    Session first(sim.ptyPath());
    // Both sessions target the same pty, so the second open must fail while the first holds it.
    Session second(sim.ptyPath());
    QVERIFY(first.comm.SetPortOpen(true));
    QVERIFY(!second.comm.SetPortOpen(true));
    QVERIFY2(second.comm.ErrorDescription().contains(QLatin1String("in use by another program")),
             qPrintable(second.comm.ErrorDescription()));
    // The port number cannot change while the port is open.
    QVERIFY(first.comm.SetPortNumber(3) == false); // not while open
    QVERIFY(first.comm.SetPortOpen(false));
    QVERIFY2(second.comm.SetPortOpen(true), qPrintable(second.comm.ErrorDescription()));
}

// Three open and close cycles on one component; received is cleared each round so every round is
// checked on its own echo.
void TestPdqComm::reopenAfterClose()
{
    DevsimProcess sim;
    QVERIFY(startSim(sim));
    Session s(sim.ptyPath());
    for (int round = 0; round < 3; ++round) {
        s.received.clear();
        QVERIFY2(s.comm.SetPortOpen(true), qPrintable(s.comm.ErrorDescription()));
        QVERIFY(s.comm.Output("v1=7\r"));
        QTRY_COMPARE(s.received, QByteArray("v1=7\r\n>"));
        QVERIFY(s.comm.SetPortOpen(false));
    }
}

// Three ways to lose the device: killing the simulator, stopping it, or removing the device node
// behind a symlink.
void TestPdqComm::vanishingDeviceRaisesPortLost_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("killed") << "kill";
    QTest::newRow("stopped") << "stop";
    QTest::newRow("unplugged behind a link") << "unplug";
}

void TestPdqComm::vanishingDeviceRaisesPortLost()
{
    QFETCH(QString, how);
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("usb-Korvex-if00-port0"));
    DevsimProcess sim;
    // Only unplug passes --link, and ptyPath then reports the link path rather than the pty
    // itself.
    QVERIFY(startSim(sim, how == QLatin1String("unplug") ? QStringList{QStringLiteral("--link"), link} : QStringList{}));
    if (how == QLatin1String("unplug"))
        QCOMPARE(sim.ptyPath(), link);
    Session s(sim.ptyPath());
    QVERIFY(s.comm.SetPortOpen(true));
    QVERIFY(s.comm.Output("a\r"));
    QTRY_COMPARE(s.received, QByteArray("a\r\n>"));

    if (how == QLatin1String("kill"))
        sim.kill();
    else if (how == QLatin1String("stop"))
        sim.stop();
    else
        QVERIFY2(sim.unplug(), qPrintable(sim.errorString()));
    // Loss is reported exactly once and closes the port.
    QTRY_VERIFY(s.events.contains(qmx::comEventPortLost));
    QCOMPARE(s.events.count(qmx::comEventPortLost), 1);
    QVERIFY(!s.comm.PortOpen());
    // The cause as it is, not a stale system error left behind by Qt.
    const QString why = s.comm.ErrorDescription();
    QVERIFY2(why.contains(sim.ptyPath() + QStringLiteral(" (port 7)")), qPrintable(why));
    // The text must end with the Removed loss text and a full stop for all three rows.
    QVERIFY2(why.endsWith(PDQComm::lossText(qmx::LineLoss::Removed) + QLatin1Char('.')), qPrintable(why));
    // A sender still running learns the same cause, not just "not open".
    QVERIFY(!s.comm.Output("b"));
    QCOMPARE(s.comm.ErrorDescription(), why);
    QVERIFY(s.comm.SetPortOpen(false));
    // 300 ms gives the watcher time to run again after the close; the count must stay at one.
    QTest::qWait(300); // a watch tick later: no second event, no crash
    QCOMPARE(s.events.count(qmx::comEventPortLost), 1);

    if (how != QLatin1String("unplug"))
        return;
    // Plugged in again: the same path opens a new device with the old settings.
    QVERIFY2(sim.plugIn(), qPrintable(sim.errorString()));
    // Reopening the same link path after plugIn reaches the new device, with no settings reapplied
    // by the test.
    QVERIFY2(s.comm.SetPortOpen(true), qPrintable(s.comm.ErrorDescription()));
    s.received.clear();
    QVERIFY(s.comm.Output("c\r"));
    QTRY_COMPARE(s.received, QByteArray("c\r\n>"));
}

// LineFacts fields are positional, and omitted ones take their defaults. ENODEV and ENXIO always
// mean Removed. A hang-up with EIO means HungUp, but Removed when the last field is false. A poll
// error, EIO, EBADF or a bare failure mean IoError. ENOTTY alone leaves the line alive.
void TestPdqComm::lineLoss_data()
{
    QTest::addColumn<qmx::LineFacts>("facts");
    QTest::addColumn<int>("loss");   // -1: the line is alive
    using qmx::LineFacts;
    using qmx::LineLoss;
    QTest::newRow("alive") << LineFacts{} << -1;
    QTest::newRow("tcgetattr refused, not a tty") << LineFacts{false, false, false, ENOTTY} << -1;
    QTest::newRow("hang-up, node gone") << LineFacts{false, true, false, EIO, false, false} << int(LineLoss::Removed);
    QTest::newRow("no such device") << LineFacts{false, false, false, ENODEV} << int(LineLoss::Removed);
    QTest::newRow("no such device or address") << LineFacts{false, false, false, ENXIO} << int(LineLoss::Removed);
    QTest::newRow("hang-up, node there") << LineFacts{false, true, false, EIO} << int(LineLoss::HungUp);
    QTest::newRow("poll error") << LineFacts{false, false, true} << int(LineLoss::IoError);
    QTest::newRow("I/O error") << LineFacts{false, false, false, EIO} << int(LineLoss::IoError);
    QTest::newRow("bad handle") << LineFacts{false, false, false, EBADF} << int(LineLoss::IoError);
    QTest::newRow("poll failed") << LineFacts{true} << int(LineLoss::IoError);
    QTest::newRow("driver error, node gone") << LineFacts{false, false, false, 0, true, false} << int(LineLoss::Removed);
    QTest::newRow("driver error") << LineFacts{false, false, false, 0, true} << int(LineLoss::IoError);
}

void TestPdqComm::lineLoss()
{
    QFETCH(qmx::LineFacts, facts);
    QFETCH(int, loss);
    const auto found = PDQComm::lineLoss(facts);
    // An empty result is compared as -1, the table's marker for a live line.
    QCOMPARE(found ? int(*found) : -1, loss);
    if (found) {
        const QString text = PDQComm::lossText(*found);
        QVERIFY(!text.isEmpty());
        // Every loss text must be non-empty and must not contain the phrase "File exists".
        QVERIFY(!text.contains(QLatin1String("File exists")));
    }
}

// The simulator logs each transfer with a timestamp, a direction, hex bytes and a bar-enclosed
// text column, plus a LINE note for each line it received. IN bytes are what the device received,
// and OUT bytes are what it sent.
void TestPdqComm::logRecordsBothDirections()
{
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("sim.log"));
    DevsimProcess sim;
    QVERIFY(startSim(sim, {QStringLiteral("--log"), logPath}));
    Session s(sim.ptyPath());
    QVERIFY(s.comm.SetPortOpen(true));
    // An explicit length of 2 keeps the control byte, so the log must carry a non-printable byte
    // in both hex and text columns.
    QVERIFY(s.comm.Output(QByteArray("a\x01", 2)));
    QVERIFY(s.comm.Output("\r"));
    QTRY_VERIFY(s.received.endsWith('>'));
    // Stopping the simulator before reading the log lets it finish writing the file.
    sim.stop();

    QFile file(logPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray in, out;
    // Capture 1 is the direction, 2 the hex pairs and 3 the text column between the bars.
    const QRegularExpression line(QStringLiteral(R"(^\d{4}-\d\d-\d\dT[\d:.]+ (IN |OUT) ((?:[0-9a-f]{2} ?)+) \|(.*)\|$)"));
    // The device's own notes: each line it received.
    const QRegularExpression note(QStringLiteral(R"(^\d{4}-\d\d-\d\dT[\d:.]+ LINE )"));
    QList<QByteArray> notes;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        if (raw.isEmpty())
            continue;
        if (const auto n = note.match(QString::fromLatin1(raw)); n.hasMatch()) {
            notes << raw.mid(n.capturedLength());
            continue;
        }
        const auto m = line.match(QString::fromLatin1(raw));
        QVERIFY2(m.hasMatch(), raw.constData());
        const QByteArray bytes = QByteArray::fromHex(m.captured(2).toLatin1());
        // The text column holds one character per byte, so its length must equal the decoded hex
        // length.
        QCOMPARE(m.captured(3).size(), bytes.size());
        (m.captured(1) == QLatin1String("IN ") ? in : out) += bytes;
    }
    // The device received both writes joined, "a\x01\r", while its single LINE note holds the line
    // without the CR.
    QCOMPARE(in, QByteArray("a\x01\r"));
    // Everything the device sent must equal everything the component delivered to the handler.
    QCOMPARE(out, s.received);
    QCOMPARE(notes, QList<QByteArray>{QByteArray("a\x01", 2)});
}

// A core application with an event loop, needed for queued signal delivery and the QTRY_* waits.
QTEST_GUILESS_MAIN(TestPdqComm)
#include "tst_pdqcomm.moc"
