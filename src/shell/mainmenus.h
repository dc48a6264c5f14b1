#pragma once

#include <QList>
#include <QString>

#include <array>

class QAction;
class QMenu;
class QToolBar;
class QWidget;

namespace qmx {

// Commands of the main menus. A value is the item's index in its menu array,
// the command number of the menu array; the action's object name carries
// it ("mnuFile_3"). Separators have names only where code shows or hides them.
enum class FileCmd { New = 0, Open = 1, Save = 2, SaveAs = 3, Print = 4, LoadPreferences = 6, Exit = 8, RecentSeparator = 9 };
enum class EditCmd {
    Undo = 0, Redo = 1, Cut = 3, Copy = 4, Paste = 5, Delete = 6, SelectAll = 7,
    Find = 9, FindNext = 10, Replace = 11,
    Preferences = 13, SavePreferences = 15, SavePreferencesAs = 16,
};
enum class CommCmd {
    Copy = 0, Paste = 1, SelectAll = 2, ConnectSeparator = 3, Connect = 4, Disconnect = 5, SnapSeparator = 6,
    Snap = 7, Preferences = 9, SavePreferences = 11, SavePreferencesAs = 12,
};
enum class ViewCmd {
    NewEditWindow = 0, NewTerminalWindow = 1, CanSeparator = 2, CanConfiguration = 3, SpiSeparator = 4,
    SpiCommunications = 5, FindCommSettings = 7,
};
enum class CanCmd { Module = 0, Dongle = 1, Monitor = 2 };
enum class XferCmd { Upload = 0, Download = 1, Capture = 3, PauseCapture = 4, StopCapture = 5 };
enum class WindowCmd { TileHorizontally = 0, TileVertically = 1, Cascade = 2, ArrangeIcons = 3 };
enum class HelpCmd { Tutorials, About };
// The three commands that close both Edit menus.
enum class PrefsCmd { Preferences, SavePreferences, SavePreferencesAs };

// The menus of the menu bar, the CAN submenu and the function-key group pop-up.
enum class MainMenu { File, Edit, Comm, View, Can, Transfer, Window, Help, Groups };

// One item of an indexed menu array. The object name of its action is the
// array name, an underscore and the index ("mnuFile_3"); "-" makes a
// separator (without text).
struct MenuItemDef {
    const char *caption;
    const char *shortcut = nullptr;   // portable key text, e.g. "Ctrl+Z"
    bool hidden = false;
    bool disabled = false;
};

// Adds the items to the menu as the indexed array `arrayName` and returns
// the actions in index order.
QList<QAction *> addMenuArray(QMenu *menu, const QString &arrayName, const QList<MenuItemDef> &items);

// The main menus as designed.
extern const QList<MenuItemDef> FileMenuItems;
extern const QList<MenuItemDef> EditMenuItems;
extern const QList<MenuItemDef> CommMenuItems;
extern const QList<MenuItemDef> ViewMenuItems;
extern const QList<MenuItemDef> CanMenuItems;
extern const QList<MenuItemDef> TransferMenuItems;
extern const QList<MenuItemDef> WindowMenuItems;

// The toolbar's buttons, in toolbar order.
enum class ToolButton { New, Open, Save, Cut, Copy, Paste, Print, Props, Con, Discon, Upld, Dnld, Blank, Clear, Snap };
constexpr int ToolButtonCount = int(ToolButton::Snap) + 1;

// One button of the toolbar, named "tbrTAVO_" + key; a separator goes before
// it where the toolbar groups its buttons.
struct ToolButtonDef {
    ToolButton button;
    const char *key;
    const char *toolTip;
    const char *iconName;   // freedesktop theme name
    bool separatorBefore = false;
};

extern const std::array<ToolButtonDef, ToolButtonCount> ToolbarButtons;

// Fills the toolbar (21 positions with the separators) and returns the
// button actions by ToolButton. Each carries its key as data.
std::array<QAction *, ToolButtonCount> addToolbarButtons(QToolBar *bar);

} // namespace qmx
