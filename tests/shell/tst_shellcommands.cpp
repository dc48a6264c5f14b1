// The main window's commands against real edit and terminal windows: which
// commands a window needs, separators, plain-text colouring and the restored
// size of a maximised main window.
#include "testfiles.h"
#include "processstate.h"
#include "shellstart.h"
#include "commwindow.h"
#include "editwindow.h"
#include "filedialogs.h"
#include "mainwindow.h"
#include "msgbox.h"
#include "sourceview.h"
#include "termscreen.h"
#include "twips.h"

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

using namespace qmx;
using qmx::test::writeFile;

namespace {

// Looks up the edit window at idx in the shared state. value() yields a null entry for an absent
// index, and qobject_cast passes null through, so a closed or never-opened slot gives nullptr. The
// tests use 1 for the first window.
frmEditWindow *editWindow(int idx)
{
    return qobject_cast<frmEditWindow *>(G().EditWindows.value(idx).data());
}

// Same lookup for terminal windows: an absent index or a window of another type gives nullptr
// rather than a failure here.
frmCommWindow *commWindow(int idx)
{
    return qobject_cast<frmCommWindow *>(G().CommWindows.value(idx).data());
}

// Closes a child as the operator does, with its frame's close button.
void closeChild(QWidget *child)
{
    QVERIFY(child);
    // An MDI child sits inside a QMdiSubWindow frame, which is its parent widget; closing the
    // frame is what the close button does.
    auto *sub = qobject_cast<QMdiSubWindow *>(child->parentWidget());
    QVERIFY(sub);
    // close() returns false when the close is refused, so a refused close fails the test. Any box
    // asked on the way is answered No by the responder installed in init.
    QVERIFY(sub->close());
    // Frames closed this way are deleted later. Flushing deferred deletes destroys them now, so
    // the next lookup through the window lists sees them gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Style of every byte of the editor's text, styled as painting would.
QList<int> styles(SourceView *ed)
{
    // Length in bytes, not characters: a 26-byte line gives 26 styles.
    const long len = ed->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    // Styling is otherwise done lazily as the view paints. Colourising from 0 to -1 styles the
    // whole document now, so every byte read below has its real style.
    ed->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0UL, -1L);
    QList<int> out;
    for (long i = 0; i < len; ++i)
        out << int(ed->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, static_cast<unsigned long>(i)));
    return out;
}

} // namespace

class TestShellCommands : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void commandsFollowTheOpenWindows();
    void separatorsHaveNoText();
    void plainTextIsNotColoured();
    void maximisedWindowRestoresItsNormalSize();

private:
    // Keeps the main window in m_main, so cleanup deletes it even when a test fails part way.
    mdiTavo_Term *start(const QByteArray &prefs);
    // Keys of the enabled toolbar buttons, in toolbar order.
    QStringList enabledButtons() const;
    // Names of the enabled File and Edit menu commands.
    QStringList enabledFileItems() const;
    QStringList enabledEditItems() const;

    // Working directory handed to the main window; the tests also write their program and text
    // files here.
    QTemporaryDir m_dir;
    // Path every file dialog returns without showing anything; init clears it before each test.
    QString m_dialogAnswer;
    // Every message box requested, in order. An empty list proves no box was asked.
    QList<MsgBoxRequest> m_boxes;
    mdiTavo_Term *m_main = nullptr;
};

void TestShellCommands::init()
{
    // Clears the shared process state so windows and settings from an earlier test cannot leak
    // into this one.
    test::resetProcessState();
    m_boxes.clear();
    m_dialogAnswer.clear();
    // Each box is recorded and answered No, so no modal box ever blocks a test.
    setMsgBoxResponder([this](const MsgBoxRequest &r) {
        m_boxes << r;
        return int(mb::No);
    });
    setFileDialogRunner([this](const FileDialogRequest &, QWidget *) { return m_dialogAnswer; });
}

void TestShellCommands::cleanup()
{
    // The main window is deleted before the state is reset, so the reset does not run while the
    // window is still alive.
    delete m_main;
    m_main = nullptr;
    test::resetProcessState();
}

