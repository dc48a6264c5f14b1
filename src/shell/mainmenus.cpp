/*
 * Turns static tables into the main window's menu and toolbar actions. Each menu table is a list
 * of MenuItemDef whose positions are the command numbers declared in mainmenus.h. addMenuArray
 * names and indexes every action by that position, separators included. The toolbar table holds
 * one ToolButtonDef per ToolButton. addToolbarButtons creates those actions, puts in the
 * separators and gives each button an icon through themeIcon. That icon has a glyph painted by
 * drawToolGlyph on a 16-unit grid.
 */
#include "mainmenus.h"

#include "themeicon.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPolygonF>
#include <QToolBar>

namespace qmx {

// Every item takes the next index, whether or not it is a separator, so the enum values keep
// matching positions. In EditMenuItems, "&Find..." is index 9: its action is named "mnuEdit_9",
// has property index 9, and EditCmd::Find is 9. The menu is the parent of each action.
QList<QAction *> addMenuArray(QMenu *menu, const QString &arrayName, const QList<MenuItemDef> &items)
{
    QList<QAction *> actions;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const MenuItemDef &d = items.at(i);
        // A separator has no text: some styles draw a separator's text as a heading.
        const bool separator = qstrcmp(d.caption, "-") == 0;
        auto *a = new QAction(separator ? QString() : QString::fromLatin1(d.caption), menu);
        a->setObjectName(arrayName + QLatin1Char('_') + QString::number(i));
        a->setProperty("index", int(i));
        a->setSeparator(separator);
        // A null shortcut leaves the action with no key. The text is parsed in portable form, so
        // "Ctrl+Z" maps to the platform's own modifier.
        if (d.shortcut)
            a->setShortcut(QKeySequence(QString::fromLatin1(d.shortcut), QKeySequence::PortableText));
        // The hidden and disabled flags only set the starting state. The main window later shows,
        // hides, enables and disables items by command.
        a->setVisible(!d.hidden);
        a->setEnabled(!d.disabled);
        menu->addAction(a);
        actions.append(a);
    }
    return actions;
}

// The hidden trailing separator is index 9, which FileCmd::RecentSeparator names.
const QList<MenuItemDef> FileMenuItems = {
    {"&New..."}, {"&Open..."}, {"&Save"}, {"S&ave as..."}, {"&Print..."}, {"-"},
    {"Load Preferences..."}, {"-"}, {"E&xit"}, {"-", nullptr, true},
};

const QList<MenuItemDef> EditMenuItems = {
    {"&Undo", "Ctrl+Z"}, {"&Redo"}, {"-"}, {"Cu&t", "Ctrl+X"}, {"&Copy", "Ctrl+C"},
    {"&Paste", "Ctrl+V"}, {"&Delete", "Del"}, {"Select &All", "Ctrl+A"}, {"-"},
    {"&Find...", "Ctrl+F"}, {"Find &Next", "F3"}, {"R&eplace", "Ctrl+H"}, {"-"},
    {"&Preferences..."}, {"-"}, {"&Save Preferences"}, {"Save Preverences &As..."},
};

// The key names in these captions are plain text. No shortcut field is set, so none of them binds
// a key. The hidden items are the ones the terminal's context menu shows.
const QList<MenuItemDef> CommMenuItems = {
    {"Copy              Ctl+C"}, {"Paste             Ctl+V"},
    {"Select &All       Ctl+A", nullptr, true}, {"-", nullptr, true},
    {"Connect", nullptr, true}, {"Disconnect", nullptr, true}, {"-", nullptr, true},
    {"Snap", nullptr, true}, {"-"}, {"&Preferences..."}, {"-"}, {"&Save Preferences"},
    {"Save Preverences &As..."},
};

// Find Comm. Settings starts disabled. Index 6 is a separator that has no command of its own.
const QList<MenuItemDef> ViewMenuItems = {
    {"New &Edit Window"}, {"New &Terminal Window"}, {"-"}, {"&CAN Configuration..."}, {"-"},
    {"&SPI Communications"}, {"-"}, {"&Find Comm. Settings", nullptr, false, true},
};

// Monitor starts hidden. The items stay in index order: Module 0, Dongle 1, Monitor 2.
const QList<MenuItemDef> CanMenuItems = {
    {"&Module"}, {"&Dongle"}, {"M&onitor", nullptr, true},
};

// Pause and Stop Capture start hidden. Capture is index 3 because the separator takes index 2.
const QList<MenuItemDef> TransferMenuItems = {
    {"&Upload"}, {"&Download"}, {"-"}, {"&Capture"},
    {"&Pause Capture", nullptr, true}, {"&Stop Capture", nullptr, true},
};

