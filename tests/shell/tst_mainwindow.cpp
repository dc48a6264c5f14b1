/*
 * Checks the main window's menus, toolbar, child activation, capture and transfer checks,
 * Window-menu layouts and exit, using fake child windows that record what reaches them.
 * FakeEditWindow and FakeCommWindow append each request to their calls list. addEdit and addComm
 * put a window into G()'s document and window tables, making it current and the active kind
 * without calling Child_Activated; tests call Child_Activated or emit aboutToShow themselves when
 * menus and buttons must follow. Dialogs are replaced by hooks from mainWindowHooks() and by a
 * message-box responder that records every box and answers OK. init resets process state and
 * builds a fresh window; cleanup destroys it and resets again.
 */
#include "capture.h"
#include "processstate.h"
#include "fakeeditwindow.h"
#include "stubcommwindow.h"
#include "filedialogs.h"
#include "mainwindow.h"
#include "msgbox.h"
#include "sourceview.h"
#include "twips.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

using namespace qmx;

namespace {

// Records the find and replace commands it receives. setClosingForExit records "exit" or "stay"
// according to its flag.
class FakeEditWindow : public test::FakeEditWindow {
public:
    void Edit_Find() override { calls << QStringLiteral("find"); }
    void Edit_Find_Next() override { calls << QStringLiteral("next"); }
    void Edit_Replace() override { calls << QStringLiteral("replace"); }
    void setClosingForExit(bool exiting) override { calls << (exiting ? QStringLiteral("exit") : QStringLiteral("stay")); }
    QStringList calls;
    bool refuseClose = false;

protected:
    // Refusing the close lets exitCloses play a child that answers Cancel.
    void closeEvent(QCloseEvent *e) override { e->setAccepted(!refuseClose); }
};

// The window's requests and its session's connection changes, in calls;
// what reaches the port, in port.
class FakeCommWindow : public test::StubCommWindow {
public:
    // What hasSelection and copySelection see; empty means nothing is selected.
    QString selection;
    QStringList calls;
    FakeCommWindow()
    {
        // Each change of the session's link state is recorded as "connect" or "disconnect".
        connect(session(), &TerminalSession::linkStateChanged, this, [this](LinkState s) {
            calls << (s == LinkState::Connected ? QStringLiteral("connect") : QStringLiteral("disconnect"));
        });
    }
    // Connected without the main window's doing.
    void open()
    {
        // The "connect" this records is cleared, so calls holds only what the main window does
        // afterwards.
        session()->setConnected(true);
        calls.clear();
    }
    void applyCommLayout(const CommWindowLayout &) override { calls << QStringLiteral("layout"); }
    void Clear_Comm_Window() override { calls << QStringLiteral("clear"); }
    bool hasSelection() const override { return !selection.isEmpty(); }
    void copySelection() override { calls << QStringLiteral("copy ") + selection; }
    void selectAllText() override { calls << QStringLiteral("selectall"); }
    void Form_Resize() override { calls << QStringLiteral("resize"); }
};

QStringList captions(const QList<QAction *> &actions)
{
    QStringList out;
    for (const QAction *a : actions)
        out << a->text();
    return out;
}

// Captions with each separator as "-" followed by whatever text it carries
// (none: some styles draw a separator's text as a heading).
QStringList menuCaptions(const QList<QAction *> &actions)
{
    QStringList out;
    for (const QAction *a : actions)
        out << (a->isSeparator() ? QStringLiteral("-") + a->text() : a->text());
    return out;
}

// Keys of the enabled toolbar buttons, in toolbar order.
QStringList enabledButtons(const mdiTavo_Term &main)
{
    QStringList out;
    // Separators are skipped; each button is named by the key kept in its data().
    for (const QAction *a : main.toolBar()->actions()) {
        if (!a->isSeparator() && a->isEnabled())
            out << a->data().toString();
    }
    return out;
}

// Indices of the actions for which the predicate holds.
template <typename Pred>
QList<int> indicesWhere(const QList<QAction *> &actions, Pred pred)
{
    QList<int> out;
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (pred(actions.at(i)))
            out << int(i);
    }
    return out;
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void menuArrays_data();
    void menuArrays();
    void commandsNameTheirItems();
    void topLevelMenus();
    void childMenusFollowKind();
    void toolbar();
    void editMenuOnActiveEditor();
    void childActivation_data();
    void childActivation();
    void commMenuAndToolbar();
    void captureFailureIsShown();
    void preferencesItems();
    void transferPreconditions_data();
    void transferPreconditions();
    void canSubmenuChecksOne();
    void viewChecks();
    void upgradeReopensPort();
    void funcGroupPopup();
    void tileVerticallyAboveIcon();
    void cascadeFourthWindow();
    void windowListFollowsChildren();
    void normalGeometryKept();
    void exitCloses();

private:
    FakeEditWindow *addEdit();
    FakeCommWindow *addComm();

    // Rebuilt by init for each test, so no menu or toolbar state carries over.
    std::unique_ptr<mdiTavo_Term> m_main;
    QList<MsgBoxRequest> m_boxes;
};

void TestMainWindow::init()
{
    test::resetProcessState();
    m_boxes.clear();
    // Every box is recorded and answered OK, whatever its buttons.
    setMsgBoxResponder([this](const MsgBoxRequest &r) {
        m_boxes << r;
        return mb::OK;
    });
    m_main = std::make_unique<mdiTavo_Term>();
}

