// The bit-banging engine at pin level against a simulated SPI device, its
// delay calibration, the port list and the parallel port's failure reports.
#include "parport.h"
#include "spiengine.h"
#include "spiports.h"
#include "spisimdevice.h"

#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QtTest>

#include <cerrno>

using namespace qmx;
using Pin = SpiSimDevice::Pin;
using Change = SpiSimDevice::PinChange;

// Lets SpiStatus serve as a QTest data column and be read with QFETCH in parportFailures.
Q_DECLARE_METATYPE(qmx::SpiStatus)

namespace {

// The two registers as a logic analyser on the pins sees them: every data
// register write as two hex digits, every status read as "r". The device
// behind it puts the next bit of its answer on MISO (most significant first)
// at each rising SCK; other status bits read as 1.
class TracePort : public SpiPortAccess {
public:
    // The answer is held for the whole frame; each status read picks its bit by the number of SCK
    // rises so far, not by the number of reads.
    explicit TracePort(QByteArray answer) : m_answer(std::move(answer)) {}
    quint32 baseAddress() const override { return 0x378; }
    void writeData(quint8 value) override
    {
        // A rise is a write with bit 0 set after one with it clear, and bit 0 is SCK in the
        // expected traces (00 01 00), so repeated writes with SCK high count only once.
        if (!(m_data & 0x01) && (value & 0x01))
            ++m_rises;
        m_data = value;
        trace << QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0'));
    }
    quint8 readStatus() override
    {
        trace << QStringLiteral("r");
        // With no rise yet the bit is -1 and MISO reads low; after the first rise bit 0 is the top
        // bit of the first byte, so an answer of 80 reads 1 once and then 0, and reads past the
        // answer's last bit also give 0.
        const int bit = m_rises - 1;
        const bool miso = bit >= 0 && bit < m_answer.size() * 8 && (quint8(m_answer[bit / 8]) & (0x80 >> bit % 8));
        // 0xFF and 0xF7 differ only in bit 3, so an engine that took MISO from any other status
        // bit would read every bit as 1.
        return miso ? 0xFF : 0xF7;
    }
    // Each access is appended as text in order; pinTrace joins it with spaces and compares it
    // whole.
    QStringList trace;

private:
    QByteArray m_answer;
    // Starts at 0x04, the value each expected trace ends on, so a first write with bit 0 set
    // counts as a rise.
    quint8 m_data = 0x04;
    int m_rises = 0;
};

} // namespace

// QtTest runs each private slot as a test; a slot ending in _data builds the rows that the slot of
// the same name reads with QFETCH.
class TestSpiEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void portEntries();
    void byteA5OnTheWire();
    void pinTrace_data();
    void pinTrace();
    void answers_data();
    void answers();
    void emptyFramePulsesCs();
    void delaysFromCount_data();
    void delaysFromCount();
    void calibrationOnInjectedClock();
    void calibrationTakesHalfASecond();
    void parportFailures_data();
    void parportFailures();
    void parportOnThisSystem();
};

void TestSpiEngine::portEntries()
{
    const QStringList texts = spiPortEntryTexts();
    // Forty entries: four parallel ports first, then 36 USB adapter COM ports.
    QCOMPARE(texts.size(), 40);
    QCOMPARE(texts.first(), QStringLiteral("Lpt1-SPI"));
    QCOMPARE(texts.at(3), QStringLiteral("Lpt4-SPI"));
    QCOMPARE(texts.at(4), QStringLiteral("Com1-USB SPI"));
    QCOMPARE(texts.last(), QStringLiteral("Com36-USB SPI"));
    // spiPortEntry counts from 1 while the text list counts from 0, so entry 4 is texts.at(3),
    // entry 5 is the first COM port, and 0 and 41 lie outside the list.
    QCOMPARE(*spiPortEntry(4), (SpiPortEntry{4, SpiTransportKind::ParallelPort, 4, QStringLiteral("Lpt4-SPI")}));
    QCOMPARE(*spiPortEntry(5), (SpiPortEntry{5, SpiTransportKind::UsbAdapter, 1, QStringLiteral("Com1-USB SPI")}));
    QCOMPARE(*spiPortEntry(40), (SpiPortEntry{40, SpiTransportKind::UsbAdapter, 36, QStringLiteral("Com36-USB SPI")}));
    QVERIFY(!spiPortEntry(0));
    QVERIFY(!spiPortEntry(41));
}

