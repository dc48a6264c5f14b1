/*
 * Exercises the document bookkeeping of the qmx core through the process-wide state returned by
 * G(). It covers the edit and terminal slot tables, file dialog parameters and filters, the
 * recent-files list, file-type detection with its editor support sets, and the backup and document
 * writer. Each test starts and ends with test::resetProcessState(), so a test sets up only the
 * tables it needs and relies on the reset defaults for the rest. Slot tables are filled by
 * setSlots, and folders are compared through filesIn, which flattens a directory into sorted
 * "name=content" strings. Writer failures are injected through setWriteFaultHook, and the previous
 * hook is restored before any assertion.
 */
#include "testfiles.h"
#include "processstate.h"
#include "documents.h"
#include "msgbox.h"
#include "sourceview.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include "fakeeditwindow.h"

using namespace qmx;

using qmx::test::readFile;
using qmx::test::writeFile;

namespace {

using test::FakeEditWindow;

// Slot states from a compact text: "o" open, "f" free; slot 0 is the template.
template <typename Rec>
void setSlots(QList<Rec> &records, QList<QPointer<QWidget>> &windows, short &count, const QString &states)
{
    // Index 0 always holds a default-constructed template, so the first real slot is 1 and a
    // states string of length n leaves n+1 records; the windows list is kept the same length and
    // holds no windows at all.
    records = {Rec{}};
    windows = {nullptr};
    for (QChar c : states) {
        Rec r;
        // State 0 marks an open slot and -1 a free one, so "ofo" gives states 0, -1, 0 at slots 1
        // to 3.
        r.State = c == u'o' ? 0 : -1;
        records.append(r);
        windows.append(nullptr);
    }
    // The count excludes the template, so "ofo" sets count 3 while the list holds 4 records.
    count = short(states.size());
}

// Every file of the folder, hidden ones too, as "name=content" sorted by name.
QStringList filesIn(const QString &path)
{
    QStringList out;
    // Sorting by name makes the list comparable to literal expectations, and QDir::Hidden makes
    // any hidden leftover appear too and break the comparison.
    for (const QString &f : QDir(path).entryList(QDir::Files | QDir::Hidden, QDir::Name))
        out << f + u'=' + QString::fromLatin1(readFile(QDir(path).filePath(f)));
    return out;
}

} // namespace

// QtTest class whose private slots each run as one test; a slot with a _data twin runs once per
// row added there.
class TestDocuments : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void findNext_data();
    void findNext();
    void newCommTakesFreeSlotFromTemplate();
    void newCommWithoutAutoNameKeepsTemplateName();
    void newEditGrowsTables();
    void windowTablesFollowLoadedRecords();
    void tenthTerminalRefused();

    void filterConversion_data();
    void filterConversion();
    void dialogParams_data();
    void dialogParams();
    void dialogDeviceFollowsCurrentTerminal();
    void selectedFileHolders();

    void recentFiles_data();
    void recentFiles();
    void reopenMovesToTop();
    void activateIniDataAppliesNewMaximum();
    void recentMenuEntries();

    void fileTypes_data();
    void fileTypes();
    void setFileTypeAttachesSets();

    void backup_data();
    void backup();
    void backupFailureKeepsFile();
    void writerKeepsBackupAndMode();
    void writerFailureChangesNothing_data();
    void writerFailureChangesNothing();
};

// Resetting before each test keeps global tables, message box responders and hooks from leaking in
// from an earlier test; cleanup resets again afterwards.
void TestDocuments::init()
{
    test::resetProcessState();
}

void TestDocuments::cleanup() { test::resetProcessState(); }

void TestDocuments::findNext_data()
{
    // kind is the integer of ChildKind: 1 searches the edit table, 2 the terminal table, and 3 and
    // 0 expect 0 for no slot. The result is the lowest free slot, or count+1 when all are open, so
    // "ooo" gives 4 and "ofof" gives 2.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("states");
    QTest::addColumn<int>("expected");
    QTest::newRow("edit none") << 1 << "" << 1;
    QTest::newRow("edit all open") << 1 << "ooo" << 4;
    QTest::newRow("edit lowest free") << 1 << "ofof" << 2;
    QTest::newRow("comm gap") << 2 << "ofo" << 2;
    QTest::newRow("comm free last") << 2 << "oof" << 3;
    QTest::newRow("other kind") << 3 << "ooo" << 0;
    QTest::newRow("no kind") << 0 << "" << 0;
}

void TestDocuments::findNext()
{
    QFETCH(int, kind);
    QFETCH(QString, states);
    QFETCH(int, expected);
    GlobalState &g = G();
    // Both tables get the same states, so only the kind decides which one is read.
    setSlots(g.EditDocs, g.EditWindows, g.DocCt, states);
    setSlots(g.CommDocs, g.CommWindows, g.CommCt, states);
    QCOMPARE(iFind_Next(ChildKind(kind)), expected);
}

