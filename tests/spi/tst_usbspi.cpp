// The USB adapter's framing and reply mapping by table, the reply wait as a
// state machine, the transfer over a byte port, the transport choosing
// between the two ways, and the simulator's adapter driven directly.
#include "fakeport.h"
#include "spisimdevice.h"
#include "spitransport.h"
#include "usbspi.h"
#include "usbspiadapter.h"

#include <QtTest>

using namespace qmx;
using qmx::test::FakePort;

Q_DECLARE_METATYPE(qmx::SpiStatus)

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The adapter's whole reply carrying data.
QByteArray replyFor(const QByteArray &data)
{
    return hex("1001") + data + char(quint8(data.size())) + hex("1004");
}

} // namespace

class TestUsbSpi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void request_data();
    void request();
    void replyMapping_data();
    void replyMapping();
    void waitEndsWithWholeReply();
    void budget_data();
    void budget();
    void linkKeepsThePortOpen();
    void linkFailures();
    void shortReplyKeepsNoOldBytes();
    void stopEndsTheWaitAtOnce();
    void transportParallel();
    void transportAdapter();
    void simulatedAdapter();
};

void TestUsbSpi::request_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("empty") << QByteArray() << hex("1001001004");
    QTest::newRow("one byte") << hex("a5") << hex("100101a51004");
    QTest::newRow("DLE in the data is not doubled") << hex("1004") << hex("10010210041004");
    const QByteArray longest(255, '\x5a');
    QTest::newRow("255 bytes") << longest << hex("1001ff") + longest + hex("1004");
}

void TestUsbSpi::request()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, request);
    QCOMPARE(usbSpiRequest(frame), std::optional<QByteArray>(request));
    QVERIFY(!usbSpiRequest(QByteArray(256, 'x')));
}

void TestUsbSpi::replyMapping_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<SpiStatus>("status");
    QTest::addColumn<QByteArray>("received");
    QTest::newRow("whole") << hex("a55a") << hex("10015aa5021004") << SpiStatus::Ok << hex("5aa5");
    QTest::newRow("empty frame") << QByteArray() << hex("1001001004") << SpiStatus::Ok << QByteArray();
    QTest::newRow("DLE EOT inside the data") << hex("0102") << hex("10011004021004") << SpiStatus::Ok << hex("1004");
    QTest::newRow("more than the reply") << hex("11") << hex("1001aa011004ff") << SpiStatus::Ok << hex("aa");
    // Header and trailer are the adapter's own: only the length counts.
    QTest::newRow("other header and trailer") << hex("1280") << hex("0253b401030d0a") << SpiStatus::Ok << hex("b401");
    QTest::newRow("count that does not match") << hex("1122") << hex("1001aabb031004") << SpiStatus::Ok << hex("aabb");
    // Short: the data positions of what came, the 3rd character to the 4th from last.
    QTest::newRow("n characters only") << hex("112233") << hex("1001aa") << SpiStatus::ShortReply << QByteArray();
    QTest::newRow("shorter whole reply") << hex("112233") << hex("1001aabb021004") << SpiStatus::ShortReply
                                         << hex("aabb");
    QTest::newRow("one character missing") << hex("112233") << hex("1001aabbcc0210") << SpiStatus::ShortReply
                                           << hex("aabb");
    QTest::newRow("nothing") << hex("11") << QByteArray() << SpiStatus::ShortReply << QByteArray();
    QTest::newRow("header only") << hex("11") << hex("1001") << SpiStatus::ShortReply << QByteArray();
}

void TestUsbSpi::replyMapping()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, reply);
    QFETCH(SpiStatus, status);
    QFETCH(QByteArray, received);
    const SpiFrameResult r = usbSpiMapReply(reply, sent);
    QCOMPARE(r.status, status);
    QCOMPARE(r.received, received);
    QCOMPARE(r.sent, sent);
    QCOMPARE(r.message.isEmpty(), status == SpiStatus::Ok);
    if (status == SpiStatus::ShortReply) {
        const QString counts = QStringLiteral("%1 of %2 characters arrived, %3 of %4 bytes")
                                   .arg(reply.size()).arg(sent.size() + 5).arg(received.size()).arg(sent.size());
        QVERIFY2(r.message.contains(counts), qPrintable(r.message));
    }
}

