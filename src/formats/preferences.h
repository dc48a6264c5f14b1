#pragma once

#include "globalrecords.h"
#include "profile.h"

#include <QString>
#include <QStringView>

namespace qmx {

// The main window's values in [Setup]; the caller applies them to its window.
struct MainWindowPrefs {
    short State = stateCode(WindowState::Maximised);
    qint32 Left = 0, Top = 0, Width = 12045, Height = 7785;
};

// Limits a file cannot push the window tables beyond.
constexpr short MaxEditWindows = 64;
constexpr short MaxCommWindows = MaxCommSlots;
constexpr short MaxFuncKeyGroups = 100;

// Records 1.. of EditDocs (kind 1) or CommDocs (kind 2) whose State is not
// negative; 0 for any other kind.
short iCount_Open_Windows(const GlobalRecords &g, ChildKind kind);

// A stored function key: label, the separator (character 149, else the first
// tab), command. Without a separator both parts are empty.
FuncKeyRec splitFuncKey(QStringView value);
QString joinFuncKey(const FuncKeyRec &key);
// Key "F" & k of the section, split.
FuncKeyRec Get_Func_Key_Entry(const Profile &p, QStringView section, int k);

// What a load found that the operator should be told.
struct PrefsLoadNotes {
    // The file exists but is no readable regular file: every value its default.
    bool unreadable = false;
    // Edit windows the file lists when that is more than MaxEditWindows
    // (only so many are kept), else 0.
    int editWindowsListed = 0;
};

// Fills the records from a parsed preferences file. Missing keys take
// their defaults; a value that does not fit its field keeps the field's
// previous value. EditDocs and CommDocs are sized to DocCt + 1 and
// CommCt + 1; windows are the caller's. `main` carries the main window's
// state in (the previous value) and out.
PrefsLoadNotes Load_Preferences_From(const Profile &p, GlobalRecords &g, MainWindowPrefs *main = nullptr);
// IniFileName := PrefsFileName, then reads that file (missing: all defaults).
PrefsLoadNotes Load_Preferences(GlobalRecords &g, MainWindowPrefs *main = nullptr);

// The whole preferences file for the current state: sections in their fixed
// order, open windows numbered 1..n without gaps after the templates.
Profile Preferences_Profile(const GlobalRecords &g, int mainWindowState);

// Makes StartDir current, then writes PrefsFileName atomically, keeping the
// previous file as its backup. On failure the old file is untouched, the
// result is false and *error gets the reason; the caller tells the operator.
bool Save_Preferences(GlobalRecords &g, int mainWindowState, QString *error = nullptr);

} // namespace qmx
