/*
 * Runs the main window's File, Edit and View commands end to end against real windows in a
 * temporary folder, with message boxes and file dialogs answered by responders that init installs.
 * Each test builds the main window from preferences text through start(), then checks the global
 * state from G(), the MDI area's sub-windows and the recent-file menu items. init clears the
 * recorded boxes and the dialog answer before installing the responders; cleanup deletes the
 * window and resets process state, so no test sees another's windows. PipeWatch lets the
 * named-pipe cases tell whether start-up opened a pipe for reading.
 */
#include "testfiles.h"
#include "processstate.h"
#include "shellstart.h"
#include "documents.h"
#include "editwindow.h"
#include "filedialogs.h"
#include "mainwindow.h"
#include "msgbox.h"
#include "openedit.h"
#include "preferences.h"
#include "sourceview.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace qmx;

using qmx::test::readFile;
using qmx::test::writeFile;

namespace {

// Returns null when the slot is empty, past the end (value() then gives a null pointer) or holds
// something other than a frmEditWindow, so callers can QVERIFY the result before using it.
SourceView *editorAt(int idx)
{
    auto *w = qobject_cast<frmEditWindow *>(G().EditWindows.value(idx).data());
    return w ? w->editor() : nullptr;
}

// Opens the writing end of a named pipe whenever something waits on its
// reading end: a reader that would hang for ever sees an empty file instead,
// and the test knows it was opened.
class PipeWatch {
public:
    // The path is stored as filesystem bytes from QFile::encodeName, ready for ::open; polling
    // begins as soon as the object exists.
    explicit PipeWatch(const QString &path) : m_path(QFile::encodeName(path)), m_thread([this] { run(); }) {}
    ~PipeWatch()
    {
        // Without setting m_stop first, join would wait for ever on the polling loop; with it the
        // thread ends within one 20 ms sleep.
        m_stop = true;
        m_thread.join();
    }
    bool opened() const { return m_opened; }

private:
    void run()
    {
        while (!m_stop) {
            // With O_NONBLOCK, opening a FIFO for writing fails at once while no reader holds it,
            // and opening a directory for writing always fails, so success means some reader was
            // waiting on this path.
            if (const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK); fd >= 0) {
                // Never reset, so opened() reports whether any reader appeared at any time while
                // the watch lived.
                m_opened = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    QByteArray m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_opened{false};
    std::thread m_thread;   // last: starts once the rest is set up
};

} // namespace

// The main window's File menu and window set, end to end through the real
// windows with the dialogs answered by the test.
class TestShellFiles : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void reopensWindowsFromPreferences();
    void openSaveKeepsBackup();
    void fileNewThroughTheDialog();
    void recentEntryReopensFile();
    void editWindowsReopenAtNextStart();
    void untitledSaveAsksForName_data();
    void untitledSaveAsksForName();
    void exitSavesEachUntitledWindowItsOwnText();
    void tenthTerminalRefused();
    void loadAndSavePreferences();
    void nonRegularFileAtStartup_data();
    void nonRegularFileAtStartup();
    void damagedWindowCountLimited();

private:
    mdiTavo_Term *start(const QByteArray &prefs);
    // Folder that start() passes to startMainWindow; it lives as long as the test object.
    QTemporaryDir m_dir;
    // What every file dialog returns; an empty string is taken as Cancel.
    QString m_dialogAnswer;
    // Every message box shown, in order; tests check its size to prove that nothing was said.
    QList<MsgBoxRequest> m_boxes;
    // Owned here and deleted in cleanup; tests that delete it themselves set it back to null
    // first.
    mdiTavo_Term *m_main = nullptr;
};

void TestShellFiles::init()
{
    test::resetProcessState();
    m_boxes.clear();
    m_dialogAnswer.clear();
    // Each box is recorded, then answered No when its style's low three bits select Yes/No/Cancel
    // or Yes/No and OK otherwise, so any save-before-closing question is declined unless a test
    // installs its own responder.
    setMsgBoxResponder([this](const MsgBoxRequest &r) {
        m_boxes << r;
        return (r.style & 7) == mb::YesNoCancel || (r.style & 7) == mb::YesNo ? mb::No : mb::OK;
    });
    // Every dialog, whatever its purpose, returns the current m_dialogAnswer.
    setFileDialogRunner([this](const FileDialogRequest &, QWidget *) { return m_dialogAnswer; });
}

void TestShellFiles::cleanup()
{
    // Deleting the window closes its children before the process state they refer to is reset.
    delete m_main;
    m_main = nullptr;
    test::resetProcessState();
}

mdiTavo_Term *TestShellFiles::start(const QByteArray &prefs)
{
    m_main = qmx::test::startMainWindow(m_dir.path(), prefs);
    return m_main;
}

void TestShellFiles::reopensWindowsFromPreferences()
{
    const QString prog = m_dir.filePath(QStringLiteral("motion.kvx"));
    writeFile(prog, "PGM 1\r\nEND\r\n");
    // The second section is written PGM_2 while the first is Pgm_1, yet the test expects both
    // windows.
    start("[Setup]\r\nState=0\r\nDocCt=2\r\nCommCt=1\r\n[Pgm_1]\r\nName=" + prog.toLocal8Bit()
          + "\r\n[PGM_2]\r\nName=Program\r\n[Comm_1]\r\nState=1\r\n");
    const GlobalState &g = G();
    // Three entries for DocCt=2: edit windows are counted from 1, and slot 0 is never used.
    QCOMPARE(g.EditWindows.size(), 3);
    QVERIFY(editorAt(1) && editorAt(2));
    QCOMPARE(editorAt(1)->GetLine(0), QStringLiteral("PGM 1"));
    QCOMPARE(g.EditDocs[1].FileType, short(4));
    QVERIFY(!editorAt(1)->Modified());
    // A window named "Program" has no file behind it and starts with a single empty line.
    QCOMPARE(editorAt(2)->NumLines(), 1);
    QVERIFY(g.CommWindows.value(1));
    QCOMPARE(g.CommDocs[1].Name, QStringLiteral("Terminal 1"));
    // The only terminal is minimised: the first edit window takes the focus.
    QCOMPARE(g.CurCommIdx, short(1));
    QVERIFY(m_main->mdiArea()->activeSubWindow());
    QCOMPARE(m_main->mdiArea()->activeSubWindow()->widget(), g.EditWindows[1].data());
    QCOMPARE(g.FileHistory, QList<QString>{prog});
    QVERIFY(m_main->action(FileCmd::RecentSeparator)->isVisible());
    QCOMPARE(m_main->recentFileItems().size(), 1);
    QCOMPARE(m_main->recentFileItems().at(0)->text(), prog);
    // The first recent entry's menu item is named mnuFile_10.
    QCOMPARE(m_main->recentFileItems().at(0)->objectName(), QStringLiteral("mnuFile_10"));
    QVERIFY(m_boxes.isEmpty());
}

void TestShellFiles::openSaveKeepsBackup()
{
    const QString prog = m_dir.filePath(QStringLiteral("axis.fdx"));
    writeFile(prog, "OLD\r\n");
    start("[Setup]\r\nState=0\r\nDocCt=1\r\nCommCt=0\r\n[Pgm_1]\r\nName=Program\r\n");
    G().ActiveKind = ChildKind::Edit;
    G().CurEditIdx = 1;

    m_dialogAnswer = prog;
    m_main->mnuFile_Click(FileCmd::Open);
    QCOMPARE(G().EditDocs[1].Name, prog);
    QCOMPARE(G().EditDocs[1].FileType, short(5));
    QCOMPARE(editorAt(1)->GetLine(0), QStringLiteral("OLD"));
    QCOMPARE(G().FileHistory.value(0), prog);

    // Trailing spaces are stripped on save: "NEW   \r\n" is written back as "NEW\r\n" ahead of the
    // old line, and the file's previous contents go to the same name with the extension .bak.
    editorAt(1)->Insert(QStringLiteral("NEW   \r\n"), 0, 0);
    QVERIFY(G().EditDocs[1].Modified);
    m_main->mnuFile_Click(FileCmd::Save);
    QCOMPARE(readFile(prog), QByteArray("NEW\r\nOLD\r\n"));
    QCOMPARE(readFile(m_dir.filePath(QStringLiteral("axis.bak"))), QByteArray("OLD\r\n"));
    QVERIFY(!G().EditDocs[1].Modified);

    // Save As to a new name; Cancel in the dialog changes nothing.
    m_dialogAnswer.clear();
    // An empty answer is Cancel, so the name stays prog and nothing is written.
    m_main->mnuFile_Click(FileCmd::SaveAs);
    QCOMPARE(G().EditDocs[1].Name, prog);
    const QString copy = m_dir.filePath(QStringLiteral("copy.fdx"));
    m_dialogAnswer = copy;
    m_main->mnuFile_Click(FileCmd::SaveAs);
    QCOMPARE(G().EditDocs[1].Name, copy);
    QCOMPARE(readFile(copy), QByteArray("NEW\r\nOLD\r\n"));
    QVERIFY(m_boxes.isEmpty());
}

void TestShellFiles::fileNewThroughTheDialog()
{
    start("[Setup]\r\nState=0\r\nDocCt=1\r\nCommCt=0\r\n[Pgm_1]\r\nName=Program\r\n");
    G().ActiveKind = ChildKind::Edit;
    G().CurEditIdx = 1;
    editorAt(1)->Insert(QStringLiteral("old text"), 0, 0);

    // Answers the modal new-file dialog: a new window for a name that does not exist yet.
    const QString name = m_dir.filePath(QStringLiteral("fresh.mvt"));
    bool answered = false;
    QTimer::singleShot(0, this, [&] {
        auto *dlg = qobject_cast<frmOpenEdit *>(QApplication::activeModalWidget());
        QVERIFY(dlg);
        dlg->findChild<QLineEdit *>(QStringLiteral("txtFileName"))->setText(name);
        dlg->findChild<QCheckBox *>(QStringLiteral("chkNewWindow"))->setChecked(true);
        dlg->findChild<QPushButton *>(QStringLiteral("cmdCommand_1"))->click();   // OK
        answered = true;
    });
    m_main->mnuFile_Click(FileCmd::New);
    QVERIFY(answered);
    // Because the new-window box was ticked, a second window is made and becomes current, while
    // window 1 keeps its text.
    QCOMPARE(G().DocCt, short(2));
    QCOMPARE(G().CurEditIdx, short(2));
    QCOMPARE(G().EditDocs[2].Name, name);
    QCOMPARE(G().EditDocs[2].FileType, short(6));
    QCOMPARE(editorAt(2)->NumLines(), 1);
    QVERIFY(!editorAt(2)->Modified());
    QCOMPARE(editorAt(1)->GetLine(0), QStringLiteral("old text"));
    QVERIFY(m_boxes.isEmpty());
}

void TestShellFiles::recentEntryReopensFile()
{
    const QString a = m_dir.filePath(QStringLiteral("a.kvx"));
    const QString b = m_dir.filePath(QStringLiteral("b.txt"));
    writeFile(a, "A\r\n");
    writeFile(b, "B\r\n");
    // FileHistoryCt=2 with FILE0 and FILE1 lists a then b in the Recent menu.
    start("[Setup]\r\nState=0\r\nDocCt=1\r\nCommCt=0\r\nFileHistoryCt=2\r\n[Pgm_1]\r\nName=Program\r\n"
          "[LastOpened]\r\nFILE0=" + a.toLocal8Bit() + "\r\nFILE1=" + b.toLocal8Bit() + "\r\n");
    G().ActiveKind = ChildKind::Edit;
    G().CurEditIdx = 1;
    QCOMPARE(m_main->recentFileItems().size(), 2);
    // Item 1 is b: it opens into window 1 and moves to the front, giving b, a.
    m_main->recentFileItems().at(1)->trigger();
    QCOMPARE(editorAt(1)->GetLine(0), QStringLiteral("B"));
    QCOMPARE(G().EditDocs[1].FileType, short(0));
    QCOMPARE(G().FileHistory, (QList<QString>{b, a}));
    QCOMPARE(m_main->recentFileItems().at(0)->text(), b);

    // A listed file that is gone: said so; the window and the list stay as they are.
    QVERIFY(QFile::remove(a));
    // Item 1 is now a, which was just removed: one box names it and nothing else changes.
    m_main->recentFileItems().at(1)->trigger();
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY(m_boxes[0].text.contains(a));
    QCOMPARE(G().EditDocs[1].Name, b);
    QCOMPARE(editorAt(1)->GetLine(0), QStringLiteral("B"));
    QCOMPARE(G().FileHistory, (QList<QString>{b, a}));
}

void TestShellFiles::editWindowsReopenAtNextStart()
{
    const QString a = m_dir.filePath(QStringLiteral("a.kvx"));
    const QString b = m_dir.filePath(QStringLiteral("b.txt"));
    const QString c = m_dir.filePath(QStringLiteral("c.fdx"));
    writeFile(a, "A\r\n");
    writeFile(b, "B\r\n");
    writeFile(c, "C\r\n");
    start("[Setup]\r\nState=0\r\nDocCt=3\r\nCommCt=0\r\n[Pgm_1]\r\nName=" + a.toLocal8Bit() + "\r\n[Pgm_2]\r\nName="
          + b.toLocal8Bit() + "\r\n[Pgm_3]\r\nName=" + c.toLocal8Bit() + "\r\n");
    QCOMPARE(m_main->mdiArea()->subWindowList().size(), 3);

    // The operator closes b and moves c, then saves the preferences.
    auto *sub2 = qobject_cast<QMdiSubWindow *>(G().EditWindows[2]->parentWidget());
    sub2->close();
    // Closing a window marks its slot with State -1; the other slots keep their numbers, so window
    // 3 is still reached through index 3.
    QCOMPARE(G().EditDocs[2].State, short(-1));
    auto *sub3 = qobject_cast<QMdiSubWindow *>(G().EditWindows[3]->parentWidget());
    sub3->move(sub3->pos() + QPoint(40, 20));
    const QRect placed = sub3->geometry();
    G().ActiveKind = ChildKind::Edit;
    // Save Preferences writes to G().PrefsFileName, which is then read back as the next start's
    // input.
    m_main->mnuEdit_Click(EditCmd::SavePreferences);
    const QByteArray saved = readFile(G().PrefsFileName);

    // The next start: a and c come back in the first two slots, c where it was.
    delete m_main;
    // Cleared before the restart so cleanup never deletes the same window twice; resetGlobals
    // keeps the first run's state from leaking into the second.
    m_main = nullptr;
    resetGlobals();
    start(saved);
    const GlobalState &g = G();
    // The closed slot is dropped on reload: c moves from slot 3 to slot 2 and keeps the geometry
    // it was moved to.
    QCOMPARE(g.DocCt, short(2));
    QCOMPARE(m_main->mdiArea()->subWindowList().size(), 2);
    QCOMPARE(g.EditDocs[1].Name, a);
    QCOMPARE(g.EditDocs[2].Name, c);
    QCOMPARE(editorAt(1)->GetLine(0), QStringLiteral("A"));
    QCOMPARE(editorAt(2)->GetLine(0), QStringLiteral("C"));
    QCOMPARE(g.EditDocs[2].FileType, short(5));
    QCOMPARE(g.EditWindows[2]->parentWidget()->geometry(), placed);
    QVERIFY(m_boxes.isEmpty());
}

void TestShellFiles::untitledSaveAsksForName_data()
{
    QTest::addColumn<FileCmd>("command");
    QTest::newRow("Save") << FileCmd::Save;
    // With Open, the Yes answer saves the changed untitled text before the file is opened.
    QTest::newRow("Open, Yes to saving first") << FileCmd::Open;
}

void TestShellFiles::untitledSaveAsksForName()
{
    QFETCH(FileCmd, command);
    const QString other = m_dir.filePath(QStringLiteral("other.kvx"));
    writeFile(other, "OTHER\r\n");
    start("[Setup]\r\nState=0\r\nDocCt=1\r\nCommCt=0\r\n[Pgm_1]\r\nName=Program\r\n");
    G().ActiveKind = ChildKind::Edit;
    G().CurEditIdx = 1;
    editorAt(1)->Insert(QStringLiteral("PGM 1"), 0, 0);
    // Every question, including whether to save first, is answered Yes.
    setMsgBoxResponder([](const MsgBoxRequest &) { return int(mb::Yes); });
    // The save dialog names the text; Open's own dialog then picks the other file.
    const QString path = m_dir.filePath(QStringLiteral("named.kvx"));
    QStringList answers{path, other};
    // Each dialog takes the next answer; the Save row uses only the first, Open uses both.
    setFileDialogRunner([&](const FileDialogRequest &, QWidget *) { return answers.takeFirst(); });
    m_main->mnuFile_Click(command);
    QCOMPARE(readFile(path), QByteArray("PGM 1\r\n"));
    // The untitled name must never be used as a file in the current directory.
    QVERIFY(!QFile::exists(QDir::current().filePath(QStringLiteral("Program"))));
    QVERIFY(!G().EditDocs[1].Modified);
    QCOMPARE(G().EditDocs[1].Name, command == FileCmd::Save ? path : other);
}

void TestShellFiles::exitSavesEachUntitledWindowItsOwnText()
{
    start("[Setup]\r\nState=0\r\nDocCt=2\r\nCommCt=0\r\n[Pgm_1]\r\nName=Program\r\n[Pgm_2]\r\nName=Program\r\n");
    editorAt(1)->Insert(QStringLiteral("one"), 0, 0);
    editorAt(2)->Insert(QStringLiteral("two"), 0, 0);
    m_main->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(G().EditWindows[2]->parentWidget()));
    QCOMPARE(G().CurEditIdx, short(2));