void TestUsbSpi::waitEndsWithWholeReply()
{
    UsbSpiExchange x;
    QCOMPARE(x.begin(hex("a55a")), std::optional<QByteArray>(hex("100102a55a1004")));
    // n characters, then n + 2 (header and data), are not yet the reply.
    QVERIFY(!x.feed(hex("1001")));
    QVERIFY(!x.tick(2));
    QVERIFY(!x.feed(hex("5aa5")));
    QVERIFY(!x.feed(hex("0210")));
    QVERIFY(x.feed(hex("04")));
    QVERIFY(x.tick(4)); // over stays over
    const SpiFrameResult r = x.result();
    QCOMPARE(r.status, SpiStatus::Ok);
    QCOMPARE(r.received, hex("5aa5"));

    QVERIFY(!x.begin(QByteArray(256, '\0')));
    QVERIFY(x.done());
    QCOMPARE(x.result().status, SpiStatus::FrameTooLong);
}

// The wait covers request and reply on the line, (2n + 10) characters of 10
// bits, plus the margin for the USB adapter's latency.
void TestUsbSpi::budget_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("margin");
    QTest::addColumn<int>("budgetMs");
    QTest::newRow("empty frame: 10 characters, 5.2 ms") << 0 << 19200 << 200 << 206;
    QTest::newRow("180 bytes: 370 characters, 192.7 ms") << 180 << 19200 << 200 << 393;
    QTest::newRow("255 bytes: 520 characters, 270.8 ms") << 255 << 19200 << 200 << 471;
    QTest::newRow("255 bytes at 9600") << 255 << 9600 << 200 << 742;
    QTest::newRow("no margin") << 1 << 19200 << 0 << 7;
}

void TestUsbSpi::budget()
{
    QFETCH(int, n);
    QFETCH(int, baud);
    QFETCH(int, margin);
    QFETCH(int, budgetMs);
    QCOMPARE(usbSpiReplyBudgetMs(n, baud, margin), budgetMs);
    if (baud != usbspi::Baud)
        return;
    UsbSpiExchange x(margin);
    QVERIFY(x.begin(QByteArray(n, '\x12')));
    QCOMPARE(x.budgetMs(), budgetMs);
    x.feed(hex("10"));
    QVERIFY(!x.tick(budgetMs - 1));
    QVERIFY(x.tick(budgetMs));
    QCOMPARE(x.result().status, SpiStatus::ShortReply);
}

namespace {

// Counts the opens, as each one restarts a USB adapter.
class OpenCountingPort : public FakePort {
public:
    bool SetPortOpen(bool open) override
    {
        opens += open && !PortOpen();
        return FakePort::SetPortOpen(open);
    }
    int opens = 0;
};

} // namespace

void TestUsbSpi::linkKeepsThePortOpen()
{
    OpenCountingPort port;
    port.setResponder([](const QByteArray &request) { return replyFor(request.mid(3, request.size() - 5)); });
    UsbSpiLink link(port);
    for (const QByteArray &frame : {hex("12b4"), hex("0180"), QByteArray()}) {
        QVERIFY(link.start(frame));
        QVERIFY(!link.tick()); // the reply has not been delivered yet
        QTRY_VERIFY(link.tick());
        QCOMPARE(link.result().status, SpiStatus::Ok);
        QCOMPARE(link.result().received, frame);
        QVERIFY(port.PortOpen());
        QVERIFY(link.holdsPort());
    }
    QCOMPARE(port.opens, 1);
    QCOMPARE(port.settingsHistory(), QStringList{QStringLiteral("19200,n,8,1")});

    // Left over from a reply given up on: not taken as this frame's.
    port.receive(hex("ee"), false);
    port.clearWritten();
    QVERIFY(link.start(hex("12")));
    QCOMPARE(port.written(), hex("10010112") + hex("1004"));
    QTRY_VERIFY(link.tick());
    QCOMPARE(link.result().received, hex("12"));

    link.close();
    QVERIFY(!port.PortOpen());
    QVERIFY(!link.holdsPort());
    QVERIFY(link.start(hex("01")));
    QCOMPARE(port.opens, 2);
}

