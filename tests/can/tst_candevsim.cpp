/*
 * Tests the CAN interface simulator. A CanDevice is fed byte chunks together with the line
 * settings they were sent at, and its onBytes answer is compared with ACK, NAK or reply text. The
 * tests check which lines each device kind accepts, what configuration accepted lines store, how
 * GETcfg and RECALL report that configuration, commands forced to fail through the constructor,
 * and the rule that the device hears only lines sent at its current rate. A final test starts the
 * standalone simulator, talks to it over its pseudo-terminal with raw termios calls, and checks
 * the byte log it writes.
 */
#include "candevice.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using devsim::CanDevice;
using devsim::LineSettings;

namespace {

// These are the one-byte answers to an accepted and a refused line.
const QByteArray ACK("\x06");
const QByteArray NAK("\x15");

// Builds line settings at the given rate and data bits. The device stays silent when either of
// them differs from its own.
LineSettings at(int baud, int dataBits = 8)
{
    LineSettings s;
    s.baud = baud;
    s.dataBits = dataBits;
    return s;
}

// Splits a reply into lines. It drops the empty piece after the last LF and chops the CR before
// each LF, so "A = 1\r\nB = 2\r\n" gives "A = 1" and "B = 2".
QList<QByteArray> replyLines(const QByteArray &reply)
{
    QList<QByteArray> lines = reply.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &l : lines)
        l.chop(1); // CR
    return lines;
}

// The client side of the simulator's pseudo-terminal.
class PtyClient {
public:
    ~PtyClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool open(const QString &path, speed_t speed)
    {
        // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal. The
        // speed is set immediately because the simulator answers only at its own rate.
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY);
        return m_fd >= 0 && setSpeed(speed);
    }
    bool setSpeed(speed_t speed)
    {
        // Raw mode stops the terminal driver from echoing or translating CR and LF, so bytes pass
        // unchanged in both directions.
        termios t{};
        if (::tcgetattr(m_fd, &t) != 0)
            return false;
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
        // TCSANOW applies the settings without waiting for pending output to drain.
        return ::tcsetattr(m_fd, TCSANOW, &t) == 0;
    }
    // Writes a line and collects what comes back within ms milliseconds,
    // returning early once `enough` bytes arrived.
    QByteArray ask(const QByteArray &line, int ms, qsizetype enough = 1)
    {
        // A short write returns a text that matches no expected reply, so the caller's comparison
        // fails.
        if (::write(m_fd, line.constData(), size_t(line.size())) != line.size())
            return "write failed";
        QByteArray got;
        QElapsedTimer clock;
        clock.start();
        // Polls in 50 ms slices so the time limit is checked often. An empty result means nothing
        // arrived within ms.
        while (got.size() < enough && clock.elapsed() < ms) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                char buf[256];
                const ssize_t n = ::read(m_fd, buf, sizeof buf);
                if (n > 0)
                    got.append(buf, n);
            }
        }
        return got;
    }

private:
    // Stays -1 until open succeeds, and the destructor closes only a valid descriptor.
    int m_fd = -1;
};

} // namespace

class TestCanDevsim : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answersEveryLine_data();
    void answersEveryLine();
    void dongleKeepsItsConfiguration();
    void moduleKeepsItsConfiguration();
    void presetsChangeTheBusSideOnly();
    void refusesTheFailedCommand();
    void answersOnlyAtItsRate();
    void moduleRateFollowsAReset();
    void registryKnowsTheInterfaces();
    void simulatorOverAPseudoTerminal();
};

