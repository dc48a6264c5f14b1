#pragma once

#include "childframe.h"
#include "globals.h"

#include <QPointer>

class QLabel;
class QMenu;
class QStatusBar;

namespace qmx {

class SourceView;
class frmFind;

// One program or text file in the editor above a status bar. The window
// keeps the index of its EditDocs record (given at creation) for its
// lifetime, mirrors the editor's modified state in the record and in a " *"
// after the caption, and stores its placement in the record.
//
// Creation: construct for a record, place it (in a QMdiSubWindow or not),
// then Form_Load() — or just show it, which loads it once. Activation sets
// ActiveKind 1 and CurEditIdx and calls G().Main->Child_Activated(ChildKind::Edit).
// Closing asks bSave_Changes; the slot is freed (State -1) unless the main
// window said setClosingForExit(true) first, which keeps the window state.
//
// Keys in the editor: Insert toggles insert/overwrite, Shift+Insert and
// Ctrl+V paste, Ctrl+Insert and Ctrl+C copy, Shift+Delete cuts,
// Alt+Backspace and Ctrl+Z undo. The right button pops up the main window's Edit
// menu (its QMenu named "mEdit") as the context menu.
class frmEditWindow : public ChildFrame, public EditWindowApi {
    Q_OBJECT
public:
    explicit frmEditWindow(short recordIdx, QWidget *parent = nullptr);
    ~frmEditWindow() override;

    short recordIndex() const { return m_idx; }

    // Reads the record, places the frame, sets the caption and applies the
    // record's window state. Runs once.
    void Form_Load();
    // Lays out the editor and rebuilds the caption for the frame's width.
    void Form_Resize() override;

    // Fills the editor from a file; the loading itself never marks the
    // document modified. False (text unchanged) when it can't be read.
    bool loadFile(const QString &path, QString *error = nullptr);

    // Status panels 5 ("INS"/"OVR"), 6 (caret line) and 7 (caret column).
    QString panelText(int panel) const;
    // -1 in insert mode, 0 in overwrite mode.
    short insertMode() const;

    // The main window's Edit menu and toolbar for this editor; both act only
    // while this is the current edit window.
    void Setup_Edit_Menu();
    void Enable_Edit_ToolBar();
    // Undo one step; with nothing left to undo the document is unmodified.
    void Edit_Undo();

    // The find / replace dialog, once opened.
    frmFind *findDialog() const;

    // EditWindowApi
    SourceView *editor() override { return svwEditor; }
    void modifiedChanged() override;
    void setClosingForExit(bool exiting) override { setExiting(exiting); }
    void Set_Editor() override;
    void Edit_Find() override;
    // Repeats the last search; without one it opens Find.
    void Edit_Find_Next() override;
    void Edit_Replace() override;

protected:
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void frameActivated() override;
    void frameGeometryChanged() override;

private:
    EditDocRec *record() const;
    QString baseCaption() const;
    void svwEditor_ModifiedChanged(bool modified);
    void svwEditor_CaretMoved(int line, int col);
    void svwEditor_SelectionChanged();
    // True when the key is one of the window's own and was handled.
    bool svwEditor_KeyDown(const QKeyEvent *key, bool handle);
    void svwEditor_ContextMenu(const QPoint &globalPos);
    void showInsertMode();
    void openFind(bool replace);
    void Unload();

    SourceView *svwEditor = nullptr;
    QStatusBar *sbrEditor = nullptr;
    short m_idx = 0;
    bool m_filling = false;
    QLabel *m_panels[3] = {};   // 5, 6, 7
    QPointer<frmFind> m_find;
};

// The main window's Edit menu, the edit windows' context menu; null without one.
QMenu *mainEditMenu();

} // namespace qmx