void TestMainWindow::cleanup()
{
    m_main.reset();
    test::resetProcessState();
}

namespace {
// Puts a window in the next slot of its tables and makes it the active child.
template <typename Rec>
void addToSlots(QMdiArea *area, QWidget *w, QList<Rec> &docs, QList<QPointer<QWidget>> &windows, short &count,
                short &current, ChildKind kind)
{
    // addSubWindow wraps the widget in a QMdiSubWindow; tests reach that frame through
    // parentWidget().
    area->addSubWindow(w)->show();
    docs.append(Rec{});
    windows.append(w);
    // After a reset slot 0 already exists, so the first window appended makes the size 2 and count
    // and current 1. That is why tests use EditDocs[1] and CommDocs[1].
    count = short(windows.size() - 1);
    current = count;
    // Only the kind is set; the menus and toolbar are not refreshed here.
    G().ActiveKind = kind;
}
} // namespace

FakeEditWindow *TestMainWindow::addEdit()
{
    auto *w = new FakeEditWindow;
    GlobalState &g = G();
    addToSlots(m_main->mdiArea(), w, g.EditDocs, g.EditWindows, g.DocCt, g.CurEditIdx, ChildKind::Edit);
    return w;
}

FakeCommWindow *TestMainWindow::addComm()
{
    auto *w = new FakeCommWindow;
    GlobalState &g = G();
    addToSlots(m_main->mdiArea(), w, g.CommDocs, g.CommWindows, g.CommCt, g.CurCommIdx, ChildKind::Terminal);
    return w;
}

void TestMainWindow::menuArrays_data()
{
    QTest::addColumn<QString>("array");
    QTest::addColumn<QStringList>("expected");
    // Each entry is "index=key" for an action that has a shortcut, in PortableText form.
    QTest::addColumn<QStringList>("shortcuts");   // "index=key"
    // hidden lists indices of invisible actions; disabled lists visible actions that are disabled.
    QTest::addColumn<QList<int>>("hidden");
    QTest::addColumn<QList<int>>("disabled");

    // Index 9, the trailing separator, is the hidden one; commandsNameTheirItems shows it as
    // RecentSeparator.
    QTest::newRow("mnuFile") << "mnuFile"
                             << QStringList{"&New...", "&Open...", "&Save", "S&ave as...", "&Print...", "-",
                                            "Load Preferences...", "-", "E&xit", "-"}
                             << QStringList{} << QList<int>{9} << QList<int>{};
    QTest::newRow("mnuEdit") << "mnuEdit"
                             << QStringList{"&Undo", "&Redo", "-", "Cu&t", "&Copy", "&Paste", "&Delete", "Select &All",
                                            "-", "&Find...", "Find &Next", "R&eplace", "-", "&Preferences...", "-",
                                            "&Save Preferences", "Save Preverences &As..."}
                             << QStringList{"0=Ctrl+Z", "3=Ctrl+X", "4=Ctrl+C", "5=Ctrl+V", "6=Del", "7=Ctrl+A",
                                            "9=Ctrl+F", "10=F3", "11=Ctrl+H"}
                             << QList<int>{} << QList<int>{0, 1, 3, 4, 5, 6, 7};
    QTest::newRow("mnuComm") << "mnuComm"
                             << QStringList{"Copy              Ctl+C", "Paste             Ctl+V",
                                            "Select &All       Ctl+A", "-", "Connect", "Disconnect", "-", "Snap",
                                            "-", "&Preferences...", "-", "&Save Preferences",
                                            "Save Preverences &As..."}
                             << QStringList{} << QList<int>{2, 3, 4, 5, 6, 7} << QList<int>{};
    QTest::newRow("mnuView") << "mnuView"
                             << QStringList{"New &Edit Window", "New &Terminal Window", "-", "&CAN Configuration...",
                                            "-", "&SPI Communications", "-", "&Find Comm. Settings"}
                             << QStringList{} << QList<int>{} << QList<int>{7};
    QTest::newRow("mnuCAN") << "mnuCAN" << QStringList{"&Module", "&Dongle", "M&onitor"} << QStringList{}
                            << QList<int>{2} << QList<int>{};
    QTest::newRow("mnuXfer") << "mnuXfer"
                             << QStringList{"&Upload", "&Download", "-", "&Capture", "&Pause Capture", "&Stop Capture"}
                             << QStringList{} << QList<int>{4, 5} << QList<int>{};
    QTest::newRow("mnuWindow") << "mnuWindow"
                               << QStringList{"Tile &Horizontally", "Tile &Vertically", "&Cascade", "Arrange &Icons"}
                               << QStringList{} << QList<int>{} << QList<int>{};
}