void TestSpiEngine::byteA5OnTheWire()
{
    SpiSimDevice dev;
    SpiEngine engine(dev, SpiDelays{0, 0});
    // idle() writes the idle image before any frame, and that write gives the record's first
    // change, CS high.
    engine.idle();
    // The default device answers 00 to this byte; the checks below are about what reached the
    // pins.
    QCOMPARE(engine.SPI_Frame(QByteArray("\xA5", 1)), QByteArray(1, '\0'));

    // MOSI as seen on each rising SCK, and CS low from before the first
    // edge until after the last.
    QList<int> mosiAtRise;
    // CS starts high, so a clock edge seen before CS falls fails the check below.
    bool mosi = false, cs = true;
    int csLowAt = -1, csHighAt = -1;
    const QList<Change> &changes = dev.pinChanges();
    for (int i = 0; i < changes.size(); ++i) {
        const Change &c = changes[i];
        if (c.pin == Pin::Mosi)
            mosi = c.high;
        if (c.pin == Pin::Cs) {
            cs = c.high;
            (c.high ? csHighAt : csLowAt) = i;
        }
        if (c.pin == Pin::Sck && c.high) {
            QVERIFY2(!cs, "clock edge with CS high");
            mosiAtRise << (mosi ? 1 : 0);
        }
    }
    // A5 is 1010 0101, sent most significant bit first.
    QCOMPARE(mosiAtRise, (QList<int>{1, 0, 1, 0, 0, 1, 0, 1}));
    QCOMPARE(changes.first(), (Change{Pin::Cs, true}));  // the idle image
    QCOMPARE(changes.at(1), (Change{Pin::Cs, false}));
    QCOMPARE(changes.last(), (Change{Pin::Cs, true}));
    QCOMPARE(csLowAt, 1);
    QCOMPARE(csHighAt, changes.size() - 1);
    // MOSI and CS may change only while SCK is low.
    QCOMPARE(dev.changesWhileClockHigh(), 0);
    QCOMPARE(engine.dataImage(), spipin::Idle);
    // Bits 0 to 2 are SCK, MOSI and CS; any higher bit set in a data write fails.
    for (char v : dev.dataWrites())
        QVERIFY2((quint8(v) & ~0x07) == 0, "a data bit other than SCK, MOSI, CS was set");
    QCOMPARE(dev.framesIn(), (QList<QByteArray>{QByteArray("\xA5", 1)}));
}

