#include "testfiles.h"
#include "processstate.h"
#include "formchild.h"
#include "documents.h"
#include "editwindow.h"
#include "finddialog.h"
#include "msgbox.h"
#include "sourceview.h"
#include "twips.h"

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QRadioButton>
#include <QtTest>

using namespace qmx;

using qmx::test::readFile;

namespace {
// The window's status bar, by its object name.
QStatusBar *statusBarOf(const QWidget *w) { return test::formChild<QStatusBar>(*w, "sbrEditor"); }
} // namespace

namespace {

// The main window as the edit window sees it: the child area, the Edit menu
// by its name, and shortcuts that must not take the editor's own keys.
struct FakeMain : QWidget, MainWindowApi {
    QList<ChildKind> activated;
    QMdiArea *area;
    QMenu *mEdit;
    QStringList shortcutsFired;
    FakeMain() : area(new QMdiArea(this)), mEdit(new QMenu(this))
    {
        (new QVBoxLayout(this))->addWidget(area);
        mEdit->setObjectName(QStringLiteral("mEdit"));
        mEdit->addAction(QStringLiteral("&Undo"));
        for (const char *keys : {"Ctrl+C", "Ctrl+V", "Ctrl+Ins", "Shift+Ins", "Shift+Del", "Ins", "Alt+Backspace", "Ctrl+F",
                                 "F3", "Ctrl+H"}) {
            auto *a = new QAction(this);
            a->setShortcut(QKeySequence(QString::fromLatin1(keys)));
            connect(a, &QAction::triggered, this, [this, keys] { shortcutsFired << QString::fromLatin1(keys); });
            addAction(a);
        }
    }
    void File_Save_As() override {}
    void Child_Activated(ChildKind kind) override { activated.append(kind); }
};

} // namespace

class TestEditWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void loadPlacesFrameFromSlot();
    void caption_data();
    void caption();
    void modifiedMarker();
    void closeAsksToSave_data();
    void closeAsksToSave();
    void exitKeepsStateOperatorFreesSlot();
    void activationSelectsWindow();
    void placementFollowsFrame();
    void worksWithoutSubWindow();
    void keys_data();
    void keys();
    void rightButtonShowsEditMenu();
    void undoKeysClearModifiedAtTheStart_data();
    void undoKeysClearModifiedAtTheStart();
    void setEditorRecoloursItsKind();
    void findAndReplace();

private:
    // A new window in the next slot, in a sub-window of the area.
    frmEditWindow *open(const QString &name = QString());
    QString writeFixture(const QByteArray &bytes);
    // A window on prog.kvx holding the bytes, null when it can't load it.
    frmEditWindow *openFile(const QByteArray &bytes);
    // The main window active, so its shortcuts and the focus are live.
    bool activateMain();

    std::unique_ptr<FakeMain> m_main;
    QMdiArea *m_area = nullptr;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestEditWindow::init()
{
    test::resetProcessState();
    m_main = std::make_unique<FakeMain>();
    G().Main = m_main.get();
    m_area = m_main->area;
    m_main->resize(900, 700);
    m_main->show();
    m_dir = std::make_unique<QTemporaryDir>();
}

void TestEditWindow::cleanup()
{
    // Left-over windows must not ask questions.
    for (QPointer<QWidget> &w : G().EditWindows) {
        if (auto *e = qobject_cast<frmEditWindow *>(w.data()))
            e->editor()->setModified(false);
    }
    m_main.reset();
    m_area = nullptr;
    test::resetProcessState();
}

QString TestEditWindow::writeFixture(const QByteArray &bytes)
{
    const QString path = m_dir->filePath(QStringLiteral("prog.kvx"));
    qmx::test::writeFile(path, bytes);
    return path;
}

frmEditWindow *TestEditWindow::open(const QString &name)
{
    const short i = New_Edit_Slot();
    G().EditDocs[i].Name = name;
    auto *w = new frmEditWindow(i);
    G().EditWindows[i] = w;
    m_area->addSubWindow(w);
    w->Form_Load();
    return w;
}

frmEditWindow *TestEditWindow::openFile(const QByteArray &bytes)
{
    const QString path = writeFixture(bytes);
    frmEditWindow *w = open(path);
    return w->loadFile(path) ? w : nullptr;
}