void TestMainWindow::menuArrays()
{
    QFETCH(QString, array);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, shortcuts);
    QFETCH(QList<int>, hidden);
    QFETCH(QList<int>, disabled);

    // Found by object name, as the controls are named.
    QList<QAction *> actions;
    // Collects array_0, array_1 and so on until the first missing name, so a gap in the numbering
    // would end the list early.
    for (int i = 0;; ++i) {
        auto *a = m_main->findChild<QAction *>(array + QLatin1Char('_') + QString::number(i));
        if (!a)
            break;
        actions << a;
    }
    QCOMPARE(menuCaptions(actions), expected);
    QStringList keys;
    for (const int i : indicesWhere(actions, [](QAction *a) { return !a->shortcut().isEmpty(); }))
        keys << QStringLiteral("%1=%2").arg(i).arg(actions.at(i)->shortcut().toString(QKeySequence::PortableText));
    QCOMPARE(keys, shortcuts);
    QCOMPARE(indicesWhere(actions, [](QAction *a) { return !a->isVisible(); }), hidden);
    // Hidden actions also report disabled; only the shown ones say more.
    QCOMPARE(indicesWhere(actions, [](QAction *a) { return a->isVisible() && !a->isEnabled(); }), disabled);
    // No action may fake a separator with a "-" caption; separators must be real separators.
    QCOMPARE(indicesWhere(actions, [](QAction *a) { return a->text() == QLatin1String("-"); }), QList<int>{});
}

// Each command finds the item of its menu array, named as the control.
void TestMainWindow::commandsNameTheirItems()
{
    const QList<std::pair<QAction *, const char *>> items = {
        {m_main->action(FileCmd::New), "mnuFile_0"},
        {m_main->action(FileCmd::Print), "mnuFile_4"},
        {m_main->action(FileCmd::LoadPreferences), "mnuFile_6"},
        {m_main->action(FileCmd::Exit), "mnuFile_8"},
        {m_main->action(FileCmd::RecentSeparator), "mnuFile_9"},
        {m_main->action(EditCmd::SelectAll), "mnuEdit_7"},
        {m_main->action(EditCmd::Replace), "mnuEdit_11"},
        {m_main->action(EditCmd::SavePreferencesAs), "mnuEdit_16"},
        {m_main->action(CommCmd::Connect), "mnuComm_4"},
        {m_main->action(CommCmd::Snap), "mnuComm_7"},
        {m_main->action(CommCmd::SavePreferencesAs), "mnuComm_12"},
        {m_main->action(ViewCmd::CanConfiguration), "mnuView_3"},
        {m_main->action(ViewCmd::FindCommSettings), "mnuView_7"},
        {m_main->action(CanCmd::Monitor), "mnuCAN_2"},
        {m_main->action(XferCmd::StopCapture), "mnuXfer_5"},
        {m_main->action(WindowCmd::ArrangeIcons), "mnuWindow_3"},
        {m_main->action(HelpCmd::Tutorials), "mnuHelp"},
        {m_main->action(HelpCmd::About), "mnuAbout"},
        {m_main->upgradeAction(), "mUpGrd"},
    };
    // The control's name is printed when the command has no action at all.
    for (const auto &[action, name] : items) {
        QVERIFY2(action, name);
        QCOMPARE(action->objectName(), QString::fromLatin1(name));
    }
    // Each top-level menu, the CAN submenu and the groups popup also carry their control names.
    const QList<std::pair<MainMenu, const char *>> menus = {
        {MainMenu::File, "mFile"}, {MainMenu::Edit, "mEdit"},       {MainMenu::Comm, "mComm"},
        {MainMenu::View, "mView"}, {MainMenu::Can, "mnuCAN"},       {MainMenu::Transfer, "mTransfer"},
        {MainMenu::Window, "mWindow"}, {MainMenu::Help, "mHelp"}, {MainMenu::Groups, "mnuGrps"},
    };
    for (const auto &[which, name] : menus)
        QCOMPARE(m_main->menu(which)->objectName(), QString::fromLatin1(name));
}

void TestMainWindow::topLevelMenus()
{
    QStringList bar;
    for (const QAction *a : m_main->menuBar()->actions())
        bar << a->text() + (a->isVisible() ? QString() : QStringLiteral(" (hidden)"));
    QCOMPARE(bar, (QStringList{"&File", "&Edit", "&Edit (hidden)", "&View", "&Transfer", "&Upgrade! (hidden)",
                               "&Window", "&Help"}));
    QCOMPARE(menuCaptions(m_main->menu(MainMenu::Help)->actions()),
             (QStringList{"&QMX Internet Tutorials...", "-", "&About QMX Terminal"}));
    // The CAN menu hangs off View's CAN Configuration item.
    QCOMPARE(m_main->action(ViewCmd::CanConfiguration)->menu(), m_main->menu(MainMenu::Can));
    // The groups popup is built but not placed on the menu bar.
    QVERIFY(!m_main->menuBar()->actions().contains(m_main->menu(MainMenu::Groups)->menuAction()));
    QCOMPARE(m_main->windowTitle(), QStringLiteral("QMXTerm"));

    int aboutCalls = 0;
    // About goes through the hook, which must receive the main window as parent.
    mainWindowHooks().showAbout = [&](QWidget *parent) {
        QCOMPARE(parent, m_main.get());
        ++aboutCalls;
    };
    m_main->action(HelpCmd::About)->trigger();
    QCOMPARE(aboutCalls, 1);
}

void TestMainWindow::childMenusFollowKind()
{
    // Terminal: Comm menu and Upgrade shown, Edit hidden; Edit reverses all three.
    m_main->Show_Child_Menus(ChildKind::Terminal);
    QVERIFY(m_main->menu(MainMenu::Comm)->menuAction()->isVisible());
    QVERIFY(m_main->upgradeAction()->isVisible());
    QVERIFY(!m_main->menu(MainMenu::Edit)->menuAction()->isVisible());
    m_main->Show_Child_Menus(ChildKind::Edit);
    QVERIFY(!m_main->menu(MainMenu::Comm)->menuAction()->isVisible());
    QVERIFY(!m_main->upgradeAction()->isVisible());
    QVERIFY(m_main->menu(MainMenu::Edit)->menuAction()->isVisible());
}

