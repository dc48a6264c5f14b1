/*
 * Starts a real main window from a preferences file written into a fresh temporary folder, drives
 * File > Save and File > Save As through its actions, and checks what reaches the disk. init
 * installs lambdas that record every message box and file dialog and answer from m_answer and
 * m_dialogAnswer. Failures come either from a small tmpfs that is filled for real (skipped when it
 * cannot be mounted) or from a write-fault hook keyed on the write step. Each failed save must
 * leave one critical box, a still-modified window with its text, and the program, its backup and
 * the folder listing unchanged.
 */
#include "testfiles.h"
#include "processstate.h"
#include "commwindow.h"
#include "docwriter.h"
#include "editwindow.h"
#include "filedialogs.h"
#include "mainwindow.h"
#include "msgbox.h"
#include "sourceview.h"
#include "smalltmpfs.h"
#include "termscreen.h"

#include <QAction>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <memory>
#include <cstring>

using namespace qmx;

using qmx::test::readFile;
using qmx::test::SmallTmpfs;
using qmx::test::writeFile;

namespace {

// Null when the slot is empty, its window is gone or it is not an edit window: value() yields an
// empty pointer, and qobject_cast passes null through.
frmEditWindow *editWindow(int idx)
{
    return qobject_cast<frmEditWindow *>(G().EditWindows.value(idx).data());
}

// Every entry of the folder, hidden ones too: a left-over temporary file shows.
QStringList entries(const QString &dir)
{
    // Sorted by name, so two snapshots compare equal only when exactly the same names are present.
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// A program of about `size` bytes in whole CR LF lines.
QString program(int size)
{
    // Every line is 35 characters, because the field widths pad each number with spaces. The loop
    // stops at the first line that reaches size, so program(2000) gives 58 lines of 2,030
    // characters and program(6000) gives 172 lines of 6,020.
    QString text;
    for (int i = 0; text.size() < size; ++i)
        text += QStringLiteral("MOVE X%1 Y%2 ' step %3\r\n").arg(i * 10, 6).arg(i * 7, 6).arg(i, 5);
    return text;
}


} // namespace

// Saving documents through the main window's own File menu: a full disk, a
// failing write, a read-only file and the terminal's contents.
class TestDocSave : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs each test method once per row of its _data method, with init before it and
    // cleanup after it.
    void init();
    void cleanup();
    void fullDiskKeepsFileBackupAndText();
    void failedWriteKeepsFileBackupAndText_data();
    void failedWriteKeepsFileBackupAndText();
    void readOnlyFileOffersSaveAs_data();
    void readOnlyFileOffersSaveAs();
    void terminalContentsFailedSave();

private:
    // The main window started from a preferences file of this text.
    void startMain(const QByteArray &prefs);
    // The file and its backup written, then the main window started with
    // one edit window on the file, active.
    void startWith(const QString &prog, const QByteArray &content, const QByteArray &backup);
    // The operator's File > Save.
    void fileSave() { m_main->action(FileCmd::Save)->trigger(); }
    // Checks a failed save: one critical box naming the file and the reason,
    // the window still modified with its text, file and backup as before.
    void verifyFailedSave(const QString &prog, const QString &reason, const QString &text, const QByteArray &old,
                          const QByteArray &older);

    std::unique_ptr<QTemporaryDir> m_tmp;   // a fresh folder for each test
    // Points into m_tmp's folder, which init sets for each test.
    QDir m_dir;
    // Every message box shown, in order; verifyFailedSave takes one off the front each time it
    // checks.
    QList<MsgBoxRequest> m_boxes;
    // The answer given to any box that has more than an OK button.
    int m_answer = mb::OK;
    // Every file dialog run, in order.
    QList<FileDialogRequest> m_dialogs;
    // The path a file dialog returns; empty stands for a cancelled dialog.
    QString m_dialogAnswer;
    // Owned here. It is deleted in cleanup, or earlier by the full-disk test while its mount still
    // exists.
    mdiTavo_Term *m_main = nullptr;
};

