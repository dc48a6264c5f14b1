#include "mainwindow.h"

#include "capture.h"
#include "terminalsession.h"

#include "helpers.h"
#include "mainmenus.h"
#include "msgbox.h"
#include "printing.h"
#include "sourceview.h"
#include "twips.h"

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

MainWindowHooks &mainWindowHooks()
{
    static MainWindowHooks hooks;
    return hooks;
}

namespace {

template <typename Hook, typename... Args>
void callHook(const Hook &hook, Args &&...args)
{
    if (hook)
        hook(std::forward<Args>(args)...);
}

// Each action of an indexed array calls the handler with its index. A
// checkable item gets its check mark from the handler, not from the click.
template <typename Handler>
void connectArray(const QList<QAction *> &actions, mdiTavo_Term *main, Handler handler)
{
    for (qsizetype i = 0; i < actions.size(); ++i) {
        QAction *a = actions.at(i);
        QObject::connect(a, &QAction::triggered, main, [a, main, handler, i] {
            if (a->isCheckable())
                a->setChecked(!a->isChecked());
            (main->*handler)(int(i));
        });
    }
}

QMdiSubWindow *subWindowOf(QWidget *w)
{
    for (QWidget *p = w; p; p = p->parentWidget()) {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(p))
            return sub;
    }
    return nullptr;
}

CommWindowApi *currentComm()
{
    return G().commWindow(G().CurCommIdx);
}

// File Save, Save As and Print; Edit Find, Find Next and Replace.
constexpr int ChildFileItems[] = {2, 3, 4};
constexpr int EditorFindItems[] = {9, 10, 11};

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
    buildMenus();
    buildToolbar();
    installShellHooks();
    MDIForm_Load();
}

mdiTavo_Term::~mdiTavo_Term()
{
    m_mdi->viewport()->removeEventFilter(this);
    if (G().Main == this)
        G().Main = nullptr;
}

void mdiTavo_Term::buildMenus()
{
    QMenuBar *bar = menuBar();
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
    connect(mEdit, &QMenu::aboutToShow, this, [this] {
        if (G().ActiveKind == ChildKind::Edit)
            Setup_Edit_Menu();
    });

    mComm = addMenu(QStringLiteral("&Edit"), QStringLiteral("mComm"));
    mComm->menuAction()->setVisible(false);
    mnuComm = addMenuArray(mComm, QStringLiteral("mnuComm"), CommMenuItems);
    connectArray(mnuComm, this, &mdiTavo_Term::mnuComm_Click);
    connect(mComm, &QMenu::aboutToShow, this, [this] {
        const CommWindowApi *c = currentComm();
        mnuComm.at(0)->setEnabled(c && c->hasSelection());
    });

    mView = addMenu(QStringLiteral("&View"), QStringLiteral("mView"));
    mnuView = addMenuArray(mView, QStringLiteral("mnuView"), ViewMenuItems);
    connectArray(mnuView, this, &mdiTavo_Term::mnuView_Click);
    mnuCANMenu = new QMenu(mnuView.at(3)->text(), this);
    mnuCANMenu->setObjectName(QStringLiteral("mnuCAN"));
    mnuView.at(3)->setMenu(mnuCANMenu);
    mnuCAN = addMenuArray(mnuCANMenu, QStringLiteral("mnuCAN"), CanMenuItems);
    for (QAction *a : std::as_const(mnuCAN))
        a->setCheckable(true);
    connectArray(mnuCAN, this, &mdiTavo_Term::mnuCAN_Click);
    mnuView.at(5)->setCheckable(true);
    mnuView.at(7)->setCheckable(true);

    mTransfer = addMenu(QStringLiteral("&Transfer"), QStringLiteral("mTransfer"));
    mnuXfer = addMenuArray(mTransfer, QStringLiteral("mnuXfer"), TransferMenuItems);
    connectArray(mnuXfer, this, &mdiTavo_Term::mnuXfer_Click);

    mUpGrd = bar->addAction(QStringLiteral("&Upgrade!"));
    mUpGrd->setObjectName(QStringLiteral("mUpGrd"));
    mUpGrd->setVisible(false);
    connect(mUpGrd, &QAction::triggered, this, &mdiTavo_Term::mUpGrd_Click);

    mWindow = addMenu(QStringLiteral("&Window"), QStringLiteral("mWindow"));
    mnuWindow = addMenuArray(mWindow, QStringLiteral("mnuWindow"), WindowMenuItems);
    connectArray(mnuWindow, this, &mdiTavo_Term::mnuWindow_Click);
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
    for (QAction *a : std::as_const(m_buttons)) {
        if (a->isSeparator())
            continue;
        const QString key = a->data().toString();
        connect(a, &QAction::triggered, this, [this, key] { tbrTAVO_ButtonClick(key); });
    }
    tbrButton(QStringLiteral("blank"))->setEnabled(false);
}