void TestMainWindow::toolbar()
{
    // Empty keys mark separators, giving 21 actions for 15 buttons.
    const QStringList keys{"new", "open", "save", "", "cut", "copy", "paste", "", "print", "", "props", "",
                           "con", "discon", "", "upld", "dnld", "", "blank", "clear", "snap"};
    const QStringList tips{"New Text File", "Open", "Save", "", "Cut", "Copy", "Paste", "", "Print", "",
                           "Properties", "", "Connect Comm. Port", "Disconnect Comm. Port", "", "Upload from ",
                           "Download to ", "", "", "Clear Terminal Window", "Snap Terminal to Size"};
    const QList<QAction *> actions = m_main->toolBar()->actions();
    QCOMPARE(actions.size(), 21);
    QCOMPARE(m_main->toolBar()->objectName(), QStringLiteral("tbrTAVO"));
    // Each button is found by its id and named by its key.
    const QList<ToolButton> buttons{ToolButton::New,   ToolButton::Open,   ToolButton::Save, ToolButton::Cut,
                                    ToolButton::Copy,  ToolButton::Paste,  ToolButton::Print, ToolButton::Props,
                                    ToolButton::Con,   ToolButton::Discon, ToolButton::Upld, ToolButton::Dnld,
                                    ToolButton::Blank, ToolButton::Clear,  ToolButton::Snap};
    // Steps through buttons only on real buttons, keeping the 15 ids in step with the 21 actions.
    qsizetype next = 0;
    for (qsizetype pos = 0; pos < actions.size(); ++pos) {
        const QAction *a = actions.at(pos);
        const QString key = keys.at(pos);
        QCOMPARE(a->isSeparator(), key.isEmpty());
        if (key.isEmpty())
            continue;
        QCOMPARE(a->data().toString(), key);
        QCOMPARE(a->objectName(), QStringLiteral("tbrTAVO_") + key);
        QCOMPARE(m_main->tbrButton(buttons.at(next++)), a);
        QCOMPARE(a->toolTip(), tips.at(pos));
        // With no child window active only "snap" is enabled.
        QCOMPARE(a->isEnabled(), key == QLatin1String("snap"));
        // "blank" is the only button expected to have no icon.
        if (key != QLatin1String("blank"))
            QVERIFY(!a->icon().isNull());
    }
    // "snap" with no child active does nothing.
    m_main->tbrButton(ToolButton::Snap)->trigger();
}

void TestMainWindow::editMenuOnActiveEditor()
{
    FakeEditWindow *w = addEdit();
    SourceView *ed = w->editor();
    QGuiApplication::clipboard()->clear();
    // Inserting text marks the editor modified, which is what enables the save button below.
    ed->Insert(QStringLiteral("one\r\ntwo"), 0, 0);
    QVERIFY(ed->Modified());

    // Opening the menu sets the items for the editor.
    const QList<std::pair<QAction *, const char *>> items = {
        {m_main->action(EditCmd::Undo), "undo"},         {m_main->action(EditCmd::Redo), "redo"},
        {m_main->action(EditCmd::Cut), "cut"},           {m_main->action(EditCmd::Copy), "copy"},
        {m_main->action(EditCmd::Paste), "paste"},       {m_main->action(EditCmd::Delete), "delete"},
        {m_main->action(EditCmd::SelectAll), "all"},     {m_main->tbrButton(ToolButton::Save), "save button"},
        {m_main->tbrButton(ToolButton::Cut), "cut button"}, {m_main->tbrButton(ToolButton::Copy), "copy button"},
        {m_main->tbrButton(ToolButton::Paste), "paste button"},
    };
    auto enabled = [&items] {
        QStringList out;
        for (const auto &[a, name] : items) {
            if (a->isEnabled())
                out << QString::fromLatin1(name);
        }
        return out;
    };
    QMenu *editMenu = m_main->menu(MainMenu::Edit);
    // Emitting aboutToShow updates the items as opening the menu would.
    emit editMenu->aboutToShow();
    // No selection turns cut and copy off, and the empty clipboard turns paste off; save is on
    // because the editor is modified.
    QCOMPARE(enabled(), (QStringList{"undo", "delete", "all", "save button"}));

    m_main->action(EditCmd::SelectAll)->trigger();
    QCOMPARE(ed->selectedText(), QStringLiteral("one\r\ntwo"));
    emit editMenu->aboutToShow();
    QCOMPARE(enabled(), (QStringList{"undo", "cut", "copy", "delete", "all", "save button", "cut button",
                                     "copy button"}));

    // Undoing back to the empty start clears the modified flag, so save goes off and redo comes
    // on.
    m_main->action(EditCmd::Undo)->trigger();   // Undo to the start: unmodified
    QCOMPARE(ed->text(), QString());
    QVERIFY(!ed->Modified());
    emit editMenu->aboutToShow();
    QCOMPARE(enabled(), (QStringList{"redo", "delete", "all"}));
    m_main->action(EditCmd::Redo)->trigger();
    QCOMPARE(ed->text(), QStringLiteral("one\r\ntwo"));
    // Find, Find Next and Replace are passed on to the active edit window.
    for (const EditCmd cmd : {EditCmd::Find, EditCmd::FindNext, EditCmd::Replace})
        m_main->action(cmd)->trigger();
    QCOMPARE(w->calls, (QStringList{"find", "next", "replace"}));

    // Toolbar cut goes to the editor; then paste is possible.
    m_main->action(EditCmd::SelectAll)->trigger();
    // Refreshes the buttons so toolbar Cut is enabled for the new selection.
    emit editMenu->aboutToShow();
    m_main->tbrButton(ToolButton::Cut)->trigger();
    QCOMPARE(ed->text(), QString());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("one\r\ntwo"));
    emit editMenu->aboutToShow();
    QVERIFY(m_main->action(EditCmd::Paste)->isEnabled());

    // With a terminal active the editor is left alone.
    G().ActiveKind = ChildKind::Terminal;
    ed->setText(QStringLiteral("kept"));
    m_main->action(EditCmd::SelectAll)->trigger();
    m_main->action(EditCmd::Delete)->trigger();
    QCOMPARE(ed->text(), QStringLiteral("kept"));
}

