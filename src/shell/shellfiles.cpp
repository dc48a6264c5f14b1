// The main window's documents and windows: the window set from the
// preferences, the File menu, new windows and the recent-file entries.
#include "mainwindow.h"

#include "about.h"
#include "browserloader.h"
#include "canconfig.h"
#include "capture.h"
#include "commdialogs.h"
#include "commwindow.h"
#include "cp1252.h"
#include "documents.h"
#include "editwindow.h"
#include "filedialogs.h"
#include "findcommdlg.h"
#include "funckeysdialog.h"
#include "helpers.h"
#include "keywords.h"
#include "messages.h"
#include "msgbox.h"
#include "openedit.h"
#include "options.h"
#include "preferences.h"
#include "printing.h"
#include "sourceview.h"
#include "spiwindow.h"
#include "startup.h"
#include "terminalsession.h"
#include "termscreen.h"
#include "twips.h"
#include "updndlg.h"
#include "upgradewizard.h"

#include <QApplication>
#include <QEvent>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>

namespace qmx {

namespace {

// Returns the edit window in slot idx, or null when idx is outside the table, the slot is empty,
// or it holds no frmEditWindow. Slot 0 is the placeholder that Setup_Windows stores as nullptr, so
// index 0 always yields null.
frmEditWindow *editWindowAt(int idx)
{
    const GlobalState &g = G();
    return idx >= 0 && idx < g.EditWindows.size() ? qobject_cast<frmEditWindow *>(g.EditWindows.at(idx).data())
                                                  : nullptr;
}

// Returns the terminal in slot idx, with the same bounds and null rules as editWindowAt. Slot 0 is
// likewise an empty placeholder.
frmCommWindow *commWindowAt(int idx)
{
    const GlobalState &g = G();
    return idx >= 0 && idx < g.CommWindows.size() ? qobject_cast<frmCommWindow *>(g.CommWindows.at(idx).data())
                                                  : nullptr;
}

// "Program" is the untitled window's name, not a file to write.
bool isUntitledName(const QString &name)
{
    // An empty name also counts as untitled, so File_Save and askSaveBeforeOpen send both cases to
    // Save As rather than writing to a path.
    return name.isEmpty() || name == QLatin1String("Program");
}

// Returns the MDI frame that addChild wrapped around w, or null for a null widget or one whose
// parent is not a QMdiSubWindow.
QMdiSubWindow *frameOf(QWidget *w)
{
    return w ? qobject_cast<QMdiSubWindow *>(w->parentWidget()) : nullptr;
}

} // namespace

namespace {

// Marks the main window's first paint in the start-up trace, then goes away.
// It watches from before the window exists: the window shows itself while
// it reopens the preferences' windows.
class FirstPaintMark : public QObject {
public:
    // Parenting to qApp keeps the marker alive until it deletes itself. The application-wide
    // filter sees paint events of every widget, including the main window's children.
    explicit FirstPaintMark(std::shared_ptr<StartupTrace> trace) : QObject(qApp), m_trace(std::move(trace))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Any paint of a widget whose top-level window is the main window counts, so a child's
        // first paint also marks "painted". Only the first match does anything, because the filter
        // is removed right away.
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && qobject_cast<mdiTavo_Term *>(static_cast<QWidget *>(watched)->window())) {
            // The filter is removed before deleteLater so no further events reach an object that
            // is waiting to be deleted. Returning false at the end never stops an event.
            qApp->removeEventFilter(this);
            m_trace->mark(QStringLiteral("painted"));
            deleteLater();
        }
        return false;
    }

private:
    std::shared_ptr<StartupTrace> m_trace;
};

} // namespace

int Sub_Main(std::shared_ptr<StartupTrace> trace)
{
    // The first argument is the program itself. It is dropped so Start_Globals receives only the
    // operator's arguments.
    QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty())
        args.removeFirst();
    Start_Globals(QDir::toNativeSeparators(QCoreApplication::applicationDirPath()),
                  QDir::toNativeSeparators(QDir::currentPath()), args);
    G().Trace = trace;
    trace->mark(QStringLiteral("globals"));

    // The paint marker is made only when tracing is on. It must exist before the window does,
    // because Setup_Windows shows the window during construction.
    if (trace->enabled())
        new FirstPaintMark(trace);
    // WA_DeleteOnClose lets the main window destroy itself when closed. The event loop's result
    // becomes the process exit code.
    auto *main = new mdiTavo_Term;
    main->setAttribute(Qt::WA_DeleteOnClose);
    main->show();
    trace->mark(QStringLiteral("shown"));
    return QApplication::exec();
}

