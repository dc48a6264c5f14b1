/*
 * Builds and runs the main MDI window. The menu tables become action arrays whose clicks reach the
 * *_Click handlers as typed commands, and toolbar clicks reach tbrTAVO_ButtonClick, which forwards
 * most of them to the same handlers. Which items are visible or enabled follows G().ActiveKind and
 * the current edit or terminal index. This is refreshed on child activation, menu opening, window
 * activation and child removal. Work outside the window goes through mainWindowHooks(), where an
 * unset hook makes its command do nothing. Geometry is kept in twips in the global state, and
 * closing first asks every child.
 */
#include "mainwindow.h"

#include "capture.h"
#include "terminalsession.h"

#include "helpers.h"
#include "mainmenus.h"
#include "msgbox.h"
#include "printing.h"
#include "sourceview.h"
#include "twips.h"
#include "updndlg.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QToolBar>

namespace qmx {

namespace {

// Calls a hook only when it is set, forwarding the arguments unchanged. An empty hook turns the
// command into a no-op instead of a failed call.
template <typename Hook, typename... Args>
void callHook(const Hook &hook, Args &&...args)
{
    if (hook)
        hook(std::forward<Args>(args)...);
}

// Each action of a menu array calls the handler with its command. A
// checkable item gets its check mark from the handler, not from the click.
template <typename Cmd>
void connectArray(const QList<QAction *> &actions, mdiTavo_Term *main, void (mdiTavo_Term::*handler)(Cmd))
{
    // The position i becomes the command Cmd(i), which matches the enum because the tables and
    // enums share indices. Separators are skipped, so they never reach a handler.
    for (qsizetype i = 0; i < actions.size(); ++i) {
        QAction *a = actions.at(i);
        if (a->isSeparator())
            continue;
        const Cmd cmd = Cmd(i);
        // Qt has already toggled a checkable action by the time triggered fires, and toggling it
        // again restores the state from before the click. So a first click on SPI Communications
        // reaches mnuView_Click still unchecked, and the handler checks it itself. The connection
        // is made in main's context, so it ends with the window.
        QObject::connect(a, &QAction::triggered, main, [a, main, handler, cmd] {
            if (a->isCheckable())
                a->setChecked(!a->isChecked());
            (main->*handler)(cmd);
        });
    }
}

template <typename Cmd>
QAction *itemOf(const QList<QAction *> &actions, Cmd cmd)
{
    // QList::value returns a null pointer for an index outside the list, rather than failing.
    return actions.value(qsizetype(cmd));
}

QMdiSubWindow *subWindowOf(QWidget *w)
{
    // Walks up the parent chain to the frame that holds the widget. A null widget, or one outside
    // any sub-window, gives null.
    for (QWidget *p = w; p; p = p->parentWidget()) {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(p))
            return sub;
    }
    return nullptr;
}

CommWindowApi *currentComm()
{
    // Can be null when no terminal is open at the current index. Each caller in this file tests
    // the result before use.
    return G().commWindow(G().CurCommIdx);
}

// Commands that act on a child window.
constexpr FileCmd ChildFileItems[] = {FileCmd::Save, FileCmd::SaveAs, FileCmd::Print};
constexpr EditCmd EditorFindItems[] = {EditCmd::Find, EditCmd::FindNext, EditCmd::Replace};
// What Disable_Edit_Menu turns off.
constexpr EditCmd EditorItems[] = {EditCmd::Undo, EditCmd::Redo, EditCmd::Cut, EditCmd::Copy,
                                   EditCmd::Paste, EditCmd::Delete, EditCmd::SelectAll};
// Shown only while the terminal menu is a context menu.
constexpr CommCmd ContextOnlyItems[] = {CommCmd::ConnectSeparator, CommCmd::Connect, CommCmd::Disconnect,
                                        CommCmd::SnapSeparator, CommCmd::Snap};

} // namespace

mdiTavo_Term::mdiTavo_Term(QWidget *parent)
    : QMainWindow(parent)
    , m_mdi(new QMdiArea(this))
{
    setObjectName(QStringLiteral("mdiTavo_Term"));
    setWindowTitle(QStringLiteral("QMXTerm"));
    m_mdi->setObjectName(QStringLiteral("mdiArea"));
    setCentralWidget(m_mdi);
    // Child frames live on the viewport: one going away may leave none.
    m_mdi->viewport()->installEventFilter(this);
    // MDIForm_Load reads the actions and buttons built just before it, so it runs last.
    buildMenus();
    buildToolbar();
    installShellHooks();
    MDIForm_Load();
}

mdiTavo_Term::~mdiTavo_Term()
{
    // G().Main is cleared only if it still points here, so a window registered later keeps its
    // entry.
    m_mdi->viewport()->removeEventFilter(this);
    if (G().Main == this)
        G().Main = nullptr;
}