void TestDocuments::newCommTakesFreeSlotFromTemplate()
{
    GlobalState &g = G();
    setSlots(g.CommDocs, g.CommWindows, g.CommCt, QStringLiteral("ofo"));
    // The template carries position and settings that the new slot copies. The expected Top 450
    // and Left 5495 are the template's 100 and 5145, each plus 350. newEditGrowsTables expects 700
    // more for slot 3, which fits an offset of 350 per slot number above 1.
    g.CommDocs[0].Top = 100;
    g.CommDocs[0].Left = 5145;
    g.CommDocs[0].Settings = QStringLiteral("19200,N,8,1");
    // A stale name in the free slot must be replaced, so the expected name is built from the slot
    // number.
    g.CommDocs[2].Name = QStringLiteral("old");

    // Slot 2 is the lowest free one and is reused, so the count stays 3 and the table does not
    // grow.
    QCOMPARE(New_Comm_Slot(), short(2));
    const CommRec &r = g.CommDocs.at(2);
    QCOMPARE(r.Port, short(2));
    QCOMPARE(r.Top, 450);
    QCOMPARE(r.Left, 5495);
    QCOMPARE(r.Name, QStringLiteral("Terminal 2"));
    QCOMPARE(r.Settings, QStringLiteral("19200,N,8,1"));
    QVERIFY(r.State >= 0);
    QCOMPARE(g.CommCt, short(3));
    QCOMPARE(g.CommDocs.size(), 4);
}

void TestDocuments::newCommWithoutAutoNameKeepsTemplateName()
{
    GlobalState &g = G();
    // With automatic naming off the template name is copied as it is. On a reset state slot 1 is
    // the first free one and keeps the template's Top, the zero offset for slot 1.
    g.CommDocs[0].AutoName = vbFalse;
    g.CommDocs[0].Name = QStringLiteral("Bench");
    QCOMPARE(New_Comm_Slot(), short(1));
    QCOMPARE(g.CommDocs.at(1).Name, QStringLiteral("Bench"));
    QCOMPARE(g.CommDocs.at(1).Top, g.CommDocs.at(0).Top);
}

void TestDocuments::newEditGrowsTables()
{
    GlobalState &g = G();
    setSlots(g.EditDocs, g.EditWindows, g.DocCt, QStringLiteral("oo"));
    g.EditDocs[0].Top = 10;
    g.EditDocs[0].Left = 20;
    // A template stored closed must still give an open new slot, with State 0.
    g.EditDocs[0].State = -1; // a template stored closed
    // "oo" has no free slot, so both tables grow by one to slot 3 and DocCt rises with them;
    // iFind_Next then points past it, at 4.
    QCOMPARE(New_Edit_Slot(), short(3));
    QCOMPARE(g.DocCt, short(3));
    QCOMPARE(g.EditDocs.size(), 4);
    QCOMPARE(g.EditWindows.size(), 4);
    QCOMPARE(g.EditDocs.at(3).Top, 710);
    QCOMPARE(g.EditDocs.at(3).Left, 720);
    QCOMPARE(g.EditDocs.at(3).State, short(0));
    QCOMPARE(iFind_Next(ChildKind::Edit), short(4));
}

// The preferences size the records; the window tables then grow to them,
// every new slot without a window, and never shrink under open windows.
void TestDocuments::windowTablesFollowLoadedRecords()
{
    GlobalState &g = G();
    FakeEditWindow open;
    g.EditWindows = {nullptr, &open};
    g.EditDocs.resize(4);
    g.CommDocs.resize(3);
    // Growing only appends null windows, and the existing entry at index 1 keeps its window
    // pointer.
    g.growWindowTables();
    QCOMPARE(g.EditWindows.size(), 4);
    QCOMPARE(g.CommWindows.size(), 3);
    QCOMPARE(g.EditWindows.at(1).data(), &open);
    QVERIFY(!g.EditWindows.at(3) && !g.CommWindows.at(2));
    // Shrinking the records below the window table leaves the table at 4, so an open window is
    // never dropped.
    g.EditDocs.resize(2);
    g.growWindowTables();
    QCOMPARE(g.EditWindows.size(), 4);
}