mdiTavo_Term *TestShellCommands::start(const QByteArray &prefs)
{
    m_main = qmx::test::startMainWindow(m_dir.path(), prefs);
    return m_main;
}

namespace {
// Keeps the order of the list passed in, so the callers' comparisons check order as well as
// membership.
QStringList enabledOf(const QList<std::pair<QAction *, const char *>> &items)
{
    QStringList on;
    for (const auto &[a, name] : items) {
        if (a->isEnabled())
            on << QString::fromLatin1(name);
    }
    return on;
}
} // namespace

QStringList TestShellCommands::enabledButtons() const
{
    QStringList on;
    for (const QAction *b : m_main->toolBar()->actions()) {
        // Separators carry no key and are skipped. Each button's key is held in its data().
        if (!b->isSeparator() && b->isEnabled())
            on << b->data().toString();
    }
    return on;
}

QStringList TestShellCommands::enabledFileItems() const
{
    // The order here matches AllFileItems, so a full match compares equal to that list.
    return enabledOf({{m_main->action(FileCmd::New), "new"},
                      {m_main->action(FileCmd::Open), "open"},
                      {m_main->action(FileCmd::Save), "save"},
                      {m_main->action(FileCmd::SaveAs), "save as"},
                      {m_main->action(FileCmd::Print), "print"},
                      {m_main->action(FileCmd::LoadPreferences), "load preferences"},
                      {m_main->action(FileCmd::Exit), "exit"}});
}

QStringList TestShellCommands::enabledEditItems() const
{
    return enabledOf({{m_main->action(EditCmd::Undo), "undo"},
                      {m_main->action(EditCmd::Redo), "redo"},
                      {m_main->action(EditCmd::Cut), "cut"},
                      {m_main->action(EditCmd::Copy), "copy"},
                      {m_main->action(EditCmd::Paste), "paste"},
                      {m_main->action(EditCmd::Delete), "delete"},
                      {m_main->action(EditCmd::SelectAll), "select all"},
                      {m_main->action(EditCmd::Find), "find"},
                      {m_main->action(EditCmd::FindNext), "find next"},
                      {m_main->action(EditCmd::Replace), "replace"},
                      {m_main->action(EditCmd::Preferences), "preferences"},
                      {m_main->action(EditCmd::SavePreferences), "save preferences"},
                      {m_main->action(EditCmd::SavePreferencesAs), "save preferences as"}});
}

namespace {
// Exact and ordered. With no window open only "snap" stays enabled, yet it is not in EditButtons.
const QStringList TerminalButtons{"new", "open", "save", "print", "props", "con", "discon", "upld", "dnld", "clear",
                                  "snap"};
const QStringList EditButtons{"new", "open", "print", "props"};
const QStringList AllFileItems{"new", "open", "save", "save as", "print", "load preferences", "exit"};
} // namespace