void mdiTavo_Term::buildMenus()
{
    QMenuBar *bar = menuBar();
    // The menu and its menu-bar action share one object name, so either can be found by that name.
    auto addMenu = [bar](const QString &caption, const QString &name) {
        QMenu *m = bar->addMenu(caption);
        m->setObjectName(name);
        m->menuAction()->setObjectName(name);
        return m;
    };

    mFile = addMenu(QStringLiteral("&File"), QStringLiteral("mFile"));
    mnuFile = addMenuArray(mFile, QStringLiteral("mnuFile"), FileMenuItems);
    connectArray(mnuFile, this, &mdiTavo_Term::mnuFile_Click);

    mEdit = addMenu(QStringLiteral("&Edit"), QStringLiteral("mEdit"));
    mnuEdit = addMenuArray(mEdit, QStringLiteral("mnuEdit"), EditMenuItems);
    connectArray(mnuEdit, this, &mdiTavo_Term::mnuEdit_Click);
    // Undo, Redo, Cut, Copy and Paste are refreshed just before the menu opens, because the
    // clipboard and the editor's state change between openings.
    connect(mEdit, &QMenu::aboutToShow, this, [this] {
        if (G().ActiveKind == ChildKind::Edit)
            Setup_Edit_Menu();
    });

    // The terminal's menu carries the same "&Edit" caption and takes the Edit menu's place.
    // Show_Child_Menus keeps exactly one of the two visible.
    mComm = addMenu(QStringLiteral("&Edit"), QStringLiteral("mComm"));
    mComm->menuAction()->setVisible(false);
    mnuComm = addMenuArray(mComm, QStringLiteral("mnuComm"), CommMenuItems);
    connectArray(mnuComm, this, &mdiTavo_Term::mnuComm_Click);
    connect(mComm, &QMenu::aboutToShow, this, [this] {
        const CommWindowApi *c = currentComm();
        action(CommCmd::Copy)->setEnabled(c && c->hasSelection());
    });

    mView = addMenu(QStringLiteral("&View"), QStringLiteral("mView"));
    mnuView = addMenuArray(mView, QStringLiteral("mnuView"), ViewMenuItems);
    connectArray(mnuView, this, &mdiTavo_Term::mnuView_Click);
    // The CAN submenu takes the View item's caption and hangs from that item, so clicking CAN
    // Configuration opens it.
    mnuCANMenu = new QMenu(action(ViewCmd::CanConfiguration)->text(), this);
    mnuCANMenu->setObjectName(QStringLiteral("mnuCAN"));
    action(ViewCmd::CanConfiguration)->setMenu(mnuCANMenu);
    mnuCAN = addMenuArray(mnuCANMenu, QStringLiteral("mnuCAN"), CanMenuItems);
    // mnuCAN_Click keeps exactly one CAN item checked; connectArray leaves setting the mark to it.
    for (QAction *a : std::as_const(mnuCAN))
        a->setCheckable(true);
    connectArray(mnuCAN, this, &mdiTavo_Term::mnuCAN_Click);
    action(ViewCmd::SpiCommunications)->setCheckable(true);
    action(ViewCmd::FindCommSettings)->setCheckable(true);

    mTransfer = addMenu(QStringLiteral("&Transfer"), QStringLiteral("mTransfer"));
    mnuXfer = addMenuArray(mTransfer, QStringLiteral("mnuXfer"), TransferMenuItems);
    connectArray(mnuXfer, this, &mdiTavo_Term::mnuXfer_Click);

    // A bare action in the menu bar, not a menu. It stays hidden until a terminal is active.
    mUpGrd = bar->addAction(QStringLiteral("&Upgrade!"));
    mUpGrd->setObjectName(QStringLiteral("mUpGrd"));
    mUpGrd->setVisible(false);
    connect(mUpGrd, &QAction::triggered, this, &mdiTavo_Term::mUpGrd_Click);

    mWindow = addMenu(QStringLiteral("&Window"), QStringLiteral("mWindow"));
    mnuWindow = addMenuArray(mWindow, QStringLiteral("mnuWindow"), WindowMenuItems);
    connectArray(mnuWindow, this, &mdiTavo_Term::mnuWindow_Click);
    // The list of open windows is rebuilt every time the Window menu opens.
    connect(mWindow, &QMenu::aboutToShow, this, &mdiTavo_Term::Show_Window_List);

    mHelp = addMenu(QStringLiteral("&Help"), QStringLiteral("mHelp"));
    mnuHelp = mHelp->addAction(QStringLiteral("&QMX Internet Tutorials..."));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    connect(mnuHelp, &QAction::triggered, this, [this] { callHook(mainWindowHooks().showTutorials, m_mdi); });
    mHelpDash1 = mHelp->addSeparator();
    mHelpDash1->setObjectName(QStringLiteral("mHelpDash1"));
    mnuAbout = mHelp->addAction(QStringLiteral("&About QMX Terminal"));
    mnuAbout->setObjectName(QStringLiteral("mnuAbout"));
    connect(mnuAbout, &QAction::triggered, this, [this] { callHook(mainWindowHooks().showAbout, this); });

    // Pop-up only: never in the menu bar.
    mnuGrps = new QMenu(QStringLiteral("FuncGrps"), this);
    mnuGrps->setObjectName(QStringLiteral("mnuGrps"));
}

void mdiTavo_Term::buildToolbar()
{
    tbrTAVO = addToolBar(QStringLiteral("tbrTAVO"));
    tbrTAVO->setObjectName(QStringLiteral("tbrTAVO"));
    tbrTAVO->setMovable(false);
    m_buttons = addToolbarButtons(tbrTAVO);
    for (int b = 0; b < ToolButtonCount; ++b) {
        const auto button = ToolButton(b);
        // Each button is captured by value, so a click reaches the handler with its own
        // ToolButton.
        connect(tbrButton(button), &QAction::triggered, this, [this, button] { tbrTAVO_ButtonClick(button); });
    }
    // Blank only holds a place in the toolbar and never acts.
    tbrButton(ToolButton::Blank)->setEnabled(false);
}

// at() throws for a value outside the ToolButton range instead of returning a stray pointer.
QAction *mdiTavo_Term::tbrButton(ToolButton button) const { return m_buttons.at(size_t(button)); }