void mdiTavo_Term::installShellHooks()
{
    // Each hook is filled only when it is still empty, so a hook that is already set is never
    // replaced.
    MainWindowHooks &h = mainWindowHooks();
    if (!h.showAbout)
        h.showAbout = Show_About;
    if (!h.showTutorials)
        h.showTutorials = Show_Tutorials_From_Module;
    if (!h.unloadBrowser)
        h.unloadBrowser = Unload_Browser_Module_With_Main;
    // The hooks outlive any one main window: they find the current one.
    auto savePrefs = [](bool saveAs) {
        // Returns without effect when G().Main is null or is not an mdiTavo_Term.
        if (auto *m = dynamic_cast<mdiTavo_Term *>(G().Main))
            m->Save_Preferences_Command(saveAs);
    };
    if (!h.savePreferences)
        h.savePreferences = [savePrefs](QWidget *) { savePrefs(false); };
    if (!h.savePreferencesAs)
        h.savePreferencesAs = [savePrefs](QWidget *) { savePrefs(true); };
    if (!h.getOptions)
        h.getOptions = Show_Options;
    if (!h.funcKeySetup)
        h.funcKeySetup = Show_Func_Key_Setup;
    if (!h.findCommSettings)
        h.findCommSettings = Show_Find_Comm_Settings;
    if (!h.transferDialog)
        h.transferDialog = Show_Transfer_Dialog;
    if (!h.baudChangeNotice)
        h.baudChangeNotice = [](QWidget *parent) { Show_Baud_Change(parent); };
    if (!h.upgradeWizard)
        h.upgradeWizard = Show_Upgrade_Wizard;
    if (!h.loadCanWindow)
        h.loadCanWindow = Load_CAN_Window;
    if (!h.startCapture)
        h.startCapture = [](QWidget *parent) {
            // A cancelled file dialog starts no capture.
            if (!bGet_File(FilePurpose::Capture, FileDialogMode::Save, parent))
                return;
            // A file that cannot be opened is reported by the capture itself;
            // the terminals' panels follow its state.
            G().Terminals->capture.start(strSelected_File(FilePurpose::Capture));
        };
    if (!h.openSpiWindow)
        h.openSpiWindow = [] {
            // With no main window, the SPI window gets a null MDI area. With one, closing the SPI
            // window unchecks the View menu's SPI item.
            auto *m = dynamic_cast<mdiTavo_Term *>(G().Main);
            frmSPI_Comm *w = Show_SPI_Window(m ? m->mdiArea() : nullptr);
            if (m)
                connect(w, &frmSPI_Comm::windowClosed, m,
                        [m] { m->action(ViewCmd::SpiCommunications)->setChecked(false); });
        };
    if (!h.setCaptureFlag)
        h.setCaptureFlag = [](bool on) {
            if (on)
                G().Terminals->capture.resume();
            else
                G().Terminals->capture.pause();
        };
    // The Transfer menu's capture items follow the one capture of the application.
    const auto showCaptureMenu = [this] {
        // The pause item's text is replaced only when the capture supplies one; otherwise it keeps
        // its previous text.
        const CaptureUi ui = G().Terminals->capture.ui();
        action(XferCmd::Capture)->setEnabled(ui.captureItemEnabled);
        action(XferCmd::PauseCapture)->setVisible(ui.pauseItemVisible);
        if (!ui.pauseItemText.isEmpty())
            action(XferCmd::PauseCapture)->setText(ui.pauseItemText);
        action(XferCmd::StopCapture)->setVisible(ui.stopItemVisible);
    };
    // Using this as the context disconnects both connections when the window is destroyed, so the
    // lambdas never reach a dead window.
    connect(&G().Terminals->capture, &CaptureFile::stateChanged, this, showCaptureMenu);
    connect(&G().Terminals->capture, &CaptureFile::failed, this,
            [](CaptureFile::Failure failure, const QString &file, const QString &reason) {
                // A window that started the capture for itself (SPI) says it in its own words.
                if (G().Terminals->capture.reporter())
                    return;
                // NotOpened picks the "could not open" message; every other failure picks the
                // "could not write" message. File and reason fill its arguments.
                showMessage(failure == CaptureFile::Failure::NotOpened ? Message::CaptureNotOpened
                                                                       : Message::CaptureNotWritten,
                            {file, reason});
            });
    // Run once now so the menu matches the capture state before the first stateChanged.
    showCaptureMenu();
    // The recent-file entries are rebuilt each time the File menu opens.
    connect(mFile, &QMenu::aboutToShow, this, &mdiTavo_Term::Display_Last_Opened);
}

