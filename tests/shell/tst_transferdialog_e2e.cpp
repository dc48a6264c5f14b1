// Uploads and downloads as an operator makes them: the main window's Transfer
// menu, the dialog, a terminal on a simulated uTavo over a pseudo-terminal.
#include "commwindow.h"
#include "devsimprocess.h"
#include "docwriter.h"
#include "formchild.h"
#include "mainmenus.h"
#include "mainwindow.h"
#include "msgbox.h"
#include "processstate.h"
#include "simtransfer.h"
#include "testfiles.h"
#include "transferformat.h"
#include "updndlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <functional>

using namespace qmx;
using qmx::test::DevsimProcess;
using qmx::test::formChild;
using qmx::test::kSimUTavoUpload;
using qmx::test::readFile;
using qmx::test::simReceivedLines;
using qmx::test::writeFile;

class TestTransferDialogE2E : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void uploadIntoFileFromMenu();
    void downloadAndUploadAgain();
    void cancelLeavesFileWhole();
    void silentDeviceEndsUploadWithWhatArrived();
    void fullDiskReportsAndKeepsFile();

private:
    // Transfer › Upload or Download; drive runs on the dialog once it is up.
    void runFromMenu(XferCmd cmd, const std::function<void(frmUpDnLd &)> &drive);
    QString logPath() const { return m_dir.filePath(QStringLiteral("sim.log")); }

    QTemporaryDir m_dir;
    std::unique_ptr<DevsimProcess> m_sim;
    std::unique_ptr<mdiTavo_Term> m_main;
    QStringList m_messages;
};

void TestTransferDialogE2E::init()
{
    test::resetProcessState();
    G().AppPath = m_dir.path();
    m_messages.clear();
    setMsgBoxResponder([this](const MsgBoxRequest &r) {
        m_messages << r.title + u'|' + r.text;
        return int(mb::OK);
    });
    QFile::remove(logPath());
    m_sim = std::make_unique<DevsimProcess>();
    QVERIFY2(m_sim->start({QStringLiteral("--device"), QStringLiteral("utavo"), QStringLiteral("--log"), logPath()}),
             qPrintable(m_sim->errorString()));
    // The terminal template of the preferences file: a uTavo on the simulator, no pacing delays.
    const QString prefs = m_dir.filePath(QStringLiteral("tavoterm.ttm"));
    writeFile(prefs, "[Setup]\r\nState=0\r\nDocCt=0\r\nCommCt=0\r\n\r\n[Comm_0]\r\nConnected=-1\r\nPort=1\r\n"
                     "Device=1\r\nCharDelay=0\r\nLineDelay=0\r\n\r\n[Port Map]\r\nCOM1="
                         + QFile::encodeName(m_sim->ptyPath()) + "\r\n");
    G().StartDir = m_dir.path();
    G().PrefsFileName = prefs;
    G().createEditorSupport();
    m_main.reset(new mdiTavo_Term);
    m_main->show();
    m_main->action(ViewCmd::NewTerminalWindow)->trigger();
    auto *w = qobject_cast<frmCommWindow *>(G().CommWindows.value(1).data());
    QVERIFY(w);
    QVERIFY2(w->portOpen(), qPrintable(m_messages.join(u'\n')));
}

void TestTransferDialogE2E::cleanup()
{
    m_main.reset();
    m_sim.reset();
    test::resetProcessState();
}

void TestTransferDialogE2E::runFromMenu(XferCmd cmd, const std::function<void(frmUpDnLd &)> &drive)
{
    bool driven = false;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *dlg = qobject_cast<frmUpDnLd *>(QApplication::activeModalWidget());
        if (!dlg || driven)
            return;
        driven = true;
        drive(*dlg);
    });
    poll.start();
    // The dialog is modal: this returns when the transfer has ended and it closed.
    m_main->action(cmd)->trigger();
    QVERIFY(driven);
    QVERIFY(!QApplication::activeModalWidget());
}

void TestTransferDialogE2E::uploadIntoFileFromMenu()
{
    const QString file = m_dir.filePath(QStringLiteral("up.tvx"));
    runFromMenu(XferCmd::Upload, [&](frmUpDnLd &dlg) {
        QCOMPARE(dlg.windowTitle(), QStringLiteral("uTavo Upload"));
        formChild<QLineEdit>(dlg, "txtFile")->setText(file);
        QTest::mouseClick(formChild<QPushButton>(dlg, "cmdGo"), Qt::LeftButton);
        QVERIFY(dlg.running());
    });
    QCOMPARE(readFile(file), kSimUTavoUpload);
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
    // The toolbar button tells what it did, a long name shortened.
    QVERIFY(file.size() > 22);
    QCOMPARE(m_main->tbrButton(ToolButton::Upld)->toolTip(),
             QStringLiteral("Upload to ") + file.left(10) + QStringLiteral("...") + file.right(13) + QStringLiteral(" from uTavo"));
}