QMenu *mdiTavo_Term::menu(MainMenu which) const
{
    switch (which) {
    case MainMenu::File: return mFile;
    case MainMenu::Edit: return mEdit;
    case MainMenu::Comm: return mComm;
    case MainMenu::View: return mView;
    case MainMenu::Can: return mnuCANMenu;
    case MainMenu::Transfer: return mTransfer;
    case MainMenu::Window: return mWindow;
    case MainMenu::Help: return mHelp;
    case MainMenu::Groups: return mnuGrps;
    }
    // Reached only for a value outside the MainMenu enum.
    return nullptr;
}

QAction *mdiTavo_Term::action(FileCmd cmd) const { return itemOf(mnuFile, cmd); }
QAction *mdiTavo_Term::action(EditCmd cmd) const { return itemOf(mnuEdit, cmd); }
QAction *mdiTavo_Term::action(CommCmd cmd) const { return itemOf(mnuComm, cmd); }
QAction *mdiTavo_Term::action(ViewCmd cmd) const { return itemOf(mnuView, cmd); }
QAction *mdiTavo_Term::action(CanCmd cmd) const { return itemOf(mnuCAN, cmd); }
QAction *mdiTavo_Term::action(XferCmd cmd) const { return itemOf(mnuXfer, cmd); }
QAction *mdiTavo_Term::action(WindowCmd cmd) const { return itemOf(mnuWindow, cmd); }
// The Help entries are not an indexed array. Any value other than About gives the Tutorials item.
QAction *mdiTavo_Term::action(HelpCmd cmd) const { return cmd == HelpCmd::About ? mnuAbout : mnuHelp; }

void mdiTavo_Term::MDIForm_Load()
{
    G().Main = this;
    // At load, only the Snap button is enabled; a child's activation enables the rest.
    for (QAction *b : m_buttons)
        b->setEnabled(b == tbrButton(ToolButton::Snap));
    Disable_Edit_Menu();

    // Covers the whole primary screen. If no screen exists, the window keeps its geometry.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(QRect(QPoint(0, 0), screen->size()));
    // Activating the layout first gives m_mdi its real size, so the frame difference below is
    // measured against it.
    if (layout())
        layout()->activate();
    const Twips tw = Twips::forWidget(this);
    // The window's frame plus the menu bar and toolbar, in twips, plus 10. If frame and area
    // widths differ by 20 pixels at 15 twips per pixel, m_frameX is 300 + 10 = 310.
    m_frameX = tw.fromPxX(frameGeometry().width() - m_mdi->width()) + 10;
    m_frameY = tw.fromPxY(frameGeometry().height() - m_mdi->height()) + 10;

    // Without a preferences path (a bare window in tests) there is nothing to reopen.
    if (!G().PrefsFileName.isEmpty())
        Setup_Windows();
    // The CAN and SPI items and their separators are shown once the saved windows have been
    // reopened.
    for (const ViewCmd cmd : {ViewCmd::CanSeparator, ViewCmd::CanConfiguration, ViewCmd::SpiSeparator,
                              ViewCmd::SpiCommunications})
        action(cmd)->setVisible(true);
}

void mdiTavo_Term::Disable_Edit_Menu()
{
    // Only the editing commands are disabled here. Find, Find Next, Replace and the preference
    // items are left as they are.
    for (const EditCmd cmd : EditorItems)
        action(cmd)->setEnabled(false);
}

void mdiTavo_Term::Show_Child_Menus(ChildKind kind)
{
    // Any kind other than Terminal, including None, shows the Edit menu and hides both the
    // terminal menu and Upgrade.
    const bool comm = kind == ChildKind::Terminal;
    mComm->menuAction()->setVisible(comm);
    mUpGrd->setVisible(comm);
    mEdit->menuAction()->setVisible(!comm);
}

void mdiTavo_Term::enableButtons(std::initializer_list<ToolButton> buttons, bool on)
{
    for (const ToolButton b : buttons)
        tbrButton(b)->setEnabled(on);
}

void mdiTavo_Term::Child_Activated(ChildKind kind)
{
    Show_Child_Menus(kind);
    const GlobalState &g = G();
    // Save, Save As and Print are enabled for any active child, edit or terminal.
    for (const FileCmd cmd : ChildFileItems)
        action(cmd)->setEnabled(true);
    for (const EditCmd cmd : EditorFindItems)
        action(cmd)->setEnabled(kind == ChildKind::Edit);
    // The finder works on the current terminal's port.
    action(ViewCmd::FindCommSettings)->setEnabled(kind == ChildKind::Terminal && currentComm());
    if (kind == ChildKind::Edit) {
        action(FileCmd::Open)->setEnabled(true);
        action(FileCmd::Save)->setEnabled(true);
        enableButtons({ToolButton::New, ToolButton::Open, ToolButton::Print, ToolButton::Props}, true);
        const int idx = g.CurEditIdx;
        // Index 0 of the document list is unused, so valid indices start at 1. The button is
        // enabled only when that document is marked modified.
        tbrButton(ToolButton::Save)->setEnabled(idx >= 1 && idx < g.EditDocs.size() && g.EditDocs.at(idx).Modified);
        Setup_Edit_Menu();
        // An editor has no port, so every terminal button goes off, Blank included.
        enableButtons({ToolButton::Con, ToolButton::Discon, ToolButton::Upld, ToolButton::Dnld, ToolButton::Blank,
                       ToolButton::Clear, ToolButton::Snap},
                      false);
    } else if (kind == ChildKind::Terminal) {
        Enable_Term_ToolBar();
    }
}

