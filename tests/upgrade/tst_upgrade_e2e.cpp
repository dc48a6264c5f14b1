// The upgrade engine end to end: the simulator's boot loaders on a
// pseudo-terminal, the terminal's own port component, the driver on the event
// loop with real time. The image the simulator received must be the file's.
#include "devsimprocess.h"
#include "hexfixture.h"
#include "pdqcomm.h"
#include "portmap.h"
#include "testfiles.h"
#include "upgradedriver.h"
#include "upgradeengine.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace qmx;
using qmx::test::DevsimProcess;
using qmx::test::HexFileBuilder;

namespace {

// The image from the simulator's log: "<time> IMAGE <address> <bytes>" lines.
HexFileBuilder::Image loggedImage(const QString &logPath, QStringList *lines)
{
    HexFileBuilder::Image image;
    const QList<QByteArray> log = qmx::test::readFile(logPath).split('\n');
    for (const QByteArray &entry : log) {
        const QList<QByteArray> f = entry.split(' ');
        if (f.value(1) == "LINE")
            *lines << QString::fromLatin1(f.value(2) + ' ' + f.value(3));
        if (f.value(1) != "IMAGE" || f.size() != 4)
            continue;
        const quint32 at = f[2].toUInt(nullptr, 16);
        const QByteArray bytes = QByteArray::fromHex(f[3]);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            image[at + quint32(i)] = quint8(bytes[i]);
    }
    return image;
}

} // namespace

class TestUpgradeE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void upgrade_data();
    void upgrade();
};

void TestUpgradeE2E::upgrade_data()
{
    QTest::addColumn<short>("device");
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("config");
    const HexFileBuilder uTavo = qmx::test::uTavoFile(4096, 1.0f, 2.5f, true);
    QTest::newRow("uTavo, record 7 refused once")
        << short(1)
        << QStringList{QStringLiteral("--device"), QStringLiteral("utavo-boot"), QStringLiteral("--core"), QStringLiteral("1.0"),
                       QStringLiteral("--version"), QStringLiteral("2.0"), QStringLiteral("--serial"),
                       QStringLiteral("SN00000777"), QStringLiteral("--config"), QStringLiteral("C42"),
                       QStringLiteral("--nak"), QStringLiteral("7")}
        << uTavo.bytes() << QStringLiteral("SN00000777") << QStringLiteral("C42");
    QTest::newRow("Korvex, second-class boot loader")
        << short(4)
        << QStringList{QStringLiteral("--device"), QStringLiteral("kvi-boot"), QStringLiteral("--boot"), QStringLiteral("3.5"),
                       QStringLiteral("--version"), QStringLiteral("3.1"), QStringLiteral("--serial"),
                       QStringLiteral("KV-0000000012345")}
        << qmx::test::kviFile(4096, 3, 200, 'I').bytes() << QStringLiteral("KV-0000000012345") << QString();
}

void TestUpgradeE2E::upgrade()
{
    QFETCH(short, device);
    QFETCH(QStringList, simArgs);
    QFETCH(QByteArray, file);
    QFETCH(QString, serial);
    QFETCH(QString, config);
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("sim.log"));
    const QString filePath = dir.filePath(QStringLiteral("upgrade.qmx"));
    qmx::test::writeFile(filePath, file);
    DevsimProcess sim;
    QVERIFY2(sim.start(simArgs + QStringList{QStringLiteral("--log"), logPath}), qPrintable(sim.errorString()));

    // The port as the wizard finds it: opened with the terminal's settings.
    PortMap map;
    map.setPath(1, sim.ptyPath());
    PDQComm port;
    port.setPortMap(&map);
    port.SetReceiveThreshold(1);
    QVERIFY(port.SetSettings(QStringLiteral("38400,N,8,1")));
    QVERIFY2(port.SetPortOpen(true), qPrintable(port.ErrorDescription()));

    SystemUpgradeClock clock;
    UpgradeEngine engine(&port, clock);
    engine.setSettings({device, 0, false, false});
    UpgradeDriver driver(&engine, clock);
    QList<UpgradeCue> cues;
    QStringList messages;
    connect(&engine, &UpgradeEngine::cue, this, [&cues](UpgradeCue c) { cues << c; });
    connect(&engine, &UpgradeEngine::message, this, [&messages](const QString &m) { messages << m; });
    // An event loop of its own: qWaitFor() would sleep 10 ms between its looks.
    QEventLoop loop;
    std::optional<bool> result;
    connect(&engine, &UpgradeEngine::finished, this, [&](UpgradeOp, bool ok) {
        result = ok;
        loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto runOp = [&](UpgradeOp op) {
        result.reset();
        if (!engine.run(op))
            return false;
        if (!result) {
            limit.start(60000);
            loop.exec();
        }
        return result.value_or(false);
    };

    QCOMPARE(engine.bScan_Upgrade_File(filePath).status, UpgradeEngine::ScanStatus::Accepted);
    QVERIFY(runOp(UpgradeOp::OpenComm));
    QCOMPARE(port.Settings(), QStringLiteral("19200,N,8,1"));
    QVERIFY(runOp(UpgradeOp::ReadInfo));
    QCOMPARE(engine.replyState(), ReplyState::Satisfied);
    QCOMPARE(engine.info().serialNumber, serial);
    QCOMPARE(engine.info().configuration, config);
    QVERIFY(runOp(UpgradeOp::Upgrade));
    QVERIFY2(cues.contains(UpgradeCue::TransferComplete), qPrintable(messages.join(QLatin1Char('|'))));
    QCOMPARE(engine.progress().text, QStringLiteral("Done"));
    if (device == 1)
        QVERIFY(runOp(UpgradeOp::Reset));
    const UpgradeCloseDecision closing = engine.Close_Upgrader(QStringLiteral("38400,N,8,1"));
    QVERIFY(closing.switchTo9600);
    QVERIFY(!port.PortOpen());
    sim.stop();

    // What the file holds; a uTavo also gets its identity block and skips
    // segment 0 below 0x8000.
    const UpgradeFile parsed = UpgradeFile::parse(file);
    HexFileBuilder::Image expected;
    quint32 base = 0;
    for (const HexRecord &r : parsed.records()) {
        if (r.is(HexRecordType::ExtendedSegment))
            base = (quint32(quint8(r.data[0])) << 8 | quint8(r.data[1])) * 16;
        if (!r.is(HexRecordType::Data) || (device == 1 && base == 0 && r.address < 0x8000))
            continue;
        for (int i = 0; i < r.count; ++i)
            expected[base + r.address + quint32(i)] = quint8(r.data[i]);
    }
    if (device == 1) {
        const QByteArray identity = QByteArray::fromHex(identityBlock(serial, config));
        for (int i = 0; i < 16; ++i)
            expected[0x1FFEC + quint32(i)] = quint8(identity[i]);
    }
    QStringList lines;
    const HexFileBuilder::Image received = loggedImage(logPath, &lines);
    QCOMPARE(received.size(), expected.size());
    QVERIFY(received == expected);
    if (device == 1) {
        QCOMPARE(lines.filter(QStringLiteral(" NAK")).size(), 1);
        QCOMPARE(lines.last(), QStringLiteral("::r ACK"));
    }
}

QTEST_GUILESS_MAIN(TestUpgradeE2E)
#include "tst_upgrade_e2e.moc"