void TestMainWindow::childActivation_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<QStringList>("buttons");   // enabled, by key

    // kind becomes ChildKind(kind); 1 is checked against the Edit menu and 2 against the Comm menu
    // below.
    QTest::newRow("edit window") << 1 << false << QStringList{"new", "open", "print", "props"};
    QTest::newRow("modified edit window") << 1 << true << QStringList{"new", "open", "save", "print", "props"};
    QTest::newRow("terminal") << 2 << false
                              << QStringList{"new", "open", "save", "print", "props", "con", "discon", "upld", "dnld",
                                             "clear", "snap"};
}

void TestMainWindow::childActivation()
{
    QFETCH(int, kind);
    QFETCH(bool, modified);
    QFETCH(QStringList, buttons);

    QGuiApplication::clipboard()->clear();
    // The other kind was active before: its buttons must not stay on.
    if (kind == 1) {
        addComm();
        m_main->Child_Activated(ChildKind::Terminal);
        addEdit()->editor()->setModified(modified);
        G().EditDocs[1].Modified = modified ? vbTrue : vbFalse;
    } else {
        addEdit();
        m_main->Child_Activated(ChildKind::Edit);
        addComm();
    }
    m_main->Child_Activated(ChildKind(kind));
    QCOMPARE(enabledButtons(*m_main), buttons);
    QCOMPARE(m_main->menu(MainMenu::Comm)->menuAction()->isVisible(), kind == 2);
    QCOMPARE(m_main->upgradeAction()->isVisible(), kind == 2);
    QCOMPARE(m_main->menu(MainMenu::Edit)->menuAction()->isVisible(), kind == 1);
}

void TestMainWindow::commMenuAndToolbar()
{
    FakeCommWindow *c = addComm();
    // Trailing spaces and lone CRs are passed to copySelection as they are.
    c->selection = QStringLiteral("ab  \r\ncd \rx ");
    QMenu *commMenu = m_main->menu(MainMenu::Comm);
    QAction *copy = m_main->action(CommCmd::Copy);
    emit commMenu->aboutToShow();
    QVERIFY(copy->isEnabled());
    copy->trigger();
    QCOMPARE(c->calls, QStringList{"copy ab  \r\ncd \rx "});
    c->calls.clear();

    c->selection.clear();
    emit commMenu->aboutToShow();
    QVERIFY(!copy->isEnabled());

    // Paste only reaches an open port.
    QGuiApplication::clipboard()->setText(QStringLiteral("G1"));
    m_main->action(CommCmd::Paste)->trigger();
    // The port is closed, so nothing is written.
    QCOMPARE(c->port.written(), QByteArray());
    c->open();
    m_main->action(CommCmd::Paste)->trigger();
    QCOMPARE(c->port.written(), QByteArray("G1"));
    for (const CommCmd cmd : {CommCmd::SelectAll, CommCmd::Connect, CommCmd::Disconnect})
        m_main->action(cmd)->setVisible(true), m_main->action(cmd)->trigger();
    QCOMPARE(c->calls, (QStringList{"selectall", "connect", "disconnect"}));
    // The Disconnect item leaves the port closed.
    QVERIFY(!c->port.PortOpen());

    c->calls.clear();
    c->port.clearWritten();
    // No Child_Activated ran, so each button is enabled by hand. Paste writes only while Con has
    // the port open, and Copy with no selection records "copy ".
    for (const ToolButton button :
         {ToolButton::Con, ToolButton::Paste, ToolButton::Discon, ToolButton::Clear, ToolButton::Copy}) {
        QAction *b = m_main->tbrButton(button);
        b->setEnabled(true);
        b->trigger();
    }
    QCOMPARE(c->calls, (QStringList{"connect", "disconnect", "clear", "copy "}));
    // Only the paste made between Con and Discon reached the port.
    QCOMPARE(c->port.written(), QByteArray("G1"));

    // Pause and resume a running capture, then stop it: the item follows the
    // capture's state.
    c->calls.clear();
    QTemporaryDir dir;
    CaptureFile &capture = G().Terminals->capture;
    QVERIFY(capture.start(dir.filePath(QStringLiteral("c.txt"))));
    // The pause item toggles between pausing and resuming, and its caption follows the capture
    // state.
    m_main->mnuXfer_Click(XferCmd::PauseCapture);
    QCOMPARE(capture.state(), CaptureFile::State::Paused);
    QCOMPARE(m_main->action(XferCmd::PauseCapture)->text(), QStringLiteral("&Resume Capture"));
    m_main->mnuXfer_Click(XferCmd::PauseCapture);
    QCOMPARE(capture.state(), CaptureFile::State::Capturing);
    QCOMPARE(m_main->action(XferCmd::PauseCapture)->text(), QStringLiteral("&Pause Capture"));
    m_main->mnuXfer_Click(XferCmd::StopCapture);
    QCOMPARE(capture.state(), CaptureFile::State::Stopped);
    // Stopping hides the Stop Capture item.
    QVERIFY(!m_main->action(XferCmd::StopCapture)->isVisible());
    // Capture commands never reach the comm window.
    QCOMPARE(c->calls, QStringList{});
}

