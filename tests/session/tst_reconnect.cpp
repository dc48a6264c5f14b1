// The reconnect watch on a fake port and a fake device probe.
#include "fakeport.h"
#include "reconnect.h"

#include <QSignalSpy>
#include <QtTest>

using qmx::ReconnectWatch;
using qmx::test::FakePort;

namespace {

const QString Device = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3L2Q-if00-port0");

// A watch over an open fake port whose device the test plugs and unplugs.
struct Rig {
    FakePort port;
    ReconnectWatch watch{&port, [] { return Device; }};
    bool present = false;
    bool allowed = true;
    QStringList probed;
    QSignalSpy lost{&watch, &ReconnectWatch::lost};
    QSignalSpy reconnected{&watch, &ReconnectWatch::reconnected};
    QSignalSpy abandoned{&watch, &ReconnectWatch::abandoned};

    Rig()
    {
        watch.setProbe([this](const QString &path) {
            probed << path;
            return present;
        });
        watch.setAllowed([this] { return allowed; });
        port.SetPortOpen(true);
    }
};

} // namespace

class TestReconnect : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void waitsThenReopensWhenTheDeviceIsBack();
    void notAllowedLeavesThePortClosed();
    void stopEndsTheWatching();
    void turnedOffWhileWaiting();
    void otherEventsDoNothing();
    void timerLooksByItself();
    void deviceExistsFollowsLinks();
};

void TestReconnect::waitsThenReopensWhenTheDeviceIsBack()
{
    Rig r;
    QVERIFY(!r.watch.waiting());
    QCOMPARE(r.watch.intervalMs(), 1000);
    r.port.vanish();
    QCOMPARE(r.lost.size(), 1);
    QCOMPARE(r.lost.at(0).at(0).toBool(), true);
    QVERIFY(r.watch.waiting());
    QCOMPARE(r.watch.path(), Device);

    // Still gone: nothing happens, however often it looks.
    r.watch.check();
    r.watch.check();
    QCOMPARE(r.probed, QStringList(2, Device));
    QVERIFY(!r.port.PortOpen());

    // Back, but not yet willing to open (its rights still being set): tried again later.
    r.present = true;
    r.port.failNextOpen(QStringLiteral("Permission denied"));
    r.watch.check();
    QVERIFY(!r.port.PortOpen());
    QVERIFY(r.watch.waiting());
    QCOMPARE(r.reconnected.size(), 0);

    r.watch.check();
    QVERIFY(r.port.PortOpen());
    QVERIFY(!r.watch.waiting());
    QCOMPARE(r.reconnected.size(), 1);
    QCOMPARE(r.lost.size(), 1);   // told once, not at every look
    QCOMPARE(r.abandoned.size(), 0);

    // A second loss is watched for again.
    r.port.vanish();
    QVERIFY(r.watch.waiting());
    r.watch.check();
    QCOMPARE(r.reconnected.size(), 2);
}

void TestReconnect::notAllowedLeavesThePortClosed()
{
    Rig r;
    r.allowed = false;
    r.present = true;
    r.port.vanish();
    QCOMPARE(r.lost.size(), 1);
    QCOMPARE(r.lost.at(0).at(0).toBool(), false);
    QVERIFY(!r.watch.waiting());
    r.watch.check();
    QVERIFY(!r.port.PortOpen());
    QVERIFY(r.probed.isEmpty());
    QVERIFY(!r.watch.resume());
    QVERIFY(!r.watch.waiting());
}

void TestReconnect::stopEndsTheWatching()
{
    Rig r;
    r.port.vanish();
    QVERIFY(r.watch.waiting());
    r.watch.stop();   // a disconnect by hand
    r.present = true;
    r.watch.check();
    QVERIFY(!r.port.PortOpen());
    QVERIFY(!r.watch.waiting());
    QCOMPARE(r.reconnected.size(), 0);
    QCOMPARE(r.abandoned.size(), 0);

    // Taken up again without a loss (new settings while the device is away).
    r.present = false;
    QVERIFY(r.watch.resume());
    QVERIFY(r.watch.waiting());
    r.present = true;
    r.watch.check();
    QVERIFY(r.port.PortOpen());
    QCOMPARE(r.reconnected.size(), 1);
    QCOMPARE(r.lost.size(), 1);
}

void TestReconnect::turnedOffWhileWaiting()
{
    Rig r;
    r.port.vanish();
    r.allowed = false;
    r.present = true;
    r.watch.check();
    QVERIFY(!r.watch.waiting());
    QVERIFY(!r.port.PortOpen());
    QCOMPARE(r.abandoned.size(), 1);
}

void TestReconnect::otherEventsDoNothing()
{
    Rig r;
    r.port.receive("abc");
    r.port.raise(qmx::comEventFrame);
    QCOMPARE(r.lost.size(), 0);
    QVERIFY(!r.watch.waiting());
    // Opened by other means while waiting: the watch lets go without a word.
    r.port.vanish();
    r.port.SetPortOpen(true);
    r.present = true;
    r.watch.check();
    QVERIFY(!r.watch.waiting());
    QCOMPARE(r.reconnected.size(), 0);
}

void TestReconnect::timerLooksByItself()
{
    Rig r;
    r.watch.setIntervalMs(20);
    r.port.vanish();
    QTRY_VERIFY(r.probed.size() >= 2);
    QVERIFY(!r.port.PortOpen());
    r.present = true;
    QTRY_COMPARE(r.reconnected.size(), 1);
    QVERIFY(r.port.PortOpen());
}

void TestReconnect::deviceExistsFollowsLinks()
{
    QTemporaryDir dir;
    const QString device = dir.filePath(QStringLiteral("ttyUSB0"));
    const QString link = dir.filePath(QStringLiteral("usb-FTDI-if00-port0"));
    QVERIFY(!ReconnectWatch::deviceExists(QString()));
    QVERIFY(!ReconnectWatch::deviceExists(device));
    QVERIFY(QFile::link(device, link));
    QVERIFY(!ReconnectWatch::deviceExists(link));   // dangling: the adapter is not there
    QFile f(device);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QVERIFY(ReconnectWatch::deviceExists(link));
}

QTEST_GUILESS_MAIN(TestReconnect)
#include "tst_reconnect.moc"