bool mdiTavo_Term::Child_Windows_Open() const
{
    const GlobalState &g = G();
    // Slot 0 is skipped in both lists. A slot counts as open only while it holds a non-null
    // pointer.
    for (int i = 1; i < g.EditWindows.size(); ++i)
        if (g.EditWindows.at(i))
            return true;
    for (int i = 1; i < g.CommWindows.size(); ++i)
        if (g.CommWindows.at(i))
            return true;
    return false;
}

void mdiTavo_Term::No_Child_Windows()
{
    // Commands then act on nothing: New and Open make a window again, the
    // others wait for one. The toolbar is as at load, only "snap" on.
    G().ActiveKind = ChildKind::None;
    // With no child left, the Edit menu is shown and every command that needs a child is turned
    // off.
    Show_Child_Menus(ChildKind::Edit);
    for (QAction *b : m_buttons)
        b->setEnabled(b == tbrButton(ToolButton::Snap));
    Disable_Edit_Menu();
    for (const EditCmd cmd : EditorFindItems)
        action(cmd)->setEnabled(false);
    for (const FileCmd cmd : ChildFileItems)
        action(cmd)->setEnabled(false);
    action(ViewCmd::FindCommSettings)->setEnabled(false);
}

void mdiTavo_Term::Enable_Term_ToolBar()
{
    // Cut is not in this list; Set_Comm_Edits then sets Cut, Copy and Paste from the terminal's
    // selection and the clipboard.
    enableButtons({ToolButton::Con, ToolButton::Discon, ToolButton::Upld, ToolButton::Dnld, ToolButton::Clear,
                   ToolButton::Snap, ToolButton::New, ToolButton::Open, ToolButton::Save, ToolButton::Print,
                   ToolButton::Props},
                  true);
    tbrButton(ToolButton::Blank)->setEnabled(false);
    Set_Comm_Edits();
}

void mdiTavo_Term::showCommContextMenu(const QPoint &globalPos, bool hasSelection)
{
    // Connect, Disconnect and Snap live in the context menu only.
    const CommWindowApi *c = currentComm();
    // Connect is enabled only when the port is closed, and Disconnect when it is open or waiting.
    const bool open = c && c->session()->connected();
    for (const CommCmd cmd : ContextOnlyItems)
        action(cmd)->setVisible(true);
    action(CommCmd::Connect)->setEnabled(!open);
    // Disconnecting also ends the wait for a lost device.
    action(CommCmd::Disconnect)->setEnabled(open || (c && c->session()->waitingForDevice()));
    action(CommCmd::Copy)->setEnabled(hasSelection);
    // The terminal menu doubles as the context menu. exec blocks until the menu closes, and the
    // context-only items are hidden again afterwards.
    mComm->exec(globalPos);
    for (const CommCmd cmd : ContextOnlyItems)
        action(cmd)->setVisible(false);
    action(CommCmd::Copy)->setEnabled(true);
    // A command chosen from the menu may have changed the connection, so the toolbar is refreshed.
    Enable_Term_ToolBar();
}

void mdiTavo_Term::showGroupMenu(const QPoint &globalPos, const QStringList &items, int current)
{
    // The group list is rebuilt on every call, and only the item at index current gets the check.
    Load_Func_Groups(items);
    for (qsizetype i = 0; i < mGrp.size(); ++i) {
        mGrp.at(i)->setCheckable(true);
        mGrp.at(i)->setChecked(i == current);
    }
    mnuGrps->exec(globalPos);
}

// A terminal gives TerminalFormat. An edit document whose file type maps to a non-text device
// gives ProgramEditor. Anything else, including an out-of-range index, gives TextEditor.
OptionsPage mdiTavo_Term::optionsPageForActive() const
{
    const GlobalState &g = G();
    if (g.ActiveKind == ChildKind::Terminal)
        return OptionsPage::TerminalFormat;
    const int idx = g.CurEditIdx;
    if (idx >= 1 && idx < g.EditDocs.size() && deviceKind(g.EditDocs.at(idx).FileType) != DeviceKind::Text)
        return OptionsPage::ProgramEditor;
    return OptionsPage::TextEditor;
}

void mdiTavo_Term::Get_Options(OptionsPage pageRequest)
{
    // The hook saves the preferences once the dialog has closed.
    callHook(mainWindowHooks().getOptions, this, pageRequest);
    // Focus goes back to the active child, so typing continues there once the dialog has closed.
    focusCurrentChild();
}

void mdiTavo_Term::Show_Func_Keys(int key)
{
    callHook(mainWindowHooks().funcKeySetup, this, key);
}

void mdiTavo_Term::focusCurrentChild()
{
    // Does nothing when no sub-window is active or the active one has no widget.
    if (QMdiSubWindow *sub = m_mdi->activeSubWindow(); sub && sub->widget())
        sub->widget()->setFocus();
}

void mdiTavo_Term::Setup_Edit_Menu()
{
    EditWindowApi *w = G().editWindow(G().CurEditIdx);
    SourceView *ed = w ? w->editor() : nullptr;
    // With no current editor, the menu keeps its previous state.
    if (!ed)
        return;
    const bool selection = ed->hasSelectedText();
    // Paste is enabled only when the clipboard holds non-empty text.
    const bool clip = !QGuiApplication::clipboard()->text().isEmpty();
    action(EditCmd::Undo)->setEnabled(ed->CanUndo());
    action(EditCmd::Redo)->setEnabled(ed->CanRedo());
    tbrButton(ToolButton::Save)->setEnabled(ed->Modified());
    for (QAction *a : {tbrButton(ToolButton::Cut), tbrButton(ToolButton::Copy), action(EditCmd::Cut),
                       action(EditCmd::Copy)})
        a->setEnabled(selection);
    for (QAction *a : {tbrButton(ToolButton::Paste), action(EditCmd::Paste)})
        a->setEnabled(clip);
    action(EditCmd::Delete)->setEnabled(true);
    action(EditCmd::SelectAll)->setEnabled(true);
}