short mdiTavo_Term::windowStateCode() const
{
    // Qualified with the namespace so the free conversion function is called, not this member.
    return qmx::windowStateCode(windowState());
}

QMdiSubWindow *mdiTavo_Term::addChild(QWidget *child)
{
    // The frame deletes itself on close. Close_All_Windows relies on this and on QPointer to see
    // which windows went away.
    QMdiSubWindow *sub = m_mdi->addSubWindow(child);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    return sub;
}

// ---- The window set ---------------------------------------------------------

void mdiTavo_Term::Setup_Windows()
{
    // The tables are reset to a single slot 0 placeholder with index 0 current, before the
    // preferences can add real slots 1 and up.
    GlobalState &g = G();
    g.EditDocs.resize(1);
    g.EditDocs[0].Modified = vbFalse;
    g.EditWindows = {nullptr};
    g.CommDocs.resize(1);
    g.CommWindows = {nullptr};
    g.CurEditIdx = 0;
    g.CurCommIdx = 0;

    // State starts as the window's present state code before the record is handed to
    // Load_Preferences.
    MainWindowPrefs main;
    main.State = windowStateCode();
    const PrefsLoadNotes notes = Load_Preferences(g, &main);
    g.Trace->mark(QStringLiteral("preferences"), g.PrefsFileName);
    // The loops below still bound each index by the table sizes as well as by DocCt and CommCt.
    g.growWindowTables();
    // The stored place is the normal one in every state: a maximised or
    // minimised window returns to it when the operator restores it. The
    // window takes it while normal, then the stored state.
    const Twips tw = Twips::forWidget(this);
    // Geometry is applied only in the normal state, so it becomes the normal place that a later
    // restore returns to. The maximised or minimised state is applied afterwards.
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        setWindowState(Qt::WindowNoState);
    setGeometry(tw.toPx(main.Left, main.Top, main.Width, main.Height));
    g.MainLeft = main.Left;
    g.MainTop = main.Top;
    g.MainWidth = main.Width;
    g.MainHeight = main.Height;
    if (windowStateOfCode(main.State) == WindowState::Maximised)
        setWindowState(Qt::WindowMaximized);
    else if (windowStateOfCode(main.State) == WindowState::Minimised)
        setWindowState(Qt::WindowMinimized);
    // The window is shown but lowered while the children load. It is raised once they are all in
    // place.
    show();
    lower();

    Configure_Editor_Kinds(notes.unreadable);
    g.Trace->mark(QStringLiteral("editor kinds"));

    QMdiSubWindow *firstEdit = nullptr;
    short firstEditIdx = 0;
    // Slots 1 to DocCt are reopened and free slots are skipped. For example, with DocCt 3 and slot
    // 1 free, slots 2 and 3 open and slot 2 becomes firstEditIdx.
    for (short i = 1; i <= g.DocCt && i < g.EditDocs.size(); ++i) {
        if (isFreeSlot(g.EditDocs[i].State))
            continue;
        auto *w = new frmEditWindow(i);
        g.EditWindows[i] = w;
        QMdiSubWindow *sub = addChild(w);
        sub->show();
        w->Form_Load();
        if (!firstEdit) {
            firstEdit = sub;
            firstEditIdx = i;
        }
        const QString name = g.EditDocs[i].Name;
        // CurEditIdx is set first because Open_Edit_File works on the current slot. "Program"
        // windows load no file.
        if (name != QLatin1String("Program")) {
            g.CurEditIdx = i;
            Open_Edit_File(name);
            // A name that is not (yet) a file on disk is no recent file.
            if (QFile::exists(name))
                Add_To_Last_Open(name);
        }
    }
    // The first reopened edit window becomes current. When none reopened, DocCt is used; with no
    // documents at all that is 0.
    g.CurEditIdx = firstEditIdx ? firstEditIdx : g.DocCt;
    g.Trace->mark(QStringLiteral("edit windows"));
    // A positive count in the notes means more edit windows were listed than MaxEditWindows, and
    // the extra ones were not reopened.
    if (notes.editWindowsListed > 0)
        MsgBox(QStringLiteral("The preferences file lists %1 edit windows; only the first %2 were reopened.")
                   .arg(notes.editWindowsListed)
                   .arg(MaxEditWindows),
               mb::OKOnly | mb::Exclamation, QStringLiteral("Preference Setup"), this);

    QMdiSubWindow *firstComm = nullptr;
    short firstCommIdx = 0;
    if (g.CommCt != 0) {
        // The Window menu's title is changed for each terminal as it loads and is put back after
        // the loop.
        const QString caption = mWindow->title();
        for (short i = 1; i <= g.CommCt && i < g.CommDocs.size(); ++i) {
            if (isFreeSlot(g.CommDocs[i].State))
                continue;
            mWindow->setTitle(QStringLiteral("&Window L") + QString::number(i));
            // Terminals marked AutoName are renamed from their slot; slot 2 becomes "Terminal 2".
            if (g.CommDocs[i].AutoName)
                g.CommDocs[i].Name = QStringLiteral("Terminal ") + QString::number(i);
            auto *c = new frmCommWindow(i);
            g.CommWindows[i] = c;
            QMdiSubWindow *sub = addChild(c);
            sub->show();
            c->Form_Load();
            // The first terminal not stored as minimised is the one to activate later.
            if (!firstComm && windowStateOfCode(g.CommDocs[i].State) != WindowState::Minimised) {
                firstComm = sub;
                firstCommIdx = i;
            }
            Size_Comm_Window(i);
        }
        mWindow->setTitle(caption);
        // With no terminal to activate, the current index falls back to CommCt.
        g.CurCommIdx = firstCommIdx ? firstCommIdx : g.CommCt;
    }
    g.Trace->mark(QStringLiteral("terminals"));

    // The CAN window opens only for a stored mode other than None, and only when its hook is set.
    if (canModeOfCode(g.CanState) != CanMode::None && mainWindowHooks().loadCanWindow)
        mainWindowHooks().loadCanWindow(canModeOfCode(g.CanState));
    // The SPI window reopens through the View menu's handler.
    if (g.SpiVisible && mainWindowHooks().openSpiWindow)
        mnuView_Click(ViewCmd::SpiCommunications);

    Display_Last_Opened();
    activateWindow();
    raise();
    // Pending events are processed before and after activation, so the shown frames and then the
    // activation take effect before the open-window check below.
    QApplication::processEvents();
    // A terminal is preferred over an edit window as the active child.
    if (QMdiSubWindow *sub = firstComm ? firstComm : firstEdit)
        m_mdi->setActiveSubWindow(sub);
    QApplication::processEvents();
    // With no child open, the commands that need one are disabled.
    if (!Child_Windows_Open())
        No_Child_Windows();
}

