#pragma once

#include "globals.h"
#include "mainmenus.h"
#include "tiling.h"

#include <QList>
#include <QMainWindow>
#include <functional>

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;

namespace qmx {

// Start_Globals for this process, then the main window; returns the exit code.
// The program after its QApplication: start-up, the main window, the event loop.
int Sub_Main(std::shared_ptr<StartupTrace> trace);

// The MDI main window that hosts edit and terminal windows. Its menu items
// and toolbar buttons are found by command (FileCmd, ToolButton, ...); the
// actions carry the control names ("mnuFile_3", "tbrTAVO_snap").
class mdiTavo_Term : public QMainWindow, public MainWindowApi {
    Q_OBJECT
public:
    explicit mdiTavo_Term(QWidget *parent = nullptr);
    ~mdiTavo_Term() override;

    QMdiArea *mdiArea() const { return m_mdi; }

    QMenu *menu(MainMenu which) const;
    QAction *action(FileCmd cmd) const;
    QAction *action(EditCmd cmd) const;
    QAction *action(CommCmd cmd) const;
    QAction *action(ViewCmd cmd) const;
    QAction *action(CanCmd cmd) const;
    QAction *action(XferCmd cmd) const;
    QAction *action(WindowCmd cmd) const;
    QAction *action(HelpCmd cmd) const;
    // The top-level "&Upgrade!" command.
    QAction *upgradeAction() const { return mUpGrd; }
    // The recent-file entries at the end of the File menu, newest first.
    QList<QAction *> recentFileItems() const { return m_recentFiles; }
    // The items of the function-key group pop-up, one per group.
    QList<QAction *> groupItems() const { return mGrp; }
    QToolBar *toolBar() const { return tbrTAVO; }
    QAction *tbrButton(ToolButton button) const;

    // Horizontal and vertical frame allowances in twips, set at load.
    qint32 FrameAllowanceX() const { return m_frameX; }
    qint32 FrameAllowanceY() const { return m_frameY; }

    // Disables Undo, Redo and Cut to Select All of the Edit menu.
    void Disable_Edit_Menu();
    // The menus of the child kind that was activated: 2 shows mComm and
    // "&Upgrade!" and hides mEdit; 1 the reverse.
    void Show_Child_Menus(ChildKind kind);
    // A child was activated: its menus and toolbar buttons (kind 1 edit
    // window, 2 terminal; ActiveKind and the current index are already set).
    void Child_Activated(ChildKind kind) override;
    void Get_Options(OptionsPage pageRequest) override;
    void Show_Func_Keys(int key) override;
    // Edit menu items and toolbar buttons for the current editor's undo,
    // redo, modified, selection and clipboard state.
    void Setup_Edit_Menu();
    // Copy and Paste of the terminal menu and toolbar for the current
    // terminal's selection and the clipboard; toolbar "cut" stays disabled.
    void Set_Comm_Edits() override;
    // True while an edit or terminal window is open.
    bool Child_Windows_Open() const;
    // The last child window closed: commands that act on one are disabled
    // (every toolbar button but "snap", File Save, Save As, Print, the
    // editor's commands, Find Comm. Settings) and ActiveKind is 0.
    void No_Child_Windows();
    // Main toolbar for a terminal, with Copy and Paste per Set_Comm_Edits.
    void Enable_Term_ToolBar();
    void showCommContextMenu(const QPoint &globalPos, bool hasSelection) override;
    void showGroupMenu(const QPoint &globalPos, const QStringList &items, int current) override;
    // Fills the function-key group pop-up with the group names.
    void Load_Func_Groups(const QStringList &names);

    // Menu and toolbar handlers, by command.
    void mnuFile_Click(FileCmd cmd);
    void mnuEdit_Click(EditCmd cmd);
    void mnuComm_Click(CommCmd cmd);
    void mnuView_Click(ViewCmd cmd);
    void mnuCAN_Click(CanCmd cmd);
    void mnuXfer_Click(XferCmd cmd);
    void mUpGrd_Click();
    void mnuWindow_Click(WindowCmd cmd);
    // Function-key group g (0..) of the pop-up.
    void mGrp_Click(int group);
    void tbrTAVO_ButtonClick(ToolButton button);
    // Upload or download after the preconditions.
    void Upload_Download(TransferDirection direction);

    // The CAN mode last requested, None before any.
    CanMode canRequestedMode() const { return m_canMode; }

    void File_Save_As() override;
    bool File_Save_As_Comm() override;

    // Documents and windows.
    // Rebuilds the window set from the preferences file (start and Load Preferences).
    void Setup_Windows();
    // Closes every edit and terminal window; false when one of them stayed open.
    bool Close_All_Windows();
    // A new terminal in the first free slot; 0 when none was made.
    short LoadNewComm();
    // Loads a file into the current edit window with the editor support of its extension.
    void Open_Edit_File(const QString &path);
    // The recent-file entries of the File menu from the list.
    void Display_Last_Opened();
    // Save Preferences, or Save Preferences As with the file dialog first.
    void Save_Preferences_Command(bool saveAs);
    // The main window's state as the preferences store it.
    short windowStateCode() const;

protected:
    void changeEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void MDIForm_Load();
    void installShellHooks();
    QMdiSubWindow *addChild(QWidget *child);
    short newEditWindow(const QString &name);
    bool askSaveBeforeOpen();
    void File_New();
    void File_Open();
    void File_Save();
    void File_Save_As_Edit();
    bool Save_Current_Edit(const QString &path);
    void Load_Preferences_Command();
    void Open_Recent(int entry);
    void buildMenus();
    void buildToolbar();
    void Keep_Normal_Geometry();
    void Preferences_Item(PrefsCmd cmd);
    // Terminal format with a terminal active, the program editor for a device
    // program, else the text editor.
    OptionsPage optionsPageForActive() const;
    void focusCurrentChild();
    void setChildrenClosingForExit(bool exiting);
    void enableButtons(std::initializer_list<ToolButton> buttons, bool on);
    void Copy_Comm_Selection();
    void Paste_To_Comm();
    void Show_Window_List();
    void Arrange(TileMode mode);
    void Arrange_Icons();
    QList<QMdiSubWindow *> tiledWindows() const;

    QMdiArea *m_mdi = nullptr;
    QMenu *mFile = nullptr;
    QMenu *mEdit = nullptr;
    QMenu *mComm = nullptr;
    QMenu *mView = nullptr;
    QMenu *mnuCANMenu = nullptr;   // submenu of the View menu's CAN Configuration
    QMenu *mTransfer = nullptr;
    QAction *mUpGrd = nullptr;     // top-level command
    QMenu *mWindow = nullptr;
    QMenu *mHelp = nullptr;
    QAction *mnuHelp = nullptr;
    QAction *mHelpDash1 = nullptr;
    QAction *mnuAbout = nullptr;
    QMenu *mnuGrps = nullptr;      // pop-up only
    // The menu arrays in index order; the File menu's without the recent files.
    QList<QAction *> mnuFile, mnuEdit, mnuComm, mnuView, mnuCAN, mnuXfer, mnuWindow, mGrp;
    QList<QAction *> m_recentFiles;
    QToolBar *tbrTAVO = nullptr;
    std::array<QAction *, ToolButtonCount> m_buttons{};
    QList<QAction *> m_windowList;
    qint32 m_frameX = 0;
    qint32 m_frameY = 0;
    CanMode m_canMode = CanMode::None;
};

} // namespace qmx
