/*
 * Implements the edit window, a SourceView editor above a three-panel status bar, tied by index to
 * one EditDocs record. Form_Load runs once, from the first show or an explicit call. It places the
 * frame from the record, sets the caption and clears the modified flag. After that, the editor's
 * modifiedChanged signal keeps the record's Modified field and the caption's " *" in step. An
 * event filter on the editor and its viewport takes the window's own keys ahead of the main
 * window's shortcuts and swaps the editor's context menu for the main window's Edit menu. Closing
 * asks to save with this window made current, then frees or keeps the record slot and recomputes
 * DocCt from the highest window still open.
 */
#include "editwindow.h"

#include "finddialog.h"
#include "helpers.h"
#include "keywords.h"
#include "sourceview.h"
#include "twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QStatusBar>

namespace qmx {

namespace {
const QString UntitledName = QStringLiteral("Program");
const QString ModifiedMark = QStringLiteral(" *");
constexpr int FirstPanel = 5;   // panels 5..7 carry the mode and the caret
} // namespace

frmEditWindow::frmEditWindow(short recordIdx, QWidget *parent)
    : ChildFrame(parent)
    , m_idx(recordIdx)
{
    setObjectName(QStringLiteral("frmEditWindow"));
    svwEditor = new SourceView(this);
    svwEditor->setObjectName(QStringLiteral("svwEditor"));
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    svwEditor->setFont(font);
    // Both objects are filtered: keys arrive at the editor, mouse and context-menu events at its
    // viewport.
    svwEditor->installEventFilter(this);
    svwEditor->viewport()->installEventFilter(this);
    sbrEditor = new QStatusBar(this);
    sbrEditor->setObjectName(QStringLiteral("sbrEditor"));
    sbrEditor->setSizeGripEnabled(false);
    // Each of the three panels is at least five digits wide.
    for (QLabel *&panel : m_panels) {
        panel = new QLabel(sbrEditor);
        panel->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00000")));
        sbrEditor->addPermanentWidget(panel);
    }
    // Focusing the window focuses the editor.
    setFocusProxy(svwEditor);

    connect(svwEditor, &SourceView::modifiedChanged, this, &frmEditWindow::svwEditor_ModifiedChanged);
    connect(svwEditor, &SourceView::caretMoved, this, &frmEditWindow::svwEditor_CaretMoved);
    connect(svwEditor, &SourceView::overwriteModeChanged, this, &frmEditWindow::showInsertMode);
    connect(svwEditor, &QsciScintilla::copyAvailable, this, &frmEditWindow::svwEditor_SelectionChanged);
}

frmEditWindow::~frmEditWindow() = default;

QMenu *mainEditMenu()
{
    // Null when G().Main is not a QWidget or has no child QMenu named "mEdit".
    auto *main = dynamic_cast<QWidget *>(G().Main);
    return main ? main->findChild<QMenu *>(QStringLiteral("mEdit")) : nullptr;
}

EditDocRec *frmEditWindow::record() const
{
    GlobalState &g = G();
    // Valid indices run from 1 to size-1; index 0 and anything out of range give no record.
    if (m_idx < 1 || m_idx >= g.EditDocs.size())
        return nullptr;
    return &g.EditDocs[m_idx];
}

QString frmEditWindow::panelText(int panel) const
{
    const int i = panel - FirstPanel;
    // Panel numbers 5, 6 and 7 map to m_panels 0, 1 and 2. For example, panelText(6) reads
    // m_panels[1], the caret line; any other number gives an empty string.
    return i >= 0 && i < 3 ? m_panels[i]->text() : QString();
}

short frmEditWindow::insertMode() const
{
    return svwEditor->overwriteMode() ? short(0) : short(-1);
}

void frmEditWindow::Form_Load()
{
    // A loaded or unloaded window returns at once, so the first show after an explicit call does
    // nothing.
    if (loaded() || unloaded())
        return;
    GlobalState &g = G();
    svwEditor->setOverwriteMode(false);
    showInsertMode();
    g.CurEditIdx = m_idx;
    EditDocRec *rec = record();
    // Without a record setLoaded is never reached, so the window stays unloaded and a later show
    // tries again.
    if (!rec)
        return;
    openFrame(*rec);
    setCaption(strDisplay_Name(rec->Name, UntitledName));
    // Whatever the editor holds now is the document as loaded.
    rec->Modified = vbFalse;
    svwEditor->setModified(false);
    setLoaded();
    // Form_Resize does nothing until setLoaded, so it must follow it.
    Form_Resize();
    applyWindowState(windowStateOfCode(rec->State));
    announceActive(ChildKind::Edit);
}

QString frmEditWindow::baseCaption() const
{
    const EditDocRec *rec = record();
    const QString name = strDisplay_Name(rec ? rec->Name : QString(), UntitledName);
    // The name is compacted to the frame's width converted to twips. A document without a name
    // shows "Program".
    return strCompact_Path(name, Twips::forWidget(this).fromPxX(frame()->width()), fontMetrics());
}

void frmEditWindow::Form_Resize()
{
    // Skipped before loading and while the frame is minimised.
    if (!loaded() || frame()->isMinimized())
        return;
    const EditDocRec *rec = record();
    // The " *" is appended after compacting, so shortening never cuts it off.
    setCaption(baseCaption() + (rec && rec->Modified ? ModifiedMark : QString()));
    const int sbH = sbrEditor->sizeHint().height();
    // The editor fills everything above the status bar. qMax keeps its height at 0 when the window
    // is shorter than the bar.
    svwEditor->setGeometry(0, 0, width(), qMax(0, height() - sbH));
    sbrEditor->setGeometry(0, height() - sbH, width(), sbH);
}

void frmEditWindow::showEvent(QShowEvent *e)
{
    ChildFrame::showEvent(e);
    if (!loaded())
        Form_Load();
}

void frmEditWindow::resizeEvent(QResizeEvent *e)
{
    ChildFrame::resizeEvent(e);
    Form_Resize();
}

bool frmEditWindow::loadFile(const QString &path, QString *error)
{
    // m_filling makes svwEditor_ModifiedChanged ignore signals raised during the load. A
    // successful load then reports false, so the record and caption read unmodified.
    m_filling = true;
    const bool ok = svwEditor->LoadFile(path, error);
    m_filling = false;
    if (ok)
        svwEditor_ModifiedChanged(false);
    return ok;
}

void frmEditWindow::svwEditor_ModifiedChanged(bool modified)
{
    if (m_filling || !loaded())
        return;
    EditDocRec *rec = record();
    // When the record already agrees, nothing changes. A repeated modified=true signal therefore
    // neither touches the caption nor refreshes the toolbar.
    if (!rec || (rec->Modified != 0) == modified)
        return;
    rec->Modified = modified ? vbTrue : vbFalse;
    // The current caption is edited in place, adding or chopping only the trailing mark, so a
    // compacted name stays as it is.
    QString text = caption();
    if (modified && !text.endsWith(ModifiedMark))
        text += ModifiedMark;
    else if (!modified && text.endsWith(ModifiedMark))
        text.chop(ModifiedMark.size());
    setCaption(text);
    Enable_Edit_ToolBar();
}

void frmEditWindow::modifiedChanged()
{
    svwEditor_ModifiedChanged(svwEditor->Modified());
}

void frmEditWindow::svwEditor_CaretMoved(int line, int col)
{
    m_panels[1]->setText(QString::number(line + 1));
    m_panels[2]->setText(QString::number(col + 1));
}

void frmEditWindow::showInsertMode()
{
    m_panels[0]->setText(svwEditor->overwriteMode() ? QStringLiteral("OVR") : QStringLiteral("INS"));
}

bool frmEditWindow::svwEditor_KeyDown(const QKeyEvent *key, bool handle)
{
    enum class Act { None, Toggle, Paste, Copy, Cut, Undo };
    // The keypad flag is masked so keypad keys match their main-keyboard twins. Other modifiers
    // must match exactly: Ctrl+Shift+V is not a paste.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    const int k = key->key();
    const auto is = [&](int wanted, Qt::KeyboardModifiers m) { return k == wanted && mods == m; };
    Act act = Act::None;
    if (is(Qt::Key_Insert, Qt::NoModifier))
        act = Act::Toggle;
    else if (is(Qt::Key_Insert, Qt::ShiftModifier) || is(Qt::Key_V, Qt::ControlModifier))
        act = Act::Paste;
    else if (is(Qt::Key_Insert, Qt::ControlModifier) || is(Qt::Key_C, Qt::ControlModifier))
        act = Act::Copy;
    else if (is(Qt::Key_Delete, Qt::ShiftModifier))
        act = Act::Cut;
    else if (is(Qt::Key_Backspace, Qt::AltModifier) || is(Qt::Key_Z, Qt::ControlModifier))
        // Ctrl+Z is the Edit menu's Undo; the editor's own would leave the
        // document modified once its last step is undone past a save.
        act = Act::Undo;
    // With handle false (a ShortcutOverride) only whether the key is ours is reported. The action
    // runs on the KeyPress alone, so it happens once.
    if (act == Act::None || !handle)
        return act != Act::None;
    switch (act) {
    case Act::Toggle:
        svwEditor->setOverwriteMode(!svwEditor->overwriteMode());
        showInsertMode();
        break;
    case Act::Paste: svwEditor->paste(); break;
    case Act::Copy: svwEditor->copy(); break;
    case Act::Cut: svwEditor->cut(); break;
    case Act::Undo: Edit_Undo(); break;
    case Act::None: break;
    }
    return true;
}

void frmEditWindow::svwEditor_ContextMenu(const QPoint &globalPos)
{
    // The main window's menu state is refreshed before it pops up at the click point. Without a
    // menu named "mEdit", nothing shows.
    Setup_Edit_Menu();
    if (QMenu *menu = mainEditMenu())
        menu->popup(globalPos);
}

bool frmEditWindow::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == svwEditor) {
        // The window's keys win over the main window's shortcuts as well.
        if (e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(e);
            // Accepting the ShortcutOverride keeps Qt from firing a main-window shortcut for the
            // key. The KeyPress that follows is handled here and not passed to the editor.
            if (svwEditor_KeyDown(key, e->type() == QEvent::KeyPress)) {
                e->accept();
                return true;
            }
        }
    } else if (watched == svwEditor->viewport()) {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent *>(e)->button() == Qt::RightButton) {
                // The selection stays for the menu's Cut and Copy.
                svwEditor->setFocus(Qt::MouseFocusReason);
                return true;
            }
            break;
        case QEvent::MouseButtonRelease: {
            auto *mouse = static_cast<QMouseEvent *>(e);
            if (mouse->button() == Qt::RightButton) {
                svwEditor_ContextMenu(mouse->globalPosition().toPoint());
                return true;
            }
            break;
        }
        case QEvent::ContextMenu: {
            // The editor's own menu never shows; a mouse click opens ours on release.
            auto *menu = static_cast<QContextMenuEvent *>(e);
            // A keyboard-invoked menu opens at the event's position. A mouse one is eaten because
            // the right-button release already opened the menu.
            if (menu->reason() != QContextMenuEvent::Mouse)
                svwEditor_ContextMenu(menu->globalPos());
            return true;
        }
        default:
            break;
        }
    }
    return ChildFrame::eventFilter(watched, e);
}

