#pragma once

#include <QString>
#include <QtGlobal>

namespace qmx {

// Hex text to a 32-bit value by the classic rule: each character counts
// (upper-cased code - 48, or - 55 from 'A' on) times its power of 16; no
// character is rejected ('G' counts 16). A value outside the signed 32-bit
// range gives 0 with *ok false, never an overflow.
qint32 lHex_To_Long(const QString &text, bool *ok = nullptr);

// Blanks directly before each CR or LF are removed; the breaks stay as they are.
QString strTrim_Line_Ends(QString &text);

// Index of the last path separator ('\\' or '/'), -1 without one.
qsizetype lastPathSeparator(const QString &path);

// The text after the last path separator ('\\' or '/'), or all of it.
QString strFile_Title(const QString &path);

} // namespace qmx