void TestCanDevsim::answersEveryLine_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("answer");

    // Row names carry the kind and the trimmed line, percent-encoded except for ':' and '=' so
    // that control bytes stay readable; for example, the one-byte line becomes "dongle %05".
    const int dongle = int(CanDevice::Kind::Dongle), module = int(CanDevice::Kind::Module);
    const auto row = [module](int kind, const char *line, const QByteArray &answer) {
        const QByteArray name = (kind == module ? "module " : "dongle ") + QByteArray(line).trimmed().toPercentEncoding(":=");
        QTest::newRow(name.constData()) << kind << QByteArray(line) << answer;
    };
    // The dongle takes ':' lines ending in CR. Registers need a "C_" or "M1_" to "M3_" target and
    // two upper-case hex digits, BAUD needs a known rate, and bare commands take no argument.
    row(dongle, ":C_BTR0=43\r", ACK);
    row(dongle, ":C_LGML1=F8\r", ACK);
    row(dongle, ":M3_LAR1=38\r", ACK);
    row(dongle, ":M2_XTD=1\r", ACK);
    row(dongle, ":M2_MCFG=08\r", ACK);
    row(dongle, ":BAUD=9600\r", ACK);
    row(dongle, "\x05", ACK);
    for (const char *plain : {":PGMcfg\r", ":ENDcfg\r", ":RESETpgm\r", ":setDNet\r", ":setCAN\r", ":setCOpen\r",
                              ":INIT\r", ":SAVE\r"})
        row(dongle, plain, ACK);
    row(dongle, ":BTR0=43\r", NAK);         // no target
    row(dongle, ":M1_BTR0=43\r", NAK);      // wrong target
    row(dongle, ":C_BTR0=4f\r", NAK);       // lower-case hex
    row(dongle, ":C_BTR0=043\r", NAK);      // the module's three digits
    // XTD accepts only 0 or 1, frames stop at 3, and bare commands such as GETcfg refuse an
    // argument.
    row(dongle, ":M2_XTD=2\r", NAK);
    row(dongle, ":XTD=1\r", NAK);
    row(dongle, ":M4_UAR0=11\r", NAK);
    row(dongle, ":GETcfg=1\r", NAK);
    row(dongle, ":C_BAUD=9600\r", NAK);
    row(dongle, ":BAUD=1234\r", NAK);
    // The dongle refuses module-only commands whatever format they are written in.
    row(dongle, ":RECALL\r", NAK);
    row(dongle, ":LMODE=1\r", NAK);
    row(dongle, "BTR0=43\r\n", NAK);        // the module's format
    // VER is answered with its version line instead of an ACK.
    row(dongle, ":VER\r", QByteArray("CAN DONGLE V2.10\r\n"));
    // The module takes lines ending in CR LF with three hex digits. A mask's first digit must be
    // 0, and a frame register's first digit is its frame, 1 to 3, so "043" and the two-digit "43"
    // are refused.
    row(module, "BTR0=43\r\n", ACK);
    row(module, "GMS0=0FF\r\n", ACK);
    row(module, "GMS0=1FF\r\n", NAK);
    row(module, "UAR0=143\r\n", ACK);
    row(module, "LAR1=338\r\n", ACK);
    row(module, "UAR0=043\r\n", NAK);
    row(module, "UAR0=43\r\n", NAK);
    row(module, "MCFG=208\r\n", ACK);
    // FRM takes frame 1 to 3 as its first digit, LMODE takes 0 or 1, LADDR takes one character,
    // and LBAUD takes only a listed code.
    row(module, "FRM=110\r\n", ACK);
    row(module, "FRM=311\r\n", ACK);
    row(module, "FRM=412\r\n", NAK);
    row(module, "FRM=5\r\n", NAK);
    row(module, "LMODE=1\r\n", ACK);
    row(module, "LMODE=2\r\n", NAK);
    row(module, "LADDR=A\r\n", ACK);
    row(module, "LADDR=AB\r\n", NAK);
    row(module, "LPRMPT=#\r\n", ACK);
    row(module, "LBAUD=19\r\n", ACK);
    row(module, "LBAUD=24\r\n", NAK);
    row(module, "CDEL=12\r\n", ACK);
    row(module, "INIT\r\n", ACK);
    row(module, "VER\r\n", QByteArray("MicroTAVO CAN MODULE V1.05\r\n"));
    row(module, ":C_BTR0=43\r", ACK);       // its dongle side
    row(module, ":M1_XTD=1\r", ACK);
    row(module, "NOSUCH\r\n", NAK);
}

void TestCanDevsim::answersEveryLine()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, answer);
    // Each row gets a fresh device, so no line depends on an earlier one.
    CanDevice dev{CanDevice::Kind(kind)};
    QCOMPARE(dev.onBytes(line, at(9600)), answer);
}

