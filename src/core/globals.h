#pragma once

#include "globalrecords.h"
#include "startuptrace.h"
#include "terminalshared.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <memory>

class QMdiArea;

namespace qmx {

class SourceView;
class SourceViewParams;
class SourceLex;
class SourceTokenInfo;
class TerminalSession;

// What the shared helpers need of an edit window.
class EditWindowApi {
public:
    virtual ~EditWindowApi() = default;
    virtual SourceView *editor() = 0;
    // Shows the modified state in the caption and toolbar after a save.
    virtual void modifiedChanged() {}
    // The editor's own Find, Find Next and Replace dialogs.
    virtual void Edit_Find() {}
    virtual void Edit_Find_Next() {}
    virtual void Edit_Replace() {}
    // Set by the main window before it closes its children at exit: the
    // window then keeps its State so it reopens at the next start.
    virtual void setClosingForExit(bool /*exiting*/) {}
    // Recolours the editor from the document styles after the options changed.
    virtual void Set_Editor() {}
    // Lays out the window and its caption again (caption options changed).
    virtual void Form_Resize() {}
};

// Terminal window measures in twips for Size_Comm_Window.
struct CommWindowMetrics {
    qint32 displayWidth = 0;   // terminal screen
    qint32 displayHeight = 0;
    qint32 statusBarHeight = 0;
    qint32 windowHeight = 0;   // outer
    qint32 innerHeight = 0;    // client area
    qint32 funcKeyBarHeight = 0;
    qint32 panelLeft = 0;
    bool funcKeysShown = false;
};

struct CommWindowLayout {
    qint32 panelWidth = 0;
    qint32 panelHeight = 0;
    qint32 windowWidth = 0;
    qint32 windowHeight = 0;
};

// What the main window, the dialogs and the helpers need of a terminal
// window; terminal commands (connecting, sending, the port) go to its session.
class CommWindowApi {
public:
    virtual ~CommWindowApi() = default;
    virtual TerminalSession *session() const = 0;
    virtual bool isNormalState() const = 0;
    virtual CommWindowMetrics commMetrics() const = 0;
    // Sizes panel and window, then runs the window's own resize handling.
    virtual void applyCommLayout(const CommWindowLayout &layout) = 0;
    // Lays out the window's contents again after the frame moved it.
    virtual void Form_Resize() = 0;
    // As for edit windows: closing at exit keeps the State.
    virtual void setClosingForExit(bool exiting) = 0;
    // Applies its record again: the display settings, the connection settings or both.
    virtual void Set_Terminal(TerminalChanges changes) = 0;
    // Captions and tips of the function keys, the "group" panel, the caption.
    virtual void Fill_Func_Keys() = 0;
    // Screen, scroll-back and the screen history emptied.
    virtual void Clear_Comm_Window() = 0;
    virtual bool hasSelection() const = 0;
    // The selection to the clipboard, trailing blanks of each line removed;
    // the selection is cleared.
    virtual void copySelection() = 0;
    // Selects the whole screen text with the scroll-back.
    virtual void selectAllText() = 0;
};

// Main-window procedures that children and helpers call.
class MainWindowApi {
public:
    virtual ~MainWindowApi() = default;
    // The File menu's Save As for the active edit window.
    virtual void File_Save_As() = 0;
    // A child window was activated (kind 1 edit, 2 terminal; ActiveKind and
    // CurEditIdx / CurCommIdx are already set): switch menus and toolbar.
    virtual void Child_Activated(ChildKind /*kind*/) {}
    // The preferences dialog, modal, opened at the page asked for.
    virtual void Get_Options(OptionsPage /*pageRequest*/) {}
    // The function-key setup for CommDocs[CurCommIdx], modal, with the
    // caption of key (0..9) focused.
    virtual void Show_Func_Keys(int /*key*/) {}
    // Copy and Paste of the terminal menu and toolbar for the current
    // terminal's selection and the clipboard.
    virtual void Set_Comm_Edits() {}
    // The terminal menu as a context menu for CommDocs[CurCommIdx], with its
    // connection and Snap items shown while it is open.
    virtual void showCommContextMenu(const QPoint & /*globalPos*/, bool /*hasSelection*/) {}
    // The function-key group menu; the item at current is checked.
    virtual void showGroupMenu(const QPoint & /*globalPos*/, const QStringList & /*items*/, int /*current*/) {}
    // File Save As for CommDocs[CurCommIdx]; false when nothing was written.
    virtual bool File_Save_As_Comm() { return false; }
};

// Windows and dialogs that live in libraries above the core (browser, options,
// transfers, upgrade, CAN, SPI). Start-up or those libraries set them; an
// unset hook leaves its command doing nothing.
struct MainWindowHooks {
    std::function<void(QWidget *parent)> showAbout;
    std::function<void(QMdiArea *area)> showTutorials;
    std::function<void()> unloadBrowser;
    // The preferences dialog, modal, at the page asked for.
    std::function<void(QWidget *parent, OptionsPage page)> getOptions;
    // The function-key setup dialog for CommDocs[CurCommIdx], modal, with the
    // caption of key (0..9) focused.
    std::function<void(QWidget *parent, int key)> funcKeySetup;
    std::function<void(QWidget *parent)> savePreferences;
    std::function<void(QWidget *parent)> savePreferencesAs;
    // The upload/download dialog, modal.
    std::function<void(QWidget *parent, TransferDirection direction)> transferDialog;
    std::function<void(QWidget *parent)> baudChangeNotice;
    // The upgrade wizard, modal; true when it changed the baud rate.
    std::function<bool(QWidget *parent)> upgradeWizard;
    // The CAN configuration window for a mode.
    std::function<void(CanMode mode)> loadCanWindow;
    std::function<void()> openSpiWindow;
    std::function<void(QWidget *parent)> findCommSettings;
    // Capture: ask for the file, open it and switch capture on in the current
    // terminal; and set or clear the application-wide capture flag.
    std::function<void(QWidget *parent)> startCapture;
    std::function<void(bool on)> setCaptureFlag;
};

// What a file dialog is asked for; each purpose keeps the file chosen last.
enum class FilePurpose {
    EditProgram,    // current edit window's Name
    CommTransfer,
    Upgrade,
    UploadDownload,
    Capture,
    Preferences,
    NewFile,        // the new-file dialog's holder
    SpiCapture,
};

// Whether a file dialog opens a file or saves one (direction 0 / 1).
enum class FileDialogMode { Open = 0, Save = 1 };

// One editor-support set: parameters, lexer, token information.
struct EditorSupportSet {
    std::shared_ptr<SourceViewParams> params;
    std::shared_ptr<SourceLex> lex;
    std::shared_ptr<SourceTokenInfo> tokenInfo;
};

// The one place of process-wide state every window reads and writes: the
// shared records and, beside them, the open windows of each table slot, the
// editor-support sets, the main window and its hooks, the file chosen last
// per purpose and the session values of the dialogs. resetGlobals() gives
// all of it fresh.
struct GlobalState : GlobalRecords {
    std::array<EditorSupportSet, 5> Sv;   // SvParams / SvLex / SvTokenInfo 0..4