    // Yes to each question; every Save As picks a new name.
    setMsgBoxResponder([](const MsgBoxRequest &) { return int(mb::Yes); });
    QStringList paths;
    setFileDialogRunner([&](const FileDialogRequest &, QWidget *) {
        // Each Save As dialog gets a new name, saved1.kvx then saved2.kvx, so two windows never
        // share a file.
        paths << m_dir.filePath(QStringLiteral("saved%1.kvx").arg(paths.size() + 1));
        return paths.last();
    });
    QVERIFY(m_main->close());
    QCOMPARE(paths.size(), 2);
    // Compared as sets because the test fixes no order in which the windows are saved, only that
    // each file holds one window's text.
    QCOMPARE((QSet<QByteArray>{readFile(paths[0]), readFile(paths[1])}),
             (QSet<QByteArray>{"one\r\n", "two\r\n"}));
    QVERIFY(m_main->mdiArea()->subWindowList().isEmpty());
}

void TestShellFiles::tenthTerminalRefused()
{
    start("[Setup]\r\nState=0\r\nDocCt=0\r\nCommCt=0\r\n");
    // Nine terminals are allowed; the tenth request below is refused with a box, and neither the
    // count nor the window list grows.
    for (int i = 0; i < 9; ++i)
        m_main->mnuView_Click(ViewCmd::NewTerminalWindow);
    QCOMPARE(G().CommCt, short(9));
    QVERIFY(m_boxes.isEmpty());
    m_main->mnuView_Click(ViewCmd::NewTerminalWindow);
    QCOMPARE(G().CommCt, short(9));
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].text, QStringLiteral("Too Many Comm Ports Selected"));
    QCOMPARE(m_main->mdiArea()->subWindowList().size(), 9);
}

