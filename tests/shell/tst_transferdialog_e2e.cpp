// Uploads and downloads as an operator makes them: the main window's Transfer
// menu, the dialog, a terminal on a simulated uTavo over a pseudo-terminal.
#include "commwindow.h"
#include "devsimprocess.h"
#include "docwriter.h"
#include "filedialogs.h"
#include "formchild.h"
#include "globals.h"
#include "mainmenus.h"
#include "mainwindow.h"
#include "msgbox.h"
#include "openedit.h"
#include "processstate.h"
#include "sourceview.h"
#include "termscreen.h"
#include "simlog.h"
#include "simtransfer.h"
#include "smalltmpfs.h"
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
#include <QRadioButton>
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
using qmx::test::SmallTmpfs;
using qmx::test::writeFile;

namespace {

// Everything the simulator received.
QByteArray simInputBytes(const QString &logPath)
{
    return qmx::test::simLogBytes(logPath, " IN  ");
}

// A program for the simulated uTavo, changed from what it holds.
QByteArray changedProgram()
{
    QByteArray program = kSimUTavoUpload;
    program.replace("VAR V1 = 0", "VAR V1 = 77").replace("FLG F2 = 0", "FLG F2 = 1");
    program.replace("00002 WAIT 50\r\n", "00002 WAIT 75\r\n00003 MOVE X -100\r\n").replace("00003 END", "00004 END");
    return program;
}

// The lines of a program that go down, without their line ends.
QList<QByteArray> downloadedLines(const QByteArray &program)
{
    QList<QByteArray> lines;
    for (const QByteArray &line : program.split('\n'))
        if (!line.isEmpty() && !isSectionMarker(line))
            lines << line.chopped(1);
    return lines;
}

} // namespace

class TestTransferDialogE2E : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void uploadIntoFileFromMenu();
    void uploadIntoEditWindow();
    void downloadAndUploadAgain();
    void fileOpenOnTerminalDownloads();
    void cancelDownloadStopsSending_data();
    void cancelDownloadStopsSending();
    void cancelLeavesFileWhole();
    void silentDeviceEndsUploadWithWhatArrived();
    void fullDiskReportsAndKeepsFile();
    void realFullDiskReportsAndKeepsFile();
    void korvexLikeTheDemo();

private:
    // Transfer › Upload or Download; drive runs on the dialog once it is up.
    void runFromMenu(XferCmd cmd, const std::function<void(frmUpDnLd &)> &drive);
    void runFromAction(QAction *action, const std::function<void(frmUpDnLd &)> &drive);
    // A download of the whole file with every type ticked; an upload of everything into file.
    void downloadTicked(const QString &source, const QString &title);
    void uploadInto(const QString &file);
    QString logPath() const { return m_dir.filePath(QStringLiteral("sim.log")); }

    static constexpr int kSlowEchoMs = 400;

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
    // The demo's controller for its own case, a uTavo for the rest; a slow
    // one for a cancel to catch a download under way.
    const bool korvex = QByteArray(QTest::currentTestFunction()).startsWith("korvex");
    QStringList args{QStringLiteral("--device"), korvex ? QStringLiteral("korvex") : QStringLiteral("utavo"),
                     QStringLiteral("--log"), logPath()};
    if (QByteArray(QTest::currentTestFunction()).startsWith("cancelDownload"))
        args << QStringLiteral("--echo-delay") << QString::number(kSlowEchoMs);
    m_sim = std::make_unique<DevsimProcess>();
    QVERIFY2(m_sim->start(args), qPrintable(m_sim->errorString()));
    // The terminal template of the preferences file: the device on the simulator, no pacing delays.
    const QString prefs = m_dir.filePath(QStringLiteral("tavoterm.ttm"));
    writeFile(prefs, "[Setup]\r\nState=0\r\nDocCt=0\r\nCommCt=0\r\n\r\n[Comm_0]\r\nConnected=-1\r\nPort=1\r\n"
                     "Device=" + QByteArray(korvex ? "4" : "1") + "\r\nCharDelay=0\r\nLineDelay=0\r\n\r\n[Port Map]\r\nCOM1="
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
    runFromAction(m_main->action(cmd), drive);
}

void TestTransferDialogE2E::runFromAction(QAction *action, const std::function<void(frmUpDnLd &)> &drive)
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
        // A failed check inside must not leave the modal dialog waiting for ever.
        if (QTest::currentTestFailed())
            dlg->reject();
    });
    poll.start();
    // The dialog is modal: this returns when the transfer has ended and it closed.
    action->trigger();
    QVERIFY(driven);
    QVERIFY(!QApplication::activeModalWidget());
}

void TestTransferDialogE2E::downloadTicked(const QString &source, const QString &title)
{
    runFromMenu(XferCmd::Download, [&](frmUpDnLd &dlg) {
        QCOMPARE(dlg.windowTitle(), title);
        formChild<QLineEdit>(dlg, "txtFile")->setText(source);
        for (int i = 0; i < 3; ++i)
            formChild<QCheckBox>(dlg, "chkType", i)->setChecked(true);
        QTest::mouseClick(formChild<QPushButton>(dlg, "cmdGo"), Qt::LeftButton);
        QCOMPARE(formChild<QLabel>(dlg, "lblRunning")->text(), QStringLiteral("Downloading"));
    });
}

