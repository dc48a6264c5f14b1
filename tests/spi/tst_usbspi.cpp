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
    void linkExchangesAndCloses();
    void linkFailures();
    void shortReplyKeepsNoOldBytes();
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
    QTest::newRow("n characters only") << hex("112233") << hex("1001aa") << SpiStatus::ShortReply << hex("aa");
    QTest::newRow("shorter well-formed reply") << hex("112233") << hex("1001aabb021004") << SpiStatus::ShortReply
                                               << hex("aabb");
    QTest::newRow("trailer missing") << hex("112233") << hex("1001aabbcc0210") << SpiStatus::ShortReply
                                     << hex("aabbcc");
    QTest::newRow("nothing") << hex("11") << QByteArray() << SpiStatus::ShortReply << QByteArray();
    QTest::newRow("header only") << hex("11") << hex("1001") << SpiStatus::ShortReply << QByteArray();
    QTest::newRow("wrong header") << hex("11") << hex("0001aa011004") << SpiStatus::GarbledReply << hex("aa");
    QTest::newRow("wrong count") << hex("1122") << hex("1001aabb031004") << SpiStatus::GarbledReply << hex("aabb");
    QTest::newRow("wrong trailer") << hex("11") << hex("1001aa011003") << SpiStatus::GarbledReply << hex("aa");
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
    QVERIFY(!x.tick());
    QVERIFY(!x.feed(hex("5aa5")));
    QVERIFY(!x.feed(hex("0210")));
    QVERIFY(x.feed(hex("04")));
    QVERIFY(x.tick()); // over stays over
    const SpiFrameResult r = x.result();
    QCOMPARE(r.status, SpiStatus::Ok);
    QCOMPARE(r.received, hex("5aa5"));

    QVERIFY(!x.begin(QByteArray(256, '\0')));
    QVERIFY(x.done());
    QCOMPARE(x.result().status, SpiStatus::FrameTooLong);
}

void TestUsbSpi::budget_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("ticks");
    QTest::newRow("NT family: 1000 by 10") << usbspi::BudgetStep << 100;
    QTest::newRow("old systems: 1000 by 55") << usbspi::BudgetStepOld << 19;
    QTest::newRow("by 1") << 1 << 1000;
}

void TestUsbSpi::budget()
{
    QFETCH(int, step);
    QFETCH(int, ticks);
    UsbSpiExchange x(step);
    QVERIFY(x.begin(hex("11")));
    x.feed(hex("10"));
    for (int i = 1; i < ticks; ++i)
        QVERIFY2(!x.tick(), qPrintable(QStringLiteral("over after %1 ticks").arg(i)));
    QVERIFY(x.tick());
    QCOMPARE(x.result().status, SpiStatus::ShortReply);
}

void TestUsbSpi::linkExchangesAndCloses()
{
    FakePort port;
    port.setResponder([](const QByteArray &) { return replyFor(hex("5aa5")); });
    UsbSpiLink link(port);
    QVERIFY(link.start(hex("a55a")));
    QVERIFY(link.busy());
    QCOMPARE(port.settingsHistory(), QStringList{QStringLiteral("19200,n,8,1")});
    QCOMPARE(port.written(), hex("100102a55a1004"));
    QVERIFY(!link.tick()); // the reply has not been delivered yet
    QCoreApplication::processEvents();
    QVERIFY(link.tick());
    QVERIFY(!port.PortOpen());
    QCOMPARE(link.result().status, SpiStatus::Ok);
    QCOMPARE(link.result().received, hex("5aa5"));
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
    // The adapter goes away during the reply.
    QVERIFY(link.start(hex("11")));
    port.receive(hex("1001"), false);
    port.vanish();
    QVERIFY(link.tick());
    QCOMPARE(link.result().status, SpiStatus::CommPortNotOpen);
    QVERIFY(link.result().message.startsWith(QStringLiteral("Comm Port Not Open\n")));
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
    UsbSpiLink link(port);
    QVERIFY(link.start(hex("0102")));
    port.receive(replyFor(hex("aabb")), false);
    QVERIFY(link.tick());
    QCOMPARE(link.result().received, hex("aabb"));
    // Only the header and one byte come: the second byte is missing, not
    // the 0xbb of the frame before.
    QVERIFY(link.start(hex("0304")));
    port.receive(hex("1001cc"), false);
    int ticks = 1;
    while (!link.tick())
        ++ticks;
    QCOMPARE(ticks, 100);
    QCOMPARE(link.result().status, SpiStatus::ShortReply);
    QCOMPARE(link.result().received, hex("cc"));
    QVERIFY(!port.PortOpen());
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
}

QTEST_GUILESS_MAIN(TestUsbSpi)
#include "tst_usbspi.moc"