bool TestEditWindow::activateMain()
{
    m_main->activateWindow();
    return QTest::qWaitForWindowActive(m_main.get());
}

void TestEditWindow::loadPlacesFrameFromSlot()
{
    EditDocRec &tpl = G().EditDocs[0];
    tpl.Left = 1500;
    tpl.Top = 300;
    tpl.Width = 6000;
    tpl.Height = 4500;
    tpl.State = -1;   // a closed template still gives an open window
    frmEditWindow *w = open(QStringLiteral("/work/a.kvx"));
    QCOMPARE(w->recordIndex(), 1);
    QVERIFY(w->frame() != w);
    QCOMPARE(w->frame()->geometry(), Twips::forWidget(w).toPx(1500, 300, 6000, 4500));
    QCOMPARE(G().EditDocs[1].State, 0);
    QCOMPARE(G().ActiveKind, ChildKind::Edit);
    QCOMPARE(G().CurEditIdx, 1);
    QCOMPARE(w->panelText(5), QStringLiteral("INS"));
    QVERIFY(m_main->activated.contains(ChildKind::Edit));
    // The editor fills the window above the status bar.
    QCOMPARE(w->editor()->geometry().bottom() + 1, statusBarOf(w)->geometry().top());

    // A record that asks for a maximised window gets one.
    G().EditDocs[0].State = 2;
    frmEditWindow *w2 = open(QStringLiteral("/work/b.kvx"));
    QVERIFY(w2->frame()->isMaximized());
    QCOMPARE(w2->frameState(), WindowState::Maximised);
}

void TestEditWindow::caption_data()
{
    QTest::addColumn<short>("useFileName");
    QTest::addColumn<short>("fullName");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expect");
    QTest::newRow("file name") << short(1) << short(0) << "/work/progs/a.kvx" << "a.kvx";
    QTest::newRow("full path") << short(1) << short(1) << "/work/progs/a.kvx" << "/work/progs/a.kvx";
    QTest::newRow("names off") << short(0) << short(0) << "/work/progs/a.kvx" << "Program";
    QTest::newRow("untitled") << short(1) << short(0) << "" << "Program";
}

void TestEditWindow::caption()
{
    QFETCH(short, useFileName);
    QFETCH(short, fullName);
    QFETCH(QString, name);
    QFETCH(QString, expect);
    G().UseFileName = useFileName;
    G().FullName = fullName;
    G().EditDocs[0].Width = 12000;   // wide enough for the whole path
    frmEditWindow *w = open(name);
    QCOMPARE(w->caption(), expect);
    QCOMPARE(w->frame()->windowTitle(), expect);
}

void TestEditWindow::modifiedMarker()
{
    frmEditWindow *w = openFile("a = 1\r\nb = 2\r\n");
    QVERIFY(w);
    SourceView *ed = w->editor();
    QCOMPARE(w->caption(), QStringLiteral("prog.kvx"));
    QCOMPARE(G().EditDocs[1].Modified, vbFalse);

    ed->setFocus();
    QTest::keyClick(ed, Qt::Key_X);
    QCOMPARE(w->caption(), QStringLiteral("prog.kvx *"));
    // A second change elsewhere: its own undo step, no second mark.
    QTest::keyClick(ed, Qt::Key_End);
    QTest::keyClick(ed, Qt::Key_Y);
    QCOMPARE(w->caption(), QStringLiteral("prog.kvx *"));
    QCOMPARE(G().EditDocs[1].Modified, vbTrue);

    // A resize rebuilds the caption but keeps the unsaved mark.
    w->frame()->resize(w->frame()->size() + QSize(40, 0));
    QCOMPARE(w->caption(), QStringLiteral("prog.kvx *"));

    // Caret panels count from 1.
    QTRY_COMPARE(w->panelText(7), QStringLiteral("8"));
    QCOMPARE(w->panelText(6), QStringLiteral("1"));

    QTest::keyClick(ed, Qt::Key_Backspace, Qt::AltModifier);
    QCOMPARE(w->caption(), QStringLiteral("prog.kvx *"));
    QTest::keyClick(ed, Qt::Key_Backspace, Qt::AltModifier);
    QCOMPARE(ed->CanUndo(), false);
    QCOMPARE(w->caption(), QStringLiteral("prog.kvx"));
    QCOMPARE(G().EditDocs[1].Modified, vbFalse);
    QCOMPARE(ed->text(), QStringLiteral("a = 1\r\nb = 2\r\n"));
    // Nothing left to undo: the key changes nothing.
    QTest::keyClick(ed, Qt::Key_Backspace, Qt::AltModifier);
    QCOMPARE(ed->text(), QStringLiteral("a = 1\r\nb = 2\r\n"));

    // Redo is an edit again; loading the file over it is not.
    ed->Redo();
    QCOMPARE(w->caption(), QStringLiteral("prog.kvx *"));
    QVERIFY(w->loadFile(G().EditDocs[1].Name));
    QCOMPARE(w->caption(), QStringLiteral("prog.kvx"));
    QCOMPARE(G().EditDocs[1].Modified, vbFalse);
    QVERIFY(!ed->CanUndo());
}