void TestDocSave::init()
{
    // A new folder for each test; the previous one goes in cleanup.
    m_tmp = std::make_unique<QTemporaryDir>();
    m_dir.setPath(m_tmp->path());
    test::resetProcessState();
    m_boxes.clear();
    m_dialogs.clear();
    m_dialogAnswer.clear();
    m_answer = mb::OK;
    // Boxes with only an OK button get OK; every other box gets m_answer, so a test sets m_answer
    // before the action that asks.
    setMsgBoxResponder([this](const MsgBoxRequest &r) {
        m_boxes << r;
        return (r.style & 7) == mb::OKOnly ? int(mb::OK) : m_answer;
    });
    // The parent widget is ignored; only the request is kept.
    setFileDialogRunner([this](const FileDialogRequest &r, QWidget *) {
        m_dialogs << r;
        return m_dialogAnswer;
    });
}

void TestDocSave::cleanup()
{
    // The window goes before the process state is reset and before the folder is removed, so it
    // closes while its files and G() still exist.
    delete m_main;
    m_main = nullptr;
    test::resetProcessState();
    m_tmp.reset();
}

void TestDocSave::startMain(const QByteArray &prefs)
{
    // The preferences file is written before the window is constructed. The edit window checked
    // right after construction comes from its [Pgm_1] entry.
    G().StartDir = m_dir.path();
    G().PrefsFileName = m_dir.filePath(QStringLiteral("tavoterm.ttm"));
    writeFile(G().PrefsFileName, prefs);
    G().createEditorSupport();
    m_main = new mdiTavo_Term;
}

void TestDocSave::startWith(const QString &prog, const QByteArray &content, const QByteArray &backup)
{
    // The program and its backup are both on disk before the window loads the program.
    writeFile(prog, content);
    writeFile(strBackup_Name(prog), backup);
    // One document, no terminals. The path goes in local 8-bit, like the rest of the file's bytes.
    startMain("[Setup]\r\nState=0\r\nDocCt=1\r\nCommCt=0\r\n[Pgm_1]\r\nName=" + prog.toLocal8Bit() + "\r\n");
    // A failed check here returns only from this helper, so every caller tests
    // QTest::currentTestFailed() before going on.
    QVERIFY(editWindow(1));
    // Activating the subwindow is what sets ActiveKind and CurEditIdx, and File > Save acts on
    // that current document.
    m_main->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(editWindow(1)->parentWidget()));
    QCOMPARE(G().ActiveKind, ChildKind::Edit);
    QCOMPARE(G().CurEditIdx, short(1));
}

void TestDocSave::verifyFailedSave(const QString &prog, const QString &reason, const QString &text,
                                   const QByteArray &old, const QByteArray &older)
{
    QCOMPARE(m_boxes.size(), 1);
    // Taking the box off lets a second failed save be checked from an empty list again.
    const MsgBoxRequest &box = m_boxes.takeFirst();
    QCOMPARE(box.title, QStringLiteral("Save"));
    // Only the masked part of the style is compared, so the box's buttons do not matter.
    QCOMPARE(box.style & 0x70, mb::Critical);
    QVERIFY2(box.text.contains(prog) && box.text.contains(reason), qPrintable(box.text));
    QCOMPARE(G().EditDocs[1].Modified, vbTrue);
    QVERIFY(editWindow(1)->caption().endsWith(QStringLiteral(" *")));
    QCOMPARE(editWindow(1)->editor()->text(), text);   // not reloaded from the disk
    QCOMPARE(readFile(prog), old);
    QCOMPARE(readFile(strBackup_Name(prog)), older);
}