void mdiTavo_Term::Set_Comm_Edits()
{
    const CommWindowApi *c = currentComm();
    if (!c)
        return;
    const bool selection = c->hasSelection();
    const bool clip = !QGuiApplication::clipboard()->text().isEmpty();
    // A terminal's text cannot be cut, so the Cut button stays off whatever the selection.
    tbrButton(ToolButton::Cut)->setEnabled(false);
    tbrButton(ToolButton::Copy)->setEnabled(selection);
    action(CommCmd::Copy)->setEnabled(selection);
    tbrButton(ToolButton::Paste)->setEnabled(clip);
    action(CommCmd::Paste)->setEnabled(clip);
}

void mdiTavo_Term::Load_Func_Groups(const QStringList &names)
{
    // QMenu::clear deletes the actions the menu owns, so the pointers in mGrp are dropped with
    // them.
    mnuGrps->clear();
    mGrp.clear();
    for (qsizetype g = 0; g < names.size(); ++g) {
        QAction *a = mnuGrps->addAction(names.at(g));
        a->setObjectName(QStringLiteral("mGrp_") + QString::number(g));
        mGrp.append(a);
    }
    // An item's index is its group's number.
    connectArray(mGrp, this, &mdiTavo_Term::mGrp_Click);
}

// ---- events ----

void mdiTavo_Term::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Reacts only when the main window becomes active; the clipboard may have changed in another
    // program while it was inactive.
    if (event->type() != QEvent::ActivationChange || !isActiveWindow())
        return;
    const GlobalState &g = G();
    if (g.ActiveKind == ChildKind::Edit)
        Setup_Edit_Menu();
    else if (g.ActiveKind == ChildKind::Terminal)
        Set_Comm_Edits();
}

bool mdiTavo_Term::eventFilter(QObject *watched, QEvent *event)
{
    // Child frames are children of the viewport, so each removal re-checks whether any edit or
    // terminal window is still open.
    if (watched == m_mdi->viewport() && event->type() == QEvent::ChildRemoved) {
        if (!Child_Windows_Open())
            No_Child_Windows();
        else if (!currentComm())
            action(ViewCmd::FindCommSettings)->setEnabled(false);   // the current terminal went; another child may not say so
    }
    // The event is always passed on, so the viewport keeps its normal handling.
    return QMainWindow::eventFilter(watched, event);
}

void mdiTavo_Term::Keep_Normal_Geometry()
{
    // Minimised, maximised and full-screen sizes are not stored, so the saved rectangle stays the
    // one used when the window was last normal.
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    // The rectangle Setup_Windows gives back with setGeometry: taking the frame
    // here would move and grow the window by its frame at every start.
    const Twips::Rect r = Twips::forWidget(this).fromPx(geometry());
    GlobalState &g = G();
    g.MainLeft = r.left;
    g.MainTop = r.top;
    g.MainWidth = r.width;
    g.MainHeight = r.height;
}

void mdiTavo_Term::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    Keep_Normal_Geometry();
}

void mdiTavo_Term::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    Keep_Normal_Geometry();
}