void TestEditWindow::closeAsksToSave_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QByteArray>("fileAfter");
    QTest::newRow("yes") << mb::Yes << true << QByteArray("xa = 1\r\n");
    QTest::newRow("no") << mb::No << true << QByteArray("a = 1\r\n");
    QTest::newRow("cancel") << mb::Cancel << false << QByteArray("a = 1\r\n");
}

void TestEditWindow::closeAsksToSave()
{
    QFETCH(int, answer);
    QFETCH(bool, closes);
    QFETCH(QByteArray, fileAfter);
    frmEditWindow *w = openFile("a = 1\r\n");
    QVERIFY(w);
    const QString path = G().EditDocs[1].Name;
    w->editor()->setFocus();
    QTest::keyClick(w->editor(), Qt::Key_X);
    QVERIFY(G().EditDocs[1].Modified);
    const EditDocRec before = G().EditDocs[1];

    QStringList asked;
    setMsgBoxResponder([&](const MsgBoxRequest &r) {
        asked << r.text + QLatin1Char('|') + r.title;
        return answer;
    });
    QPointer<QMdiSubWindow> sub = qobject_cast<QMdiSubWindow *>(w->frame());
    sub->close();
    QCOMPARE(asked, QStringList{QStringLiteral("Save Changes to %1?|Save Changes").arg(path)});
    QCOMPARE(readFile(path), fileAfter);
    if (closes) {
        QTRY_VERIFY(!sub);
        QCOMPARE(G().EditDocs[1].State, -1);
        QVERIFY(!G().EditWindows[1]);
        QCOMPARE(G().DocCt, 0);
        QCOMPARE(G().CurEditIdx, 0);
    } else {
        QVERIFY(sub && sub->isVisible());
        QCOMPARE(G().EditWindows[1].data(), w);
        const EditDocRec &now = G().EditDocs[1];
        QCOMPARE(now.State, before.State);
        QCOMPARE(now.Modified, before.Modified);
        QCOMPARE(now.Name, before.Name);
        QCOMPARE(w->caption(), QStringLiteral("prog.kvx *"));
        // An exit refused here leaves a window the operator closes later.
        w->setClosingForExit(true);
        sub->close();
        QVERIFY(sub);
        setMsgBoxResponder([](const MsgBoxRequest &) { return int(mb::No); });
        sub->close();
        QCOMPARE(G().EditDocs[1].State, -1);
    }
}

void TestEditWindow::exitKeepsStateOperatorFreesSlot()
{
    frmEditWindow *a = open(QStringLiteral("/w/a.kvx"));
    frmEditWindow *b = open(QStringLiteral("/w/b.kvx"));
    frmEditWindow *c = open(QStringLiteral("/w/c.kvx"));
    Q_UNUSED(c);
    QCOMPARE(G().DocCt, 3);
    b->frame()->showMinimized();

    // The operator closes the first: its slot is free, the count still
    // covers the windows above it.
    a->frame()->close();
    QCOMPARE(G().EditDocs[1].State, -1);
    QCOMPARE(G().DocCt, 3);

    // The application exits: the others keep their state.
    for (frmEditWindow *w : {b, c})
        w->setClosingForExit(true);
    m_area->closeAllSubWindows();
    QCOMPARE(G().EditDocs[2].State, 1);
    QCOMPARE(G().EditDocs[3].State, 0);
    QCOMPARE(G().DocCt, 0);
}