QAction *mdiTavo_Term::tbrButton(int pos) const
{
    return pos >= 1 && pos <= m_buttons.size() ? m_buttons.at(pos - 1) : nullptr;
}

QAction *mdiTavo_Term::tbrButton(const QString &key) const
{
    for (QAction *a : m_buttons) {
        if (!a->isSeparator() && a->data().toString() == key)
            return a;
    }
    return nullptr;
}

void mdiTavo_Term::MDIForm_Load()
{
    G().Main = this;
    for (int pos = 1; pos <= 20; ++pos)
        tbrButton(pos)->setEnabled(false);
    Disable_Edit_Menu();

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(QRect(QPoint(0, 0), screen->size()));
    if (layout())
        layout()->activate();
    const Twips tw = Twips::forWidget(this);
    m_frameX = tw.fromPxX(frameGeometry().width() - m_mdi->width()) + 10;
    m_frameY = tw.fromPxY(frameGeometry().height() - m_mdi->height()) + 10;

    // Without a preferences path (a bare window in tests) there is nothing to reopen.
    if (!G().PrefsFileName.isEmpty())
        Setup_Windows();
    for (int i = 2; i <= 5; ++i)
        mnuView.at(i)->setVisible(true);
}

void mdiTavo_Term::Disable_Edit_Menu()
{
    for (const int i : {0, 1, 3, 4, 5, 6, 7})
        mnuEdit.at(i)->setEnabled(false);
}

void mdiTavo_Term::Show_Child_Menus(ChildKind kind)
{
    const bool comm = kind == ChildKind::Terminal;
    mComm->menuAction()->setVisible(comm);
    mUpGrd->setVisible(comm);
    mEdit->menuAction()->setVisible(!comm);
}

void mdiTavo_Term::enableButtons(std::initializer_list<int> positions, bool on)
{
    for (const int pos : positions)
        tbrButton(pos)->setEnabled(on);
}

void mdiTavo_Term::Child_Activated(ChildKind kind)
{
    Show_Child_Menus(kind);
    const GlobalState &g = G();
    for (const int i : ChildFileItems)
        mnuFile.at(i)->setEnabled(true);
    for (const int i : EditorFindItems)
        mnuEdit.at(i)->setEnabled(kind == ChildKind::Edit);
    // The finder works on the current terminal's port.
    mnuView.at(7)->setEnabled(kind == ChildKind::Terminal && currentComm());
    if (kind == ChildKind::Edit) {
        mnuFile.at(1)->setEnabled(true);
        mnuFile.at(2)->setEnabled(true);
        enableButtons({1, 2, 9, 11}, true);
        const int idx = g.CurEditIdx;
        tbrButton(3)->setEnabled(idx >= 1 && idx < g.EditDocs.size() && g.EditDocs.at(idx).Modified);
        Setup_Edit_Menu();
        enableButtons({13, 14, 16, 17, 19, 20, 21}, false);
    } else if (kind == ChildKind::Terminal) {
        Enable_Term_ToolBar();
    }
}