bool mdiTavo_Term::Close_All_Windows()
{
    GlobalState &g = G();
    // The windows are collected as QPointers before any is closed. A window deleted on close then
    // reads as null instead of dangling, and slot 0 is skipped.
    QList<QPointer<QWidget>> windows;
    for (int i = 1; i < g.EditWindows.size(); ++i)
        windows << g.EditWindows.at(i);
    for (int i = 1; i < g.CommWindows.size(); ++i)
        windows << g.CommWindows.at(i);
    for (const QPointer<QWidget> &w : std::as_const(windows)) {
        if (!w)
            continue;
        // Closing the frame lets the subwindow and its child run their close handling, such as
        // asking to save.
        if (QMdiSubWindow *sub = frameOf(w))
            sub->close();
        else
            w->close();
    }
    // Flushing deferred deletes removes the windows that accepted the close, so their QPointers
    // become null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<QWidget> &w : std::as_const(windows)) {
        // A window still visible refused to close, for example after a cancelled save. The counts
        // are then left unchanged and false is returned.
        if (w && w->isVisible())
            return false;
    }
    // Every window closed, so the document and terminal counts drop to 0.
    g.DocCt = 0;
    g.CommCt = 0;
    return true;
}

short mdiTavo_Term::LoadNewComm()
{
    // New_Comm_Slot returns 0 when no slot is free; no window is made then.
    const short i = New_Comm_Slot();
    if (i == 0)
        return 0;
    auto *c = new frmCommWindow(i);
    G().CommWindows[i] = c;
    addChild(c)->show();
    c->Form_Load();
    return i;
}

