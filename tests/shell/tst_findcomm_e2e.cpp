// The comm-settings finder end to end: a simulated controller strapped to one
// baud rate on a pseudo-terminal, a real terminal window opened from the main
// window's View menu, the finder opened from it too, the dialog driven as an
// operator would while it runs modally.
#include "commwindow.h"
#include "formchild.h"
#include "processstate.h"
#include "devsimprocess.h"
#include "findcommdlg.h"
#include "mainwindow.h"
#include "msgbox.h"
#include "pdqcomm.h"
#include "termscreen.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

using namespace qmx;
using qmx::test::DevsimProcess;

// One end-to-end run per _data row. The simulator and the main window are rebuilt by init and the
// test for every row.
class TestFindCommE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void finderFindsBaudAndAcceptReconnects_data();
    void finderFindsBaudAndAcceptReconnects();

private:
    // Declared before the simulator; cleanup resets the window first, so the terminal and its port
    // go before the simulator and its pseudo-terminal.
    std::unique_ptr<mdiTavo_Term> m_main;
    std::unique_ptr<DevsimProcess> m_sim;
    // The text of every box shown. Every box is answered No, and the test ends by requiring that
    // none appeared.
    QStringList m_messages;
};

void TestFindCommE2E::init()
{
    test::resetProcessState();
    m_messages.clear();
    setMsgBoxResponder([this](const MsgBoxRequest &r) {
        m_messages << r.text;
        return int(mb::No);
    });
    m_main = std::make_unique<mdiTavo_Term>();
    m_main->resize(1000, 800);
    m_main->show();
}

void TestFindCommE2E::cleanup()
{
    m_main.reset();
    // The simulator is stopped only after the window that used its pseudo-terminal has gone.
    m_sim.reset();
    test::resetProcessState();
}

void TestFindCommE2E::finderFindsBaudAndAcceptReconnects_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("wrong");
    // The device number the terminal's record gets before it opens.
    QTest::addColumn<short>("device");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("atOtherRate");   // what a probe at 9600 gets
    // With --wrong silent the simulator answers nothing at other rates, so the 9600 probe logs
    // "Rcvd: No Response". The garbage row below makes it send noise, logged from "Rcvd: <" on.
    QTest::newRow("Korvex, silent at other rates")
        << QStringLiteral("korvex") << QStringLiteral("silent") << short(4)
        << QStringLiteral("pr bd,\" \",em,\" \",by,\" \",vr") << QStringLiteral("19 1 0 4.02")
        << QStringLiteral("Rcvd: No Response");
    QTest::newRow("Marovelt, noise at other rates")
        << QStringLiteral("mv") << QStringLiteral("garbage") << short(6) << QStringLiteral("pr bd,em,vr")
        << QStringLiteral("19,1,2.05") << QStringLiteral("Rcvd: <");
}

