#pragma once

#include "kinds.h"

#include <QString>

namespace qmx {

// Keyword file of a document kind: "TAVO_ALL.rw" (1), "KORVEX_ALL.rw" (4),
// "FERDANE_ALL.rw" (5), "MV_ALL.rw" (6); empty for plain text.
QString keywordFileName(DeviceKind kind);
// Where a keyword file is looked for: the program directory, then the data
// directory beside it (../share/qmxterm) on Windows; the other way round
// elsewhere. The first candidate when none exists.
QString keywordFilePath(const QString &name);
// Editor-support set of a document kind: 0..3 for the device kinds, 4 text.
int editorSetOfKind(DeviceKind kind);

// Fills the kind's editor-support set from the document styles and its
// keyword file. False when configured, true when a step failed (a keyword
// file that cannot be read); a missing keyword file is no failure.
bool bConfig_Editor_Kind(DeviceKind kind);

// The kinds 1, 4, 5, 6 and 0 in that order, all of them; when any failed,
// or the preferences file could not be read (`prefsFailed`), "Corrupted or
// missing .INI or .RW File" is shown once. True when any kind failed.
bool Configure_Editor_Kinds(bool prefsFailed = false);

} // namespace qmx