short mdiTavo_Term::newEditWindow(const QString &name)
{
    // The name is stored in the slot before the window is built. The new window becomes current
    // and active.
    const short i = New_Edit_Slot();
    G().EditDocs[i].Name = name;
    auto *w = new frmEditWindow(i);
    G().EditWindows[i] = w;
    QMdiSubWindow *sub = addChild(w);
    sub->show();
    w->Form_Load();
    G().CurEditIdx = i;
    m_mdi->setActiveSubWindow(sub);
    return i;
}

void mdiTavo_Term::Open_Edit_File(const QString &path)
{
    GlobalState &g = G();
    // Works on the current edit slot and does nothing when that slot has no window.
    frmEditWindow *w = editWindowAt(g.CurEditIdx);
    if (!w)
        return;
    EditDocRec &doc = g.EditDocs[g.CurEditIdx];
    // The name and editor support follow the path even when no file exists there yet. Only an
    // existing file is read into the window.
    doc.Name = path;
    const EditorSupport support = editorSupportForOpen(strFile_Extension(path));
    Attach_Editor_Support(w->editor(), support);
    doc.FileType = deviceCode(support.fileType);
    if (QFile::exists(path)) {
        QString error;
        if (!w->loadFile(path, &error))
            MsgBox(QStringLiteral("The file ") + path + QStringLiteral(" could not be opened: ") + error,
                   mb::OKOnly | mb::Critical, QStringLiteral("Open"), this);
    }
    // Called in every case so the caption shows the new name.
    w->Form_Resize();   // caption from the new name
}

// ---- Recent files -----------------------------------------------------------

void mdiTavo_Term::Display_Last_Opened()
{
    for (QAction *a : std::as_const(m_recentFiles)) {
        // deleteLater rather than delete: Open_Recent runs from one of these actions' triggered
        // signal and calls this method, so an immediate delete would destroy the action while its
        // own signal is still being emitted.
        mFile->removeAction(a);
        a->deleteLater();
    }
    m_recentFiles.clear();
    const RecentFilesMenu menu = qmx::Display_Last_Opened();
    action(FileCmd::RecentSeparator)->setVisible(menu.separatorVisible);
    for (const RecentFileItem &item : menu.items) {
        auto *a = new QAction(item.caption, mFile);
        // Entries are named "mnuFile_" followed by their menu index, continuing the File menu's
        // control names.
        a->setObjectName(QStringLiteral("mnuFile_%1").arg(item.menuIndex));
        a->setEnabled(item.enabled);
        // The history index is captured by value, so each action reopens its own entry.
        const int entry = item.entry;
        connect(a, &QAction::triggered, this, [this, entry] { Open_Recent(entry); });
        mFile->addAction(a);
        m_recentFiles << a;
    }
}

// ---- File menu --------------------------------------------------------------

bool mdiTavo_Term::askSaveBeforeOpen()
{
    GlobalState &g = G();
    // Returns true, so the open goes ahead, when there is no current document or it is unmodified.
    if (g.CurEditIdx < 1 || g.CurEditIdx >= g.EditDocs.size() || !g.EditDocs[g.CurEditIdx].Modified)
        return true;
    const int answer = MsgBox(QStringLiteral("Save changes to File?"), mb::YesNoCancel | mb::Question,
                              QStringLiteral("Save Changes"), this);
    // Cancel stops the open; No goes ahead without saving.
    if (answer == mb::Cancel)
        return false;
    if (answer != mb::Yes)
        return true;
    const QString name = g.EditDocs[g.CurEditIdx].Name;
    if (!isUntitledName(name))
        Save_Current_Edit(name);
    else
        File_Save_As_Edit();
    // After Yes, the open goes ahead only if the document is now unmodified. A failed save or a
    // cancelled Save As leaves Modified set and returns false.
    return !g.EditDocs[g.CurEditIdx].Modified;
}