bool mdiTavo_Term::Child_Windows_Open() const
{
    const GlobalState &g = G();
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
    Show_Child_Menus(ChildKind::Edit);
    for (int pos = 1; pos <= 21; ++pos)
        tbrButton(pos)->setEnabled(pos == 21);
    Disable_Edit_Menu();
    for (const int i : EditorFindItems)
        mnuEdit.at(i)->setEnabled(false);
    for (const int i : ChildFileItems)
        mnuFile.at(i)->setEnabled(false);
    mnuView.at(7)->setEnabled(false);
}

void mdiTavo_Term::Enable_Term_ToolBar()
{
    enableButtons({13, 14, 16, 17, 20, 21, 1, 2, 3, 9, 11}, true);
    tbrButton(19)->setEnabled(false);
    Set_Comm_Edits();
}

void mdiTavo_Term::showCommContextMenu(const QPoint &globalPos, bool hasSelection)
{
    // Connect, Disconnect and Snap live in the context menu only.
    const CommWindowApi *c = currentComm();
    const bool open = c && c->session()->connected();
    for (int i = 3; i <= 7; ++i)
        mnuComm.at(i)->setVisible(true);
    mnuComm.at(4)->setEnabled(!open);
    // Disconnecting also ends the wait for a lost device.
    mnuComm.at(5)->setEnabled(open || (c && c->session()->waitingForDevice()));
    mnuComm.at(0)->setEnabled(hasSelection);
    mComm->exec(globalPos);
    for (int i = 3; i <= 7; ++i)
        mnuComm.at(i)->setVisible(false);
    mnuComm.at(0)->setEnabled(true);
    Enable_Term_ToolBar();
}

void mdiTavo_Term::showGroupMenu(const QPoint &globalPos, const QStringList &items, int current)
{
    Load_Func_Groups(items);
    for (qsizetype i = 0; i < mGrp.size(); ++i) {
        mGrp.at(i)->setCheckable(true);
        mGrp.at(i)->setChecked(i == current);
    }
    mnuGrps->exec(globalPos);
}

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
    G().OptionsPage = pageRequest;
    // The hook saves the preferences once the dialog has closed.
    callHook(mainWindowHooks().getOptions, this);
    focusCurrentChild();
}

void mdiTavo_Term::Show_Func_Keys()
{
    callHook(mainWindowHooks().funcKeySetup, this);
}

void mdiTavo_Term::focusCurrentChild()
{
    if (QMdiSubWindow *sub = m_mdi->activeSubWindow(); sub && sub->widget())
        sub->widget()->setFocus();
}

void mdiTavo_Term::Setup_Edit_Menu()
{
    EditWindowApi *w = G().editWindow(G().CurEditIdx);
    SourceView *ed = w ? w->editor() : nullptr;
    if (!ed)
        return;
    const bool selection = ed->hasSelectedText();
    const bool clip = !QGuiApplication::clipboard()->text().isEmpty();
    mnuEdit.at(0)->setEnabled(ed->CanUndo());
    mnuEdit.at(1)->setEnabled(ed->CanRedo());
    tbrButton(3)->setEnabled(ed->Modified());
    for (QAction *a : {tbrButton(5), tbrButton(6), mnuEdit.at(3), mnuEdit.at(4)})
        a->setEnabled(selection);
    for (QAction *a : {tbrButton(7), mnuEdit.at(5)})
        a->setEnabled(clip);
    mnuEdit.at(6)->setEnabled(true);
    mnuEdit.at(7)->setEnabled(true);
}