// Bytes that read differently bit-reversed or shifted, against the register
// sequence written out by hand: per bit MOSI with SCK low, SCK high, SCK low,
// then MISO read; the image once more after the byte; CS low before the
// frame and high after it. "|" only separates bits.
void TestSpiEngine::pinTrace_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("trace");
    // First row: 01 sends seven zero bits as 00 01 00 r and its last bit as 02 03 02 r, since MOSI
    // is bit 1; the repeated image 02 follows, then 00 drops MOSI and 04 raises CS. The answer 80
    // puts a 1 on MISO only after the first rise.
    QTest::newRow("01 out, 80 in") << QByteArray::fromHex("01") << QByteArray::fromHex("80")
                                   << "00 | 00 01 00 r | 00 01 00 r | 00 01 00 r | 00 01 00 r | 00 01 00 r"
                                      " | 00 01 00 r | 00 01 00 r | 02 03 02 r | 02 | 00 04";
    QTest::newRow("80 out, 01 in") << QByteArray::fromHex("80") << QByteArray::fromHex("01")
                                   << "00 | 02 03 02 r | 00 01 00 r | 00 01 00 r | 00 01 00 r | 00 01 00 r"
                                      " | 00 01 00 r | 00 01 00 r | 00 01 00 r | 00 | 00 04";
    QTest::newRow("12 out, B4 in") << QByteArray::fromHex("12") << QByteArray::fromHex("b4")
                                   << "00 | 00 01 00 r | 00 01 00 r | 00 01 00 r | 02 03 02 r | 00 01 00 r"
                                      " | 00 01 00 r | 02 03 02 r | 00 01 00 r | 00 | 00 04";
    QTest::newRow("B4 out, 12 in") << QByteArray::fromHex("b4") << QByteArray::fromHex("12")
                                   << "00 | 02 03 02 r | 00 01 00 r | 02 03 02 r | 02 03 02 r | 00 01 00 r"
                                      " | 02 03 02 r | 00 01 00 r | 00 01 00 r | 00 | 00 04";
    // Two bytes in one frame: CS falls once (the leading 00) and rises once (the closing 04), and
    // between the bytes only the first byte's image, 02, is written again.
    QTest::newRow("01 80 out, 12 B4 in")
        << QByteArray::fromHex("0180") << QByteArray::fromHex("12b4")
        << "00 | 00 01 00 r | 00 01 00 r | 00 01 00 r | 00 01 00 r | 00 01 00 r | 00 01 00 r | 00 01 00 r"
           " | 02 03 02 r | 02 | 02 03 02 r | 00 01 00 r | 00 01 00 r | 00 01 00 r | 00 01 00 r | 00 01 00 r"
           " | 00 01 00 r | 00 01 00 r | 00 | 00 04";
}

void TestSpiEngine::pinTrace()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, answer);
    QFETCH(QString, trace);
    TracePort port(answer);
    SpiEngine engine(port, SpiDelays{0, 0});
    QCOMPARE(engine.SPI_Frame(sent), answer);
    // remove("| ") turns "00 | 00 01" into "00 00 01", the form that join(u' ') produces.
    QCOMPARE(port.trace.join(u' '), trace.remove(QStringLiteral("| ")));
}

void TestSpiEngine::answers_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("sequence");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    // sent1 is also the first frame sent in answers, so the echo row's second reply is its first
    // two bytes.
    const QByteArray sent1 = QByteArray::fromHex("00a5ff3c");
    QTest::newRow("MISO tied high") << int(SpiSimDevice::Answer::TiedHigh) << QByteArray()
                                    << QByteArray::fromHex("ffffffff") << QByteArray::fromHex("ffff");
    QTest::newRow("MISO tied low") << int(SpiSimDevice::Answer::TiedLow) << QByteArray()
                                   << QByteArray::fromHex("00000000") << QByteArray::fromHex("0000");
    // In the four-byte frame the three sequence bytes are followed by 00, and the next frame
    // starts the sequence over at 81 c3.
    QTest::newRow("sequence") << int(SpiSimDevice::Answer::Sequence) << QByteArray::fromHex("81c37e")
                              << QByteArray::fromHex("81c37e00") << QByteArray::fromHex("81c3");
    // Nothing came before the first frame, so it echoes zeros; the two-byte second frame gets 00
    // a5.
    QTest::newRow("echo of the previous frame") << int(SpiSimDevice::Answer::EchoPrevious) << QByteArray()
                                                << QByteArray::fromHex("00000000") << sent1.left(2);
}

void TestSpiEngine::answers()
{
    QFETCH(int, answer);
    QFETCH(QByteArray, sequence);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    SpiSimDevice dev;
    dev.setSequence(sequence);
    dev.setAnswer(SpiSimDevice::Answer(answer));
    // Unlike the pin tests, this one uses nonzero delays and expects the same answers.
    SpiEngine engine(dev, SpiDelays{1, 1});
    engine.idle();
    // The device's other status bits are set: only bit 3 may count.
    QCOMPARE(engine.SPI_Frame(QByteArray::fromHex("00a5ff3c")), first);
    QCOMPARE(engine.SPI_Frame(QByteArray::fromHex("1234")), second);
    QCOMPARE(dev.framesIn(), (QList<QByteArray>{QByteArray::fromHex("00a5ff3c"), QByteArray::fromHex("1234")}));
}