void mdiTavo_Term::File_New()
{
    GlobalState &g = G();
    // On a terminal, New saves the terminal's contents through bSave_Contents and clears the
    // window only when that returns true.
    if (g.ActiveKind == ChildKind::Terminal) {
        frmCommWindow *c = commWindowAt(g.CurCommIdx);
        if (!c)
            return;
        if (!c->bSave_Contents())
            return;
        c->Clear_Comm_Window();
        return;
    }
    // With any active kind other than Edit or None, New does nothing.
    if (g.ActiveKind != ChildKind::Edit && g.ActiveKind != ChildKind::None)
        return;
    const QString name = strAsk_New_File(this);
    // An empty name means the operator cancelled.
    if (name.isEmpty())
        return;
    const QString ext = strNew_File_Extension(name);
    // A new edit window is made when the operator chose one or when no edit window is current;
    // otherwise the current window is reused.
    if (bNew_Window_Choice() || !editWindowAt(g.CurEditIdx))
        newEditWindow(name);
    const short idx = g.CurEditIdx;
    frmEditWindow *w = editWindowAt(idx);
    // bSave_Changes returning false keeps the current window's text and name unchanged.
    if (!w || !bSave_Changes(idx))
        return;
    g.EditDocs[idx].Name = name;
    if (QFile::exists(name)) {
        Add_To_Last_Open(name);
        Open_Edit_File(name);
    } else {
        // For a file that does not exist yet, the window is emptied, marked unmodified, has its
        // undo history dropped, and gets the file type from the name's extension.
        w->editor()->clear();
        w->editor()->setModified(false);
        w->editor()->ClearUndoStack();
        Set_FileType(ext);
        w->Form_Resize();
    }
}

void mdiTavo_Term::File_Open()
{
    GlobalState &g = G();
    if (g.ActiveKind == ChildKind::Terminal) {
        // On a terminal, Open downloads the chosen file to the device, and only while the port is
        // connected.
        CommWindowApi *c = g.commWindow(g.CurCommIdx);
        if (!c)
            return;
        if (!c->session()->connected()) {
            MsgBox(QStringLiteral("Aborting OPEN\r\nCOMM Port is not Connected!"), mb::OKOnly | mb::Critical,
                   QStringLiteral("Comm Connection"), this);
            return;
        }
        if (!bGet_File(FilePurpose::CommTransfer, FileDialogMode::Open, this))
            return;
        const QString path = strSelected_File(FilePurpose::CommTransfer);
        Add_To_Last_Open(path);
        // The file opened on a terminal is downloaded to its device.
        Store_Selected_File(FilePurpose::UploadDownload, path);
        Upload_Download(TransferDirection::Download);
        return;
    }
    if (!editWindowAt(g.CurEditIdx))
        newEditWindow(QString());
    if (!askSaveBeforeOpen())
        return;
    // bGet_File leaves the chosen path in the current document's Name. The old name is put back,
    // so only Open_Edit_File renames the window.
    const QString before = g.EditDocs[g.CurEditIdx].Name;
    if (!bGet_File(FilePurpose::EditProgram, FileDialogMode::Open, this))
        return;
    const QString path = g.EditDocs[g.CurEditIdx].Name;
    g.EditDocs[g.CurEditIdx].Name = before;
    Add_To_Last_Open(path);
    Open_Edit_File(path);
}

bool mdiTavo_Term::Save_Current_Edit(const QString &path)
{
    GlobalState &g = G();
    frmEditWindow *w = editWindowAt(g.CurEditIdx);
    if (!w)
        return false;
    // A failed save leaves the text as it is in the window: no reload.
    if (!Save_Edit_File(g.CurEditIdx, path, KeepBackup::Yes))
        return false;
    g.EditDocs[g.CurEditIdx].Name = path;
    // Reloading from disk and signalling modifiedChanged make the window show the saved text and
    // its cleared modified state.
    w->loadFile(path);
    w->modifiedChanged();
    return true;
}

