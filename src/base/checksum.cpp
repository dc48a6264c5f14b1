/*
 * Computes the checksum character appended after text from its Windows-1252 codes.
 */
#include "checksum.h"

#include "cp1252.h"

namespace qmx {

QChar FuncKeyChecksum(const QString &preceding)
{
    qint64 sum = 0;
    for (const QChar ch : preceding) {
        const int code = UnicodeToAnsi(ch.unicode());
        sum += code < 0 ? '?' : code;
    }
    // For a sum of 300: -300 % 128 is -44, plus 128 gives 84, plus 128 gives 212, and 300 + 212 =
    // 512.
    const int code = int(((-sum) % 128 + 128) % 128) + 128;
    return QChar(AnsiToUnicode((unsigned char)code));
}

} // namespace qmx