void mdiTavo_Term::Set_Comm_Edits()
{
    const CommWindowApi *c = currentComm();
    if (!c)
        return;
    const bool selection = c->hasSelection();
    const bool clip = !QGuiApplication::clipboard()->text().isEmpty();
    tbrButton(5)->setEnabled(false);
    tbrButton(6)->setEnabled(selection);
    mnuComm.at(0)->setEnabled(selection);
    tbrButton(7)->setEnabled(clip);
    mnuComm.at(1)->setEnabled(clip);
}

void mdiTavo_Term::Load_Func_Groups(const QStringList &names)
{
    mnuGrps->clear();
    mGrp.clear();
    for (qsizetype g = 0; g < names.size(); ++g) {
        QAction *a = mnuGrps->addAction(names.at(g));
        a->setObjectName(QStringLiteral("mGrp_") + QString::number(g));
        mGrp.append(a);
    }
    connectArray(mGrp, this, &mdiTavo_Term::mGrp_Click);
}

// ---- events ----

void mdiTavo_Term::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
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
    if (watched == m_mdi->viewport() && event->type() == QEvent::ChildRemoved) {
        if (!Child_Windows_Open())
            No_Child_Windows();
        else if (!currentComm())
            mnuView.at(7)->setEnabled(false);   // the current terminal went; another child may not say so
    }
    return QMainWindow::eventFilter(watched, event);
}