// Transfer › Capture on a file that cannot be opened: capture stays off
// and the operator reads which file and why.
void TestMainWindow::captureFailureIsShown()
{
    QTemporaryDir dir;
    // The dialog answers with a folder, which cannot be opened as a capture file. The runner is
    // cleared again before the checks.
    setFileDialogRunner([&dir](const FileDialogRequest &, QWidget *) { return dir.path(); });
    m_main->action(XferCmd::Capture)->trigger();
    setFileDialogRunner({});
    QCOMPARE(G().Terminals->capture.state(), CaptureFile::State::Stopped);
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].title, QStringLiteral("Capture"));
    QCOMPARE(m_boxes[0].style, mb::OKOnly | mb::Critical);
    // The path in the message uses native separators.
    QVERIFY2(m_boxes[0].text.startsWith(QStringLiteral("The capture file %1 could not be opened.\n")
                                            .arg(QDir::toNativeSeparators(dir.path()))),
             qPrintable(m_boxes[0].text));
}

void TestMainWindow::preferencesItems()
{
    QStringList calls;
    MainWindowHooks &hooks = mainWindowHooks();
    hooks.getOptions = [&calls](QWidget *, OptionsPage) { calls << QStringLiteral("options"); };
    hooks.savePreferences = [&calls](QWidget *) { calls << QStringLiteral("save"); };
    hooks.savePreferencesAs = [&calls](QWidget *) { calls << QStringLiteral("save as"); };
    for (const CommCmd cmd : {CommCmd::Preferences, CommCmd::SavePreferences, CommCmd::SavePreferencesAs})
        m_main->mnuComm_Click(cmd);
    for (const EditCmd cmd : {EditCmd::Preferences, EditCmd::SavePreferences, EditCmd::SavePreferencesAs})
        m_main->mnuEdit_Click(cmd);
    const QStringList once{"options", "save", "save as"};
    // The Comm and Edit menus reach the same three hooks in the same order.
    QCOMPARE(calls, once + once);
}

void TestMainWindow::transferPreconditions_data()
{
    QTest::addColumn<bool>("haveComm");
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("device");
    QTest::addColumn<QString>("key");
    // An empty message means the transfer dialog must run with no box.
    QTest::addColumn<QString>("message");   // "text|style|title", empty: the dialog runs

    QTest::newRow("no terminal") << false << false << 4 << "upld"
                                 << "The Comm Window is not available.\r\nOpen the Comm Window and Connect, then try "
                                    "again.|48|Comm Connection";
    QTest::newRow("closed port") << true << false << 4 << "dnld" << "COMM Port is not Connected!|0|Comm Connection";
    QTest::newRow("download to HMI") << true << true << 3 << "dnld" << "Download not available for HMI|0|Upload/Download";
    QTest::newRow("upload from HMI") << true << true << 3 << "upld" << "";
    QTest::newRow("download") << true << true << 4 << "dnld" << "";
}

void TestMainWindow::transferPreconditions()
{
    QFETCH(bool, haveComm);
    QFETCH(bool, open);
    QFETCH(int, device);
    QFETCH(QString, key);
    QFETCH(QString, message);

    FakeCommWindow *c = nullptr;
    if (haveComm) {
        c = addComm();
        if (open)
            c->open();
        // The device number the transfer checks read.
        G().CommDocs[1].Device = short(device);
    } else {
        addEdit();
    }
    QList<TransferDirection> dialogs;
    mainWindowHooks().transferDialog = [&dialogs](QWidget *, TransferDirection direction) { dialogs << direction; };

    // The menu and the toolbar check the same way.
    const bool down = key == QLatin1String("dnld");
    const TransferDirection direction = down ? TransferDirection::Download : TransferDirection::Upload;
    // The menu item first, then the toolbar button with the same key, enabled by hand because no
    // child was activated.
    m_main->action(down ? XferCmd::Download : XferCmd::Upload)->trigger();
    if (haveComm) {
        QAction *button = m_main->tbrButton(down ? ToolButton::Dnld : ToolButton::Upld);
        QCOMPARE(button->data().toString(), key);
        button->setEnabled(true);
        button->trigger();
    }
    // With a terminal both the menu and the button are tried; without one only the menu is.
    const int tries = haveComm ? 2 : 1;
    if (message.isEmpty()) {
        QCOMPARE(m_boxes.size(), 0);
        QCOMPARE(dialogs, QList<TransferDirection>(tries, direction));
        // Only the rows with a terminal leave message empty, so c is set here.
        QCOMPARE(c->calls, QStringList{});
        return;
    }
    QCOMPARE(dialogs, QList<TransferDirection>{});
    QCOMPARE(m_boxes.size(), tries);
    const MsgBoxRequest &r = m_boxes.first();
    // Text, style and title are joined with "|" to compare against the row's message.
    QCOMPARE(QStringLiteral("%1|%2|%3").arg(r.text).arg(r.style).arg(r.title), message);
    if (c)
        QCOMPARE(c->calls, QStringList{});
}