void TestDocuments::tenthTerminalRefused()
{
    GlobalState &g = G();
    // Eight open terminals fill slots 1 to 8, and a ninth is still allowed without a message.
    setSlots(g.CommDocs, g.CommWindows, g.CommCt, QStringLiteral("oooooooo"));
    QList<MsgBoxRequest> shown;
    // The responder records each message box instead of showing it and answers OK.
    setMsgBoxResponder([&](const MsgBoxRequest &r) { shown.append(r); return mb::OK; });

    QCOMPARE(New_Comm_Slot(), short(9));
    QVERIFY(shown.isEmpty());

    // The tenth request returns 0 and shows one OK-only box, leaving the count at 9 and the table
    // at 10 records, template included.
    QCOMPARE(New_Comm_Slot(), short(0));
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.at(0).text, QStringLiteral("Too Many Comm Ports Selected"));
    QCOMPARE(shown.at(0).style, mb::OKOnly);
    QCOMPARE(g.CommCt, short(9));
    QCOMPARE(g.CommDocs.size(), 10);
}

void TestDocuments::filterConversion_data()
{
    // Classic "description|patterns" pairs become Qt "description (patterns)" entries joined by
    // ";;". A ';' inside a list becomes a blank and "*.*" becomes "*". A missing list is taken
    // from the patterns, and an unpaired last description is dropped.
    QTest::addColumn<QString>("classic");
    QTest::addColumn<QString>("qt");
    QTest::newRow("one entry") << "UPGRADE Files (*.qmx)|*.qmx" << "UPGRADE Files (*.qmx)";
    QTest::newRow("two patterns") << "UPGRADE Files (*.qmx;*.hex)|*.qmx;*.hex" << "UPGRADE Files (*.qmx *.hex)";
    QTest::newRow("no blank before list") << "Korvex Files(*.kvx)|*.kvx" << "Korvex Files (*.kvx)";
    QTest::newRow("no list in description") << "Programs|*.a;*.b" << "Programs (*.a *.b)";
    QTest::newRow("all files") << "All Files (*.*)|*.*" << "All Files (*)";
    QTest::newRow("dangling description dropped") << "Text (*.txt)|*.txt|Odd" << "Text (*.txt)";
    // The program file filter is expected to yield seven entries, the count that dialogParams
    // checks for program dialogs.
    QTest::newRow("program files") << ProgramFileFilter
                                   << "uTavo Files (*.tvx);;Korvex Files (*.kvx);;Ferdane Files (*.fdx);;"
                                      "Marovelt Files (*.mvt);;All Program Files (*.kvx *.fdx *.mvt *.tvx);;"
                                      "Text Files (*.txt);;All Files (*)";
}

void TestDocuments::filterConversion()
{
    QFETCH(QString, classic);
    QFETCH(QString, qt);
    QCOMPARE(qtFilter(classic), qt);
}

void TestDocuments::dialogParams_data()
{
    // purpose is the integer of FilePurpose and device the integer of DeviceKind; the row names
    // pair 1 with uTavo, 4 with Korvex, 5 with Ferdane and 6 with Marovelt.
    QTest::addColumn<int>("purpose");
    QTest::addColumn<FileDialogMode>("mode");
    QTest::addColumn<int>("device");
    QTest::addColumn<bool>("factory");
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("entries");

    const QString prog = QStringLiteral("Select Program File");
    const auto p = [](FilePurpose f) { return int(f); };
    QTest::newRow("edit korvex") << p(FilePurpose::EditProgram) << FileDialogMode::Open << 4 << false << false << prog << ".kvx"
                                 << "Korvex Files (*.kvx)" << 7;
    QTest::newRow("edit save utavo") << p(FilePurpose::EditProgram) << FileDialogMode::Save << 1 << false << true << prog << ".tvx"
                                     << "uTavo Files (*.tvx)" << 7;
    QTest::newRow("comm ferdane") << p(FilePurpose::CommTransfer) << FileDialogMode::Open << 5 << false << false << prog << ".fdx"
                                  << "Ferdane Files (*.fdx)" << 7;
    QTest::newRow("comm marovelt") << p(FilePurpose::CommTransfer) << FileDialogMode::Open << 6 << false << false << prog << ".mvt"
                                   << "Marovelt Files (*.mvt)" << 7;
    QTest::newRow("updown indexer") << p(FilePurpose::UploadDownload) << FileDialogMode::Open << 2 << false << false << prog
                                    << ".txt" << "Text Files (*.txt)" << 7;
    QTest::newRow("new file hmi") << p(FilePurpose::NewFile) << FileDialogMode::Open << 3 << false << false << prog << ".txt"
                                  << "Text Files (*.txt)" << 7;
    // Device 0 is no known kind and falls back to the Korvex extension and filter.
    QTest::newRow("unknown device") << p(FilePurpose::NewFile) << FileDialogMode::Open << 0 << false << false << prog << ".kvx"
                                    << "Korvex Files (*.kvx)" << 7;
    QTest::newRow("upgrade utavo") << p(FilePurpose::Upgrade) << FileDialogMode::Open << 1 << false << false
                                   << "Select uTavo Upgrade File" << ".qmx" << "UPGRADE Files (*.qmx)" << 1;
    QTest::newRow("upgrade korvex") << p(FilePurpose::Upgrade) << FileDialogMode::Open << 4 << false << false
                                    << "Select Korvex Upgrade File" << ".qmx" << "UPGRADE Files (*.qmx)" << 1;
    // The factory flag adds *.hex to the upgrade filter; without it only *.qmx is offered.
    QTest::newRow("upgrade ferdane factory") << p(FilePurpose::Upgrade) << FileDialogMode::Open << 5 << true << false
                                             << "Select Ferdane Upgrade File" << ".qmx"
                                             << "UPGRADE Files (*.qmx *.hex)" << 1;
    QTest::newRow("capture") << p(FilePurpose::Capture) << FileDialogMode::Save << 5 << false << true << "Select Capture File"
                             << ".txt" << "Text Files (*.txt)" << 7;
    QTest::newRow("spi capture") << p(FilePurpose::SpiCapture) << FileDialogMode::Save << 4 << false << true
                                 << "Select Capture File" << ".txt" << "Text Files (*.txt)" << 7;
    QTest::newRow("preferences") << p(FilePurpose::Preferences) << FileDialogMode::Open << 5 << false << false
                                 << "Select QMXTerm Preferences File" << ".ttm"
                                 << "Preference Files (*.ttm *.ini)" << 2;
}

