#pragma once

#include <QByteArray>
#include <QString>

namespace qmx::cp1252 {

// Windows-1252 text as operators' files and devices use it. The five bytes
// 1252 leaves undefined decode to the C1 code points of the same value, so
// every byte sequence survives a decode/encode round trip unchanged.
QString decode(QByteArrayView bytes);
// Characters outside the code page become '?'.
QByteArray encode(QStringView text);

} // namespace qmx::cp1252
