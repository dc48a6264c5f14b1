// What the SPI window sends: frames from the hexadecimal text, the display
// lines, the pacing, and the repetitions run by timers over a transport with
// a pin-level SPI device behind its parallel port.
#include "fakeport.h"
#include "simparport.h"
#include "spisender.h"

#include <QSignalSpy>
#include <QElapsedTimer>
#include <QtTest>

using namespace qmx;
using qmx::test::FakePort;
using qmx::test::simParallelOpener;

// Lets SpiStatus be carried through Qt's meta-type system in test data and results.
Q_DECLARE_METATYPE(qmx::SpiStatus)

namespace {

// Members are built in declaration order, so device, refusal and the fake adapter must stay above
// transport, which takes them, and transport must stay above sender.
struct Rig {
    SpiSimDevice device;
    SpiOutcome refusal;
    FakePort adapter;
    // The opener gets refusal by address, so a refusal set later applies to the next opening of
    // the parallel port.
    SpiTransport transport{adapter, {}, simParallelOpener(device, &refusal)};
    SpiSender sender{transport};
    QList<SpiFrameResult> frames;
    QList<SpiFrameResult> ends;

    Rig()
    {
        // Port 1 is the first entry of the port list, the first parallel port.
        transport.selectPort(1);
        // frames collects every frameDone result and ends collects every finished result; each
        // test counts these.
        QObject::connect(&sender, &SpiSender::frameDone, [this](const SpiFrameResult &r) { frames << r; });
        QObject::connect(&sender, &SpiSender::finished, [this](const SpiFrameResult &r) { ends << r; });
    }
};

} // namespace

class TestSpiSender : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void buildFrame_data();
    void buildFrame();
    void frameLines_data();
    void frameLines();
    void pacing_data();
    void pacing();
    void repetitions_data();
    void repetitions();
    void framesAreSpacedByTheRate();
    void continuousUntilStopped();
    void failureEndsSending();
};

void TestSpiSender::buildFrame_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("pairs") << QStringLiteral("A55A") << QByteArray::fromHex("a55a");
    QTest::newRow("lower case") << QStringLiteral("fF0e") << QByteArray::fromHex("ff0e");
    // An odd digit count leaves the last digit alone, read as a byte of its own: "A55" gives A5
    // 05.
    QTest::newRow("final single digit is its own byte") << QStringLiteral("A55") << QByteArray::fromHex("a505");
    QTest::newRow("one digit") << QStringLiteral("7") << QByteArray::fromHex("07");
}

void TestSpiSender::buildFrame()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, frame);
    QCOMPARE(SpiSender::buildFrame(text), frame);
}

void TestSpiSender::frameLines_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QStringList>("lines");
    // Each byte is written as a space and two upper-case digits after the "> " or "< " marker,
    // which is why two spaces follow the marker.
    QTest::newRow("two bytes") << QByteArray::fromHex("a55a") << QByteArray::fromHex("0f10")
                               << QStringList{">  A5 5A", "<  0F 10"};
    QTest::newRow("empty frame") << QByteArray() << QByteArray() << QStringList{"> ", "< "};
    const QByteArray twenty(20, '\x11');
    const QString full = QStringLiteral(" 11").repeated(20);
    QTest::newRow("20 bytes: one line") << twenty << twenty << QStringList{"> " + full, "< " + full};
    const QByteArray longer = twenty + QByteArray::fromHex("2233");
    // The sent line breaks after 20 bytes, and the next line carries only the remaining bytes,
    // without a marker.
    QTest::newRow("22 bytes: a break after 20")
        << longer << QByteArray::fromHex("44") << QStringList{"> " + full, " 22 33", "<  44"};
}

void TestSpiSender::frameLines()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, received);
    QFETCH(QStringList, lines);
    QCOMPARE(SpiSender::frameLines(sent, received), lines);
}

void TestSpiSender::pacing_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("periodUs");
    QTest::addColumn<int>("waitMs");
    QTest::newRow("100 a second") << 100 << 10000 << 10;
    // 1000000 / 7 is 142857.1 microseconds, and the wait in milliseconds drops the fraction: 142.
    QTest::newRow("whole parts") << 7 << 142857 << 142;
    QTest::newRow("1000 a second") << 1000 << 1000 << 1;
    QTest::newRow("one char at a time: no wait") << 0 << 0 << 0;
}

void TestSpiSender::pacing()
{
    QFETCH(int, rate);
    QFETCH(int, periodUs);
    QFETCH(int, waitMs);
    QCOMPARE(SpiSender::periodUs(rate), periodUs);
    QCOMPARE(SpiSender::pacingMs(rate), waitMs);
}