void TestDocuments::dialogParams()
{
    QFETCH(int, purpose);
    QFETCH(FileDialogMode, mode);
    QFETCH(int, device);
    QFETCH(bool, factory);
    const FileDialogParams d = fileDialogParams(FilePurpose(purpose), mode, DeviceKind(device), factory);
    QTEST(d.save, "save");
    QTEST(d.title, "title");
    QTEST(d.defaultExtension, "ext");
    QTEST(d.selectedFilter, "selected");
    // The number of ";;"-separated entries shows which filter list was chosen: 7 for program and
    // capture dialogs, 1 for upgrades and 2 for preferences.
    QTEST(int(d.filter.split(QStringLiteral(";;")).size()), "entries");
    // filterIndex is 1-based, so entry filterIndex-1 of the list must equal the selected filter.
    QCOMPARE(d.filter.split(QStringLiteral(";;")).value(d.filterIndex - 1), d.selectedFilter);
}

void TestDocuments::dialogDeviceFollowsCurrentTerminal()
{
    GlobalState &g = G();
    // With no current terminal the dialog device is Korvex.
    QCOMPARE(iDialog_Device(), DeviceKind::Korvex);
    setSlots(g.CommDocs, g.CommWindows, g.CommCt, QStringLiteral("o"));
    // Device 5 on the current terminal, CurCommIdx 1, makes Ferdane the dialog device, and a call
    // without a device argument then uses it and gets ".fdx".
    g.CommDocs[1].Device = 5;
    g.CurCommIdx = 1;
    QCOMPARE(iDialog_Device(), DeviceKind::Ferdane);
    QCOMPARE(fileDialogParams(FilePurpose::CommTransfer, FileDialogMode::Open).defaultExtension, QStringLiteral(".fdx"));
    // The calls below pass no factory argument yet expect the *.hex filter, so the global switch
    // takes its place; the title still follows the device passed in.
    g.SwitchFactory = vbTrue;
    QCOMPARE(fileDialogParams(FilePurpose::Upgrade, FileDialogMode::Open, DeviceKind::UTavo).selectedFilter, QStringLiteral("UPGRADE Files (*.qmx *.hex)"));
    QCOMPARE(fileDialogParams(FilePurpose::Upgrade, FileDialogMode::Open, DeviceKind::UTavo).title, QStringLiteral("Select uTavo Upgrade File"));
}

void TestDocuments::selectedFileHolders()
{
    GlobalState &g = G();
    setSlots(g.EditDocs, g.EditWindows, g.DocCt, QStringLiteral("oo"));
    // Edit selections go into the record of the current edit slot, here 2, and that record later
    // supplies the Save dialog's initial name.
    g.CurEditIdx = 2;
    Store_Selected_File(FilePurpose::EditProgram, QStringLiteral("/p/a.kvx"));
    Store_Selected_File(FilePurpose::Capture, QStringLiteral("/p/cap.txt"));
    Store_Selected_File(FilePurpose::Preferences, QStringLiteral("/p/my.ttm"));
    QCOMPARE(g.EditDocs.at(2).Name, QStringLiteral("/p/a.kvx"));
    QCOMPARE(g.PrefsFileName, QStringLiteral("/p/my.ttm"));
    QCOMPARE(fileDialogParams(FilePurpose::EditProgram, FileDialogMode::Save).initialName, QStringLiteral("/p/a.kvx"));
    QCOMPARE(fileDialogParams(FilePurpose::Capture, FileDialogMode::Save).initialName, QStringLiteral("/p/cap.txt"));
    // SpiCapture does not share Capture's remembered name, so its initial name is empty.
    QCOMPARE(fileDialogParams(FilePurpose::SpiCapture, FileDialogMode::Save).initialName, QString());
}