void TestTransferDialogE2E::uploadInto(const QString &file)
{
    runFromMenu(XferCmd::Upload, [&](frmUpDnLd &dlg) {
        formChild<QLineEdit>(dlg, "txtFile")->setText(file);
        QTest::mouseClick(formChild<QPushButton>(dlg, "cmdGo"), Qt::LeftButton);
    });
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

// The upload goes into the edit window that was last active, replacing what
// it held; the document counts as changed.
void TestTransferDialogE2E::uploadIntoEditWindow()
{
    // The new-file dialog asks for the program's name.
    QTimer::singleShot(0, this, [&] {
        auto *dlg = qobject_cast<frmOpenEdit *>(QApplication::activeModalWidget());
        QVERIFY(dlg);
        formChild<QLineEdit>(*dlg, "txtFileName")->setText(m_dir.filePath(QStringLiteral("held.tvx")));
        formChild<QPushButton>(*dlg, "cmdCommand", 1)->click();   // OK
    });
    m_main->action(ViewCmd::NewEditWindow)->trigger();
    EditWindowApi *edit = G().editWindow(G().CurEditIdx);
    QVERIFY(edit);
    edit->editor()->setText(QStringLiteral("to be replaced\r\n"));
    runFromMenu(XferCmd::Upload, [&](frmUpDnLd &dlg) {
        QTest::mouseClick(formChild<QRadioButton>(dlg, "optWhere_1"), Qt::LeftButton);
        QVERIFY(formChild<QRadioButton>(dlg, "optWhere_1")->isChecked());
        QTest::mouseClick(formChild<QPushButton>(dlg, "cmdGo"), Qt::LeftButton);
        QVERIFY(dlg.running());
    });
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
    QCOMPARE(edit->editor()->text(), QString::fromLatin1(kSimUTavoUpload));
    QVERIFY(edit->editor()->isModified());
    QVERIFY(m_main->tbrButton(ToolButton::Upld)->toolTip().contains(QStringLiteral("Edit Window")));
}

// A program file goes down with the three types ticked, each line paced on
// its echo, and comes back the same.
void TestTransferDialogE2E::downloadAndUploadAgain()
{
    const QByteArray program = changedProgram();
    const QString source = m_dir.filePath(QStringLiteral("prog.tvx"));
    writeFile(source, program);
    downloadTicked(source, QStringLiteral("uTavo Download"));
    QTRY_COMPARE(simReceivedLines(logPath()), downloadedLines(program));

    const QString back = m_dir.filePath(QStringLiteral("back.tvx"));
    uploadInto(back);
    QCOMPARE(readFile(back), program);
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
}

// File › Open on a connected terminal: the file chosen goes into the
// download dialog, and Go sends it to the device.
void TestTransferDialogE2E::fileOpenOnTerminalDownloads()
{
    const QByteArray program = changedProgram();
    const QString source = m_dir.filePath(QStringLiteral("opened.tvx"));
    writeFile(source, program);
    QList<FileDialogRequest> asked;
    setFileDialogRunner([&](const FileDialogRequest &r, QWidget *) {
        asked << r;
        return source;
    });
    QCOMPARE(G().ActiveKind, ChildKind::Terminal);
    runFromAction(m_main->action(FileCmd::Open), [&](frmUpDnLd &dlg) {
        QCOMPARE(dlg.windowTitle(), QStringLiteral("uTavo Download"));
        QCOMPARE(formChild<QLineEdit>(dlg, "txtFile")->text(), source);
        for (int i = 0; i < 3; ++i)
            formChild<QCheckBox>(dlg, "chkType", i)->setChecked(true);
        QTest::mouseClick(formChild<QPushButton>(dlg, "cmdGo"), Qt::LeftButton);
        QCOMPARE(formChild<QLabel>(dlg, "lblRunning")->text(), QStringLiteral("Downloading"));
    });
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().purpose, FilePurpose::CommTransfer);
    QVERIFY(asked.first().mustExist);
    QTRY_COMPARE(simReceivedLines(logPath()), downloadedLines(program));
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
    QCOMPARE(strSelected_File(FilePurpose::UploadDownload), source);
}

void TestTransferDialogE2E::cancelDownloadStopsSending_data()
{
    QTest::addColumn<int>("charDelay");
    QTest::newRow("between lines") << 0;
    QTest::newRow("within a paced line") << 40;
}