void TestSpiSender::repetitions_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QList<QByteArray>>("onTheWire");
    const QByteArray a55a = QByteArray::fromHex("a55a");
    QTest::newRow("once") << a55a << 1 << 100 << QList<QByteArray>{a55a};
    QTest::newRow("three times") << a55a << 3 << 1000 << QList<QByteArray>{a55a, a55a, a55a};
    // Rate 0 sends each byte as a frame of its own, so two repetitions of A5 5A make four frames.
    QTest::newRow("rate 0: one byte per frame")
        << a55a << 2 << 0
        << QList<QByteArray>{QByteArray::fromHex("a5"), QByteArray::fromHex("5a"), QByteArray::fromHex("a5"),
                             QByteArray::fromHex("5a")};
    // One repetition still makes two frames here, so repeating() is true.
    QTest::newRow("rate 0, count 1: still more than one frame")
        << a55a << 1 << 0 << QList<QByteArray>{QByteArray::fromHex("a5"), QByteArray::fromHex("5a")};
    // An empty frame is one frame on the wire, not none.
    QTest::newRow("empty frame still pulses CS") << QByteArray() << 1 << 0 << QList<QByteArray>{QByteArray()};
}

void TestSpiSender::repetitions()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, count);
    QFETCH(int, rate);
    QFETCH(QList<QByteArray>, onTheWire);
    Rig rig;
    QVERIFY(rig.sender.start(frame, count, rate));
    // More than one frame: a run the window's Stop can end.
    QCOMPARE(rig.sender.repeating(), onTheWire.size() > 1);
    // The frames run on timers, so QTRY_COMPARE spins the event loop until finished has fired
    // once.
    QTRY_COMPARE(rig.ends.size(), 1);
    QVERIFY(rig.ends.first().ok());
    QVERIFY(!rig.sender.running());
    QCOMPARE(rig.device.framesIn(), onTheWire);
    QCOMPARE(rig.frames.size(), onTheWire.size());
    // The device echoes the frame before: what the display gets is what it shifted out.
    for (qsizetype i = 0; i < rig.frames.size(); ++i) {
        QCOMPARE(rig.frames[i].sent, onTheWire[i]);
        // The received bytes are compared with what the device shifted out for the same frame.
        QCOMPARE(rig.frames[i].received, rig.device.framesOut()[i]);
    }
}

// Twenty a second: three frames take at least the two periods between them.
void TestSpiSender::framesAreSpacedByTheRate()
{
    Rig rig;
    QElapsedTimer clock;
    QList<qint64> at;
    QObject::connect(&rig.sender, &SpiSender::frameDone, [&] { at << clock.elapsed(); });
    clock.start();
    QVERIFY(rig.sender.start(QByteArray::fromHex("a5"), 3, 20));
    QTRY_COMPARE(rig.ends.size(), 1);
    QCOMPARE(at.size(), 3);
    // Three frames at 20 a second leave two 50 ms gaps; the bound checked is 90 ms rather than
    // 100.
    QVERIFY2(at[2] - at[0] >= 90, qPrintable(QString::number(at[2] - at[0])));
}

void TestSpiSender::continuousUntilStopped()
{
    Rig rig;
    // Count 0 repeats without end, and rate 0 sends one-byte frames with no wait.
    rig.sender.start(QByteArray::fromHex("01"), 0, 0);
    QTRY_VERIFY(rig.frames.size() >= 50);
    QVERIFY(rig.ends.isEmpty());
    rig.sender.stop();
    // stop() emits finished before it returns.
    QCOMPARE(rig.ends.size(), 1);
    const qsizetype sent = rig.device.framesIn().size();
    // Waits 20 ms to show that no timer sends another frame after stop.
    QTest::qWait(20);
    QCOMPARE(rig.device.framesIn().size(), sent);
    // The last data write leaves the pins at the idle image.
    QCOMPARE(quint8(rig.device.dataWrites().back()), spipin::Idle);
}

void TestSpiSender::failureEndsSending()
{
    Rig rig;
    rig.refusal = {SpiStatus::PortBusy, QStringLiteral("LPT1 is in use by lp0")};
    // Selecting the port again makes the opener run with the refusal just set.
    rig.transport.selectPort(1);
    rig.sender.start(QByteArray::fromHex("a5"), 0, 100);
    // Checked without waiting: the refusal ends the run inside start().
    QCOMPARE(rig.ends.size(), 1);
    QCOMPARE(rig.ends.first().status, SpiStatus::PortBusy);
    QCOMPARE(rig.ends.first().message, QStringLiteral("LPT1 is in use by lp0"));
    QVERIFY(rig.frames.isEmpty());
    QVERIFY(!rig.sender.running());
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestSpiSender)
#include "tst_spisender.moc"