void mdiTavo_Term::closeEvent(QCloseEvent *event)
{
    // The geometry is taken before the children close, while the window is still in its final
    // state.
    Keep_Normal_Geometry();
    callHook(mainWindowHooks().unloadBrowser);
    // The children ask their own questions and keep their window state; one
    // that stays open keeps us open.
    setChildrenClosingForExit(true);
    // Each child may refuse to close. Any that stays leaves the subwindow list non-empty; the exit
    // flag is then reset and the close is ignored.
    m_mdi->closeAllSubWindows();
    if (!m_mdi->subWindowList().isEmpty()) {
        setChildrenClosingForExit(false);
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void mdiTavo_Term::setChildrenClosingForExit(bool exiting)
{
    const GlobalState &g = G();
    for (int i = 1; i < g.EditWindows.size(); ++i) {
        if (EditWindowApi *w = g.editWindow(i))
            w->setClosingForExit(exiting);
    }
    for (int i = 1; i < g.CommWindows.size(); ++i) {
        if (CommWindowApi *c = g.commWindow(i))
            c->setClosingForExit(exiting);
    }
}

// ---- menus ----

void mdiTavo_Term::mnuFile_Click(FileCmd cmd)
{
    switch (cmd) {
    case FileCmd::New: File_New(); break;
    case FileCmd::Open: File_Open(); break;
    case FileCmd::Save: File_Save(); break;
    case FileCmd::SaveAs: File_Save_As(); break;
    case FileCmd::Print:
        // Print does nothing unless an editor or a terminal is active.
        if (G().ActiveKind == ChildKind::Edit || G().ActiveKind == ChildKind::Terminal)
            Print_File(G().ActiveKind, this);
        break;
    case FileCmd::LoadPreferences: Load_Preferences_Command(); break;
    // close() goes through closeEvent, so Exit asks the children the same way the window's close
    // button does.
    case FileCmd::Exit: close(); break;
    case FileCmd::RecentSeparator: break;
    }
}

void mdiTavo_Term::File_Save_As()
{
    // With no active child, Save As does nothing.
    if (G().ActiveKind == ChildKind::Edit)
        File_Save_As_Edit();
    else if (G().ActiveKind == ChildKind::Terminal)
        File_Save_As_Comm();
}

void mdiTavo_Term::Preferences_Item(PrefsCmd cmd)
{
    // The same three commands close both Edit menus.
    MainWindowHooks &hooks = mainWindowHooks();
    // A single handler for the Edit and terminal menus, which share these three commands.
    switch (cmd) {
    case PrefsCmd::Preferences: Get_Options(optionsPageForActive()); break;
    case PrefsCmd::SavePreferences: callHook(hooks.savePreferences, this); break;
    case PrefsCmd::SavePreferencesAs: callHook(hooks.savePreferencesAs, this); break;
    }
}

void mdiTavo_Term::mnuEdit_Click(EditCmd cmd)
{
    // The preference items work whatever child is active, so they are handled before the editor
    // check below.
    switch (cmd) {
    case EditCmd::Preferences: Preferences_Item(PrefsCmd::Preferences); return;
    case EditCmd::SavePreferences: Preferences_Item(PrefsCmd::SavePreferences); return;
    case EditCmd::SavePreferencesAs: Preferences_Item(PrefsCmd::SavePreferencesAs); return;
    default: break;
    }
    // Shortcuts of the hidden menu must not reach an editor behind a terminal.
    if (G().ActiveKind != ChildKind::Edit)
        return;
    EditWindowApi *w = G().editWindow(G().CurEditIdx);
    SourceView *ed = w ? w->editor() : nullptr;
    if (!ed)
        return;
    switch (cmd) {
    case EditCmd::Undo:
        if (ed->CanUndo()) {
            ed->Undo();
            // Once nothing is left to undo, the document counts as unmodified again. For example,
            // one edit followed by one Undo clears the modified mark.
            if (!ed->CanUndo())
                ed->setModified(false);
        }
        break;
    case EditCmd::Redo:
        if (ed->CanRedo())
            ed->Redo();
        break;
    case EditCmd::Cut: ed->cut(); break;
    case EditCmd::Copy: ed->copy(); break;
    case EditCmd::Paste: ed->paste(); break;
    case EditCmd::Delete: ed->SendScintilla(QsciScintillaBase::SCI_CLEAR); break;
    case EditCmd::SelectAll: ed->setSelection(0, 0, ed->NumLines(), 0); break;
    case EditCmd::Find: w->Edit_Find(); break;
    case EditCmd::FindNext: w->Edit_Find_Next(); break;
    case EditCmd::Replace: w->Edit_Replace(); break;
    default: break;
    }
}

void mdiTavo_Term::Copy_Comm_Selection()
{
    CommWindowApi *c = currentComm();
    if (!c)
        return;
    c->copySelection();
}

void mdiTavo_Term::Paste_To_Comm()
{
    CommWindowApi *c = currentComm();
    const QString text = QGuiApplication::clipboard()->text();
    // The clipboard text is sent as one line ending in a carriage return, only while connected and
    // only when the text is non-empty.
    if (c && c->session()->connected() && !text.isEmpty())
        c->session()->sendLine(text, QChar(u'\r'));
}

void mdiTavo_Term::mnuComm_Click(CommCmd cmd)
{
    CommWindowApi *c = currentComm();
    switch (cmd) {
    case CommCmd::Copy: Copy_Comm_Selection(); break;
    case CommCmd::Paste: Paste_To_Comm(); break;
    case CommCmd::SelectAll:
        if (c)
            c->selectAllText();
        break;
    case CommCmd::Connect:
    case CommCmd::Disconnect:
        // Connect and Disconnect share one call, with the command choosing true or false.
        if (c)
            c->session()->setConnected(cmd == CommCmd::Connect);
        break;
    case CommCmd::Snap:
        if (c)
            Size_Comm_Window(G().CurCommIdx);
        break;
    case CommCmd::Preferences: Preferences_Item(PrefsCmd::Preferences); break;
    case CommCmd::SavePreferences: Preferences_Item(PrefsCmd::SavePreferences); break;
    case CommCmd::SavePreferencesAs: Preferences_Item(PrefsCmd::SavePreferencesAs); break;
    case CommCmd::ConnectSeparator:
    case CommCmd::SnapSeparator: break;
    }
}

void mdiTavo_Term::mnuView_Click(ViewCmd cmd)
{
    MainWindowHooks &hooks = mainWindowHooks();
    switch (cmd) {
    case ViewCmd::NewEditWindow:
        // The active kind is set to Edit before New runs, so File_New handles it as an editor
        // command even when a terminal was active.
        G().ActiveKind = ChildKind::Edit;
        mnuFile_Click(FileCmd::New);
        break;
    case ViewCmd::NewTerminalWindow:
        // LoadNewComm returns the new terminal's index; 0 means none was made, and the window is
        // then not resized.
        if (const short i = LoadNewComm())
            Size_Comm_Window(i);
        break;
    case ViewCmd::SpiCommunications:
        // The check mark, which connectArray left at its pre-click state, tells whether SPI was
        // already opened. Only the first opening calls the hook.
        if (!action(cmd)->isChecked()) {
            action(cmd)->setChecked(true);
            callHook(hooks.openSpiWindow);
        }
        break;
    case ViewCmd::FindCommSettings:
        // The item stays checked only while the finder runs.
        action(cmd)->setChecked(true);
        callHook(hooks.findCommSettings, this);
        action(cmd)->setChecked(false);
        break;
    default:
        break;
    }
}

void mdiTavo_Term::mnuCAN_Click(CanCmd cmd)
{
    for (QAction *a : std::as_const(mnuCAN))
        a->setChecked(a == action(cmd));
    // The modes follow the items: Module 1, Dongle 2, Monitor 3.
    m_canMode = CanMode(int(cmd) + 1);
    callHook(mainWindowHooks().loadCanWindow, m_canMode);
}

void mdiTavo_Term::mnuXfer_Click(XferCmd cmd)
{
    MainWindowHooks &hooks = mainWindowHooks();
    CommWindowApi *c = currentComm();
    switch (cmd) {
    case XferCmd::Upload: Upload_Download(TransferDirection::Upload); break;
    case XferCmd::Download: Upload_Download(TransferDirection::Download); break;
    case XferCmd::Capture: callHook(hooks.startCapture, this); break;
    case XferCmd::PauseCapture: {
        // Pause or resume, by the capture's own state; the item's caption follows it.
        // The terminals' "capture" panels follow the capture's state.
        const bool resume = G().Terminals->capture.state() == CaptureFile::State::Paused;
        callHook(hooks.setCaptureFlag, resume);
        break;
    }
    case XferCmd::StopCapture:
        // Stop needs a current terminal, even though the capture is shared across terminals.
        if (c)
            G().Terminals->capture.stop();
        break;
    }
}

void mdiTavo_Term::Upload_Download(TransferDirection direction)
{
    GlobalState &g = G();
    CommWindowApi *c = currentComm();
    if (!c) {
        MsgBox(QStringLiteral("The Comm Window is not available.\r\nOpen the Comm Window and Connect, then try again."),
               mb::Exclamation, QStringLiteral("Comm Connection"), this);
        return;
    }
    if (!c->session()->connected()) {
        MsgBox(QStringLiteral("COMM Port is not Connected!"), mb::OKOnly, QStringLiteral("Comm Connection"), this);
        return;
    }
    // Downloads are refused when the current document's device is an HMI. An index past the end of
    // the documents skips this check.
    if (direction == TransferDirection::Download && g.CurCommIdx < g.CommDocs.size()
        && deviceKind(g.CommDocs.at(g.CurCommIdx).Device) == DeviceKind::Hmi) {
        MsgBox(QStringLiteral("Download not available for HMI"), mb::OKOnly, QStringLiteral("Upload/Download"), this);
        return;
    }
    callHook(mainWindowHooks().transferDialog, this, direction);
    // The button tells what it did last.
    if (const QString tip = lastTransferTip(direction); !tip.isEmpty())
        tbrButton(direction == TransferDirection::Upload ? ToolButton::Upld : ToolButton::Dnld)->setToolTip(tip);
    Set_Comm_Edits();
}

void mdiTavo_Term::mUpGrd_Click()
{
    MainWindowHooks &hooks = mainWindowHooks();
    // The wizard works on the current terminal's port.
    if (!hooks.upgradeWizard || !currentComm())
        return;
    if (G().ShowBaudChange)
        callHook(hooks.baudChangeNotice, this);
    if (hooks.upgradeWizard(this))
        MsgBox(QStringLiteral("BAUD Rate has changed to 9600 to match uTavo Default Settings."), mb::OKOnly,
               QString(), this);
    const GlobalState &g = G();
    CommWindowApi *c = currentComm();
    // If the document says the port should be connected but the session is not, the session is
    // reconnected after the wizard.
    if (c && g.CurCommIdx < g.CommDocs.size() && g.CommDocs.at(g.CurCommIdx).Connected && !c->session()->connected())
        c->session()->setConnected(true);
}

void mdiTavo_Term::mGrp_Click(int group)
{
    GlobalState &g = G();
    // Indices below 1 or past the end of the documents give no window, and the click is ignored.
    CommWindowApi *c = g.CurCommIdx >= 1 && g.CurCommIdx < g.CommDocs.size() ? g.commWindow(g.CurCommIdx) : nullptr;
    if (!c)
        return;
    // Groups are stored in tens; for example, group 3 becomes FGroup 30.
    g.CommDocs[g.CurCommIdx].FGroup = short(10 * group);
    c->Fill_Func_Keys();
}

void mdiTavo_Term::tbrTAVO_ButtonClick(ToolButton button)
{
    const ChildKind kind = G().ActiveKind;
    // With no active child, every button click is ignored.
    if (kind != ChildKind::Edit && kind != ChildKind::Terminal)
        return;
    switch (button) {
    case ToolButton::New: mnuFile_Click(FileCmd::New); return;
    case ToolButton::Open: mnuFile_Click(FileCmd::Open); return;
    case ToolButton::Save: mnuFile_Click(FileCmd::Save); return;
    case ToolButton::Props: Get_Options(optionsPageForActive()); return;
    case ToolButton::Print: mnuFile_Click(FileCmd::Print); return;
    default: break;
    }
    // An editor uses only Cut, Copy and Paste from the remaining buttons; the terminal buttons do
    // nothing here.
    if (kind == ChildKind::Edit) {
        if (button == ToolButton::Cut)
            mnuEdit_Click(EditCmd::Cut);
        else if (button == ToolButton::Copy)
            mnuEdit_Click(EditCmd::Copy);
        else if (button == ToolButton::Paste)
            mnuEdit_Click(EditCmd::Paste);
        return;
    }
    CommWindowApi *c = currentComm();
    switch (button) {
    case ToolButton::Copy:
    // Terminal text cannot be cut, so Cut copies like Copy.
    case ToolButton::Cut: Copy_Comm_Selection(); break;
    case ToolButton::Paste: Paste_To_Comm(); break;
    case ToolButton::Upld: Upload_Download(TransferDirection::Upload); break;
    case ToolButton::Dnld: Upload_Download(TransferDirection::Download); break;
    case ToolButton::Con:
    case ToolButton::Discon:
        if (c)
            c->session()->setConnected(button == ToolButton::Con);
        break;
    case ToolButton::Clear:
        if (c)
            c->Clear_Comm_Window();
        break;
    case ToolButton::Snap:
        if (c)
            Size_Comm_Window(G().CurCommIdx);
        break;
    default: break;
    }
}

// ---- Window menu ----

void mdiTavo_Term::mnuWindow_Click(WindowCmd cmd)
{
    switch (cmd) {
    case WindowCmd::TileHorizontally: Arrange(TileMode::Horizontal); break;
    case WindowCmd::TileVertically: Arrange(TileMode::Vertical); break;
    case WindowCmd::Cascade: Arrange(TileMode::Cascade); break;
    case WindowCmd::ArrangeIcons: Arrange_Icons(); break;
    }
}

QList<QMdiSubWindow *> mdiTavo_Term::tiledWindows() const
{
    const GlobalState &g = G();
    QList<QMdiSubWindow *> subs;
    auto collect = [&subs](const QList<QPointer<QWidget>> &windows, int count) {
        // Slots 1 to the count are collected, also limited by the list size, skipping pointers
        // with no frame. Edit windows come first, then terminals, and that order fixes the index
        // match with tileWindows' result.
        for (int i = 1; i <= count && i < windows.size(); ++i) {
            if (QMdiSubWindow *sub = subWindowOf(windows.at(i).data()))
                subs.append(sub);
        }
    };
    collect(g.EditWindows, g.DocCt);
    collect(g.CommWindows, g.CommCt);
    return subs;
}

void mdiTavo_Term::Arrange(TileMode mode)
{
    // A minimised main window is left as it is.
    if (isMinimized())
        return;
    const Twips tw = Twips::forWidget(this);
    QList<QMdiSubWindow *> subs = tiledWindows();
    // Icons of any other child (the browser) also limit the usable height.
    for (QMdiSubWindow *sub : m_mdi->subWindowList()) {
        if (sub->isMinimized() && !subs.contains(sub))
            subs.append(sub);
    }
    QList<TileRect> rects;
    for (const QMdiSubWindow *sub : std::as_const(subs)) {
        const Twips::Rect r = tw.fromPx(sub->geometry());
        rects.append({r.left, r.top, r.width, r.height, sub->isMinimized()});
    }
    const QSize inner = m_mdi->viewport()->size();
    // The result is taken index by index in the same order as rects, so placed.at(i) belongs to
    // subs.at(i).
    const QList<TileRect> placed = tileWindows(mode, tw.fromPxX(inner.width()), tw.fromPxY(inner.height()), rects);
    const GlobalState &g = G();
    for (qsizetype i = 0; i < subs.size(); ++i) {
        QMdiSubWindow *sub = subs.at(i);
        if (placed.at(i).minimised)
            continue;
        // A maximised child is restored first, or the new geometry would not show.
        if (sub->isMaximized())
            sub->showNormal();
        const TileRect &r = placed.at(i);
        // Cascade keeps the size exactly, without a round trip through twips.
        if (mode == TileMode::Cascade)
            sub->move(tw.toPx(QPoint(r.left, r.top)));
        else
            sub->setGeometry(tw.toPx(r.left, r.top, r.width, r.height));
        // A terminal placed here recomputes its own layout to fit its new size.
        for (int c = 1; c <= g.CommCt && c < g.CommWindows.size(); ++c) {
            if (subWindowOf(g.CommWindows.at(c).data()) == sub)
                if (CommWindowApi *comm = g.commWindow(c))
                    comm->Form_Resize();
        }
    }
}

void mdiTavo_Term::Arrange_Icons()
{
    if (isMinimized())
        return;
    const Twips tw = Twips::forWidget(this);
    // All sub-windows are passed, so every rectangle takes room, but only minimised ones are moved
    // afterwards.
    const QList<QMdiSubWindow *> subs = m_mdi->subWindowList();
    QList<TileRect> rects;
    for (const QMdiSubWindow *sub : subs) {
        const Twips::Rect r = tw.fromPx(sub->geometry());
        rects.append({r.left, r.top, r.width, r.height, sub->isMinimized()});
    }
    const QSize inner = m_mdi->viewport()->size();
    const QList<TileRect> placed = arrangeIcons(tw.fromPxX(inner.width()), tw.fromPxY(inner.height()), rects);
    for (qsizetype i = 0; i < subs.size(); ++i) {
        if (placed.at(i).minimised)
            subs.at(i)->move(tw.toPx(QPoint(placed.at(i).left, placed.at(i).top)));
    }
}

void mdiTavo_Term::Show_Window_List()
{
    // The previous list's separator and entries are deleted before the new ones are added, so
    // entries never pile up.
    qDeleteAll(m_windowList);
    m_windowList.clear();
    const QList<QMdiSubWindow *> subs = m_mdi->subWindowList();
    if (subs.isEmpty())
        return;
    m_windowList.append(mWindow->addSeparator());
    for (qsizetype i = 0; i < subs.size(); ++i) {
        // A QPointer, so an entry whose window has since gone does nothing when clicked.
        QPointer<QMdiSubWindow> sub = subs.at(i);
        // Numbered from 1 with a mnemonic, for example "&1 Terminal", with a check mark on the
        // active window.
        QAction *a = mWindow->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(sub->windowTitle()));
        a->setCheckable(true);
        a->setChecked(sub == m_mdi->activeSubWindow());
        connect(a, &QAction::triggered, this, [this, sub] {
            if (sub)
                m_mdi->setActiveSubWindow(sub);
        });
        m_windowList.append(a);
    }
}

} // namespace qmx