const QList<MenuItemDef> WindowMenuItems = {
    {"Tile &Horizontally"}, {"Tile &Vertically"}, {"&Cascade"}, {"Arrange &Icons"},
};

// Entries follow the ToolButton order, and each enum value appears exactly once, so every slot of
// the returned array gets filled. Six separatorBefore flags plus fifteen buttons make the 21
// toolbar positions. Blank has an empty icon name.
const std::array<ToolButtonDef, ToolButtonCount> ToolbarButtons = {{
    {ToolButton::New, "new", "New Text File", "document-new"},
    {ToolButton::Open, "open", "Open", "document-open"},
    {ToolButton::Save, "save", "Save", "document-save"},
    {ToolButton::Cut, "cut", "Cut", "edit-cut", true},
    {ToolButton::Copy, "copy", "Copy", "edit-copy"},
    {ToolButton::Paste, "paste", "Paste", "edit-paste"},
    {ToolButton::Print, "print", "Print", "document-print", true},
    {ToolButton::Props, "props", "Properties", "document-properties", true},
    {ToolButton::Con, "con", "Connect Comm. Port", "network-wired", true},
    {ToolButton::Discon, "discon", "Disconnect Comm. Port", "network-offline"},
    {ToolButton::Upld, "upld", "Upload from ", "go-up", true},
    {ToolButton::Dnld, "dnld", "Download to ", "go-down"},
    {ToolButton::Blank, "blank", "", "", true},
    {ToolButton::Clear, "clear", "Clear Terminal Window", "edit-clear"},
    {ToolButton::Snap, "snap", "Snap Terminal to Size", "zoom-fit-best"},
}};

namespace {

// Colours shared by all glyphs: outline, page fill and highlight.
const QColor Ink(45, 55, 75);
const QColor Paper(250, 250, 245);
const QColor Accent(60, 120, 200);

// A page is a rectangle filled with Paper and outlined with the current pen.
void drawPage(QPainter &p, qreal x, qreal y, qreal w, qreal h)
{
    p.setBrush(Paper);
    p.drawRect(QRectF(x, y, w, h));
}

// A seven-point block arrow. Pointing up, its tip is at (8,2), the head spans x 3 to 13 at y 8,
// and the shaft, x 6 to 10, runs down to y 14. Pointing down, the same shape is flipped in y, with
// the tip at (8,14).
void drawArrow(QPainter &p, bool up)
{
    p.setBrush(Accent);
    QPolygonF arrow;
    arrow << QPointF(8, up ? 2 : 14) << QPointF(13, up ? 8 : 8) << QPointF(10, 8) << QPointF(10, up ? 14 : 2)
          << QPointF(6, up ? 14 : 2) << QPointF(6, 8) << QPointF(3, 8);
    p.drawPolygon(arrow);
}

// Two plug blocks joined by two wires at y 7 and 9. When apart, a gap of 2 narrows each block to
// width 3 and moves the right block to x 12. The wires then start at x 4, and a red slash crosses
// the middle.
void drawPlug(QPainter &p, bool joined)
{
    p.setBrush(Accent);
    const qreal gap = joined ? 0 : 2;
    p.drawRect(QRectF(1, 6, 5 - gap, 4));
    p.drawRect(QRectF(10 + gap, 6, 5 - gap, 4));
    p.drawLine(QPointF(6 - gap, 7), QPointF(8, 7));
    p.drawLine(QPointF(6 - gap, 9), QPointF(8, 9));
    if (!joined) {
        p.setPen(QPen(QColor(200, 50, 40), 1.5));
        p.drawLine(QPointF(6, 3), QPointF(10, 13));
    }
}

// Our own small pictures, on a 16 x 16 grid, for themes that lack an icon.
void drawToolGlyph(QPainter &p, const QString &key)
{
    // Each glyph starts from a 1-unit Ink pen because several branches leave a different pen
    // behind. A key with no branch, such as "blank", draws nothing.
    p.setPen(QPen(Ink, 1));
    if (key == QLatin1String("new")) {
        drawPage(p, 3, 1.5, 10, 13);
        p.setBrush(Accent);
        p.drawEllipse(QPointF(12, 4), 2.5, 2.5);
    } else if (key == QLatin1String("open")) {
        p.setBrush(QColor(230, 190, 90));
        p.drawRect(QRectF(1.5, 4, 13, 9.5));
        p.drawRect(QRectF(1.5, 2.5, 5, 1.5));
    } else if (key == QLatin1String("save")) {
        p.setBrush(Accent);
        p.drawRect(QRectF(2, 2, 12, 12));
        drawPage(p, 4, 2, 8, 5);
        p.drawRect(QRectF(5, 10, 6, 4));
    } else if (key == QLatin1String("cut")) {
        p.drawLine(QPointF(4, 2), QPointF(10, 11));
        p.drawLine(QPointF(12, 2), QPointF(6, 11));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(5, 12.5), 2, 2);
        p.drawEllipse(QPointF(11, 12.5), 2, 2);
    } else if (key == QLatin1String("copy")) {
        drawPage(p, 1.5, 1.5, 8, 10);
        drawPage(p, 6.5, 4.5, 8, 10);
    } else if (key == QLatin1String("paste")) {
        p.setBrush(QColor(200, 160, 100));
        p.drawRect(QRectF(2, 2.5, 10, 12));
        drawPage(p, 7, 6, 7, 8.5);
    } else if (key == QLatin1String("print")) {
        drawPage(p, 4, 1.5, 8, 5);
        p.setBrush(QColor(170, 175, 185));
        p.drawRect(QRectF(1.5, 6.5, 13, 6));
        drawPage(p, 4, 10, 8, 4.5);
    } else if (key == QLatin1String("props")) {
        drawPage(p, 2, 1.5, 12, 13);
        // Three text lines, at y 5, 8 and 11.
        for (const qreal y : {5.0, 8.0, 11.0})
            p.drawLine(QPointF(4.5, y), QPointF(11.5, y));
    } else if (key == QLatin1String("con") || key == QLatin1String("discon")) {
        // "con" draws the plug joined; "discon" draws it apart with the slash.
        drawPlug(p, key == QLatin1String("con"));
    } else if (key == QLatin1String("upld") || key == QLatin1String("dnld")) {
        drawArrow(p, key == QLatin1String("upld"));
    } else if (key == QLatin1String("clear")) {
        p.setBrush(QColor(20, 40, 70));
        p.drawRect(QRectF(1.5, 2.5, 13, 11));
        p.setPen(QPen(QColor(230, 90, 80), 1.5));
        p.drawLine(QPointF(5, 5), QPointF(11, 11));
        p.drawLine(QPointF(11, 5), QPointF(5, 11));
    } else if (key == QLatin1String("snap")) {
        p.setBrush(QColor(20, 40, 70));
        p.drawRect(QRectF(4, 4, 8, 8));
        p.setPen(QPen(Accent, 1.5));
        // Each corner gets two 3-unit strokes pointing inward. For example, the corner (1.5,1.5)
        // draws to (4.5,1.5) and to (1.5,4.5).
        for (const QPointF &c : {QPointF(1.5, 1.5), QPointF(14.5, 1.5), QPointF(1.5, 14.5), QPointF(14.5, 14.5)}) {
            const qreal dx = c.x() < 8 ? 3 : -3, dy = c.y() < 8 ? 3 : -3;
            p.drawLine(c, QPointF(c.x() + dx, c.y()));
            p.drawLine(c, QPointF(c.x(), c.y() + dy));
        }
    }
}