void TestShellCommands::commandsFollowTheOpenWindows()
{
    // One program document and one unconnected terminal, written as the shell's preferences text
    // with CRLF line ends.
    start("[Setup]\r\nState=0\r\nDocCt=1\r\nCommCt=1\r\n[Pgm_1]\r\nName=Program\r\n[Comm_1]\r\nConnected=0\r\n");
    QAction *find = m_main->action(ViewCmd::FindCommSettings);
    // The terminal comes up active.
    QCOMPARE(G().ActiveKind, ChildKind::Terminal);
    QVERIFY(find->isEnabled());
    QCOMPARE(enabledButtons(), TerminalButtons);

    // Closing it leaves the edit window active: no finder without a terminal.
    closeChild(commWindow(1));
    // The active kind changes through the event loop after the frame closes, so it is polled
    // rather than read once.
    QTRY_COMPARE(G().ActiveKind, ChildKind::Edit);
    QVERIFY(!find->isEnabled());
    QCOMPARE(enabledButtons(), EditButtons);
    QVERIFY(m_main->action(EditCmd::Find)->isEnabled());

    // The last window closed: only what makes a window, or needs none, is left.
    closeChild(editWindow(1));
    QCOMPARE(G().ActiveKind, ChildKind::None);
    QCOMPARE(enabledButtons(), QStringList{"snap"});
    // Save, save as and print need a document, so they go off with the last window.
    QCOMPARE(enabledFileItems(), (QStringList{"new", "open", "load preferences", "exit"}));
    QCOMPARE(enabledEditItems(), (QStringList{"preferences", "save preferences", "save preferences as"}));
    QVERIFY(!find->isEnabled());
    QVERIFY(m_main->menu(MainMenu::Edit)->menuAction()->isVisible());
    QVERIFY(!m_main->menu(MainMenu::Comm)->menuAction()->isVisible());
    // The Edit menu stays visible with no window open, while the Comm menu and the upgrade entry
    // are hidden.
    QVERIFY(!m_main->upgradeAction()->isVisible());
    // Print asks nothing and prints nothing.
    m_main->action(FileCmd::Print)->trigger();
    QVERIFY(m_boxes.isEmpty());

    // A new terminal brings its commands back.
    m_main->action(ViewCmd::NewTerminalWindow)->trigger();
    QVERIFY(commWindow(1));
    QCOMPARE(G().ActiveKind, ChildKind::Terminal);
    QVERIFY(find->isEnabled());
    QCOMPARE(enabledButtons(), TerminalButtons);
    QCOMPARE(enabledFileItems(), AllFileItems);
    closeChild(commWindow(1));
    QCOMPARE(enabledButtons(), QStringList{"snap"});

    // Open needs no window: it makes one for the file.
    const QString prog = m_dir.filePath(QStringLiteral("axis.kvx"));
    // The file dialog is answered with this path, so Open loads it without a window having been
    // open.
    writeFile(prog, "PGM 1\r\n");
    m_dialogAnswer = prog;
    m_main->action(FileCmd::Open)->trigger();
    QVERIFY(editWindow(1));
    // GetLine returns the first line without its CRLF.
    QCOMPARE(editWindow(1)->editor()->GetLine(0), QStringLiteral("PGM 1"));
    QCOMPARE(G().ActiveKind, ChildKind::Edit);
    QCOMPARE(enabledButtons(), EditButtons);
    QCOMPARE(enabledFileItems(), AllFileItems);
    QVERIFY(!find->isEnabled());
    QVERIFY(m_boxes.isEmpty());
}

void TestShellCommands::separatorsHaveNoText()
{
    start("[Setup]\r\nState=0\r\nDocCt=1\r\nCommCt=1\r\n[Pgm_1]\r\nName=Program\r\n[Comm_1]\r\nConnected=0\r\n");
    // The window must be shown and exposed before the right clicks below can open popups on it.
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main));
    // Each menu as shown, the context menus included; every one has separators.
    QStringList seen;
    const auto check = [&seen](QMenu *menu) {
        QVERIFY(menu);
        int separators = 0;
        for (const QAction *a : menu->actions()) {
            // An entry written as "-" has to have become a real separator, not a command with that
            // text.
            QVERIFY2(a->text() != QLatin1String("-"), qPrintable(menu->objectName()));
            if (a->isSeparator()) {
                QVERIFY2(a->text().isEmpty(), qPrintable(menu->objectName() + QLatin1Char(' ') + a->text()));
                ++separators;
            }
        }
        QVERIFY2(separators > 0, qPrintable(menu->objectName()));
        seen << menu->objectName();
    };
    // This order matches the first five names expected in seen.
    for (const MainMenu menu : {MainMenu::File, MainMenu::Edit, MainMenu::Comm, MainMenu::View, MainMenu::Help})
        check(m_main->menu(menu));

    // The edit window's context menu, from a right click in its text.
    frmEditWindow *edit = editWindow(1);
    // The edit window is activated first, so the right click reaches its text.
    m_main->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(edit->parentWidget()));
    QWidget *text = edit->editor()->viewport();
    QTest::mouseClick(text, Qt::RightButton, {}, text->rect().center());
    QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
    check(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
    QApplication::activePopupWidget()->close();

    // The terminal's, which runs until it is closed.
    frmCommWindow *term = commWindow(1);
    m_main->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(term->parentWidget()));
    // The terminal's context menu runs its own loop, so the click below returns only after the
    // menu closes. A zero timer fires inside that loop to check the menu and close it.
    QTimer::singleShot(0, this, [&check] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        check(menu);
        if (menu)
            menu->close();
    });
    QWidget *screen = term->termScreen()->viewport();
    QTest::mouseClick(screen, Qt::RightButton, {}, screen->rect().center());
    // The two context menus carry the Edit and Comm menus' object names, which is why those names
    // appear twice.
    QCOMPARE(seen, (QStringList{"mFile", "mEdit", "mComm", "mView", "mHelp", "mEdit", "mComm"}));
}