void TestDocSave::fullDiskKeepsFileBackupAndText()
{
    QTemporaryDir mountPoint;
    // Mounted on a fresh temporary folder. When mounting fails, error() gives the reason and the
    // test is skipped.
    SmallTmpfs fs(mountPoint.path(), 256);
    if (!fs.mounted())
        QSKIP(qPrintable(QStringLiteral("No small tmpfs for a real full disk (needs root and mount "
                                        "namespaces; %1); failedWriteKeepsFileBackupAndText covers the rest")
                             .arg(fs.error())));
    const QDir disk(mountPoint.path());
    const QString prog = disk.filePath(QStringLiteral("axis.kvx"));
    // 2,030 bytes of CR LF lines.
    const QByteArray old = program(2000).toLatin1();
    const QByteArray older("PGM 0\r\nEND\r\n");
    startWith(prog, old, older);
    if (QTest::currentTestFailed())
        return;

    // A 6,000-byte program where only one page is left.
    const QString text = program(6000);
    // Replacing the whole text makes the document modified, with the new program as its text.
    editWindow(1)->editor()->selectAll();
    editWindow(1)->editor()->replaceSelectedText(text);
    // The filler leaves 4,096 bytes free, too few for the 6,020-byte program while the 2,030-byte
    // old one still sits on the disk.
    QVERIFY(fs.fillLeaving(disk.filePath(QStringLiteral("filler")), 4096));
    // Taken after the filler exists, so any left-over temporary or rotated backup file would show
    // as an extra entry.
    const QStringList before = entries(disk.path());

    // The box must quote the system's text for ENOSPC, in local 8-bit.
    const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
    fileSave();
    verifyFailedSave(prog, noSpace, text, old, older);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(entries(disk.path()), before);
    // Trying again on the still-full disk must not rotate anything either.
    fileSave();
    verifyFailedSave(prog, noSpace, text, old, older);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(entries(disk.path()), before);

    // With room again the save goes through and the old program becomes the backup.
    QVERIFY(QFile::remove(disk.filePath(QStringLiteral("filler"))));
    fileSave();
    QVERIFY(m_boxes.isEmpty());
    QCOMPARE(readFile(prog), text.toLatin1());
    // The backup is rotated only by the save that succeeds.
    QCOMPARE(readFile(strBackup_Name(prog)), old);
    QCOMPARE(G().EditDocs[1].Modified, vbFalse);
    QVERIFY(!editWindow(1)->caption().endsWith(QStringLiteral(" *")));
    delete m_main;   // nothing may hold a file on the file system when it goes
    m_main = nullptr;
}

void TestDocSave::failedWriteKeepsFileBackupAndText_data()
{
    // The write step at which the hook fails, and the errno it fails with.
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("error");
    QTest::newRow("disk full") << int(WriteStep::Write) << ENOSPC;
    QTest::newRow("fsync I/O error") << int(WriteStep::Sync) << EIO;
    QTest::newRow("close over quota") << int(WriteStep::Close) << EDQUOT;
}

void TestDocSave::failedWriteKeepsFileBackupAndText()
{
    // Kept as an int and compared with int(s) in the hook.
    QFETCH(int, step);
    QFETCH(int, error);
    const QString prog = m_dir.filePath(QStringLiteral("axis.fdx"));
    const QByteArray old("OLD 1\r\nOLD 2\r\n");
    const QByteArray older("OLDER\r\n");
    startWith(prog, old, older);
    if (QTest::currentTestFailed())
        return;
    editWindow(1)->editor()->Insert(QStringLiteral("NEW\r\n"), 0, 0);
    const QString text = editWindow(1)->editor()->text();
    const QStringList before = entries(m_dir.path());

    // Returns the chosen error at the chosen step and 0 at every other step.
    setWriteFaultHook([&](WriteStep s, int) { return int(s) == step ? error : 0; });
    fileSave();
    verifyFailedSave(prog, QString::fromLocal8Bit(std::strerror(error)), text, old, older);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(entries(m_dir.path()), before);

    // An empty hook removes the fault, so the same document saves normally.
    setWriteFaultHook({});
    fileSave();
    QVERIFY(m_boxes.isEmpty());
    QCOMPARE(readFile(prog), QByteArray("NEW\r\n") + old);
    QCOMPARE(readFile(strBackup_Name(prog)), old);
}

void TestDocSave::readOnlyFileOffersSaveAs_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("saveAsName");   // empty: the Save As dialog is cancelled
    // No to the read-only question, so no Save As dialog runs.
    QTest::newRow("No") << int(mb::No) << QString();
    QTest::newRow("Yes, Save As cancelled") << int(mb::Yes) << QString();
    // A relative name, made absolute in the temporary folder before it is given as the dialog's
    // answer.
    QTest::newRow("Yes, saved under another name") << int(mb::Yes) << QStringLiteral("copy.kvx");
}

