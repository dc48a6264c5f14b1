#pragma once

#include <QList>
#include <QString>

class QAction;
class QMenu;
class QToolBar;
class QWidget;

namespace qmx {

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

// One toolbar position: an empty key is a separator.
struct ToolButtonDef {
    const char *key;
    const char *toolTip;
    const char *iconName;   // freedesktop theme name
};

extern const QList<ToolButtonDef> ToolbarButtons;   // positions 1 to 21

// Fills the toolbar; the result holds one action per position (index pos - 1),
// separators included. Each button action is named "tbrTAVO_" + key and
// carries its key as data.
QList<QAction *> addToolbarButtons(QToolBar *bar);

} // namespace qmx