void TestUsbSpi::linkFailures()
{
    FakePort port;
    UsbSpiLink link(port);
    // Cannot open: nothing is sent.
    port.failNextOpen(QStringLiteral("/dev/ttyS3 (port 4) does not exist."));
    QVERIFY(!link.start(hex("11")));
    QCOMPARE(link.result().status, SpiStatus::CommError);
    QCOMPARE(link.result().message, QStringLiteral("/dev/ttyS3 (port 4) does not exist."));
    QVERIFY(port.written().isEmpty());
    QVERIFY(!link.holdsPort());
    // The adapter goes away during the reply.
    QVERIFY(link.start(hex("11")));
    port.receive(hex("1001"), false);
    port.vanish();
    QVERIFY(link.tick());
    QCOMPARE(link.result().status, SpiStatus::CommPortNotOpen);
    QVERIFY(link.result().message.startsWith(QStringLiteral("Comm Port Not Open\n")));
    QVERIFY(!link.holdsPort());
    // ... or between two frames: said by the next, which does not quietly
    // open it again; the one after does.
    port.setResponder([](const QByteArray &) { return replyFor(hex("00")); });
    QVERIFY(link.start(hex("11")));
    QTRY_VERIFY(link.tick());
    QCOMPARE(link.result().status, SpiStatus::Ok);
    port.vanish();
    port.clearWritten();
    QVERIFY(!link.start(hex("22")));
    QCOMPARE(link.result().status, SpiStatus::CommPortNotOpen);
    QVERIFY(port.written().isEmpty());
    QVERIFY(link.start(hex("22")));
    QVERIFY(port.PortOpen());
    link.close();
    // Too long for the count character: nothing is opened or sent.
    port.clearWritten();
    QVERIFY(!link.start(QByteArray(300, '\0')));
    QCOMPARE(link.result().status, SpiStatus::FrameTooLong);
    QVERIFY(port.written().isEmpty());
    QVERIFY(!port.PortOpen());
}

void TestUsbSpi::shortReplyKeepsNoOldBytes()
{
    FakePort port;
    qint64 now = 0;
    UsbSpiLink link(port, [&] { return now; });
    QVERIFY(link.start(hex("0102")));
    port.receive(replyFor(hex("aabb")), false);
    QVERIFY(link.tick());
    QCOMPARE(link.result().received, hex("aabb"));
    // Only the header, one byte and the trailer come: the second byte is
    // missing, not the 0xbb of the frame before. The wait is the line time
    // of 2 x 7 characters (7.3 ms) and the margin.
    QVERIFY(link.start(hex("0304")));
    port.receive(hex("1001cc011004"), false);
    for (now = 0; now < 207; now += usbspi::TickMs)
        QVERIFY2(!link.tick(), qPrintable(QStringLiteral("over after %1 ms").arg(now)));
    now = 208;
    QVERIFY(link.tick());
    QCOMPARE(link.result().status, SpiStatus::ShortReply);
    QCOMPARE(link.result().received, hex("cc"));
    QVERIFY(port.PortOpen()); // the port is fine; the adapter answered short
}

void TestUsbSpi::stopEndsTheWaitAtOnce()
{
    FakePort port;
    qint64 now = 0;
    UsbSpiLink link(port, [&] { return now; });
    QVERIFY(link.start(hex("112233")));
    port.receive(hex("1001aabb"), false);
    QVERIFY(link.stop());
    QVERIFY(!link.busy());
    QCOMPARE(link.result().status, SpiStatus::Stopped);
    QCOMPARE(link.result().received, QByteArray());
    QVERIFY2(link.result().message.contains(QStringLiteral("4 of 8 characters")), qPrintable(link.result().message));
    QVERIFY(port.PortOpen());

    // The rest of that reply is still due: the next request waits for it
    // instead of taking it as its own answer.
    port.clearWritten();
    QVERIFY(link.start(hex("44")));
    QVERIFY(!link.tick());
    QVERIFY(port.written().isEmpty());
    port.receive(hex("cc031004"), false);
    QVERIFY(!link.tick());
    QCOMPARE(port.written(), hex("1001014410") + hex("04"));
    port.receive(replyFor(hex("55")), false);
    QVERIFY(link.tick());
    QCOMPARE(link.result().status, SpiStatus::Ok);
    QCOMPARE(link.result().received, hex("55"));

    // Stopped again, and the rest never comes: the next request goes once
    // the stopped frame's time is up (7 ms of line time and the margin).
    QVERIFY(link.start(hex("66")));
    QVERIFY(link.stop());
    port.clearWritten();
    QVERIFY(link.start(hex("77")));
    now = 205;
    QVERIFY(!link.tick());
    QVERIFY(port.written().isEmpty());
    // Stop while it waits: nothing went out, so there is no frame to show.
    QVERIFY(!link.stop());
    QVERIFY(!link.busy());
    QVERIFY(link.start(hex("77")));
    now = 207;
    QVERIFY(!link.tick());
    QCOMPARE(port.written(), hex("1001017710") + hex("04"));

    // A whole reply waiting when Stop comes is the frame's.
    port.receive(replyFor(hex("88")), false);
    QVERIFY(link.stop());
    QCOMPARE(link.result().status, SpiStatus::Ok);
    QCOMPARE(link.result().received, hex("88"));
}