void TestSpiEngine::emptyFramePulsesCs()
{
    SpiSimDevice dev;
    SpiEngine engine(dev);
    engine.idle();
    // clearRecord drops the idle image, so the record checked below holds only the frame.
    dev.clearRecord();
    QVERIFY(engine.SPI_Frame({}).isEmpty());
    // An empty frame still lowers and raises CS, with no SCK edge in between.
    QCOMPARE(dev.pinChanges(), (QList<Change>{{Pin::Cs, false}, {Pin::Cs, true}}));
    QCOMPARE(dev.framesIn(), QList<QByteArray>{QByteArray()});
}

void TestSpiEngine::delaysFromCount_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<bool>("nt");
    QTest::addColumn<int>("clock");
    QTest::addColumn<int>("byte");
    // The expected values fit the count divided by 1600 for the clock and by 2132 for the byte on
    // NT (by 7 and 9 otherwise), taken to the nearest whole number, with 4 and 3 as the least:
    // 3200000 gives 2000 and 1500.9, so 1501, and 1600000 gives 1000 and 750.5 rounded down to
    // 750. Old-system 100 gives 14.3 and 11.1, so 14 and 11.
    QTest::newRow("nothing counted") << qint64(0) << true << 4 << 3;
    QTest::newRow("NT, 3 x 2132 is not enough") << qint64(6396) << true << 4 << 3;
    QTest::newRow("NT, rounded to nearest") << qint64(3200000) << true << 2000 << 1501;
    QTest::newRow("NT, rounded down") << qint64(1600000) << true << 1000 << 750;
    QTest::newRow("old system, 3 x 9 is not enough") << qint64(27) << false << 4 << 3;
    QTest::newRow("old system") << qint64(100) << false << 14 << 11;
}

void TestSpiEngine::delaysFromCount()
{
    QFETCH(qint64, count);
    QFETCH(bool, nt);
    QFETCH(int, clock);
    QFETCH(int, byte);
    QCOMPARE(spiDelaysForCount(count, nt), (SpiDelays{clock, byte}));
}

void TestSpiEngine::calibrationOnInjectedClock()
{
    // A slow system: every clock read takes 0.2 s, two turns in the half second.
    double slow = 0;
    // Each read advances 0.2 s, so only two turns fit in the half second and the result falls to
    // the least values, 4 and 3.
    QCOMPARE(Calibrate_SPI_Delays(true, [&] { return slow += 0.2; }), (SpiDelays{4, 3}));
    // 2^-16 s per read (exact in binary): 32767 turns before 0.5 s.
    qint64 reads = 0;
    const auto fast = [&] { return double(reads++) / 65536.0; };
    // The clock reaches 0.5 s on read 32768, and 32767 turns are counted before it.
    QCOMPARE(spiCalibrationCount(fast), qint64(32767));
    // The lambda keeps counting across calls, so each calibration needs the clock reset to 0.
    reads = 0;
    // 32767 / 1600 is 20.48 and 32767 / 2132 is 15.37, giving 20 and 15.
    QCOMPARE(Calibrate_SPI_Delays(true, fast), (SpiDelays{20, 15}));
    reads = 0;
    // Without NT: 32767 / 7 is 4681 and 32767 / 9 is 3640.8, rounded to 3641.
    QCOMPARE(Calibrate_SPI_Delays(false, fast), (SpiDelays{4681, 3641}));
}

void TestSpiEngine::calibrationTakesHalfASecond()
{
    QElapsedTimer t;
    t.start();
    // Uses the real clock, so this test itself takes at least half a second.
    const SpiDelays d = Calibrate_SPI_Delays();
    QVERIFY(t.elapsed() >= 500);
    QVERIFY(d.clockCount >= 4 && d.byteCount >= 3);
}

