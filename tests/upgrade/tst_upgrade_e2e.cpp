// The upgrade engine end to end: the simulator's boot loaders on a
// pseudo-terminal, the terminal's own port component, the driver on the event
// loop with real time. The image the simulator received must be the file's.
#include "devsimprocess.h"
#include "pdqcomm.h"
#include "portmap.h"
#include "upgradeimage.h"
#include "upgradedriver.h"
#include "upgradeengine.h"

#include <QtTest>

using namespace qmx;
using qmx::test::DevsimProcess;

class TestUpgradeE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void upgrade_data();
    void upgrade();
};

void TestUpgradeE2E::upgrade_data()
{
    qmx::test::addUpgradeCases();
}

void TestUpgradeE2E::upgrade()
{
    const qmx::test::UpgradeCase tc;
    DevsimProcess sim;
    QVERIFY2(sim.start(tc.simulatorArgs()), qPrintable(sim.errorString()));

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
    engine.setSettings({tc.device, 0, false, false});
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

    QCOMPARE(engine.bScan_Upgrade_File(tc.filePath).status, UpgradeEngine::ScanStatus::Accepted);
    QVERIFY(runOp(UpgradeOp::OpenComm));
    QCOMPARE(port.Settings(), QStringLiteral("19200,N,8,1"));
    QVERIFY(runOp(UpgradeOp::ReadInfo));
    QCOMPARE(engine.replyState(), ReplyState::Satisfied);
    QCOMPARE(engine.info().serialNumber, tc.serial);
    QCOMPARE(engine.info().configuration, tc.config);
    QVERIFY(runOp(UpgradeOp::Upgrade));
    QVERIFY2(cues.contains(UpgradeCue::TransferComplete), qPrintable(messages.join(QLatin1Char('|'))));
    QCOMPARE(engine.progress().text, QStringLiteral("Done"));
    if (tc.uTavo())
        QVERIFY(runOp(UpgradeOp::Reset));
    const UpgradeCloseDecision closing = engine.Close_Upgrader(QStringLiteral("38400,N,8,1"));
    QVERIFY(closing.switchTo9600);
    QVERIFY(!port.PortOpen());
    sim.stop();

    tc.verifyImage();
}

QTEST_GUILESS_MAIN(TestUpgradeE2E)
#include "tst_upgrade_e2e.moc"