// Steps: "+path" adds, "-i" removes entry i. Options: history on, maximum.
void TestDocuments::recentFiles_data()
{
    QTest::addColumn<int>("remember");
    QTest::addColumn<int>("max");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");
    // Each added path goes to the top. A path already listed stays where it is, matching is
    // case-sensitive, and past the maximum the oldest entry falls off.
    QTest::newRow("most recent first") << 1 << 4 << QStringList{"+a", "+b", "+c"} << QStringList{"c", "b", "a"};
    QTest::newRow("duplicate keeps its place")
        << 1 << 4 << QStringList{"+a", "+b", "+c", "+a"} << QStringList{"c", "b", "a"};
    QTest::newRow("case matters") << 1 << 4 << QStringList{"+a", "+A"} << QStringList{"A", "a"};
    QTest::newRow("fifth drops oldest")
        << 1 << 4 << QStringList{"+a", "+b", "+c", "+d", "+e"} << QStringList{"e", "d", "c", "b"};
    // With history off, or a maximum of 0, nothing is kept, and an empty path is ignored.
    QTest::newRow("history off") << 0 << 4 << QStringList{"+a"} << QStringList{};
    QTest::newRow("maximum zero") << 1 << 0 << QStringList{"+a"} << QStringList{};
    QTest::newRow("empty path ignored") << 1 << 4 << QStringList{"+"} << QStringList{};
    // Indices are 0-based from the most recent entry, so "-1" on c,b,a removes b. "--1" parses to
    // -1 and, like index 2 on a two-entry list, is ignored.
    QTest::newRow("remove middle") << 1 << 4 << QStringList{"+a", "+b", "+c", "-1"} << QStringList{"c", "a"};
    QTest::newRow("remove outside ignored") << 1 << 4 << QStringList{"+a", "+b", "-2", "--1"} << QStringList{"b", "a"};
    QTest::newRow("remove from empty") << 1 << 4 << QStringList{"-0"} << QStringList{};
}

void TestDocuments::recentFiles()
{
    QFETCH(int, remember);
    QFETCH(int, max);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    GlobalState &g = G();
    g.RemFileHistory = short(remember);
    g.MaxFileHistoryCt = short(max);
    for (const QString &s : steps) {
        if (s.startsWith(u'+'))
            Add_To_Last_Open(s.mid(1));
        else
            Remove_From_Last_Open(s.mid(1).toInt());
    }
    QCOMPARE(g.FileHistory, expected);
    // FileHistoryCt must equal the list size after every sequence.
    QCOMPARE(g.FileHistoryCt, short(expected.size()));
}

void TestDocuments::reopenMovesToTop()
{
    GlobalState &g = G();
    // This relies on the reset defaults keeping history on with room for at least three entries.
    for (const char *p : {"a", "b", "c"})
        Add_To_Last_Open(QString::fromLatin1(p));
    // Adding a path that is already listed returns false and leaves the order as it was.
    QVERIFY(!Add_To_Last_Open(QStringLiteral("a")));
    QCOMPARE(g.FileHistory, (QStringList{"c", "b", "a"}));
    // Reopening entry 2 returns its path and moves it to the top; an index past the end returns an
    // empty string and changes nothing.
    QCOMPARE(strReopen_Last_Open(2), QStringLiteral("a"));
    QCOMPARE(g.FileHistory, (QStringList{"a", "c", "b"}));
    QCOMPARE(strReopen_Last_Open(7), QString());
    QCOMPARE(g.FileHistory, (QStringList{"a", "c", "b"}));
}

void TestDocuments::activateIniDataAppliesNewMaximum()
{
    GlobalState &g = G();
    g.MaxFileHistoryCt = 8;
    for (const char *p : {"a", "b", "c", "d", "e", "f", "g"})
        Add_To_Last_Open(QString::fromLatin1(p));
    // A lower maximum has no effect until Activate_INI_Data applies it, which keeps the three most
    // recent entries.
    g.MaxFileHistoryCt = 3;
    Activate_INI_Data();
    QCOMPARE(g.FileHistory, (QStringList{"g", "f", "e"}));
    QCOMPARE(g.FileHistoryCt, short(3));

    // Turning history off and applying the settings again empties both the list and the count.
    g.RemFileHistory = 0;
    Activate_INI_Data();
    QVERIFY(g.FileHistory.isEmpty());
    QCOMPARE(g.FileHistoryCt, short(0));
}