    QList<QPointer<QWidget>> EditWindows{nullptr};
    QList<QPointer<QWidget>> CommWindows{nullptr};

    MainWindowApi *Main = nullptr;
    MainWindowHooks Hooks;

    // The holders of strSelected_File / Store_Selected_File (the edit and
    // preferences purposes live in the records).
    std::map<FilePurpose, QString> SelectedFiles;
    // The new-file dialog's "new window" choice, kept for the session.
    bool NewWindowChoice = false;
    // The browser's first address (set by the Help command) and its search
    // page (empty: the tutorials server's).
    QString BrowserStartAddress;
    QString BrowserSearchAddress;
    // The toolbar tips of the last upload [0] and download [1].
    QString LastTransferTip[2];
    // The CAN monitor's saved settings (the file keeps the module's and the
    // dongle's only) and the open CAN configuration window.
    CanModeRec CanMonitorSaved;
    QPointer<QWidget> CanWindow;

    // What all terminal sessions share: the function keys' running count and
    // stop request, the CAN reply data, the capture file.
    std::shared_ptr<TerminalShared> Terminals = std::make_shared<TerminalShared>();
    // Off unless the program was started with QMX_STARTUP_TRACE set.
    std::shared_ptr<StartupTrace> Trace = std::make_shared<StartupTrace>();

    SourceViewParams *SvParams(int set) const;
    SourceLex *SvLex(int set) const;
    SourceTokenInfo *SvTokenInfo(int set) const;

    // Creates the fifteen editor-support objects, set by set.
    void createEditorSupport();

    // Grows the window tables to the records (after loading the
    // preferences); new slots hold no window.
    void growWindowTables();

    EditWindowApi *editWindow(int idx) const;
    CommWindowApi *commWindow(int idx) const;
};

GlobalState &G();
// Fresh state, for tests.
void resetGlobals();
// G().Hooks.
MainWindowHooks &mainWindowHooks();

} // namespace qmx