void TestMainWindow::canSubmenuChecksOne()
{
    QList<CanMode> modes;
    mainWindowHooks().loadCanWindow = [&modes](CanMode mode) { modes << mode; };
    m_main->action(CanCmd::Module)->trigger();
    m_main->action(CanCmd::Dongle)->trigger();
    // Choosing Dongle again still calls the hook but keeps a single check, on index 1.
    m_main->action(CanCmd::Dongle)->trigger();
    QCOMPARE(indicesWhere(m_main->menu(MainMenu::Can)->actions(), [](QAction *a) { return a->isChecked(); }),
             QList<int>{1});
    QVERIFY(m_main->action(CanCmd::Dongle)->isChecked());
    QCOMPARE(modes, (QList<CanMode>{CanMode::Module, CanMode::Dongle, CanMode::Dongle}));
    // The main window remembers the last mode asked for.
    QCOMPARE(m_main->canRequestedMode(), CanMode::Dongle);
}

void TestMainWindow::viewChecks()
{
    int spi = 0;
    int finds = 0;
    bool checkedDuringFind = false;
    mainWindowHooks().openSpiWindow = [&spi] { ++spi; };
    // The hook records whether the item is checked while the finder runs; it must be unchecked
    // again afterwards.
    mainWindowHooks().findCommSettings = [&](QWidget *) {
        ++finds;
        checkedDuringFind = m_main->action(ViewCmd::FindCommSettings)->isChecked();
    };
    QAction *spiItem = m_main->action(ViewCmd::SpiCommunications);
    spiItem->trigger();
    spiItem->trigger();   // already open: nothing more
    QCOMPARE(spi, 1);
    QVERIFY(spiItem->isChecked());

    // "Find Comm. Settings" is there for the active terminal only.
    QAction *find = m_main->action(ViewCmd::FindCommSettings);
    addEdit();
    m_main->Child_Activated(ChildKind::Edit);
    QVERIFY(!find->isEnabled());
    addComm();
    m_main->Child_Activated(ChildKind::Terminal);
    QVERIFY(find->isEnabled());
    find->trigger();
    QCOMPARE(finds, 1);
    QVERIFY(checkedDuringFind);
    QVERIFY(!find->isChecked());
    // With an edit window in front the finder item is disabled again.
    G().CurEditIdx = 1;
    G().ActiveKind = ChildKind::Edit;
    m_main->Child_Activated(ChildKind::Edit);
    QVERIFY(!find->isEnabled());

    // The terminal closes while a child that is no terminal stays in front.
    m_main->Child_Activated(ChildKind::Terminal);
    QVERIFY(find->isEnabled());
    G().CurCommIdx = 0;   // as the terminal's unload leaves it
    // Deleting the terminal's subwindow frame must disable the item, though the active child is
    // not a terminal.
    delete G().CommWindows[1]->parentWidget();
    QVERIFY(!find->isEnabled());
}

void TestMainWindow::upgradeReopensPort()
{
    FakeCommWindow *c = addComm();
    // The terminal counts as connected before the upgrade.
    G().CommDocs[1].Connected = vbTrue;
    QStringList order;
    mainWindowHooks().baudChangeNotice = [&order](QWidget *) { order << QStringLiteral("notice"); };
    mainWindowHooks().upgradeWizard = [&order](QWidget *) {
        order << QStringLiteral("wizard");
        return true;
    };
    m_main->Show_Child_Menus(ChildKind::Terminal);
    m_main->upgradeAction()->trigger();
    // The baud notice comes before the wizard; the box reports the rate change and the port is
    // reconnected once.
    QCOMPARE(order, (QStringList{"notice", "wizard"}));
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().text, QStringLiteral("BAUD Rate has changed to 9600 to match uTavo Default Settings."));
    QCOMPARE(c->calls, QStringList{"connect"});

    // Notice off, no baud change, port open: nothing else happens.
    G().ShowBaudChange = vbFalse;
    QVERIFY(c->session()->connected());
    mainWindowHooks().upgradeWizard = [&order](QWidget *) {
        order << QStringLiteral("wizard");
        return false;
    };
    m_main->upgradeAction()->trigger();
    QCOMPARE(order, (QStringList{"notice", "wizard", "wizard"}));
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(c->calls, QStringList{"connect"});
}

void TestMainWindow::funcGroupPopup()
{
    addComm();
    m_main->Load_Func_Groups({QStringLiteral("Main"), QStringLiteral("Setup"), QStringLiteral("Test")});
    QCOMPARE(captions(m_main->menu(MainMenu::Groups)->actions()), (QStringList{"Main", "Setup", "Test"}));
    QCOMPARE(m_main->groupItems().at(2)->objectName(), QStringLiteral("mGrp_2"));
    // Triggering index 2 sets the terminal's FGroup to 20.
    m_main->groupItems().at(2)->trigger();   // the third group
    QCOMPARE(G().CommDocs[1].FGroup, short(20));
}