void TestDocuments::recentMenuEntries()
{
    // An empty history hides the separator and yields no items.
    QVERIFY(!Display_Last_Opened().separatorVisible);
    QVERIFY(Display_Last_Opened().items.isEmpty());

    QTemporaryDir dir;
    const QString present = dir.filePath(QStringLiteral("here.kvx"));
    const QString missing = dir.filePath(QStringLiteral("gone.kvx"));
    writeFile(present, "x");
    // The missing file is added first, so the present one is newest and takes entry 0.
    Add_To_Last_Open(missing);
    Add_To_Last_Open(present);

    const RecentFilesMenu menu = Display_Last_Opened();
    QVERIFY(menu.separatorVisible);
    QCOMPARE(menu.items.size(), 2);
    // Menu indices start at 10, while entry stays the 0-based history index; a path that no longer
    // exists is listed but disabled.
    QCOMPARE(menu.items.at(0).menuIndex, 10);
    QCOMPARE(menu.items.at(0).entry, 0);
    QCOMPARE(menu.items.at(0).caption, present);
    QVERIFY(menu.items.at(0).enabled);
    QCOMPARE(menu.items.at(1).menuIndex, 11);
    QCOMPARE(menu.items.at(1).entry, 1);
    QCOMPARE(menu.items.at(1).caption, missing);
    QVERIFY(!menu.items.at(1).enabled);
}

void TestDocuments::fileTypes_data()
{
    // ext is the upper-cased text after the last dot of the file name. A dot in a folder name does
    // not count, so "/p/v1.kvx/prog" has no extension.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("openSet");
    QTest::addColumn<int>("newLexSet");
    QTest::addColumn<int>("newOtherSet"); // params and token information
    // type is the DeviceKind integer, with 0 for anything unrecognised. When opening, all three
    // support sets equal openSet. For a new file only the lexer set follows the type, while params
    // and token info use set 0 for the device types and 4 otherwise.
    QTest::newRow("tvx") << "/p/a.tvx" << "TVX" << 1 << 0 << 0 << 0;
    QTest::newRow("kvx lower") << "/p/a.kvx" << "KVX" << 4 << 1 << 1 << 0;
    QTest::newRow("kvx upper") << "/p/A.KVX" << "KVX" << 4 << 1 << 1 << 0;
    QTest::newRow("fdx mixed") << "/p/a.Fdx" << "FDX" << 5 << 2 << 2 << 0;
    QTest::newRow("mvt") << "/p/a.b.mvt" << "MVT" << 6 << 3 << 3 << 0;
    QTest::newRow("txt") << "/p/a.txt" << "TXT" << 0 << 4 << 4 << 4;
    QTest::newRow("no extension") << "/p/v1.kvx/prog" << "" << 0 << 4 << 4 << 4;
    // Only an exact extension matches, so "KVXX" is not a Korvex file.
    QTest::newRow("longer extension") << "/p/a.kvxx" << "KVXX" << 0 << 4 << 4 << 4;
}

void TestDocuments::fileTypes()
{
    QFETCH(QString, path);
    QFETCH(QString, ext);
    QFETCH(int, type);
    QFETCH(int, openSet);
    QFETCH(int, newLexSet);
    QFETCH(int, newOtherSet);
    QCOMPARE(strFile_Extension(path), ext);
    // iFile_Type must accept the extension in lower case and with a leading dot.
    QCOMPARE(iFile_Type(ext.toLower()), DeviceKind(type));
    QCOMPARE(iFile_Type(QLatin1Char('.') + ext), DeviceKind(type));
    const EditorSupport open = editorSupportForOpen(ext);
    QCOMPARE(open.fileType, DeviceKind(type));
    QCOMPARE(open.paramsSet, openSet);
    QCOMPARE(open.lexSet, openSet);
    QCOMPARE(open.tokenInfoSet, openSet);
    const EditorSupport named = editorSupportForNew(ext);
    QCOMPARE(named.fileType, DeviceKind(type));
    QCOMPARE(named.lexSet, newLexSet);
    QCOMPARE(named.paramsSet, newOtherSet);
    QCOMPARE(named.tokenInfoSet, newOtherSet);
}