void TestEditWindow::activationSelectsWindow()
{
    frmEditWindow *a = open(QStringLiteral("/w/a.kvx"));
    frmEditWindow *b = open(QStringLiteral("/w/b.kvx"));
    Q_UNUSED(b);
    G().ActiveKind = ChildKind::Terminal;
    m_main->activated.clear();
    m_area->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(a->frame()));
    QCOMPARE(G().ActiveKind, ChildKind::Edit);
    QCOMPARE(G().CurEditIdx, 1);
    QCOMPARE(m_main->activated, QList<ChildKind>{ChildKind::Edit});
}

void TestEditWindow::placementFollowsFrame()
{
    frmEditWindow *w = open(QStringLiteral("/w/a.kvx"));
    const Twips tw = Twips::forWidget(w);
    const EditDocRec before = G().EditDocs[1];
    w->frame()->move(w->frame()->pos() + QPoint(30, 15));
    QCOMPARE(G().EditDocs[1].Left, tw.fromPxX(tw.toPxX(before.Left) + 30));
    QCOMPARE(G().EditDocs[1].Top, tw.fromPxY(tw.toPxY(before.Top) + 15));
    // Unchanged sides keep their twips exactly.
    QCOMPARE(G().EditDocs[1].Width, before.Width);

    // A maximised window leaves the normal placement alone.
    const EditDocRec normal = G().EditDocs[1];
    w->frame()->showMaximized();
    QCOMPARE(G().EditDocs[1].Width, normal.Width);
    w->frame()->close();
    QCOMPARE(G().EditDocs[1].Left, normal.Left);
    QCOMPARE(G().EditDocs[1].Width, normal.Width);
}

void TestEditWindow::worksWithoutSubWindow()
{
    const short i = New_Edit_Slot();
    G().EditDocs[i].Name = QStringLiteral("/w/free.kvx");
    frmEditWindow w(i);
    G().EditWindows[i] = &w;
    w.show();   // showing loads it
    QVERIFY(w.loaded());
    QCOMPARE(w.frame(), &w);
    const EditDocRec &rec = G().EditDocs[i];
    // Where a top-level window lands is up to the window system; its size is ours.
    QCOMPARE(w.size(), Twips::forWidget(&w).toPx(rec.Left, rec.Top, rec.Width, rec.Height).size());
    QCOMPARE(w.windowTitle(), QStringLiteral("free.kvx"));
    w.close();
    QCOMPARE(G().EditDocs[i].State, -1);
    QVERIFY(!G().EditWindows[i]);
}

void TestEditWindow::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<QString>("text");        // after the key, "abc" selected before
    QTest::addColumn<QString>("clipboard");   // "XY" before
    QTest::addColumn<QString>("mode");
    const QString text = QStringLiteral("abc def\r\n");
    QTest::newRow("Insert") << int(Qt::Key_Insert) << 0 << text << "XY" << "OVR";
    QTest::newRow("Shift+Insert") << int(Qt::Key_Insert) << int(Qt::ShiftModifier) << "XY def\r\n" << "XY" << "INS";
    QTest::newRow("Ctrl+V") << int(Qt::Key_V) << int(Qt::ControlModifier) << "XY def\r\n" << "XY" << "INS";
    QTest::newRow("Ctrl+Insert") << int(Qt::Key_Insert) << int(Qt::ControlModifier) << text << "abc" << "INS";
    QTest::newRow("Ctrl+C") << int(Qt::Key_C) << int(Qt::ControlModifier) << text << "abc" << "INS";
    QTest::newRow("Shift+Delete") << int(Qt::Key_Delete) << int(Qt::ShiftModifier) << " def\r\n" << "abc" << "INS";
}