void frmEditWindow::keyPressEvent(QKeyEvent *e)
{
    // Keys that reach the frame itself move focus to the editor and are consumed.
    svwEditor->setFocus();
    e->accept();
}

void frmEditWindow::Enable_Edit_ToolBar()
{
    // Menus and toolbar follow the current edit window only.
    const GlobalState &g = G();
    if (g.Main && g.ActiveKind == ChildKind::Edit && g.CurEditIdx == m_idx)
        g.Main->Child_Activated(ChildKind::Edit);
}

void frmEditWindow::Setup_Edit_Menu()
{
    // The main window sets up its Edit menu as part of the edit toolbar.
    Enable_Edit_ToolBar();
}

void frmEditWindow::Edit_Undo()
{
    // Setup_Edit_Menu runs whether or not anything was undone, so the menu always reflects the new
    // undo state.
    if (svwEditor->CanUndo()) {
        svwEditor->Undo();
        if (!svwEditor->CanUndo())
            svwEditor->setModified(false);
    }
    Setup_Edit_Menu();
}

void frmEditWindow::svwEditor_SelectionChanged()
{
    // Cut and Copy follow the selection.
    Setup_Edit_Menu();
}

void frmEditWindow::Set_Editor()
{
    const EditDocRec *rec = record();
    // Without a record the editor is set up for plain text. Refresh then applies the new setup.
    bConfig_Editor_Kind(rec ? deviceKind(rec->FileType) : DeviceKind::Text);
    svwEditor->Refresh();
}