void TestShellFiles::loadAndSavePreferences()
{
    start("[Setup]\r\nState=0\r\nDocCt=1\r\nCommCt=1\r\n[Pgm_1]\r\nName=Program\r\n");
    QCOMPARE(m_main->mdiArea()->subWindowList().size(), 2);

    const QString other = m_dir.filePath(QStringLiteral("other.ttm"));
    writeFile(other, "[Setup]\r\nState=0\r\nDocCt=2\r\nCommCt=0\r\n[Pgm_1]\r\nName=Program\r\n[Pgm_2]\r\nName=Program\r\n");
    m_dialogAnswer = other;
    m_main->mnuFile_Click(FileCmd::LoadPreferences);
    QCOMPARE(G().PrefsFileName, other);
    // The replaced windows are removed through deferred deletion; delivering those events first
    // keeps the count below from including them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(m_main->mdiArea()->subWindowList().size(), 2);
    QCOMPARE(G().DocCt, short(2));
    QCOMPARE(G().CommCt, short(0));

    // Save Preferences As writes the window set to the chosen file.
    const QString saved = m_dir.filePath(QStringLiteral("saved.ttm"));
    m_dialogAnswer = saved;
    G().ActiveKind = ChildKind::Edit;
    m_main->mnuEdit_Click(EditCmd::SavePreferencesAs);
    const QByteArray text = readFile(saved);
    QVERIFY(text.contains("DocCt=2\r\n"));
    QVERIFY(text.contains("[Pgm_2]\r\n"));
    // The dialogs and reload leave the current directory at the test folder.
    QCOMPARE(QDir::currentPath(), m_dir.path());
}