void TestEditWindow::keys()
{
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(QString, text);
    QFETCH(QString, clipboard);
    QFETCH(QString, mode);
    frmEditWindow *w = openFile("abc def\r\n");
    QVERIFY(w);
    SourceView *ed = w->editor();
    QVERIFY(activateMain());
    ed->setFocus();
    QGuiApplication::clipboard()->setText(QStringLiteral("XY"));
    ed->setSelection(0, 0, 0, 3);

    QTest::keyClick(ed, Qt::Key(key), Qt::KeyboardModifiers(mods));
    QCOMPARE(ed->text(), text);
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
    QCOMPARE(w->panelText(5), mode);
    QCOMPARE(w->insertMode(), short(mode == QLatin1String("OVR") ? 0 : -1));
    // The window's keys never reach the main window's shortcuts, which
    // otherwise work from the editor.
    QCOMPARE(m_main->shortcutsFired, QStringList());
    QTest::keyClick(ed, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClick(ed, Qt::Key_F3);
    QTest::keyClick(ed, Qt::Key_H, Qt::ControlModifier);
    QCOMPARE(m_main->shortcutsFired, (QStringList{"Ctrl+F", "F3", "Ctrl+H"}));

    if (mode == QLatin1String("OVR")) {
        // Overwrite replaces the character under the caret; Insert again goes back.
        ed->setCursorPosition(0, 0);
        QTest::keyClick(ed, Qt::Key_Z);
        QCOMPARE(ed->text(), QStringLiteral("zbc def\r\n"));
        QTest::keyClick(ed, Qt::Key_Insert);
        QCOMPARE(w->panelText(5), QStringLiteral("INS"));
    }
}

void TestEditWindow::rightButtonShowsEditMenu()
{
    frmEditWindow *w = openFile("abc def\r\n");
    QVERIFY(w);
    SourceView *ed = w->editor();
    QVERIFY(activateMain());
    ed->setSelection(0, 0, 0, 3);
    m_main->setFocus();
    m_main->activated.clear();

    QWidget *vp = ed->viewport();
    const QPoint at(vp->width() / 2, 4);
    QTest::mousePress(vp, Qt::RightButton, {}, at);
    QVERIFY(ed->hasFocus());
    QVERIFY(!m_main->mEdit->isVisible());   // it opens on release
    QTest::mouseRelease(vp, Qt::RightButton, {}, at);
    QTRY_VERIFY(m_main->mEdit->isVisible());
    QCOMPARE(QApplication::activePopupWidget(), m_main->mEdit);
    // The menu was set up for this editor first; the selection is kept for Cut and Copy.
    QVERIFY(m_main->activated.contains(ChildKind::Edit));
    QCOMPARE(ed->selectedText(), QStringLiteral("abc"));
    m_main->mEdit->close();
}

void TestEditWindow::undoKeysClearModifiedAtTheStart_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::newRow("Alt+Backspace") << int(Qt::Key_Backspace) << int(Qt::AltModifier);
    QTest::newRow("Ctrl+Z") << int(Qt::Key_Z) << int(Qt::ControlModifier);
}

void TestEditWindow::undoKeysClearModifiedAtTheStart()
{
    QFETCH(int, key);
    QFETCH(int, mods);
    frmEditWindow *w = openFile("a = 1\r\n");
    QVERIFY(w);
    SourceView *ed = w->editor();
    ed->setFocus();
    QTest::keyClick(ed, Qt::Key_X);
    // Written out elsewhere (a download's copy): the editor's save point moves past the edit.
    ed->setModified(false);
    QCOMPARE(w->caption(), QStringLiteral("prog.kvx"));

    // Undoing the last edit leaves the save point, but with nothing left to
    // undo the document is the file as loaded.
    QTest::keyClick(ed, Qt::Key(key), Qt::KeyboardModifiers(mods));
    QCOMPARE(ed->text(), QStringLiteral("a = 1\r\n"));
    QVERIFY(!ed->CanUndo());
    QVERIFY(!ed->Modified());
    QCOMPARE(G().EditDocs[1].Modified, vbFalse);
    QCOMPARE(w->caption(), QStringLiteral("prog.kvx"));
}