void frmEditWindow::openFind(bool replace)
{
    // The dialog is made once and reused. m_find is a QPointer, so if the dialog is destroyed it
    // reads null and a new one is made.
    if (!m_find)
        m_find = new frmFind(svwEditor, this);
    m_find->Open(replace);
}

frmFind *frmEditWindow::findDialog() const { return m_find; }

void frmEditWindow::Edit_Find() { openFind(false); }

void frmEditWindow::Edit_Replace() { openFind(true); }

void frmEditWindow::Edit_Find_Next()
{
    const FindRequest &last = lastFind();
    // With no previous search text the Find dialog opens instead.
    if (last.what.isEmpty()) {
        Edit_Find();
        return;
    }
    const FindResult r = FindReplace(svwEditor).findNext(last.what, last.options);
    // The result shows as a status bar message, and NotFound also beeps.
    sbrEditor->showMessage(strFind_Result(r, last.what));
    if (r == FindResult::NotFound)
        QApplication::beep();
}

void frmEditWindow::frameActivated()
{
    G().CurEditIdx = m_idx;
    announceActive(ChildKind::Edit);
}

void frmEditWindow::frameGeometryChanged()
{
    keepPlacement(record());
}

void frmEditWindow::closeEvent(QCloseEvent *e)
{
    if (unloaded()) {
        e->accept();
        return;
    }
    // The question's Save As works on the current edit window: at exit that
    // may be another one, so this window is current while it is asked.
    GlobalState &g = G();
    // Both CurEditIdx and ActiveKind are restored after the question, whatever the answer.
    const short wasCurrent = g.CurEditIdx;
    const ChildKind wasKind = g.ActiveKind;
    g.CurEditIdx = m_idx;
    const bool go = bSave_Changes(m_idx);
    g.CurEditIdx = wasCurrent;
    g.ActiveKind = wasKind;
    if (!go) {
        // The exit was called off here; a later close is the operator's.
        setExiting(false);
        e->ignore();
        return;
    }
    if (EditDocRec *rec = record())
        rec->State = closingForExit() ? stateCode(frameState()) : FreeSlot;
    Unload();
    e->accept();
}

void frmEditWindow::Unload()
{
    GlobalState &g = G();
    // The placement is stored one last time before the window is marked unloaded.
    frameGeometryChanged();
    setUnloaded();
    // The global slot is cleared only if it still holds this window.
    if (m_idx < g.EditWindows.size() && g.EditWindows.at(m_idx) == this)
        g.EditWindows[m_idx] = nullptr;
    // The count follows the highest window still open, so no open window
    // ever falls outside the range the other windows walk.
    short top = 0;
    // The scan starts at 1. For example, with windows at 1 and 4 open, closing 4 leaves DocCt at
    // 1, and closing the last leaves 0.
    for (qsizetype i = 1; i < g.EditWindows.size(); ++i) {
        if (g.EditWindows.at(i))
            top = short(i);
    }
    g.DocCt = top;
    // The current index goes to 0 when no window is left or when this window was current.
    if (g.DocCt == 0 || g.CurEditIdx == m_idx)
        g.CurEditIdx = 0;
}

} // namespace qmx