void TestMainWindow::tileVerticallyAboveIcon()
{
    m_main->resize(900, 700);
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    FakeEditWindow *e1 = addEdit();
    FakeEditWindow *e2 = addEdit();
    FakeCommWindow *c = addComm();
    auto sub = [](QWidget *w) { return qobject_cast<QMdiSubWindow *>(w->parentWidget()); };
    // e1 is minimised first, so its icon stays at the bottom of the area.
    sub(e1)->showMinimized();
    QCoreApplication::processEvents();
    c->calls.clear();

    // The two normal windows are tiled above the icon, at full width, each half of the space down
    // to the icon's top.
    m_main->action(WindowCmd::TileVertically)->trigger();

    const Twips tw = Twips::forWidget(m_main.get());
    const QSize inner = m_main->mdiArea()->viewport()->size();
    const qint32 usable = tw.fromPxY(sub(e1)->geometry().top());
    QVERIFY(usable < tw.fromPxY(inner.height()));
    // Worked in twips: an icon top at 9,000 gives h = 4,500, so e2 spans 0 to 4,500 and c spans
    // 4,500 to 9,000.
    const qint32 h = qint32(std::nearbyint(usable / 2.0));
    QCOMPARE(sub(e2)->geometry(), tw.toPx(0, 0, tw.fromPxX(inner.width()), h));
    QCOMPARE(sub(c)->geometry(), tw.toPx(0, h, tw.fromPxX(inner.width()), h));
    // The minimised window stays minimised.
    QVERIFY(sub(e1)->isMinimized());
    // The terminal is told to redo its layout once.
    QCOMPARE(c->calls, QStringList{"resize"});
}

void TestMainWindow::cascadeFourthWindow()
{
    m_main->resize(900, 700);
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    QList<QWidget *> windows;
    for (int i = 0; i < 3; ++i)
        windows << addEdit();
    windows << addComm();
    QWidget *fourth = windows.last()->parentWidget();
    // Cascade places the fourth window at 1,200 twips on each axis but keeps its 200 by 150 pixel
    // size.
    fourth->resize(200, 150);
    m_main->action(WindowCmd::Cascade)->trigger();
    const Twips tw = Twips::forWidget(m_main.get());
    QCOMPARE(fourth->pos(), tw.toPx(QPoint(1200, 1200)));
    QCOMPARE(fourth->size(), QSize(200, 150));
}

void TestMainWindow::windowListFollowsChildren()
{
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    addEdit()->setWindowTitle(QStringLiteral("prog.kvx"));
    addComm()->setWindowTitle(QStringLiteral("COM1"));
    for (int round = 0; round < 2; ++round) {   // the list is rebuilt, not appended
        emit m_main->menu(MainMenu::Window)->aboutToShow();
        QCOMPARE(captions(m_main->menu(MainMenu::Window)->actions()),
                 (QStringList{"Tile &Horizontally", "Tile &Vertically", "&Cascade", "Arrange &Icons", "",
                              "&1 prog.kvx", "&2 COM1"}));
    }
    const QList<QAction *> items = m_main->menu(MainMenu::Window)->actions();
    const auto first = std::find_if(items.cbegin(), items.cend(),
                                    [](const QAction *a) { return a->text() == QLatin1String("&1 prog.kvx"); });
    QVERIFY(first != items.cend());
    (*first)->trigger();
    QCOMPARE(m_main->mdiArea()->activeSubWindow()->windowTitle(), QStringLiteral("prog.kvx"));
}

void TestMainWindow::normalGeometryKept()
{
    m_main->setGeometry(30, 40, 600, 400);
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    // The rectangle a start gives back with setGeometry, not the frame around it.
    const Twips::Rect r = Twips::forWidget(m_main.get()).fromPx(m_main->geometry());
    const GlobalState &g = G();
    // The stored values are in twips, converted from the window's geometry.
    QCOMPARE(QList<qint32>({g.MainLeft, g.MainTop, g.MainWidth, g.MainHeight}),
             QList<qint32>({r.left, r.top, r.width, r.height}));
    // Maximising must not overwrite the stored normal rectangle.
    m_main->showMaximized();
    QCoreApplication::processEvents();
    QCOMPARE(QList<qint32>({g.MainLeft, g.MainTop, g.MainWidth, g.MainHeight}),
             QList<qint32>({r.left, r.top, r.width, r.height}));
}

void TestMainWindow::exitCloses()
{
    int unloads = 0;
    // Counts calls to the unload hook; both Exit attempts below are expected to reach it, giving
    // 2.
    mainWindowHooks().unloadBrowser = [&unloads] { ++unloads; };
    m_main->show();
    // A child that answers Cancel keeps the program open.
    FakeEditWindow *w = addEdit();
    w->refuseClose = true;
    // The child refuses to close, so the window stays visible; the child is told it is closing for
    // exit, then told it is staying.
    m_main->action(FileCmd::Exit)->trigger();
    QVERIFY(m_main->isVisible());
    QCOMPARE(w->calls, (QStringList{"exit", "stay"}));
    w->refuseClose = false;
    m_main->action(FileCmd::Exit)->trigger();
    QVERIFY(!m_main->isVisible());
    QCOMPARE(unloads, 2);
    // A completed exit leaves no subwindows.
    QVERIFY(m_main->mdiArea()->subWindowList().isEmpty());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