// The theme's icon, or our own picture drawn on a 16-unit square.
QIcon toolIcon(const QString &themeName, const QString &key)
{
    // The painter is scaled so the 16-unit grid fills the given rectangle; a 24 x 24 rectangle
    // gives a scale of 1.5 both ways. The key is captured by value, so the drawing does not depend
    // on the caller's string.
    return themeIcon(themeName, [key](QPainter &p, const QRectF &r) {
        p.scale(r.width() / 16.0, r.height() / 16.0);
        drawToolGlyph(p, key);
    });
}
} // namespace

std::array<QAction *, ToolButtonCount> addToolbarButtons(QToolBar *bar)
{
    // Value-initialised, so any slot that no table entry fills stays null.
    std::array<QAction *, ToolButtonCount> buttons{};
    for (const ToolButtonDef &d : ToolbarButtons) {
        if (d.separatorBefore)
            bar->addSeparator();
        const QString key = QString::fromLatin1(d.key);
        auto *a = new QAction(bar);
        // For example, "tbrTAVO_new". The main window reads the button from the ToolButton-indexed
        // array, and the data holds the same key.
        a->setObjectName(QStringLiteral("tbrTAVO_") + key);
        a->setData(key);
        // The tooltip string also serves as the action's text.
        a->setText(QString::fromLatin1(d.toolTip));
        a->setToolTip(QString::fromLatin1(d.toolTip));
        // Only the first character is tested, so an empty name, as for Blank, leaves the action
        // without an icon.
        if (*d.iconName)
            a->setIcon(toolIcon(QString::fromLatin1(d.iconName), key));
        bar->addAction(a);
        // Stored by the entry's button rather than by table position; at() throws for an index
        // outside the array.
        buttons.at(size_t(d.button)) = a;
    }
    return buttons;
}

} // namespace qmx