void TestUsbSpi::transportParallel()
{
    SpiSimDevice *device = nullptr;
    QList<int> opened;
    bool refuse = true;
    FakePort adapter;
    SpiTransport t(adapter, {}, [&](int lpt) {
        opened << lpt;
        SpiTransport::ParallelOpening o;
        if (refuse) {
            o.outcome = {SpiStatus::PortBusy, QStringLiteral("busy")};
            return o;
        }
        auto dev = std::make_unique<SpiSimDevice>();
        device = dev.get();
        o.port = std::move(dev);
        return o;
    });
    QCOMPARE(t.selectPort(2).status, SpiStatus::PortBusy);
    QVERIFY(!t.start(hex("a55a")));
    QCOMPARE(t.result().status, SpiStatus::PortBusy);
    refuse = false; // the next frame tries again
    QVERIFY(!t.start(hex("a55a")));
    QCOMPARE(opened, (QList<int>{2, 2, 2}));
    QCOMPARE(t.result().status, SpiStatus::Ok);
    QCOMPARE(t.result().received, hex("0000"));
    QVERIFY(!t.start(hex("01")));
    QCOMPARE(t.result().received, hex("a5"));
    QCOMPARE(device->pinChanges().first(), (SpiSimDevice::PinChange{SpiSimDevice::Pin::Cs, true}));
    QVERIFY(!t.busy());
    QVERIFY(adapter.written().isEmpty());
}

void TestUsbSpi::transportAdapter()
{
    FakePort adapter;
    adapter.setResponder([](const QByteArray &request) { return replyFor(request.mid(3, request.size() - 5)); });
    QList<int> coms;
    SpiTransport t(adapter, [&](int com) {
        coms << com;
        return true;
    });
    QVERIFY(t.selectPort(7).ok());
    QCOMPARE(coms, QList<int>{3});
    QVERIFY(t.start(hex("a55a")));
    QVERIFY(t.busy());
    QVERIFY(!t.tick());
    QCoreApplication::processEvents();
    QVERIFY(t.tick());
    QCOMPARE(t.result().status, SpiStatus::Ok);
    QCOMPARE(t.result().received, hex("a55a"));
    QCOMPARE(t.result().sent, hex("a55a"));
    QVERIFY(adapter.PortOpen());
    // Another port: the one before is let go at once.
    QVERIFY(t.selectPort(8).ok());
    QVERIFY(!adapter.PortOpen());
    QVERIFY(t.selectPort(7).ok());
    QCOMPARE(coms, (QList<int>{3, 4, 3}));
    // Closing mid-frame ends it and closes the port.
    QVERIFY(t.start(hex("01")));
    t.close();
    QVERIFY(!t.busy());
    QVERIFY(!adapter.PortOpen());
    QCOMPARE(t.selectPort(41).status, SpiStatus::PortMissing);
}

void TestUsbSpi::simulatedAdapter()
{
    const devsim::LineSettings at19200{19200, 8, 'N', 1};
    devsim::UsbSpiDevice dev;
    // Split anywhere, with noise before it: answered once whole.
    QVERIFY(dev.onBytes(hex("ff1001"), at19200).isEmpty());
    QVERIFY(dev.onBytes(hex("02a5"), at19200).isEmpty());
    QCOMPARE(dev.onBytes(hex("5a1004"), at19200), replyFor(hex("0000")));
    // Two requests in one chunk, a DLE EOT inside the data.
    QCOMPARE(dev.onBytes(hex("10010210041004") + hex("1001001004"), at19200),
             replyFor(hex("a55a")) + replyFor(QByteArray()));
    // At another baud rate the adapter hears garbage.
    QVERIFY(dev.onBytes(hex("100101111004"), devsim::LineSettings{9600, 8, 'N', 1}).isEmpty());
    QCOMPARE(dev.spiDevice().framesIn().size(), 3);

    devsim::UsbSpiDevice shortOnce(true);
    QCOMPARE(shortOnce.onBytes(hex("100103112233 1004"), at19200), replyFor(hex("0000")));
    QCOMPARE(shortOnce.onBytes(hex("100103445566 1004"), at19200), replyFor(hex("112233")));
    devsim::UsbSpiDevice shortEmpty(true);
    QCOMPARE(shortEmpty.onBytes(hex("1001001004"), at19200), hex("1001"));

    // Other framing: the header and trailer characters as given.
    devsim::UsbSpiDevice other(true, {hex("0253"), hex("030d0a")});
    QCOMPARE(other.onBytes(hex("1001021280 1004"), at19200), hex("0253 00 030d0a"));
    QCOMPARE(other.onBytes(hex("100101b4 1004"), at19200), hex("0253 12 030d0a"));
}

QTEST_GUILESS_MAIN(TestUsbSpi)
#include "tst_usbspi.moc"
