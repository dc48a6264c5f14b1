/*
 * Keeps the window slots, file-dialog settings, recent-file history and editor-support choice, all
 * held in the global state G(). A new window's slot comes from firstFreeSlot through iFind_Next,
 * and prepareSlot then fills it from template record 0 before the caller creates the window.
 * fileDialogParams turns the classic pipe-separated filters into Qt syntax with qtFilterList and
 * reads its initial name from the holder that Store_Selected_File writes. The history functions
 * set FileHistoryCt from FileHistory's size whenever they change the list. Extensions map to one
 * of five support sets, the last being plain text, and Attach_Editor_Support hands a set to a
 * SourceView.
 */
#include "documents.h"

#include "msgbox.h"
#include "sourceview.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <map>

namespace qmx {

// ---- Window slots -------------------------------------------------------

namespace {

// Slot 0 is the template and is never handed out, so the scan starts at 1. With no free slot the
// result is one past the larger of count and the last index: a table of four records (slots 0..3)
// with count 2 gives max(2, 3) + 1 = 4.
template <typename Rec>
short firstFreeSlot(const QList<Rec> &records, short count)
{
    for (qsizetype i = 1; i < records.size(); ++i) {
        if (isFreeSlot(records.at(i).State))
            return short(i);
    }
    return short(std::max<qsizetype>(count, records.size() - 1) + 1);
}

// Grows both tables to slot i and fills it from the template.
template <typename Rec>
Rec &prepareSlot(QList<Rec> &records, QList<QPointer<QWidget>> &windows, short &count, short i)
{
    // The count only grows here; reusing a free slot below it leaves it unchanged.
    if (i > count)
        count = i;
    // Both tables are grown together so index i is valid in each, even when count had run ahead of
    // the record table.
    while (records.size() <= i)
        records.append(Rec{});
    while (windows.size() <= i)
        windows.append(nullptr);
    Rec &rec = records[i];
    // The whole record is overwritten by the template, so nothing of a reused slot's old contents
    // survives.
    rec = records.at(0);
    // Slot 1 sits exactly where the template is; slot 3 is moved 2 * 350 = 700 twips right and
    // down.
    rec.Top += (i - 1) * SlotCascadeTwips;
    rec.Left += (i - 1) * SlotCascadeTwips;
    // A template stored as closed must not make the new window's slot look free.
    if (isFreeSlot(rec.State))
        rec.State = stateCode(WindowState::Normal);
    return rec;
}

} // namespace

// Any other kind gives 0, which is the template slot and never a window's.
short iFind_Next(ChildKind kind)
{
    const GlobalState &g = G();
    if (kind == ChildKind::Edit)
        return firstFreeSlot(g.EditDocs, g.DocCt);
    if (kind == ChildKind::Terminal)
        return firstFreeSlot(g.CommDocs, g.CommCt);
    return 0;
}

short New_Edit_Slot()
{
    GlobalState &g = G();
    const short i = iFind_Next(ChildKind::Edit);
    prepareSlot(g.EditDocs, g.EditWindows, g.DocCt, i);
    return i;
}

short New_Comm_Slot()
{
    GlobalState &g = G();
    const short i = iFind_Next(ChildKind::Terminal);
    // Checked before prepareSlot, so a refused request leaves CommDocs, CommWindows and CommCt as
    // they were.
    if (i > MaxCommSlots) {
        MsgBox(QStringLiteral("Too Many Comm Ports Selected"));
        return 0;
    }
    CommRec &rec = prepareSlot(g.CommDocs, g.CommWindows, g.CommCt, i);
    // The port follows the slot number: slot 3 gets port 3 and, with AutoName on, the name
    // "Terminal 3".
    rec.Port = i;
    if (rec.AutoName != 0)
        rec.Name = QStringLiteral("Terminal %1").arg(i);
    return i;
}

// ---- File dialogs ---------------------------------------------------------

const QString ProgramFileFilter = QStringLiteral(
    "uTavo Files (*.tvx)|*.tvx|Korvex Files(*.kvx)|*.kvx|Ferdane Files(*.fdx)|*.fdx|"
    "Marovelt Files(*.mvt)|*.mvt|All Program Files (*.kvx;*.fdx;*.mvt;*.tvx)|*.kvx;*.fdx;*.mvt;*.tvx|"
    "Text Files (*.txt)|*.txt|All Files (*.*)|*.*");

namespace {

const QString UpgradeFilter = QStringLiteral("UPGRADE Files (*.qmx)|*.qmx");
const QString FactoryUpgradeFilter = QStringLiteral("UPGRADE Files (*.qmx;*.hex)|*.qmx;*.hex");
const QString PreferencesFilter = QStringLiteral("Preference Files (*.ttm;*.ini)|*.ttm;*.ini|All Files (*.*)|*.*");
const QString ProgramTitle = QStringLiteral("Select Program File");
const QString CaptureTitle = QStringLiteral("Select Capture File");

// A device kind's default extension (with its dot) and the matching entry of ProgramFileFilter,
// counted from 1.
struct DeviceFiles {
    QString extension;
    int filterEntry;
};

// Kinds not listed fall to the default; two kinds share the text extension and entry.
DeviceFiles deviceFiles(DeviceKind device)
{
    switch (device) {
    case DeviceKind::UTavo: return {QStringLiteral(".tvx"), FilterEntryTvx};
    case DeviceKind::Other740J:
    case DeviceKind::Hmi: return {QStringLiteral(".txt"), FilterEntryText};
    case DeviceKind::Ferdane: return {QStringLiteral(".fdx"), FilterEntryFdx};
    case DeviceKind::Marovelt: return {QStringLiteral(".mvt"), FilterEntryMvt};
    default: return {QStringLiteral(".kvx"), FilterEntryKvx};
    }
}

QString upgradeTitle(DeviceKind device)
{
    switch (device) {
    case DeviceKind::UTavo: return QStringLiteral("Select uTavo Upgrade File");
    case DeviceKind::Ferdane: return QStringLiteral("Select Ferdane Upgrade File");
    default: return QStringLiteral("Select Korvex Upgrade File");
    }
}

// Looked up through G() on each call, so it follows the fresh state after resetGlobals().
std::map<FilePurpose, QString> &holders() { return G().SelectedFiles; }

} // namespace

// Example: "Text Files (*.txt)|*.txt|All Files (*.*)|*.*" gives "Text Files (*.txt)" and "All
// Files (*)". The regex strips only a final parenthesised group without nested brackets. A
// description left without a pattern part at the end is dropped by the loop condition.
QStringList qtFilterList(const QString &classicFilter)
{
    static const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    const QStringList parts = classicFilter.split(u'|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts.at(i);
        desc.remove(trailingPatterns);
        QStringList patterns = parts.at(i + 1).split(u';', Qt::SkipEmptyParts);
        for (QString &p : patterns) {
            p = p.trimmed();
            if (p == QLatin1String("*.*"))
                p = QStringLiteral("*");
        }
        out.append(QStringLiteral("%1 (%2)").arg(desc.trimmed(), patterns.join(u' ')));
    }
    return out;
}

QString qtFilter(const QString &classicFilter) { return qtFilterList(classicFilter).join(QStringLiteral(";;")); }

// Only a current index naming an occupied terminal slot counts; 0, an out-of-range index or a free
// slot give DeviceKind::Korvex.
DeviceKind iDialog_Device()
{
    const GlobalState &g = G();
    const int i = g.CurCommIdx;
    if (i > 0 && i < g.CommDocs.size() && !isFreeSlot(g.CommDocs.at(i).State))
        return deviceKind(g.CommDocs.at(i).Device);
    return DeviceKind::Korvex;
}

FileDialogParams fileDialogParams(FilePurpose purpose, FileDialogMode mode, DeviceKind device, bool factory)
{
    FileDialogParams p;
    p.save = mode == FileDialogMode::Save;
    p.initialName = strSelected_File(purpose);
    // The program filter is the default; the upgrade and preferences cases swap it and keep
    // filterIndex at 1, their filter's first entry.
    QString classic = ProgramFileFilter;
    const DeviceFiles files = deviceFiles(device);
    switch (purpose) {
    case FilePurpose::EditProgram:
    case FilePurpose::CommTransfer:
    case FilePurpose::UploadDownload:
    case FilePurpose::NewFile:
        p.title = ProgramTitle;
        p.defaultExtension = files.extension;
        p.filterIndex = files.filterEntry;
        break;
    case FilePurpose::Upgrade:
        p.title = upgradeTitle(device);
        p.defaultExtension = QStringLiteral(".qmx");
        classic = factory ? FactoryUpgradeFilter : UpgradeFilter;
        break;
    case FilePurpose::Capture:
    case FilePurpose::SpiCapture:
        p.title = CaptureTitle;
        p.defaultExtension = QStringLiteral(".txt");
        p.filterIndex = FilterEntryText;
        break;
    case FilePurpose::Preferences:
        p.title = QStringLiteral("Select QMXTerm Preferences File");
        p.defaultExtension = QStringLiteral(".ttm");
        classic = PreferencesFilter;
        break;
    }
    const QStringList entries = qtFilterList(classic);
    p.filter = entries.join(QStringLiteral(";;"));
    // filterIndex counts from 1, so entry 6 is entries[5]; an index outside the list gives an
    // empty selectedFilter.
    p.selectedFilter = entries.value(p.filterIndex - 1);
    return p;
}

FileDialogParams fileDialogParams(FilePurpose purpose, FileDialogMode mode, DeviceKind upgradeDevice)
{
    // upgradeDevice is used only for upgrade files; every other purpose follows the current
    // terminal.
    const DeviceKind device = purpose == FilePurpose::Upgrade ? upgradeDevice : iDialog_Device();
    return fileDialogParams(purpose, mode, device, G().SwitchFactory != 0);
}

QString strSelected_File(FilePurpose purpose)
{
    const GlobalState &g = G();
    if (purpose == FilePurpose::EditProgram) {
        const int i = g.CurEditIdx;
        // Empty when no edit window is current (index 0) or the index is outside the table.
        return i > 0 && i < g.EditDocs.size() ? g.EditDocs.at(i).Name : QString();
    }
    if (purpose == FilePurpose::Preferences)
        return g.PrefsFileName;
    // find rather than operator[], so reading a purpose never inserts an empty holder.
    const auto it = holders().find(purpose);
    return it == holders().end() ? QString() : it->second;
}

void Store_Selected_File(FilePurpose purpose, const QString &path)
{
    GlobalState &g = G();
    if (purpose == FilePurpose::EditProgram) {
        const int i = g.CurEditIdx;
        if (i > 0 && i < g.EditDocs.size())
            g.EditDocs[i].Name = path;
        return;
    }
    if (purpose == FilePurpose::Preferences) {
        g.PrefsFileName = path;
        return;
    }
    // Inserts the holder on first use and overwrites it afterwards.
    holders()[purpose] = path;
}


// ---- Recent files ---------------------------------------------------------

bool Add_To_Last_Open(const QString &path)
{
    GlobalState &g = G();
    if (g.RemFileHistory == 0 || g.MaxFileHistoryCt <= 0 || path.isEmpty() || g.FileHistory.contains(path))
        return false;
    g.FileHistory.prepend(path);
    // The newest is at index 0, so trimming the end drops the oldest: with a limit of 4 and four
    // entries, the fifth after the prepend goes.
    if (g.FileHistory.size() > g.MaxFileHistoryCt)
        g.FileHistory.resize(g.MaxFileHistoryCt);
    g.FileHistoryCt = short(g.FileHistory.size());
    return true;
}

void Remove_From_Last_Open(int i)
{
    GlobalState &g = G();
    if (i < 0 || i >= g.FileHistory.size())
        return;
    g.FileHistory.removeAt(i);
    g.FileHistoryCt = short(g.FileHistory.size());
}

QString strReopen_Last_Open(int i)
{
    const QString path = G().FileHistory.value(i);
    if (path.isEmpty())
        return path;
    // Removed first, otherwise Add_To_Last_Open would find the path already listed and leave it in
    // place.
    Remove_From_Last_Open(i);
    Add_To_Last_Open(path);
    return path;
}

void Activate_INI_Data()
{
    GlobalState &g = G();
    // Added back in reverse, oldest first, so the newest ends on top again. The current
    // RemFileHistory and MaxFileHistoryCt apply, and with history off the list stays empty.
    const QStringList saved = g.FileHistory.mid(0, 5);
    g.FileHistory.clear();
    g.FileHistoryCt = 0;
    for (auto it = saved.crbegin(); it != saved.crend(); ++it)
        Add_To_Last_Open(*it);
}

RecentFilesMenu Display_Last_Opened()
{
    const GlobalState &g = G();
    RecentFilesMenu menu;
    menu.separatorVisible = !g.FileHistory.isEmpty();
    for (qsizetype i = 0; i < g.FileHistory.size(); ++i) {
        const QString &path = g.FileHistory.at(i);
        // The menu index runs on from 10. Existence is checked each time the menu is built, so an
        // entry greys out once its file has gone.
        menu.items.append({int(i), FileMenuFirstRecent + int(i), path, QFileInfo::exists(path)});
    }
    return menu;
}

// ---- Editor-support sets by file type ---------------------------------------

namespace {
// Set index of each device-program extension; everything else is set 4.
int supportSet(const QString &ext)
{
    // The set is the position in this list, 0 to 3; any other extension gives 4. For example,
    // ".kvx" becomes "KVX", which is set 1.
    static const QStringList programs{QStringLiteral("TVX"), QStringLiteral("KVX"), QStringLiteral("FDX"),
                                      QStringLiteral("MVT")};
    QString e = ext.toUpper();
    if (e.startsWith(u'.'))
        e.remove(0, 1);
    const qsizetype i = programs.indexOf(e);
    return i < 0 ? 4 : int(i);
}

// Indexed by set number, in the same order as the extension list in supportSet.
constexpr DeviceKind SetFileType[5] = {DeviceKind::UTavo, DeviceKind::Korvex, DeviceKind::Ferdane,
                                       DeviceKind::Marovelt, DeviceKind::Text};
} // namespace

QString strFile_Extension(const QString &path)
{
    // Only the file name is searched, so a dot in a folder name is not taken for an extension;
    // "x.kvx" gives "KVX".
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1).toUpper();
}