void TestCanDevsim::dongleKeepsItsConfiguration()
{
    CanDevice dev(CanDevice::Kind::Dongle);
    // One chunk holding several lines, and one line split over two chunks.
    QCOMPARE(dev.onBytes(":C_BTR0=12\r:C_GMS1=E0\r:M1_XTD=1\r:M1_UA", at(9600)), ACK + ACK + ACK);
    // This chunk completes the leftover ":M1_UA", so its first ACK belongs to :M1_UAR0=AB.
    QCOMPARE(dev.onBytes("R0=AB\r:M2_MCFG=00\r:M2_LAR1=58\r", at(9600)), ACK + ACK + ACK);
    // GETcfg answers with 35 "NAME = value" lines: a header, the rate, the controller registers
    // and per-frame blocks that hold the values just set.
    const QList<QByteArray> lines = replyLines(dev.onBytes(":GETcfg\r", at(9600)));
    QCOMPARE(lines.size(), 35);
    for (const QByteArray &l : lines)
        QVERIFY2(l.contains(" = "), l.constData());
    QCOMPARE(lines.at(0), QByteArray("CAN DONGLE = V2.10"));
    QCOMPARE(lines.at(4), QByteArray("BAUD = 9600"));
    QCOMPARE(lines.at(7), QByteArray("BTR0 = 12"));
    QCOMPARE(lines.at(10), QByteArray("GMS1 = E0"));
    QCOMPARE(lines.at(18), QByteArray("M1_SIZE = 29"));
    QCOMPARE(lines.at(19), QByteArray("M1_UAR0 = AB"));
    QCOMPARE(lines.at(27), QByteArray("M2_MCFG = 00"));
    QCOMPARE(lines.at(31), QByteArray("M2_LAR1 = 58"));
    QCOMPARE(dev.config().frames[1].flags, 0);
}

void TestCanDevsim::moduleKeepsItsConfiguration()
{
    CanDevice dev(CanDevice::Kind::Module);
    for (const char *line : {"BTR0=41\r\n", "GMS0=012\r\n", "FRM=211\r\n", "UAR0=2AB\r\n", "LAR1=2C8\r\n", "LMODE=1\r\n",
                             "LADDR=Q\r\n", "LPRMPT=%\r\n", "LBAUD=38\r\n", "CDEL=9\r\n"})
        QCOMPARE(dev.onBytes(line, at(9600)), ACK);
    // RECALL answers with a 36-byte block of 34 single-byte values followed by CR LF.
    const QByteArray block = dev.onBytes("RECALL\r\n", at(9600));
    QCOMPARE(block.size(), 36);
    QVERIFY(block.endsWith("\r\n"));
    // Reads the byte at a 1-based position as unsigned, so a value such as 0xAB compares as 171.
    const auto code = [&block](int position) { return int(static_cast<unsigned char>(block.at(position - 1))); };
    QCOMPARE(code(1), 0x41);
    QCOMPARE(code(3), 0x12);
    QCOMPARE(code(9), 1);
    QCOMPARE(code(16), 2);
    QCOMPARE(code(17), 1);   // frame 2 receives
    QCOMPARE(code(18), 1);   // with 29-bit identifiers
    // A three-digit frame line stores only its last two hex digits as the register byte, so
    // "UAR0=2AB" stores 0xAB.
    QCOMPARE(code(19), 0xAB);
    QCOMPARE(code(22), 0xC8);
    QCOMPARE(code(23), 3);
    QCOMPARE(code(30), 1);
    QCOMPARE(code(31), int('Q'));
    QCOMPARE(code(32), int('%'));
    QCOMPARE(code(33), 3);   // 38400
    QCOMPARE(code(34), 9);
}

