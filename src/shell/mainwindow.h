#pragma once

#include "globals.h"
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

// Windows and dialogs that live in libraries above the core (browser, options,
// transfers, upgrade, CAN, SPI). Start-up or those libraries set them; an
// unset hook leaves its command doing nothing.
struct MainWindowHooks {
    std::function<void(QWidget *parent)> showAbout;
    std::function<void(QMdiArea *area)> showTutorials;
    std::function<void()> unloadBrowser;
    // The preferences dialog, modal; it reads the page from G().OptionsPage.
    std::function<void(QWidget *parent)> getOptions;
    // The function-key setup dialog, modal (CurCommIdx, iFKey_Index).
    std::function<void(QWidget *parent)> funcKeySetup;
    std::function<void(QWidget *parent)> savePreferences;
    std::function<void(QWidget *parent)> savePreferencesAs;
    // The upload/download dialog, modal; direction 0 upload, 1 download.
    std::function<void(QWidget *parent, int direction)> transferDialog;
    std::function<void(QWidget *parent)> baudChangeNotice;
    // The upgrade wizard, modal; true when it changed the baud rate.
    std::function<bool(QWidget *parent)> upgradeWizard;
    // The CAN configuration window for a mode (1 module, 2 dongle, 3 monitor).
    std::function<void(int mode)> loadCanWindow;
    std::function<void()> openSpiWindow;
    std::function<void(QWidget *parent)> findCommSettings;
    // Capture: ask for the file, open it and switch capture on in the current
    // terminal; and set or clear the application-wide capture flag.
    std::function<void(QWidget *parent)> startCapture;
    std::function<void(bool on)> setCaptureFlag;
};

MainWindowHooks &mainWindowHooks();

// Start_Globals for this process, then the main window; returns the exit code.
int Sub_Main();

// The MDI main window that hosts edit and terminal windows. Menu items are
// indexed arrays named like the menus ("mnuFile_3"); toolbar positions count
// from 1 as designed.
class mdiTavo_Term : public QMainWindow, public MainWindowApi {
    Q_OBJECT
public:
    explicit mdiTavo_Term(QWidget *parent = nullptr);
    ~mdiTavo_Term() override;

    QMdiArea *mdiArea() const { return m_mdi; }

    // Menus (object names as the controls).
    QMenu *mFile = nullptr;
    QMenu *mEdit = nullptr;
    QMenu *mComm = nullptr;
    QMenu *mView = nullptr;
    QMenu *mnuCANMenu = nullptr;   // submenu of mnuView(3)
    QMenu *mTransfer = nullptr;
    QAction *mUpGrd = nullptr;     // top-level command
    QMenu *mWindow = nullptr;
    QMenu *mHelp = nullptr;
    QAction *mnuHelp = nullptr;
    QAction *mHelpDash1 = nullptr;
    QAction *mnuAbout = nullptr;
    QMenu *mnuGrps = nullptr;      // pop-up only

    QList<QAction *> mnuFile, mnuEdit, mnuComm, mnuView, mnuCAN, mnuXfer, mnuWindow, mGrp;

    QToolBar *tbrTAVO = nullptr;
    // Button at a position 1..21 (a separator action at separator positions).
    QAction *tbrButton(int pos) const;
    QAction *tbrButton(const QString &key) const;

    // Horizontal and vertical frame allowances in twips, set at load.
    qint32 FrameAllowanceX() const { return m_frameX; }
    qint32 FrameAllowanceY() const { return m_frameY; }

    // Disables mnuEdit items 0, 1 and 3 to 7.
    void Disable_Edit_Menu();
    // The menus of the child kind that was activated: 2 shows mComm and
    // "&Upgrade!" and hides mEdit; 1 the reverse.
    void Show_Child_Menus(ChildKind kind);
    // A child was activated: its menus and toolbar buttons (kind 1 edit
    // window, 2 terminal; ActiveKind and the current index are already set).
    void Child_Activated(ChildKind kind) override;
    void Get_Options(OptionsPage pageRequest) override;
    void Show_Func_Keys() override;
    // Edit menu items and toolbar buttons for the current editor's undo,
    // redo, modified, selection and clipboard state.
    void Setup_Edit_Menu();
    // Copy and Paste of the terminal menu and toolbar for the current
    // terminal's selection and the clipboard; toolbar "cut" stays disabled.
    void Set_Comm_Edits() override;
    // True while an edit or terminal window is open.
    bool Child_Windows_Open() const;
    // The last child window closed: commands that act on one are disabled
    // (toolbar 1 to 20, File Save, Save As, Print, the editor's commands,
    // Find Comm. Settings) and ActiveKind is 0.
    void No_Child_Windows();
    // Main toolbar for a terminal, with Copy and Paste per Set_Comm_Edits.
    void Enable_Term_ToolBar();
    void showCommContextMenu(const QPoint &globalPos, bool hasSelection) override;
    void showGroupMenu(const QPoint &globalPos, const QStringList &items, int current) override;
    // Fills the function-key group pop-up with the group names.
    void Load_Func_Groups(const QStringList &names);

    // Menu and toolbar handlers; the index is the item's array index.
    void mnuFile_Click(int index);
    void mnuEdit_Click(int index);
    void mnuComm_Click(int index);
    void mnuView_Click(int index);
    void mnuCAN_Click(int index);
    void mnuXfer_Click(int index);
    void mUpGrd_Click();
    void mnuWindow_Click(int index);
    void mGrp_Click(int index);
    void tbrTAVO_ButtonClick(const QString &key);
    // Upload (0) or download (1) after the preconditions.
    void Upload_Download(int direction);

    // The CAN mode last requested (item + 1), 0 before any.
    int canRequestedMode() const { return m_canMode; }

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
    bool Preferences_Item(int offset);
    // Terminal format with a terminal active, the program editor for a device
    // program, else the text editor.
    OptionsPage optionsPageForActive() const;
    void focusCurrentChild();
    void setChildrenClosingForExit(bool exiting);
    void enableButtons(std::initializer_list<int> positions, bool on);
    void Copy_Comm_Selection();
    void Paste_To_Comm();
    void Show_Window_List();
    void Arrange(TileMode mode);
    void Arrange_Icons();
    QList<QMdiSubWindow *> tiledWindows() const;

    QMdiArea *m_mdi = nullptr;
    QList<QAction *> m_buttons;
    QList<QAction *> m_windowList;
    qint32 m_frameX = 0;
    qint32 m_frameY = 0;
    int m_canMode = 0;
};

} // namespace qmx
