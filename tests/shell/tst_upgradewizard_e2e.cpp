// Firmware upgrades end to end: a simulated boot loader on a pseudo-terminal,
// a real terminal window opened from the main window's View menu, the wizard
// opened by "&Upgrade!" and driven as an operator would while it runs
// modally. The simulator must hold the file's image (with the identity block
// for a uTavo), and the terminal must be back, connected at 9600.
#include "commwindow.h"
#include "devsimprocess.h"
#include "filedialogs.h"
#include "formchild.h"
#include "mainwindow.h"
#include "msgbox.h"
#include "pdqcomm.h"
#include "processstate.h"
#include "terminalsession.h"
#include "upgradeimage.h"
#include "upgradewizard.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QtTest>

using namespace qmx;
using qmx::test::DevsimProcess;

class TestUpgradeWizardE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void upgradeThroughTheMainWindow_data();
    void upgradeThroughTheMainWindow();

private:
    std::unique_ptr<mdiTavo_Term> m_main;
    std::unique_ptr<DevsimProcess> m_sim;
    QStringList m_messages;
};

void TestUpgradeWizardE2E::init()
{
    test::resetProcessState();
    m_messages.clear();
    setMsgBoxResponder([this](const MsgBoxRequest &r) {
        m_messages << r.text;
        return int(mb::OK);
    });
    m_main = std::make_unique<mdiTavo_Term>();
    m_main->resize(1000, 800);
    m_main->show();
}

void TestUpgradeWizardE2E::cleanup()
{
    m_main.reset();
    m_sim.reset();
    test::resetProcessState();
}

void TestUpgradeWizardE2E::upgradeThroughTheMainWindow_data()
{
    qmx::test::addUpgradeCases();
}

void TestUpgradeWizardE2E::upgradeThroughTheMainWindow()
{
    const qmx::test::UpgradeCase tc;
    m_sim = std::make_unique<DevsimProcess>();
    QVERIFY2(m_sim->start(tc.simulatorArgs()), qPrintable(m_sim->errorString()));
    G().Ports.setPath(1, m_sim->ptyPath());
    G().ShowBaudChange = vbTrue;
    CommRec &tpl = G().CommDocs[0];
    tpl.Connected = vbTrue;
    tpl.Device = tc.device;
    tpl.Settings = QStringLiteral("38400,N,8,1");
    tpl.FuncKeys.resize(10);
    QStringList titles;
    setFileDialogRunner([&](const FileDialogRequest &req, QWidget *) {
        titles << req.params.title;
        return tc.filePath;
    });
    m_main->action(ViewCmd::NewTerminalWindow)->trigger();
    auto *w = qobject_cast<frmCommWindow *>(G().CommWindows.value(1).data());
    QVERIFY(w);
    QVERIFY2(w->portOpen(), qPrintable(m_messages.join(u'|')));
    QVERIFY(m_main->upgradeAction()->isVisible());

    // The operator: Next through the steps, Upgrade when offered, DONE at the end.
    bool lentWhileOpen = false, noticeFirst = false;
    int upgradeClicks = 0, doneClicks = 0;
    QString seen;
    QTimer operatorHand;
    operatorHand.setInterval(20);
    connect(&operatorHand, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->objectName() == QLatin1String("frmBaudChange")) {
            // The baud-rate notice comes before the wizard; the terminal still has its port.
            noticeFirst = !w->session()->lent();
            test::formChild<QPushButton>(*modal, "cmdClose")->click();
            return;
        }
        auto *wizard = qobject_cast<frmUpgrade *>(modal);
        if (!wizard || wizard->closed())
            return;
        lentWhileOpen = lentWhileOpen || w->session()->lent();
        auto *next = test::formChild<QPushButton>(*wizard, "Nxt_Prev_0");
        auto *right = test::formChild<QPushButton>(*wizard, "Upgd_Cncl");
        seen = test::formChild<QWidget>(*wizard, "txtUpgdMsg")->property("plainText").toString();
        if (wizard->step() < 7 && next->isVisible()) {
            next->click();
        } else if (wizard->step() == 8 && right->text() == QLatin1String("Upgrade")) {
            ++upgradeClicks;
            right->click();
        } else if (wizard->step() == 10 && right->text() == QLatin1String("DONE")) {
            ++doneClicks;
            right->click();
        } else if (wizard->step() == 7 && wizard->engine()->running() == UpgradeOp::None && !next->isVisible()) {
            right->click(); // step 7 failed: give up
        }
    });
    operatorHand.start();
    m_main->upgradeAction()->trigger();
    operatorHand.stop();

    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY2(upgradeClicks == 1 && doneClicks == 1, qPrintable(seen));
    QVERIFY(noticeFirst);
    QVERIFY(lentWhileOpen);
    QCOMPARE(titles, QStringList{tc.uTavo() ? QStringLiteral("Select uTavo Upgrade File")
                                            : QStringLiteral("Select Korvex Upgrade File")});
    // The terminal is back, connected at 9600, and the operator was told.
    QCOMPARE(m_messages, QStringList{QStringLiteral("BAUD Rate has changed to 9600 to match uTavo Default Settings.")});
    QCOMPARE(G().CommDocs[1].Settings, QStringLiteral("9600,N,8,1"));
    QVERIFY(!w->session()->lent());
    QVERIFY(w->portOpen());
    QCOMPARE(w->session()->serialPort()->Settings(), QStringLiteral("9600,N,8,1"));
    QCOMPARE(w->panelText(QStringLiteral("comm")), QStringLiteral("1 : 9600"));

    m_sim->stop();
    tc.verifyImage();
}

QTEST_MAIN(TestUpgradeWizardE2E)
#include "tst_upgradewizard_e2e.moc"