void TestDocSave::readOnlyFileOffersSaveAs()
{
    QFETCH(int, answer);
    QFETCH(QString, saveAsName);
    const QString prog = m_dir.filePath(QStringLiteral("locked.kvx"));
    const QByteArray old("LOCKED\r\n");
    startWith(prog, old, "OLDER\r\n");
    if (QTest::currentTestFailed())
        return;
    // No write bit for anyone.
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther;
    QVERIFY(QFile::setPermissions(prog, readOnly));
    editWindow(1)->editor()->Insert(QStringLiteral("EDIT\r\n"), 0, 0);
    const QStringList before = entries(m_dir.path());

    m_answer = answer;
    // An empty answer makes the Save As dialog count as cancelled.
    m_dialogAnswer = saveAsName.isEmpty() ? QString() : m_dir.filePath(saveAsName);
    fileSave();

    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].title, QStringLiteral("Save"));
    // The whole style is compared: Yes/No buttons with the exclamation icon, nothing more.
    QCOMPARE(m_boxes[0].style, mb::YesNo | mb::Exclamation);
    QVERIFY2(m_boxes[0].text.contains(prog) && m_boxes[0].text.contains(QStringLiteral("read-only")),
             qPrintable(m_boxes[0].text));
    // The read-only file, its mode and its backup stay exactly as they were.
    QCOMPARE(readFile(prog), old);
    // User bits are left out on both sides; the owner, group and other bits must still be the
    // read-only mode set above.
    QCOMPARE(QFile::permissions(prog) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             readOnly & ~QFile::ReadUser);
    QCOMPARE(readFile(strBackup_Name(prog)), QByteArray("OLDER\r\n"));

    // The Save As dialog runs only after Yes, and it must be a save dialog.
    QCOMPARE(m_dialogs.size(), answer == mb::Yes ? 1 : 0);
    if (answer == mb::Yes)
        QVERIFY(m_dialogs[0].params.save);
    // Both No and a cancelled Save As keep the document under its old name, modified, with the
    // edit still in it.
    if (saveAsName.isEmpty()) {
        QCOMPARE(entries(m_dir.path()), before);
        QCOMPARE(G().EditDocs[1].Name, prog);
        QCOMPARE(G().EditDocs[1].Modified, vbTrue);
        QVERIFY(editWindow(1)->caption().endsWith(QStringLiteral(" *")));
        QCOMPARE(editWindow(1)->editor()->GetLine(0), QStringLiteral("EDIT"));
    } else {
        // The new file holds the edited text: the inserted line followed by the old contents.
        QCOMPARE(readFile(m_dir.filePath(saveAsName)), QByteArray("EDIT\r\nLOCKED\r\n"));
        QCOMPARE(G().EditDocs[1].Name, m_dir.filePath(saveAsName));
        QCOMPARE(G().EditDocs[1].Modified, vbFalse);
    }
}

void TestDocSave::terminalContentsFailedSave()
{
    // One terminal and no documents.
    startMain("[Setup]\r\nState=0\r\nDocCt=0\r\nCommCt=1\r\n");
    auto *term = qobject_cast<frmCommWindow *>(G().CommWindows.value(1).data());
    QVERIFY(term);
    m_main->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(term->parentWidget()));
    QCOMPARE(G().ActiveKind, ChildKind::Terminal);
    // Puts this text on the terminal's screen.
    term->termScreen()->WriteText("TERMINAL TEXT\r\n");

    const QString path = m_dir.filePath(QStringLiteral("screen.txt"));
    // Existing contents, so a failed save can be seen to leave the file alone.
    writeFile(path, "EARLIER\r\n");
    m_dialogAnswer = path;
    m_answer = mb::No;   // the screen alone
    // Fails only the write step, with ENOSPC.
    setWriteFaultHook([](WriteStep s, int) { return s == WriteStep::Write ? ENOSPC : 0; });
    m_main->action(FileCmd::SaveAs)->trigger();   // File > Save As
    QCOMPARE(m_dialogs.size(), 1);
    QCOMPARE(m_boxes.size(), 2);   // "Include Scroll Back Lines?", then the failure
    QCOMPARE(m_boxes[1].title, QStringLiteral("Save"));
    QVERIFY2(m_boxes[1].text.contains(path) && m_boxes[1].text.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))),
             qPrintable(m_boxes[1].text));
    // The earlier contents survive the failed write.
    QCOMPARE(readFile(path), QByteArray("EARLIER\r\n"));

    setWriteFaultHook({});
    // m_dialogAnswer and m_answer still hold the path and No, so this Save As writes the screen
    // alone to the same file.
    m_main->action(FileCmd::SaveAs)->trigger();
    QVERIFY(readFile(path).startsWith("TERMINAL TEXT"));
}

QTEST_MAIN(TestDocSave)
#include "tst_docsave.moc"