// Cancel while the slow device still echoes: nothing more goes out, not even
// the rest of a line being paced out, and the terminal works as before.
void TestTransferDialogE2E::cancelDownloadStopsSending()
{
    QFETCH(int, charDelay);
    auto *w = qobject_cast<frmCommWindow *>(G().CommWindows.value(1).data());
    G().CommDocs[1].CharDelay = charDelay;
    const QByteArray program = changedProgram();
    const QList<QByteArray> lines = downloadedLines(program);
    const QByteArray twoLines = lines.at(0) + '\r' + lines.at(1) + '\r';
    const QString source = m_dir.filePath(QStringLiteral("slow.tvx"));
    writeFile(source, program);
    QByteArray atCancel;
    runFromMenu(XferCmd::Download, [&](frmUpDnLd &dlg) {
        formChild<QLineEdit>(dlg, "txtFile")->setText(source);
        for (int i = 0; i < 3; ++i)
            formChild<QCheckBox>(dlg, "chkType", i)->setChecked(true);
        // Cancel once two lines are in and, when paced, the third partly out.
        // Clicked from a timer, as the operator's click comes, in whichever
        // event loop runs then (a paced line waits in one of its own).
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (simInputBytes(logPath()).size() < twoLines.size() + (charDelay > 0 ? 2 : 0))
                return;
            watch.stop();
            QTest::mouseClick(formChild<QPushButton>(dlg, "cmdCancel"), Qt::LeftButton);
            atCancel = simInputBytes(logPath());
        });
        watch.start(10);
        QTest::mouseClick(formChild<QPushButton>(dlg, "cmdGo"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.running(), 20000);
        QVERIFY(!atCancel.isEmpty());
    });
    // Well past the echoes still due, and any character in flight.
    QTest::qWait(3 * kSlowEchoMs);
    const QByteArray sent = simInputBytes(logPath());
    QVERIFY2(sent.startsWith(twoLines), sent.constData());
    QVERIFY2(sent.size() <= atCancel.size() + 1, sent.constData());
    if (charDelay > 0) {
        const QByteArray third = lines.at(2) + '\r';
        QVERIFY2(sent.size() < twoLines.size() + third.size() && third.startsWith(sent.mid(twoLines.size())),
                 sent.constData());
    } else {
        QCOMPARE(sent, twoLines);
    }
    QCOMPARE(simReceivedLines(logPath()), lines.mid(0, 2));
    QCOMPARE(w->session()->receiveMode(), ReceiveMode::Terminal);
    QVERIFY(w->portOpen());
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));

    // The terminal still talks to the device: what is typed goes out, the echo shows.
    G().CommDocs[1].CharDelay = 0;
    const qsizetype before = sent.size();
    QTest::keyClicks(w->termScreen(), QStringLiteral("xyz"));
    QTRY_COMPARE_WITH_TIMEOUT(simInputBytes(logPath()).mid(before).right(3), QByteArray("xyz"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT((w->termScreen()->ScrollBackText() + w->termScreen()->ScreenText()).contains(u"xyz"), 10000);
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

// The same on a real file system with no room left.
void TestTransferDialogE2E::realFullDiskReportsAndKeepsFile()
{
    QTemporaryDir mountPoint;
    SmallTmpfs fs(mountPoint.path(), 256);
    if (!fs.mounted())
        QSKIP(qPrintable(QStringLiteral("No small tmpfs for a real full disk (needs root and mount namespaces; %1)")
                             .arg(fs.error())));
    const QDir disk(mountPoint.path());
    const QString file = disk.filePath(QStringLiteral("full.tvx"));
    writeFile(file, "old\r\n");
    QVERIFY(fs.fillLeaving(disk.filePath(QStringLiteral("filler")), 0));
    const QStringList before = disk.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    uploadInto(file);
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().contains(QString::fromLocal8Bit(std::strerror(ENOSPC))), qPrintable(m_messages.first()));
    QCOMPARE(readFile(file), QByteArray("old\r\n"));
    QCOMPARE(disk.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
}

// The demo's Korvex: what it lists on upload goes down again, changed, and
// comes back as sent.
void TestTransferDialogE2E::korvexLikeTheDemo()
{
    const QString first = m_dir.filePath(QStringLiteral("korvex.kvx"));
    runFromMenu(XferCmd::Upload, [&](frmUpDnLd &dlg) {
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Korvex Indexer Upload"));
        formChild<QLineEdit>(dlg, "txtFile")->setText(first);
        QTest::mouseClick(formChild<QPushButton>(dlg, "cmdGo"), Qt::LeftButton);
    });
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
    const QByteArray listed = readFile(first);
    QVERIFY2(listed.startsWith("'[VARIABLES]\r\n") && listed.contains("'[PROGRAMS]\r\n") && listed.endsWith("'[END]\r\n"),
             listed.constData());

    QByteArray program = listed;
    const qsizetype value = program.indexOf(" = ");
    QVERIFY(value > 0);
    program.insert(value + 3, "4");
    const QString source = m_dir.filePath(QStringLiteral("changed.kvx"));
    writeFile(source, program);
    downloadTicked(source, QStringLiteral("Korvex Indexer Download"));
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));

    const QString back = m_dir.filePath(QStringLiteral("back.kvx"));
    uploadInto(back);
    QCOMPARE(readFile(back), program);
}

QTEST_MAIN(TestTransferDialogE2E)
#include "tst_transferdialog_e2e.moc"
