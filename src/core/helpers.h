#pragma once

#include "docwriter.h"
#include "globals.h"
#include "texthelpers.h"

#include <QString>

class QFontMetrics;

namespace qmx {

// Caption text for a document path by the FullName / UseFileName options.
QString strDisplay_Name(const QString &path, const QString &fallback);

// Path shortened for a caption of the given window width (twips) when full
// names are shown; unchanged otherwise.
QString strCompact_Path(const QString &path, qint32 widthTwips, const QFontMetrics &fm);

// Path shortened in the middle (whole folders replaced by "...") to fit the
// pixel width in the given font; any length works.
QString strFit_Path(const QString &path, const QFontMetrics &fm, int pixelWidth);

// Bit 0 bold, bit 1 italic of a style index in DocStyles[docStyle].
short iToken_Style(int docStyle, int styleIndex);

// Terminal window sized around its screen, status bar and function-key bar.
CommWindowLayout commWindowLayout(const CommWindowMetrics &m, bool funcKeysShown);
void Size_Comm_Window(int commIdx = -1);

// Asks to save a modified document; true when the caller may go on.
bool bSave_Changes(int editIdx);

// Writes the editor's text as CR LF lines with trailing blanks removed,
// through writeDocument (keeping the old file as its backup when asked). On
// failure the old file and its backup are untouched, the reason is shown,
// the document stays modified and the result is false. A read-only file is
// not written: the operator is offered Save As instead (false here too).
bool Save_Edit_File(int editIdx, const QString &path, KeepBackup backup = KeepBackup::No);

} // namespace qmx