void TestCanDevsim::presetsChangeTheBusSideOnly()
{
    CanDevice dev(CanDevice::Kind::Module);
    // Gives the module a device name and a timing value before the preset is sent.
    dev.onBytes("LADDR=Q\r\nBTR0=11\r\n", at(9600));
    QCOMPARE(dev.onBytes("setDNet\r\n", at(9600)), ACK);
    // setDNet overwrote BTR0 with its own value and set the profile, but the device name from
    // LADDR survived.
    QCOMPARE(dev.config().btr0, 0x40);
    QCOMPARE(dev.config().profile, QByteArray("DNET"));
    QCOMPARE(dev.config().deviceName, 'Q');
    // The module also accepts INIT in dongle format, which loads another pair of timing values.
    QCOMPARE(dev.onBytes(":INIT\r", at(9600)), ACK);
    QCOMPARE(dev.config().btr0, 0x53);
    QCOMPARE(dev.config().btr1, 0x34);
}

void TestCanDevsim::refusesTheFailedCommand()
{
    // The third constructor argument names one command that the device refuses with NAK.
    CanDevice dev(CanDevice::Kind::Dongle, 9600, QStringLiteral("BTR0"));
    const int before = dev.config().btr0;
    QCOMPARE(dev.onBytes(":C_BTR0=12\r", at(9600)), NAK);
    // A refused write leaves the stored value as it was, and other commands still succeed.
    QCOMPARE(dev.config().btr0, before);
    QCOMPARE(dev.onBytes(":C_BTR1=12\r", at(9600)), ACK);
    CanDevice silent(CanDevice::Kind::Dongle, 9600, QStringLiteral("GETcfg"));
    // A refused GETcfg gives a NAK in place of its configuration lines.
    QCOMPARE(silent.onBytes(":GETcfg\r", at(9600)), NAK);
    CanDevice module(CanDevice::Kind::Module, 9600, QStringLiteral("LBAUD"));
    QCOMPARE(module.onBytes("LBAUD=19\r\n", at(9600)), NAK);
}

void TestCanDevsim::answersOnlyAtItsRate()
{
    CanDevice dev(CanDevice::Kind::Dongle);
    // Nothing comes back when the rate or the data bits differ from the device's 9600 baud and 8
    // bits.
    QVERIFY(dev.onBytes(":C_BTR0=12\r", at(19200)).isEmpty());
    QVERIFY(dev.onBytes(":C_BTR0=12\r", at(9600, 7)).isEmpty());
    // A line begun at the wrong rate is lost.
    QVERIFY(dev.onBytes(":C_BT", at(19200)).isEmpty());
    // Only the tail "R0=12" is parsed, which lacks the leading ':', so it gets a NAK.
    QCOMPARE(dev.onBytes("R0=12\r", at(9600)), NAK);
    // Acknowledged at the old rate, then heard only at the new one.
    QCOMPARE(dev.onBytes(":BAUD=19200\r", at(9600)), ACK);
    // The rate and its stored code (19 for 19200) change together, and GETcfg reports the new
    // rate.
    QCOMPARE(dev.baud(), 19200);
    QVERIFY(dev.onBytes(":C_BTR0=12\r", at(9600)).isEmpty());
    QCOMPARE(dev.onBytes(":C_BTR0=12\r", at(19200)), ACK);
    QCOMPARE(dev.config().baudCode, 19);
    QVERIFY(dev.getcfgReply().contains("BAUD = 19200\r\n"));
}

void TestCanDevsim::moduleRateFollowsAReset()
{
    // On the module, LBAUD only records the rate. The device keeps answering at 9600 until a
    // RESETpgm applies it.
    CanDevice dev(CanDevice::Kind::Module);
    QCOMPARE(dev.onBytes("LBAUD=19\r\n", at(9600)), ACK);
    QCOMPARE(dev.baud(), 9600);
    QCOMPARE(dev.onBytes("BTR0=12\r\n", at(9600)), ACK);
    QCOMPARE(dev.onBytes(":RESETpgm\r", at(9600)), ACK);
    QCOMPARE(dev.baud(), 19200);
    // After the reset, lines sent at 9600 go unheard.
    QVERIFY(dev.onBytes("BTR0=12\r\n", at(9600)).isEmpty());
    QCOMPARE(dev.onBytes("BTR0=12\r\n", at(19200)), ACK);
    // BAUD (its dongle side) changes at once, and drops a pending LBAUD.
    QCOMPARE(dev.onBytes("LBAUD=48\r\n", at(19200)), ACK);
    QCOMPARE(dev.onBytes(":BAUD=9600\r", at(19200)), ACK);
    // Because the pending LBAUD was dropped, the module-format reset leaves the rate at the 9600
    // set by BAUD rather than 4800.
    QCOMPARE(dev.onBytes("RESETpgm\r\n", at(9600)), ACK);
    QCOMPARE(dev.baud(), 9600);
}