void TestShellCommands::plainTextIsNotColoured()
{
    // One program document and no terminal, so the edit window is active.
    start("[Setup]\r\nState=0\r\nDocCt=1\r\nCommCt=0\r\n[Pgm_1]\r\nName=Program\r\n");
    QCOMPARE(G().ActiveKind, ChildKind::Edit);
    // The first apostrophe is at byte 11, so apostrophe + 2 is 13, the "i" of "it's". Byte 13 lies
    // inside the comment, and the quotes and the second apostrophe lie after it.
    const QByteArray text = "SPEED = 12 ' it's \"fast\"\r\n";
    const QString notes = m_dir.filePath(QStringLiteral("notes.txt"));
    const QString prog = m_dir.filePath(QStringLiteral("notes.kvx"));
    writeFile(notes, text);
    writeFile(prog, text);
    const qsizetype apostrophe = text.indexOf('\'');
    // The editor is taken before either Open, and both files are checked through it, so each file
    // is loaded into this same edit window.
    SourceView *ed = editWindow(1)->editor();

    // The same line in a program: a comment from the apostrophe on.
    m_dialogAnswer = prog;
    m_main->action(FileCmd::Open)->trigger();
    // trimmed() drops the CRLF, which GetLine leaves out.
    QCOMPARE(ed->GetLine(0), QString::fromLatin1(text.trimmed()));
    QList<int> s = styles(ed);
    QCOMPARE(s.at(apostrophe + 2), int(TokComment));
    // "12" starts at byte 8 and must style as a number.
    QCOMPARE(s.at(text.indexOf("12")), int(TokNumber));

    // In a text file nothing is coloured.
    m_dialogAnswer = notes;
    m_main->action(FileCmd::Open)->trigger();
    // Document 1 is marked with file type 0 after loading the .txt file.
    QCOMPARE(G().EditDocs[1].FileType, short(0));
    s = styles(ed);
    // 26 bytes, CRLF included, so the text file is loaded with its line end kept.
    QCOMPARE(s.size(), text.size());
    QCOMPARE(s, QList<int>(text.size(), int(TokDefault)));
    // Byte 13 has the default style, which must not be italic either.
    QVERIFY(!ed->SendScintilla(QsciScintillaBase::SCI_STYLEGETITALIC, long(s.at(apostrophe + 2))));
}

void TestShellCommands::maximisedWindowRestoresItsNormalSize()
{
    // State=2 starts maximised. The size and position are in twips: 1440 twips per inch, so at 96
    // pixels per inch the normal size of 7200 by 5040 twips is 480 by 336 pixels.
    start("[Setup]\r\nState=2\r\nLeft=1440\r\nTop=720\r\nWidth=7200\r\nHeight=5040\r\nDocCt=0\r\nCommCt=0\r\n");
    QTRY_VERIFY(m_main->isMaximized());
    const Twips tw = Twips::forWidget(m_main);
    const QSize normal = tw.toPx(QSize(7200, 5040));
    // The maximised size must differ from the normal one; otherwise the comparison after
    // showNormal would prove nothing.
    QVERIFY(m_main->size() != normal);

    m_main->showNormal();
    QTRY_COMPARE(m_main->size(), normal);
    // Rules out a normal size that merely fills the available screen area.
    QVERIFY(m_main->size() != m_main->screen()->availableSize());
    const GlobalState &g = G();
    // The stored geometry keeps the twip values from the preferences after the restore.
    QCOMPARE((QList<qint32>{g.MainLeft, g.MainTop, g.MainWidth, g.MainHeight}), (QList<qint32>{1440, 720, 7200, 5040}));
}

QTEST_MAIN(TestShellCommands)
#include "tst_shellcommands.moc"
