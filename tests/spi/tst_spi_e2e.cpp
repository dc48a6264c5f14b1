// The USB SPI adapter end to end: the simulator's adapter on a
// pseudo-terminal, reached through the real serial port component and the
// port map, the reply wait driven by a timer as the SPI window drives it.
#include "devsimprocess.h"
#include "pdqcomm.h"
#include "portmap.h"
#include "spitransport.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QtTest>

using namespace qmx;
using qmx::test::DevsimProcess;

namespace {

constexpr int kSimPort = 3; // Com3-USB SPI, entry 7

// Ticks every 2 ms until the frame is over; a guard ends a hang.
SpiFrameResult runFrame(SpiTransport &t, const QByteArray &frame)
{
    if (!t.start(frame))
        return t.result();
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        if (t.tick())
            loop.quit();
    });
    timer.start(usbspi::TickMs);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    if (t.busy())
        t.close();
    return t.result();
}

struct Rig {
    PortMap map;
    PDQComm comm;
    SpiTransport transport{comm, [this](int com) { return comm.SetPortNumber(short(com)); }};

    // The margin beyond the line time is 0.2 s; a loaded machine may keep
    // the simulator from answering that soon, so tests that do not measure
    // the wait itself allow more.
    explicit Rig(const QString &path, int marginMs = 5000)
    {
        map.setPath(kSimPort, path);
        comm.setPortMap(&map);
        transport.setReplyMargin(marginMs);
    }
};

} // namespace

class TestSpiE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void framesThroughTheAdapter();
    void longFrameAtTheLineRate();
    void otherHeaderAndTrailer();
    void shortReplyIsReported();
    void missingAdapterIsCommError();
};

void TestSpiE2E::framesThroughTheAdapter()
{
    DevsimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--device"), QStringLiteral("usb-spi")}), qPrintable(sim.errorString()));
    Rig rig(sim.ptyPath());
    QVERIFY(rig.transport.selectPort(kSpiParallelPorts + kSimPort).ok());

    SpiFrameResult r = runFrame(rig.transport, QByteArray::fromHex("12b4"));
    QVERIFY2(r.ok(), qPrintable(r.message));
    QCOMPARE(r.received, QByteArray::fromHex("0000"));
    // Open for the next frame: opening restarts an adapter.
    QVERIFY(rig.comm.PortOpen());
    QCOMPARE(rig.comm.Settings(), QStringLiteral("19200,N,8,1"));

    // The device echoes the previous frame; DLE EOT in the data goes as it is.
    r = runFrame(rig.transport, QByteArray::fromHex("10041004ff"));
    QVERIFY2(r.ok(), qPrintable(r.message));
    QCOMPARE(r.received, QByteArray::fromHex("12b4000000"));
    r = runFrame(rig.transport, QByteArray());
    QVERIFY2(r.ok(), qPrintable(r.message));
    QVERIFY(r.received.isEmpty());
    r = runFrame(rig.transport, QByteArray(255, '\x33'));
    QVERIFY2(r.ok(), qPrintable(r.message));
    QCOMPARE(r.received, QByteArray(255, '\0'));
    r = runFrame(rig.transport, QByteArray::fromHex("01"));
    QCOMPARE(r.received, QByteArray::fromHex("33"));
}

// The simulator takes the request and gives the reply at 19200 baud, as the
// line does: a 255-byte frame's 520 characters take 271 ms, beyond the old
// fixed 200 ms. The real wait (line time and margin) gets all of it.
void TestSpiE2E::longFrameAtTheLineRate()
{
    DevsimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--device"), QStringLiteral("usb-spi"), QStringLiteral("--line-rate")}),
             qPrintable(sim.errorString()));
    Rig rig(sim.ptyPath(), usbspi::LatencyMarginMs);
    QVERIFY(rig.transport.selectPort(kSpiParallelPorts + kSimPort).ok());
    QByteArray frame;
    for (int i = 0; i < usbspi::MaxFrame; ++i)
        frame += char(i);
    for (const QByteArray &expected : {QByteArray(usbspi::MaxFrame, '\0'), frame}) {
        QElapsedTimer clock;
        clock.start();
        const SpiFrameResult r = runFrame(rig.transport, frame);
        QVERIFY2(r.ok(), qPrintable(r.message));
        QCOMPARE(r.received, expected);
        QVERIFY2(clock.elapsed() >= 260, qPrintable(QStringLiteral("%1 ms: not paced").arg(clock.elapsed())));
    }
}

void TestSpiE2E::otherHeaderAndTrailer()
{
    DevsimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--device"), QStringLiteral("usb-spi"), QStringLiteral("--reply-header"),
                        QStringLiteral("0253"), QStringLiteral("--reply-trailer"), QStringLiteral("030d0a")}),
             qPrintable(sim.errorString()));
    Rig rig(sim.ptyPath());
    QVERIFY(rig.transport.selectPort(kSpiParallelPorts + kSimPort).ok());
    SpiFrameResult r = runFrame(rig.transport, QByteArray::fromHex("0180"));
    QVERIFY2(r.ok(), qPrintable(r.message));
    QCOMPARE(r.received, QByteArray::fromHex("0000"));
    r = runFrame(rig.transport, QByteArray::fromHex("12b4"));
    QVERIFY2(r.ok(), qPrintable(r.message));
    QCOMPARE(r.received, QByteArray::fromHex("0180"));
}

void TestSpiE2E::shortReplyIsReported()
{
    DevsimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--device"), QStringLiteral("usb-spi"), QStringLiteral("--short")}),
             qPrintable(sim.errorString()));
    Rig rig(sim.ptyPath());
    QVERIFY(rig.transport.selectPort(kSpiParallelPorts + kSimPort).ok());
    SpiFrameResult r = runFrame(rig.transport, QByteArray::fromHex("112233"));
    QCOMPARE(r.status, SpiStatus::ShortReply);
    QCOMPARE(r.received, QByteArray::fromHex("0000"));
    QVERIFY(r.message.contains(QStringLiteral("2 of 3 bytes")));
    QVERIFY(rig.comm.PortOpen());
    r = runFrame(rig.transport, QByteArray::fromHex("445566"));
    QVERIFY2(r.ok(), qPrintable(r.message));
    QCOMPARE(r.received, QByteArray::fromHex("112233"));
}

void TestSpiE2E::missingAdapterIsCommError()
{
    Rig rig(QStringLiteral("/dev/qmx-no-such-adapter"));
    QVERIFY(rig.transport.selectPort(kSpiParallelPorts + kSimPort).ok());
    const SpiFrameResult r = runFrame(rig.transport, QByteArray::fromHex("a5"));
    QCOMPARE(r.status, SpiStatus::CommError);
    QVERIFY2(r.message.contains(QStringLiteral("/dev/qmx-no-such-adapter")), qPrintable(r.message));
    QVERIFY(r.received.isEmpty());
}

QTEST_GUILESS_MAIN(TestSpiE2E)
#include "tst_spi_e2e.moc"