// A program file goes down with the three types ticked, each line paced on
// its echo, and comes back the same.
void TestTransferDialogE2E::downloadAndUploadAgain()
{
    QByteArray program = kSimUTavoUpload;
    program.replace("VAR V1 = 0", "VAR V1 = 77").replace("FLG F2 = 0", "FLG F2 = 1");
    program.replace("00002 WAIT 50\r\n", "00002 WAIT 75\r\n00003 MOVE X -100\r\n").replace("00003 END", "00004 END");
    const QString source = m_dir.filePath(QStringLiteral("prog.tvx"));
    writeFile(source, program);
    runFromMenu(XferCmd::Download, [&](frmUpDnLd &dlg) {
        QCOMPARE(dlg.windowTitle(), QStringLiteral("uTavo Download"));
        formChild<QLineEdit>(dlg, "txtFile")->setText(source);
        for (int i = 0; i < 3; ++i)
            formChild<QCheckBox>(dlg, "chkType", i)->setChecked(true);
        QTest::mouseClick(formChild<QPushButton>(dlg, "cmdGo"), Qt::LeftButton);
        QCOMPARE(formChild<QLabel>(dlg, "lblRunning")->text(), QStringLiteral("Downloading"));
    });
    QList<QByteArray> expected;
    for (const QByteArray &line : program.split('\n'))
        if (!line.isEmpty() && !isSectionMarker(line))
            expected << line.chopped(1);
    QTRY_COMPARE(simReceivedLines(logPath()), expected);

    const QString back = m_dir.filePath(QStringLiteral("back.tvx"));
    runFromMenu(XferCmd::Upload, [&](frmUpDnLd &dlg) {
        formChild<QLineEdit>(dlg, "txtFile")->setText(back);
        QTest::mouseClick(formChild<QPushButton>(dlg, "cmdGo"), Qt::LeftButton);
    });
    QCOMPARE(readFile(back), program);
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
}

// Cancel as soon as the first reply is in: the dialog closes at once, the
// terminal is back at its display, and the file holds whole lines of what
// arrived (or, when nothing had, what it held before).
void TestTransferDialogE2E::cancelLeavesFileWhole()
{
    const QString file = m_dir.filePath(QStringLiteral("cut.tvx"));
    writeFile(file, "old\r\n");
    runFromMenu(XferCmd::Upload, [&](frmUpDnLd &dlg) {
        formChild<QLineEdit>(dlg, "txtFile")->setText(file);
        QTest::mouseClick(formChild<QPushButton>(dlg, "cmdGo"), Qt::LeftButton);
        QTRY_VERIFY(formChild<QLabel>(dlg, "lblFigures")->text().contains(QStringLiteral("Variables")));
        QTest::mouseClick(formChild<QPushButton>(dlg, "cmdCancel"), Qt::LeftButton);
        QVERIFY(!dlg.running());
    });
    const QByteArray got = readFile(file);
    QVERIFY(got == "old\r\n" || (got.endsWith("\r\n") && kSimUTavoUpload.startsWith(got) && got != kSimUTavoUpload));
    auto *w = qobject_cast<frmCommWindow *>(G().CommWindows.value(1).data());
    QCOMPARE(w->session()->receiveMode(), ReceiveMode::Terminal);
    QVERIFY(w->portOpen());
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
}

// The device falls silent once its variables are in: the other commands get
// no answer, each step ends on the response time-out, and the file holds what
// arrived, ended as usual.
void TestTransferDialogE2E::silentDeviceEndsUploadWithWhatArrived()
{
    auto *w = qobject_cast<frmCommWindow *>(G().CommWindows.value(1).data());
    QByteArray in;
    connect(w->session(), &TerminalSession::received, this, [&](const QByteArray &chunk) { in += chunk; });
    const QString file = m_dir.filePath(QStringLiteral("part.tvx"));
    runFromMenu(XferCmd::Upload, [&](frmUpDnLd &dlg) {
        formChild<QLineEdit>(dlg, "txtFile")->setText(file);
        QTest::mouseClick(formChild<QPushButton>(dlg, "cmdGo"), Qt::LeftButton);
        QTRY_VERIFY(in.contains("-25\r\n"));
        QVERIFY(m_sim->pause());
    });
    QVERIFY(m_sim->resume());
    const QByteArray vars = kSimUTavoUpload.left(kSimUTavoUpload.indexOf("'[FLAGS]"));
    QCOMPARE(readFile(file), vars + "'[END]\r\n");
    QCOMPARE(w->session()->receiveMode(), ReceiveMode::Terminal);
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
}

// No room for the upload: the operator is told why, the old file stays as it
// was and nothing is left beside it.
void TestTransferDialogE2E::fullDiskReportsAndKeepsFile()
{
    const QString file = m_dir.filePath(QStringLiteral("full.tvx"));
    writeFile(file, "old\r\n");
    const QStringList before = QDir(m_dir.path()).entryList(QDir::Files);
    setWriteFaultHook([](WriteStep step, int) { return step == WriteStep::Write ? ENOSPC : 0; });
    runFromMenu(XferCmd::Upload, [&](frmUpDnLd &dlg) {
        formChild<QLineEdit>(dlg, "txtFile")->setText(file);
        QTest::mouseClick(formChild<QPushButton>(dlg, "cmdGo"), Qt::LeftButton);
    });
    setWriteFaultHook({});
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().contains(QString::fromLocal8Bit(std::strerror(ENOSPC))), qPrintable(m_messages.first()));
    QCOMPARE(readFile(file), QByteArray("old\r\n"));
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), before);
    auto *w = qobject_cast<frmCommWindow *>(G().CommWindows.value(1).data());
    QCOMPARE(w->session()->receiveMode(), ReceiveMode::Terminal);
}

QTEST_MAIN(TestTransferDialogE2E)
#include "tst_transferdialog_e2e.moc"