void mdiTavo_Term::Keep_Normal_Geometry()
{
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
    Keep_Normal_Geometry();
    callHook(mainWindowHooks().unloadBrowser);
    // The children ask their own questions and keep their window state; one
    // that stays open keeps us open.
    setChildrenClosingForExit(true);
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

void mdiTavo_Term::mnuFile_Click(int index)
{
    switch (index) {
    case 0: File_New(); break;
    case 1: File_Open(); break;
    case 2: File_Save(); break;
    case 3: File_Save_As(); break;
    case 4:
        if (G().ActiveKind == ChildKind::Edit || G().ActiveKind == ChildKind::Terminal)
            Print_File(G().ActiveKind, this);
        break;
    case 6: Load_Preferences_Command(); break;
    case 8: close(); break;
    default:
        if (index >= 10)
            Open_Recent(index - 10);
        break;
    }
}

void mdiTavo_Term::File_Save_As()
{
    if (G().ActiveKind == ChildKind::Edit)
        File_Save_As_Edit();
    else if (G().ActiveKind == ChildKind::Terminal)
        File_Save_As_Comm();
}

bool mdiTavo_Term::Preferences_Item(int offset)
{
    // The same three commands close both Edit menus: Preferences, a
    // separator, Save Preferences, Save Preferences As.
    MainWindowHooks &hooks = mainWindowHooks();
    switch (offset) {
    case 0:
        Get_Options(optionsPageForActive());
        return true;
    case 2:
        callHook(hooks.savePreferences, this);
        return true;
    case 3:
        callHook(hooks.savePreferencesAs, this);
        return true;
    default:
        return false;
    }
}

void mdiTavo_Term::mnuEdit_Click(int index)
{
    if (Preferences_Item(index - 13))
        return;
    // Shortcuts of the hidden menu must not reach an editor behind a terminal.
    if (G().ActiveKind != ChildKind::Edit)
        return;
    EditWindowApi *w = G().editWindow(G().CurEditIdx);
    SourceView *ed = w ? w->editor() : nullptr;
    if (!ed)
        return;
    switch (index) {
    case 0:
        if (ed->CanUndo()) {
            ed->Undo();
            if (!ed->CanUndo())
                ed->setModified(false);
        }
        break;
    case 1:
        if (ed->CanRedo())
            ed->Redo();
        break;
    case 3:
        ed->cut();
        break;
    case 4:
        ed->copy();
        break;
    case 5:
        ed->paste();
        break;
    case 6:
        ed->SendScintilla(QsciScintillaBase::SCI_CLEAR);
        break;
    case 7:
        ed->setSelection(0, 0, ed->NumLines(), 0);
        break;
    case 9:
        w->Edit_Find();
        break;
    case 10:
        w->Edit_Find_Next();
        break;
    case 11:
        w->Edit_Replace();
        break;
    default:
        break;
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
    if (c && c->session()->connected() && !text.isEmpty())
        c->session()->sendLine(text, QChar(u'\r'));
}

void mdiTavo_Term::mnuComm_Click(int index)
{
    if (Preferences_Item(index - 9))
        return;
    CommWindowApi *c = currentComm();
    switch (index) {
    case 0:
        Copy_Comm_Selection();
        break;
    case 1:
        Paste_To_Comm();
        break;
    case 2:
        if (c)
            c->selectAllText();
        break;
    case 4:
    case 5:
        if (c)
            c->session()->setConnected(index == 4);
        break;
    case 7:
        if (c)
            Size_Comm_Window(G().CurCommIdx);
        break;
    default:
        break;
    }
}

void mdiTavo_Term::mnuView_Click(int index)
{
    MainWindowHooks &hooks = mainWindowHooks();
    switch (index) {
    case 0:
        G().ActiveKind = ChildKind::Edit;
        mnuFile_Click(0);
        break;
    case 1:
        if (const short i = LoadNewComm())
            Size_Comm_Window(i);
        break;
    case 5:
        if (!mnuView.at(5)->isChecked()) {
            mnuView.at(5)->setChecked(true);
            callHook(hooks.openSpiWindow);
        }
        break;
    case 7:
        mnuView.at(7)->setChecked(true);
        callHook(hooks.findCommSettings, this);
        mnuView.at(7)->setChecked(false);
        break;
    default:
        break;
    }
}

void mdiTavo_Term::mnuCAN_Click(int index)
{
    for (qsizetype i = 0; i < mnuCAN.size(); ++i)
        mnuCAN.at(i)->setChecked(i == index);
    m_canMode = index + 1;
    callHook(mainWindowHooks().loadCanWindow, m_canMode);
}

void mdiTavo_Term::mnuXfer_Click(int index)
{
    MainWindowHooks &hooks = mainWindowHooks();
    CommWindowApi *c = currentComm();
    switch (index) {
    case 0:
    case 1:
        Upload_Download(index);
        break;
    case 3:
        callHook(hooks.startCapture, this);
        break;
    case 4: {
        // Pause or resume, by the capture's own state; the item's caption follows it.
        // The terminals' "capture" panels follow the capture's state.
        const bool resume = G().Terminals->capture.state() == CaptureFile::State::Paused;
        callHook(hooks.setCaptureFlag, resume);
        break;
    }
    case 5:
        if (c)
            G().Terminals->capture.stop();
        break;
    default:
        break;
    }
}

void mdiTavo_Term::Upload_Download(int direction)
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
    if (direction == 1 && g.CurCommIdx < g.CommDocs.size() && deviceKind(g.CommDocs.at(g.CurCommIdx).Device) == DeviceKind::Hmi) {
        MsgBox(QStringLiteral("Download not available for HMI"), mb::OKOnly, QStringLiteral("Upload/Download"), this);
        return;
    }
    callHook(mainWindowHooks().transferDialog, this, direction);
    Set_Comm_Edits();
}

void mdiTavo_Term::mUpGrd_Click()
{
    MainWindowHooks &hooks = mainWindowHooks();
    if (!hooks.upgradeWizard)
        return;
    if (G().ShowBaudChange)
        callHook(hooks.baudChangeNotice, this);
    if (hooks.upgradeWizard(this))
        MsgBox(QStringLiteral("BAUD Rate has changed to 9600 to match uTavo Default Settings."), mb::OKOnly,
               QString(), this);
    const GlobalState &g = G();
    CommWindowApi *c = currentComm();
    if (c && g.CurCommIdx < g.CommDocs.size() && g.CommDocs.at(g.CurCommIdx).Connected && !c->session()->connected())
        c->session()->setConnected(true);
}

void mdiTavo_Term::mGrp_Click(int index)
{
    GlobalState &g = G();
    CommWindowApi *c = g.CurCommIdx >= 1 && g.CurCommIdx < g.CommDocs.size() ? g.commWindow(g.CurCommIdx) : nullptr;
    if (!c)
        return;
    g.CommDocs[g.CurCommIdx].FGroup = short(10 * index);
    c->Fill_Func_Keys();
}

void mdiTavo_Term::tbrTAVO_ButtonClick(const QString &key)
{
    const ChildKind kind = G().ActiveKind;
    if (kind != ChildKind::Edit && kind != ChildKind::Terminal)
        return;
    static const QStringList fileKeys = {QStringLiteral("new"), QStringLiteral("open"), QStringLiteral("save")};
    if (const auto f = fileKeys.indexOf(key); f >= 0) {
        mnuFile_Click(int(f));
        return;
    }
    if (key == QLatin1String("props")) {
        Get_Options(optionsPageForActive());
        return;
    }
    if (key == QLatin1String("print")) {
        mnuFile_Click(4);
        return;
    }
    if (kind == ChildKind::Edit) {
        static const QStringList editKeys = {QStringLiteral("cut"), QStringLiteral("copy"), QStringLiteral("paste")};
        if (const auto e = editKeys.indexOf(key); e >= 0)
            mnuEdit_Click(3 + int(e));
        return;
    }
    CommWindowApi *c = currentComm();
    if (key == QLatin1String("copy") || key == QLatin1String("cut"))
        Copy_Comm_Selection();
    else if (key == QLatin1String("paste"))
        Paste_To_Comm();
    else if (key == QLatin1String("upld") || key == QLatin1String("dnld"))
        Upload_Download(key == QLatin1String("dnld") ? 1 : 0);
    else if (!c)
        return;
    else if (key == QLatin1String("con") || key == QLatin1String("discon"))
        c->session()->setConnected(key == QLatin1String("con"));
    else if (key == QLatin1String("clear"))
        c->Clear_Comm_Window();
    else if (key == QLatin1String("snap"))
        Size_Comm_Window(G().CurCommIdx);
}

// ---- Window menu ----

void mdiTavo_Term::mnuWindow_Click(int index)
{
    switch (index) {
    case 0:
        Arrange(TileMode::Horizontal);
        break;
    case 1:
        Arrange(TileMode::Vertical);
        break;
    case 2:
        Arrange(TileMode::Cascade);
        break;
    case 3:
        Arrange_Icons();
        break;
    default:
        break;
    }
}

QList<QMdiSubWindow *> mdiTavo_Term::tiledWindows() const
{
    const GlobalState &g = G();
    QList<QMdiSubWindow *> subs;
    auto collect = [&subs](const QList<QPointer<QWidget>> &windows, int count) {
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
    const QList<TileRect> placed = tileWindows(mode, tw.fromPxX(inner.width()), tw.fromPxY(inner.height()), rects);
    const GlobalState &g = G();
    for (qsizetype i = 0; i < subs.size(); ++i) {
        QMdiSubWindow *sub = subs.at(i);
        if (placed.at(i).minimised)
            continue;
        if (sub->isMaximized())
            sub->showNormal();
        const TileRect &r = placed.at(i);
        // Cascade keeps the size exactly, without a round trip through twips.
        if (mode == TileMode::Cascade)
            sub->move(tw.toPx(QPoint(r.left, r.top)));
        else
            sub->setGeometry(tw.toPx(r.left, r.top, r.width, r.height));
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
    qDeleteAll(m_windowList);
    m_windowList.clear();
    const QList<QMdiSubWindow *> subs = m_mdi->subWindowList();
    if (subs.isEmpty())
        return;
    m_windowList.append(mWindow->addSeparator());
    for (qsizetype i = 0; i < subs.size(); ++i) {
        QPointer<QMdiSubWindow> sub = subs.at(i);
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