void TestShellFiles::nonRegularFileAtStartup_data()
{
    QTest::addColumn<QString>("file");   // which file is no regular file
    QTest::addColumn<bool>("pipe");      // a named pipe, else a folder
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("title");
    const QString damaged = QStringLiteral("Corrupted or missing .INI or .RW File");
    const QString setup = QStringLiteral("Preference Setup");
    // The preferences file itself replaced by a pipe or a folder, the keyword file under bin
    // replaced by a pipe, or a program named in the preferences that is a pipe: each must raise
    // one box instead of blocking start-up.
    QTest::newRow("preferences file, named pipe") << "tavoterm.ttm" << true << damaged << setup;
    QTest::newRow("preferences file, folder") << "tavoterm.ttm" << false << damaged << setup;
    QTest::newRow("keyword file, named pipe") << "bin/KORVEX_ALL.rw" << true << damaged << setup;
    QTest::newRow("program file, named pipe") << "pipe.kvx" << true << "it is not a regular file" << "Open";
}

void TestShellFiles::nonRegularFileAtStartup()
{
    QFETCH(QString, file);
    QFETCH(bool, pipe);
    QFETCH(QString, message);
    // A separate folder per row, since each row puts a pipe or folder at a different name.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("bin")));
    G().AppPath = dir.filePath(QStringLiteral("bin"));
    const QString prefs = dir.filePath(QStringLiteral("tavoterm.ttm"));
    const QString odd = dir.filePath(file);
    // When the odd file is the preferences file no text is written there; otherwise the
    // preferences name pipe.kvx as window 1's program.
    if (odd != prefs)
        writeFile(prefs, "[Setup]\r\nState=0\r\nDocCt=1\r\nCommCt=0\r\n[Pgm_1]\r\nName="
                             + dir.filePath(QStringLiteral("pipe.kvx")).toLocal8Bit() + "\r\n");
    if (pipe)
        QCOMPARE(::mkfifo(QFile::encodeName(odd).constData(), 0600), 0);
    else
        QVERIFY(QDir().mkpath(odd));
    // Made after the pipe exists and before the main window, so any read-open during start-up
    // returns at once, and the test can tell that it happened.
    PipeWatch watch(odd);

    G().StartDir = dir.path();
    G().PrefsFileName = prefs;
    G().createEditorSupport();
    // Built by hand rather than through start(), so start-up uses the StartDir, PrefsFileName and
    // AppPath set just above.
    m_main = new mdiTavo_Term;
    QVERIFY2(!watch.opened(), "start-up waited on a named pipe");
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY2(m_boxes[0].text.contains(message), qPrintable(m_boxes[0].text));
    QTEST(m_boxes[0].title, "title");
    // The windows come up all the same.
    QVERIFY(G().EditWindows.value(1));
}

void TestShellFiles::damagedWindowCountLimited()
{
    // 20000 windows are declared and listed; start-up must cap DocCt at MaxEditWindows and report
    // both the declared count and 64 in one Preference Setup box.
    QByteArray prefs("[Setup]\r\nState=0\r\nDocCt=20000\r\nCommCt=0\r\n");
    for (int n = 1; n <= 20000; ++n)
        prefs += "[Pgm_" + QByteArray::number(n) + "]\r\nName=Program\r\n";
    start(prefs);
    QCOMPARE(G().DocCt, MaxEditWindows);
    QCOMPARE(m_main->mdiArea()->subWindowList().size(), int(MaxEditWindows));
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].title, QStringLiteral("Preference Setup"));
    QVERIFY2(m_boxes[0].text.contains(QStringLiteral("20000")) && m_boxes[0].text.contains(QStringLiteral("64")),
             qPrintable(m_boxes[0].text));
}

// Creates the application and runs each private slot, with init before and cleanup after every
// one.
QTEST_MAIN(TestShellFiles)
#include "tst_shellfiles.moc"