void TestEditWindow::setEditorRecoloursItsKind()
{
    G().createEditorSupport();
    frmEditWindow *w = openFile("' note\r\nPG 1\r\n");
    QVERIFY(w);
    const EditorSupport korvex = editorSupportForOpen(QStringLiteral("KVX"));
    Attach_Editor_Support(w->editor(), korvex);
    G().EditDocs[1].FileType = deviceCode(korvex.fileType);
    const int wasTavo = G().SvTokenInfo(0)->ForeColor(6);

    // The options changed the comment colour of device programs.
    G().DocStyles[2].CmtFGnd = 0x0000FF;
    w->Set_Editor();
    QCOMPARE(G().SvTokenInfo(korvex.tokenInfoSet)->ForeColor(6), 0x0000FF);
    QCOMPARE(G().SvTokenInfo(0)->ForeColor(6), wasTavo);   // another kind's set waits for its own windows
    // Shown at once, not at the next repaint.
    QCOMPARE(int(w->editor()->SendScintilla(QsciScintillaBase::SCI_STYLEGETFORE, 6UL)), 0x0000FF);
}

void TestEditWindow::findAndReplace()
{
    frmEditWindow *w = openFile("LBL 1\r\nlbl 2\r\nLBL 3\r\n");
    QVERIFY(w);
    SourceView *ed = w->editor();
    const auto selected = [ed] {
        int l1, c1, l2, c2;
        ed->getSelection(&l1, &c1, &l2, &c2);
        return QList<int>{l1, c1, l2, c2};
    };

    // Find Next before any search opens Find.
    w->Edit_Find_Next();
    frmFind *dlg = w->findDialog();
    QVERIFY(dlg && dlg->isVisible());
    QVERIFY(!dlg->replaceMode());
    test::formChild<QLineEdit>(*dlg, "txtFind")->setText(QStringLiteral("LBL"));
    test::formChild<QCheckBox>(*dlg, "chkMatchCase")->setChecked(true);
    QTest::mouseClick(test::formChild<QPushButton>(*dlg, "cmdFindNext"), Qt::LeftButton);
    QCOMPARE(selected(), (QList<int>{0, 0, 0, 3}));
    dlg->reject();

    // F3 repeats it: the next match of the same case, then round to the first.
    w->Edit_Find_Next();
    QCOMPARE(selected(), (QList<int>{2, 0, 2, 3}));
    QVERIFY(statusBarOf(w)->currentMessage().isEmpty());
    w->Edit_Find_Next();
    QCOMPARE(selected(), (QList<int>{0, 0, 0, 3}));
    QVERIFY(statusBarOf(w)->currentMessage().startsWith(QStringLiteral("Passed the end")));
    lastFind().what = QStringLiteral("PGM");
    w->Edit_Find_Next();
    QCOMPARE(statusBarOf(w)->currentMessage(), QStringLiteral("Cannot find \"PGM\"."));
    QCOMPARE(selected(), (QList<int>{0, 0, 0, 3}));

    // Replace uses the same dialog; Replace All is one step for Alt+Backspace.
    w->Edit_Replace();
    QCOMPARE(w->findDialog(), dlg);
    QVERIFY(dlg->replaceMode() && dlg->isVisible());
    QCOMPARE(test::formChild<QLineEdit>(*dlg, "txtFind")->text(), QStringLiteral("LBL"));   // the selection
    test::formChild<QCheckBox>(*dlg, "chkMatchCase")->setChecked(false);
    test::formChild<QLineEdit>(*dlg, "txtReplace")->setText(QStringLiteral("LB"));
    QTest::mouseClick(test::formChild<QPushButton>(*dlg, "cmdReplaceAll"), Qt::LeftButton);
    QCOMPARE(ed->text(), QStringLiteral("LB 1\r\nLB 2\r\nLB 3\r\n"));
    QCOMPARE(w->caption(), QStringLiteral("prog.kvx *"));
    dlg->reject();
    QTest::keyClick(ed, Qt::Key_Backspace, Qt::AltModifier);
    QCOMPARE(ed->text(), QStringLiteral("LBL 1\r\nlbl 2\r\nLBL 3\r\n"));
    QCOMPARE(w->caption(), QStringLiteral("prog.kvx"));
    QCOMPARE(G().EditDocs[1].Modified, vbFalse);
}

QTEST_MAIN(TestEditWindow)
#include "tst_editwindow.moc"