// "prog.kvx" gives "KVX"; a name shorter than three characters comes back whole.
QString strNew_File_Extension(const QString &name) { return name.right(3).toUpper(); }

DeviceKind iFile_Type(const QString &ext) { return SetFileType[supportSet(ext)]; }

EditorSupport editorSupportForOpen(const QString &ext)
{
    const int set = supportSet(ext);
    return {set, set, set, SetFileType[set]};
}

EditorSupport editorSupportForNew(const QString &ext)
{
    const int set = supportSet(ext);
    if (set == 4)
        return {4, 4, 4, DeviceKind::Text};
    // Parameters and token information come from set 0 and the lexer from the kind's own set;
    // ".fdx" gives {0, 2, 0, SetFileType[2]}.
    return {0, set, 0, SetFileType[set]};
}

void Attach_Editor_Support(SourceView *editor, const EditorSupport &support)
{
    if (!editor)
        return;
    const GlobalState &g = G();
    // The sets are fetched by number from G().Sv; before createEditorSupport they hold null
    // pointers, and those are what the editor receives.
    editor->setParams(g.SvParams(support.paramsSet));
    editor->setTokenInfo(g.SvTokenInfo(support.tokenInfoSet));
    editor->setLexParams(g.SvLex(support.lexSet));
    // Plain text is not coloured at all: an apostrophe or a quote is just text.
    editor->setColourise(support.fileType != DeviceKind::Text);
}

void Set_FileType(const QString &ext)
{
    GlobalState &g = G();
    const int i = g.CurEditIdx;
    // Without a current edit record nothing is recorded.
    if (i <= 0 || i >= g.EditDocs.size())
        return;
    const EditorSupport support = editorSupportForNew(ext);
    // FileType is recorded even when no window is open at the slot; the editor is attached only
    // when editWindow finds one.
    g.EditDocs[i].FileType = deviceCode(support.fileType);
    if (EditWindowApi *w = g.editWindow(i))
        Attach_Editor_Support(w->editor(), support);
}

} // namespace qmx