void TestDocuments::setFileTypeAttachesSets()
{
    GlobalState &g = G();
    // Builds the shared support sets, so that g.SvParams, g.SvTokenInfo and g.SvLex have entries
    // to compare against.
    g.createEditorSupport();
    FakeEditWindow w;
    setSlots(g.EditDocs, g.EditWindows, g.DocCt, QStringLiteral("o"));
    g.EditWindows[1] = &w;
    g.CurEditIdx = 1;

    QCOMPARE(strNew_File_Extension(QStringLiteral("/p/new.fdx")), QStringLiteral("FDX"));
    // Set_FileType works on the current edit slot and its window. FDX gives file type 5, lexer set
    // 2, and params and token info from set 0, as editorSupportForNew expects.
    Set_FileType(strNew_File_Extension(QStringLiteral("/p/new.fdx")));
    QCOMPARE(g.EditDocs.at(1).FileType, short(5));
    QCOMPARE(w.view->Params(), g.SvParams(0));
    QCOMPARE(w.view->TokenInfo(), g.SvTokenInfo(0));
    QCOMPARE(w.view->LexParams(), g.SvLex(2));

    // TXT sets the type back to 0 and moves all three sets to 4.
    Set_FileType(QStringLiteral("TXT"));
    QCOMPARE(g.EditDocs.at(1).FileType, short(0));
    QCOMPARE(w.view->Params(), g.SvParams(4));
    QCOMPARE(w.view->TokenInfo(), g.SvTokenInfo(4));
    QCOMPARE(w.view->LexParams(), g.SvLex(4));

    // Attaching directly uses the open sets, here set 3 for a lower-case mvt extension.
    Attach_Editor_Support(w.view, editorSupportForOpen(QStringLiteral("mvt")));
    QCOMPARE(w.view->Params(), g.SvParams(3));
    QCOMPARE(w.view->LexParams(), g.SvLex(3));
}

// Files before and after, as "name=content" sorted by name.
void TestDocuments::backup_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    // The file stays where it is: only once a new one is complete does it replace it.
    QTest::newRow("extension") << "prog.kvx" << QStringList{"prog.kvx=new"}
                               << QStringList{"prog.bak=new", "prog.kvx=new"};
    // An older backup is overwritten with the current content.
    QTest::newRow("older backup replaced")
        << "prog.kvx" << QStringList{"prog.bak=old", "prog.kvx=new"} << QStringList{"prog.bak=new", "prog.kvx=new"};
    // Without a dot ".bak" is appended. With several dots only the last extension is replaced, so
    // a.b.mvt backs up to a.b.bak.
    QTest::newRow("no dot") << "prog" << QStringList{"prog=new"} << QStringList{"prog=new", "prog.bak=new"};
    QTest::newRow("no dot, older backup replaced")
        << "prog" << QStringList{"prog=new", "prog.bak=old"} << QStringList{"prog=new", "prog.bak=new"};
    QTest::newRow("last dot only") << "a.b.mvt" << QStringList{"a.b.mvt=new"}
                                   << QStringList{"a.b.bak=new", "a.b.mvt=new"};
    // A file that does not exist, a file already named .bak and an empty path all return true and
    // leave the folder untouched.
    QTest::newRow("missing file") << "prog.kvx" << QStringList{"prog.bak=old"} << QStringList{"prog.bak=old"};
    QTest::newRow("already a backup name") << "prog.bak" << QStringList{"prog.bak=x"} << QStringList{"prog.bak=x"};
    QTest::newRow("empty path") << "" << QStringList{"prog.kvx=x"} << QStringList{"prog.kvx=x"};
}

void TestDocuments::backup()
{
    QFETCH(QString, name);
    QFETCH(QStringList, before);
    QTemporaryDir dir;
    // Each "name=content" entry is written out as a file to build the folder's starting state.
    for (const QString &f : before)
        writeFile(dir.filePath(f.section(u'=', 0, 0)), f.section(u'=', 1).toLatin1());

    // The reason starts non-empty to prove that a successful backup clears it.
    QString reason = QStringLiteral("stale");
    // An empty name is passed as an empty path, not as the temporary folder itself.
    QVERIFY(Backup_File(name.isEmpty() ? QString() : dir.filePath(name), &reason));
    QCOMPARE(reason, QString());
    QTEST(filesIn(dir.path()), "after");
}