void TestFindCommE2E::finderFindsBaudAndAcceptReconnects()
{
    QFETCH(QString, kind);
    QFETCH(QString, wrong);
    QFETCH(short, device);
    QFETCH(QString, query);
    QFETCH(QString, reply);
    QFETCH(QString, atOtherRate);

    m_sim = std::make_unique<DevsimProcess>();
    // Strapped to 19200 only; when it fails to start, the message is the process's error string.
    QVERIFY2(m_sim->start({QStringLiteral("--device"), QStringLiteral("baudprobe"), QStringLiteral("--baud"),
                           QStringLiteral("19200"), QStringLiteral("--kind"), kind, QStringLiteral("--wrong"), wrong}),
             qPrintable(m_sim->errorString()));
    // Port 1 now names the simulator's pseudo-terminal.
    G().Ports.setPath(1, m_sim->ptyPath());
    // Slot 0 is filled in before any terminal exists. The new terminal is expected to open its
    // port, as checked below.
    CommRec &tpl = G().CommDocs[0];
    tpl.Connected = vbTrue;
    tpl.Device = device;
    tpl.FuncKeys.resize(10);
    auto *menuItem = m_main->action(ViewCmd::FindCommSettings);
    QVERIFY(menuItem);
    // The finder item stays disabled until a terminal is active.
    QVERIFY(!menuItem->isEnabled());   // no terminal yet
    m_main->action(ViewCmd::NewTerminalWindow)->trigger();
    const short idx = 1;
    auto *w = qobject_cast<frmCommWindow *>(G().CommWindows.value(idx).data());
    QVERIFY(w);
    QCOMPARE(G().CurCommIdx, idx);
    // A failure here prints every message box text, joined by "|".
    QVERIFY2(w->portOpen(), qPrintable(m_messages.join(u'|')));
    // The terminal starts at 9600, not at the simulator's 19200, so the finder has a rate to
    // search for.
    QCOMPARE(w->panelText(QStringLiteral("comm")), QStringLiteral("1 : 9600"));
    QVERIFY(menuItem->isEnabled());

    // The operator: picks the shortest Ctl+C delay and starts; stops once the
    // answer is in; accepts when the search has ended.
    int stage = 0;
    bool releasedPort = false, checkedWhileOpen = false;
    QString log;
    // menuItem->trigger() blocks while the dialog runs modally, so this timer drives the dialog
    // from inside that nested event loop.
    QTimer operatorHand;
    operatorHand.setInterval(20);
    connect(&operatorHand, &QTimer::timeout, this, [&] {
        // Null until the dialog is showing, and again after it closes; ticks in between do
        // nothing.
        auto *dlg = qobject_cast<frmFindCommSetting *>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        if (stage == 0) {
            // While the finder is open, the terminal's port is closed and marked disconnected, and
            // the finder holds its own open port.
            releasedPort = !w->portOpen() && G().CommDocs[idx].Connected == vbFalse && dlg->pdqFindComm()->PortOpen();
            checkedWhileOpen = menuItem->isChecked();
            test::formChild<QComboBox>(*dlg, "cboCtlC_Delay")->setCurrentIndex(0);
            // Queued, so the click reaches the dialog from the event loop after this handler
            // returns rather than inside it.
            QMetaObject::invokeMethod(test::formChild<QPushButton>(*dlg, "cmdFind"), &QPushButton::click, Qt::QueuedConnection);
            stage = 1;
        } else if (stage == 1 && dlg->search().foundBaud() == 19200 &&
                   test::formChild<QTextEdit>(*dlg, "rtfFindCommSetting")->toPlainText().contains(reply)) {
            test::formChild<QPushButton>(*dlg, "cmdFind")->click();   // Stop
            stage = 2;
        } else if (stage == 1 && !dlg->search().searching() && test::formChild<QPushButton>(*dlg, "cmdFind")->text() == QLatin1String("Find") &&
                   test::formChild<QTextEdit>(*dlg, "rtfFindCommSetting")->toPlainText().contains(QLatin1String("BAUD RATE = 9600"))) {
            log = test::formChild<QTextEdit>(*dlg, "rtfFindCommSetting")->toPlainText();
            test::formChild<QPushButton>(*dlg, "cmdDone")->click();   // the search ran through without the answer
        } else if (stage == 2 && !dlg->search().searching() && test::formChild<QPushButton>(*dlg, "cmdAccept")->isEnabled()) {
            log = test::formChild<QTextEdit>(*dlg, "rtfFindCommSetting")->toPlainText();
            test::formChild<QPushButton>(*dlg, "cmdAccept")->click();
            stage = 3;
        }
    });
    operatorHand.start();
    // Returns only when the dialog has closed.
    menuItem->trigger();
    operatorHand.stop();

    QVERIFY2(stage == 3, qPrintable(log));
    QVERIFY(releasedPort);
    QVERIFY(checkedWhileOpen);
    QVERIFY(!menuItem->isChecked());
    // At the wrong rate the device said nothing useful; at its own it answered.
    const QString at9600 = log.section(QStringLiteral("BAUD RATE = 19200"), 0, 0);
    QVERIFY2(at9600.contains(atOtherRate), qPrintable(at9600));
    QVERIFY(!at9600.contains(reply));
    // The query must be logged with its trailing carriage return shown as <0D>, followed by what
    // came back.
    QVERIFY2(log.contains(QStringLiteral("Sent: ") + query + QStringLiteral("<0D>\nRcvd: ")), qPrintable(log));
    // Stopped: the later rates have their headings only.
    QVERIFY2(log.endsWith(QStringLiteral("BAUD RATE = 115200\n\nBAUD RATE = 4800\n\n")), qPrintable(log));

    // Accept: the terminal talks at the rate found.
    QCOMPARE(G().CommDocs[idx].Settings, QStringLiteral("19200,N,8,1"));
    QCOMPARE(G().CommDocs[idx].Connected, vbTrue);
    QVERIFY(w->portOpen());
    QCOMPARE(w->session()->serialPort()->Settings(), QStringLiteral("19200,N,8,1"));
    QCOMPARE(w->panelText(QStringLiteral("comm")), QStringLiteral("1 : 19200"));
    // Typed at the terminal as an operator would; QTRY_VERIFY polls until the reply reaches the
    // screen.
    QTest::keyClicks(w->termScreen(), query);
    QTest::keyClick(w->termScreen(), Qt::Key_Return);
    QTRY_VERIFY(w->termScreen()->ScreenText().contains(reply));
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'|')));
}

QTEST_MAIN(TestFindCommE2E)
#include "tst_findcomm_e2e.moc"