void TestCanDevsim::registryKnowsTheInterfaces()
{
    // Device names are matched without regard to case, and each one both creates a device and
    // yields a kind.
    for (const char *name : {"can-dongle", "can-monitor", "can-module", "CAN-Dongle"}) {
        QVERIFY(devsim::createDevice(QLatin1String(name)));
        QVERIFY(CanDevice::kindFromName(QLatin1String(name)));
    }
    // The bare prefix "can" matches no kind.
    QVERIFY(!CanDevice::kindFromName(QStringLiteral("can")));
    CanDevice monitor(CanDevice::Kind::Monitor);
    QVERIFY(monitor.getcfgReply().startsWith("CAN MONITOR = "));
}

void TestCanDevsim::simulatorOverAPseudoTerminal()
{
    // This test needs the simulator executable named by QMX_DEVSIM and is skipped otherwise.
    const QString devsimPath = qEnvironmentVariable("QMX_DEVSIM");
    if (devsimPath.isEmpty())
        QSKIP("QMX_DEVSIM is not set");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString log = dir.filePath(QStringLiteral("can.log"));
    QProcess sim;
    // --fail GMS0 makes the simulator refuse GMS0, and --log names the file it writes its traffic
    // to.
    sim.start(devsimPath, {QStringLiteral("--device"), QStringLiteral("can-dongle"), QStringLiteral("--fail"),
                           QStringLiteral("GMS0"), QStringLiteral("--log"), log});
    QVERIFY(sim.waitForStarted(10000));
    QByteArray first;
    // The simulator's first output line is the path of its pseudo-terminal. The loop waits up to
    // 200 × 100 ms for a complete line.
    for (int i = 0; i < 200 && !first.contains('\n'); ++i) {
        sim.waitForReadyRead(100);
        first += sim.readAllStandardOutput();
    }
    const QString path = QString::fromLocal8Bit(first.trimmed());
    QVERIFY2(path.startsWith(QLatin1String("/dev/")), qPrintable(path));
    {
        // The scope closes the port before the simulator is told to end.
        PtyClient port;
        QVERIFY(port.open(path, B9600));
        QCOMPARE(port.ask(":C_BTR0=21\r", 10000), ACK);
        QCOMPARE(port.ask(":C_GMS0=00\r", 10000), NAK);
        // BAUD is acknowledged at 9600, and after that the simulator hears only 19200.
        QCOMPARE(port.ask(":BAUD=19200\r", 10000), ACK);
        // Still at 9600: the interface no longer understands.
        QVERIFY(port.ask(":C_BTR1=2F\r", 300).isEmpty());
        QVERIFY(port.setSpeed(B19200));
        QCOMPARE(port.ask(":C_BTR1=2F\r", 10000), ACK);
        // Waits for 400 bytes rather than the first chunk, so the multi-line GETcfg reply is long
        // enough to contain the lines checked.
        const QByteArray cfg = port.ask(":GETcfg\r", 10000, 400);
        QVERIFY2(cfg.contains("BTR0 = 21\r\n") && cfg.contains("BAUD = 19200\r\n"), cfg.constData());
    }
    sim.closeWriteChannel(); // its standard input is a pipe: it ends
    QVERIFY(sim.waitForFinished(10000));
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Each logged byte appears in hex, followed by a column of printable characters with '.' for
    // the others, such as CR.
    QVERIFY(text.contains("IN  3a 43 5f 42 54 52 30 3d 32 31 0d |:C_BTR0=21.|"));
    QVERIFY(text.contains("OUT 06 |.|"));
}

QTEST_GUILESS_MAIN(TestCanDevsim)
#include "tst_candevsim.moc"