void mdiTavo_Term::File_Save()
{
    GlobalState &g = G();
    // Save acts only on an active edit window; untitled ones go to Save As.
    if (g.ActiveKind != ChildKind::Edit || !editWindowAt(g.CurEditIdx))
        return;
    const QString name = g.EditDocs[g.CurEditIdx].Name;
    if (isUntitledName(name))
        File_Save_As_Edit();
    else
        Save_Current_Edit(name);
}

void mdiTavo_Term::File_Save_As_Edit()
{
    GlobalState &g = G();
    if (!editWindowAt(g.CurEditIdx))
        return;
    const QString before = g.EditDocs[g.CurEditIdx].Name;
    if (!bGet_File(FilePurpose::EditProgram, FileDialogMode::Save, this))
        return;
    // The name changes only with a successful save (a read-only choice may
    // lead to another Save As first).
    const QString path = g.EditDocs[g.CurEditIdx].Name;
    g.EditDocs[g.CurEditIdx].Name = before;
    if (!Save_Current_Edit(path))
        return;
    // Opening the saved path again applies the editor support of its extension, which may differ
    // from the old name's.
    Open_Edit_File(path);
}

bool mdiTavo_Term::File_Save_As_Comm()
{
    // Without a terminal source there is nothing to save, and false is returned.
    const std::optional<PrintSource> source = printSource(ChildKind::Terminal);
    if (!source)
        return false;
    QString text = strPrint_Text(*source, this);
    // The text goes out as whole lines.
    if (!text.endsWith(u'\n') && !text.endsWith(u'\r'))
        text += QStringLiteral("\r\n");
    if (!bGet_File(FilePurpose::CommTransfer, FileDialogMode::Save, this))
        return false;
    const QString path = strSelected_File(FilePurpose::CommTransfer);
    QString reason;
    // The text is written in CP1252 with no backup. A failure is reported and returns false.
    if (!writeDocument(path, cp1252::encode(text), KeepBackup::No, &reason)) {
        MsgBox(QStringLiteral("The file ") + path + QStringLiteral(" could not be saved: ") + reason,
               mb::OKOnly | mb::Critical, QStringLiteral("Save"), this);
        return false;
    }
    return true;
}

void mdiTavo_Term::Load_Preferences_Command()
{
    GlobalState &g = G();
    // The current preferences file name is kept so it can be put back if the windows cannot all be
    // closed.
    const QString before = g.PrefsFileName;
    if (!bGet_File(FilePurpose::Preferences, FileDialogMode::Open, this))
        return;
    if (!Close_All_Windows()) {
        g.PrefsFileName = before;   // a window kept its unsaved text open
        return;
    }
    // The window set is rebuilt from the chosen file only after every window closed.
    Setup_Windows();
}

void mdiTavo_Term::Save_Preferences_Command(bool saveAs)
{
    // For Save As, a cancelled file dialog saves nothing.
    if (saveAs && !bGet_File(FilePurpose::Preferences, FileDialogMode::Save, this))
        return;
    savePreferences(windowStateCode());
}

void mdiTavo_Term::Open_Recent(int entry)
{
    GlobalState &g = G();
    // An entry outside the history list is ignored.
    if (entry < 0 || entry >= g.FileHistory.size())
        return;
    // On a terminal, the entry only becomes the selected transfer file; nothing is opened in a
    // window.
    if (g.ActiveKind == ChildKind::Terminal) {
        const QString path = strReopen_Last_Open(entry);
        Store_Selected_File(FilePurpose::CommTransfer, path);
        // Sending the file goes with the transfers.
        Display_Last_Opened();
        return;
    }
    // A file gone since it was listed would leave the window named after it
    // over the text it had; the entry stays for when the file comes back.
    if (const QString listed = g.FileHistory.at(entry); !QFile::exists(listed)) {
        MsgBox(QStringLiteral("The file ") + listed + QStringLiteral(" could not be opened: it does not exist."),
               mb::OKOnly | mb::Critical, QStringLiteral("Open"), this);
        return;
    }
    // With no current edit window, an untitled one is made to receive the file.
    if (!editWindowAt(g.CurEditIdx))
        newEditWindow(QString());
    if (!askSaveBeforeOpen())
        return;
    const QString path = strReopen_Last_Open(entry);
    Open_Edit_File(path);
    Display_Last_Opened();
}

} // namespace qmx