void TestDocuments::backupFailureKeepsFile()
{
    // The backup name is one character too long for the file system, so the
    // backup fails whatever the user's rights.
    QTemporaryDir dir;
    // 252 characters plus ".kv" make a 255-character name, and the backup name, ending in ".bak",
    // has 256.
    const QString path = dir.filePath(QString(252, u'p') + QStringLiteral(".kv"));
    writeFile(path, "keep");
    QString reason;
    // The failed backup reports a reason, keeps the file's content and leaves no partial backup,
    // so the folder still holds one file.
    QVERIFY(!Backup_File(path, &reason));
    QVERIFY2(reason.contains(QStringLiteral("could not be made")), qPrintable(reason));
    QCOMPARE(readFile(path), QByteArray("keep"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void TestDocuments::writerKeepsBackupAndMode()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prog.kvx"));
    writeFile(path, "old");
    writeFile(dir.filePath(QStringLiteral("prog.bak")), "older");
    // Group read is part of the mode to check that the writer carries over bits beyond the
    // owner's.
    const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(path, mode));
    // The bits stored with the file, not what they mean for the current user.
    const auto modeOf = [&] { return QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser); };
    QString reason;

    // Without a backup the older one stays; the file keeps its mode.
    QVERIFY(writeDocument(path, "new", KeepBackup::No, &reason));
    QCOMPARE(filesIn(dir.path()), (QStringList{"prog.bak=older", "prog.kvx=new"}));
    QCOMPARE(modeOf(), mode);

    // With a backup, the previous content "new" becomes prog.bak before "newer" is written, and
    // the reason is cleared.
    QVERIFY(writeDocument(path, "newer", KeepBackup::Yes, &reason));
    QCOMPARE(filesIn(dir.path()), (QStringList{"prog.bak=new", "prog.kvx=newer"}));
    QCOMPARE(modeOf(), mode);
    QCOMPARE(reason, QString());

    // A backup that cannot be made (a folder of that name): nothing written.
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("prog.bak"))));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("prog.bak")));
    QVERIFY(!writeDocument(path, "newest", KeepBackup::Yes, &reason));
    // The reason names the backup path, and the document keeps its previous content.
    QVERIFY2(reason.contains(QStringLiteral("prog.bak")), qPrintable(reason));
    QCOMPARE(readFile(path), QByteArray("newer"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{"prog.bak", "prog.kvx"}));

    // A read-only file is never replaced, even where the folder would allow it.
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(path, readOnly));
    QVERIFY(!writeDocument(path, "newest", KeepBackup::No, &reason));
    QVERIFY2(reason.contains(QStringLiteral("read-only")), qPrintable(reason));
    QCOMPARE(readFile(path), QByteArray("newer"));
    // The refused write leaves the file's read-only mode as it was.
    QCOMPARE(modeOf(), readOnly);
}

void TestDocuments::writerFailureChangesNothing_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("error");
    QTest::addColumn<qsizetype>("size");
    // step is the integer of WriteStep, count is the 1-based call of that step that fails, and
    // error is the errno to inject. A size of 3*DocumentWriteChunk+1 needs four writes, so failing
    // the third one tests a failure in the middle of the data.
    const int write = int(WriteStep::Write);
    QTest::newRow("first write, disk full") << write << 1 << ENOSPC << qsizetype(6000);
    QTest::newRow("third of four writes, disk full") << write << 3 << ENOSPC << 3 * DocumentWriteChunk + 1;
    QTest::newRow("fsync, I/O error") << int(WriteStep::Sync) << 1 << EIO << qsizetype(6000);
    QTest::newRow("close, quota") << int(WriteStep::Close) << 1 << EDQUOT << qsizetype(6000);
}

void TestDocuments::writerFailureChangesNothing()
{
    QFETCH(int, step);
    QFETCH(int, count);
    QFETCH(int, error);
    QFETCH(qsizetype, size);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prog.kvx"));
    writeFile(path, "old");
    writeFile(dir.filePath(QStringLiteral("prog.bak")), "older");
    int writes = 0;
    // The hook gets each step with its call number and returns an errno to fail it, or 0 to let it
    // pass; it also counts the write calls.
    const WriteFaultHook previous = setWriteFaultHook([&](WriteStep s, int n) {
        writes += s == WriteStep::Write;
        return int(s) == step && n == count ? error : 0;
    });

    QString reason;
    const bool written = writeDocument(path, QByteArray(size, 'x'), KeepBackup::Yes, &reason);
    // The previous hook is restored before any check, because a failing QVERIFY returns at once
    // and would leave the hook in place for later tests.
    setWriteFaultHook(previous);
    QVERIFY(!written);
    // The reason is the system's text for the injected errno.
    QCOMPARE(reason, QString::fromLocal8Bit(std::strerror(error)));
    // Both the document and the older backup stay untouched, even though a backup was requested.
    QCOMPARE(filesIn(dir.path()), (QStringList{"prog.bak=older", "prog.kvx=old"}));
    // The write count shows that the writer stopped at the failing call instead of carrying on.
    if (step == int(WriteStep::Write))
        QCOMPARE(writes, count);
}

QTEST_MAIN(TestDocuments)
#include "tst_documents.moc"
