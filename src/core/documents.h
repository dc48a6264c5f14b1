#pragma once

#include "docwriter.h"
#include "globals.h"

#include <QFileInfo>
#include <QList>
#include <QString>

namespace qmx {

class SourceView;

// ---- Window slots -------------------------------------------------------

constexpr qint32 SlotCascadeTwips = 350; // each new window further right and down

// First free slot (State negative) of kind 1 (edit) or 2 (comm), else one past
// the last slot; 0 for any other kind. Every slot of the table is looked at,
// so a count that fell behind the table never hands out an occupied slot.
short iFind_Next(ChildKind kind);

// Prepares the slot for a new edit window: grows the tables when needed, the
// record := the template moved (i - 1) * 350 twips right and down.
// Returns i; the caller creates the window for record i into EditWindows[i]
// and shows it.
short New_Edit_Slot();

// The same for a terminal, with Port := i and "Terminal i" as its name when
// AutoName is on. A tenth terminal is refused with "Too Many Comm Ports
// Selected" and 0 is returned; nothing changes then.
short New_Comm_Slot();

// ---- File dialogs ---------------------------------------------------------

// Program-file filter in the classic "Desc|*.a;*.b|..." form; entries count from 1.
extern const QString ProgramFileFilter;
constexpr int FilterEntryTvx = 1, FilterEntryKvx = 2, FilterEntryFdx = 3, FilterEntryMvt = 4,
              FilterEntryAllPrograms = 5, FilterEntryText = 6, FilterEntryAll = 7;

// "Desc|*.a;*.b|..." to Qt's "Desc (*.a *.b);;...". A pattern list already
// written in the description is replaced by the real one; "*.*" becomes "*"
// so files without an extension are listed too.
QStringList qtFilterList(const QString &classicFilter);
QString qtFilter(const QString &classicFilter);

struct FileDialogParams {
    bool save = false;         // FileDialogMode::Save; the open dialog otherwise
    QString title;
    QString defaultExtension;  // with the dot, ".kvx"
    QString filter;            // Qt syntax
    QString selectedFilter;    // one entry of filter, Qt syntax
    int filterIndex = 1;       // the same entry, counted from 1
    QString initialName;
};

// Device kind the program-file dialogs follow: the current terminal's, else Korvex.
DeviceKind iDialog_Device();

// Everything bGet_File's dialog needs for one purpose. `device` is the
// device kind (the upgrade file's device for FilePurpose::Upgrade); `factory`
// is the -f switch. The initial name comes from the purpose's holder.
FileDialogParams fileDialogParams(FilePurpose purpose, FileDialogMode mode, DeviceKind device, bool factory);
// The same with the device from iDialog_Device() (or `upgradeDevice` for
// upgrade files) and the factory switch from the global state.
FileDialogParams fileDialogParams(FilePurpose purpose, FileDialogMode mode,
                                  DeviceKind upgradeDevice = DeviceKind::Korvex);

// Holder of the last chosen file per purpose (the edit purpose reads and
// writes the current edit record's Name, preferences PrefsFileName).
QString strSelected_File(FilePurpose purpose);
void Store_Selected_File(FilePurpose purpose, const QString &path);

// ---- Recent files ---------------------------------------------------------

// File menu array index of FileHistory[0]; its action is "mnuFile_10".
constexpr int FileMenuFirstRecent = 10;

// Puts a path at the top, dropping the oldest beyond MaxFileHistoryCt.
// Nothing when the history is off, the path is empty or already listed
// (exact, case-sensitive; it keeps its place). True when the list changed.
bool Add_To_Last_Open(const QString &path);
// Removes entry i; an index outside the list changes nothing.
void Remove_From_Last_Open(int i);
// A recent entry chosen from the File menu: moved to the top; its path.
QString strReopen_Last_Open(int i);
// After the history options changed: the first five entries are added
// again, oldest first, under the new options.
void Activate_INI_Data();

struct RecentFileItem {
    int entry = 0;             // index in FileHistory
    int menuIndex = FileMenuFirstRecent;
    QString caption;           // the full path
    bool enabled = true;       // false when the file no longer exists
};
struct RecentFilesMenu {
    bool separatorVisible = false;
    QList<RecentFileItem> items;
};
// What the File menu shows of the list; the main window only renders it.
RecentFilesMenu Display_Last_Opened();

// ---- Editor-support sets by file type ---------------------------------------

struct EditorSupport {
    int paramsSet = 4;
    int lexSet = 4;
    int tokenInfoSet = 4;
    DeviceKind fileType = DeviceKind::Text;
};

// Extension of the file name (after its last "."), in capitals; empty without one.
QString strFile_Extension(const QString &path);
// Extension of a name typed in the new-file dialog: its last three characters, in capitals.
QString strNew_File_Extension(const QString &name);
// Device kind of an extension in any case ("kvx", ".KVX"); plain text for any other.
DeviceKind iFile_Type(const QString &ext);
// The whole set of the extension's kind (opening a file).
EditorSupport editorSupportForOpen(const QString &ext);
// Parameters and token information of set 0 with the kind's own lexer
// (naming an empty window); plain text: set 4.
EditorSupport editorSupportForNew(const QString &ext);
// Attaches the objects of the global sets to an editor; plain text (file type 0)
// is shown without colouring.
void Attach_Editor_Support(SourceView *editor, const EditorSupport &support);
// For the current edit window: attaches by editorSupportForNew and records FileType.
void Set_FileType(const QString &ext);

} // namespace qmx