void TestSpiEngine::parportFailures_data()
{
    QTest::addColumn<int>("openErrno");
    QTest::addColumn<int>("claimErrno");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QString>("holder");
    QTest::addColumn<QString>("group");
    QTest::addColumn<SpiStatus>("status");
    QTest::addColumn<QStringList>("says");
    // Shared by the two rows where the port is missing, whether the open or the claim failed.
    const QStringList modules{QStringLiteral("/dev/parport0 (LPT1) does not exist"), QStringLiteral("modprobe parport_pc ppdev")};
    QTest::newRow("no device node") << ENOENT << 0 << false << QString() << QString() << SpiStatus::PortMissing << modules;
    // ENXIO with no known holder means the port is missing; the same claim error with a known
    // holder is reported as busy below.
    QTest::newRow("node but no port") << 0 << ENXIO << false << QString() << QString() << SpiStatus::PortMissing << modules;
    QTest::newRow("not in the group") << EACCES << 0 << true << QString() << QStringLiteral("lp")
                                      << SpiStatus::PortNotPermitted
                                      << QStringList{QStringLiteral("Permission denied"), QStringLiteral("'lp'"),
                                                     QStringLiteral("usermod -aG lp")};
    // The node's group is root, yet the message still names 'lp'.
    QTest::newRow("root-owned node: the usual group") << EPERM << 0 << true << QString() << QStringLiteral("root")
                                                      << SpiStatus::PortNotPermitted << QStringList{QStringLiteral("'lp'")};
    QTest::newRow("held by the printer driver") << 0 << ENXIO << true << QStringLiteral("lp0") << QString()
                                                << SpiStatus::PortBusy
                                                << QStringList{QStringLiteral("in use"), QStringLiteral("(lp0)"),
                                                               QStringLiteral("modprobe -r lp")};
    // A holder of "none" gives the general wording instead of a driver name.
    QTest::newRow("held, nobody active") << 0 << ENXIO << true << QStringLiteral("none") << QString()
                                         << SpiStatus::PortBusy << QStringList{QStringLiteral("another driver or program.")};
    // ENOTTY from the claim: the node opened but did not act as a parallel port.
    QTest::newRow("not a parallel port") << 0 << ENOTTY << false << QString() << QString() << SpiStatus::PortFailed
                                         << QStringList{QStringLiteral("not a parallel port")};
}

void TestSpiEngine::parportFailures()
{
    QFETCH(int, openErrno);
    QFETCH(int, claimErrno);
    QFETCH(bool, known);
    QFETCH(QString, holder);
    QFETCH(QString, group);
    QFETCH(SpiStatus, status);
    QFETCH(QStringList, says);
    // The brace list gives, in order, the open errno, the claim errno, whether a holder is known,
    // the holder and the node's group.
    const SpiOutcome o = Parport::openFailure(1, Parport::devicePath(1), {openErrno, claimErrno, known, holder, group});
    QCOMPARE(o.status, status);
    // Each entry need only appear somewhere in the message.
    for (const QString &s : says)
        QVERIFY2(o.message.contains(s), qPrintable(o.message));
}

void TestSpiEngine::parportOnThisSystem()
{
#ifdef Q_OS_LINUX
    Parport port;
    // open(4) can be expected to report the port missing only when no fourth port node exists.
    if (QFile::exists(Parport::devicePath(4)))
        QSKIP("this machine has a fourth parallel port");
    QCOMPARE(port.open(4).status, SpiStatus::PortMissing);
    QVERIFY(!port.isOpen());
    // A file that is no ppdev device: the claim is refused, nothing stays open.
    QTemporaryFile file;
    QVERIFY(file.open());
    // Opens the temporary file in place of the device node for LPT1.
    const SpiOutcome o = port.open(1, file.fileName());
    QCOMPARE(o.status, SpiStatus::PortFailed);
    QVERIFY2(o.message.contains(QStringLiteral("not a parallel port")), qPrintable(o.message));
    QVERIFY(!port.isOpen());
    // Closed, register accesses fail and say so instead of reading noise.
    port.writeData(0x04);
    QVERIFY(!port.failure().isEmpty());
#else
    Parport port;
    // Off Linux, opening reports that parallel ports are not available.
    QCOMPARE(port.open(1).status, SpiStatus::PortNotAvailable);
#endif
}

// Runs the tests without a GUI application; the moc include supplies the meta-object code for the
// Q_OBJECT class defined in this file.
QTEST_GUILESS_MAIN(TestSpiEngine)
#include "tst_spiengine.moc"
