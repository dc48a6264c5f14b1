#pragma once

#include <QByteArray>
#include <QString>

// Windows-1252 text as operators' files and devices use it: program files,
// the preferences file, and the 8-bit characters serial devices send and the
// terminal shows and types. The five bytes 1252 leaves undefined (81, 8D, 8F,
// 90, 9D) map to the C1 code points of the same value, so every byte
// sequence survives a decode/encode round trip unchanged.

namespace qmx {

// Unicode character for an 8-bit code.
char16_t AnsiToUnicode(unsigned char code);
// 8-bit code for a Unicode character, or -1 when there is none.
int UnicodeToAnsi(char32_t ch);

namespace cp1252 {
QString decode(QByteArrayView bytes);
// Characters outside the code page become '?'.
QByteArray encode(QStringView text);
} // namespace cp1252

// Text as the port sends it, one byte per character ('?' outside the code page).
inline QByteArray TextToPortBytes(const QString &text) { return cp1252::encode(text); }
inline QByteArray CharToPortByte(QChar ch) { return cp1252::encode(QStringView(&ch, 1)); }

} // namespace qmx
