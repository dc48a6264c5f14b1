/*
 * Converts between Windows-1252 bytes and Unicode. Codes below 0x80 and from 0xA0 to 0xFF map to
 * the same code point, and only 0x80..0x9F go through the 32-entry table.
 */
#include "cp1252.h"

#include <array>

namespace qmx {

namespace {
// 0x80..0x9F; undefined positions keep their C1 value.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
} // namespace

char16_t AnsiToUnicode(unsigned char code)
{
    // For example, 0x41 returns 0x41, while 0x85 returns kHigh[5].
    return (code >= 0x80 && code < 0xA0) ? kHigh[code - 0x80] : char16_t(code);
}

int UnicodeToAnsi(char32_t ch)
{
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF))
        return int(ch);
    // Linear search over the 32 entries; the C1 code points kept in the table also map back to
    // their own byte.
    for (int i = 0; i < 32; ++i) {
        if (kHigh[size_t(i)] == ch)
            return 0x80 + i;
    }
    // Code points above 0xFF that are not in the table land here.
    return -1;
}

namespace cp1252 {

// Whole files go through these two: the common case stays a plain copy.
QString decode(QByteArrayView bytes)
{
    // One character per byte, so the output is sized up front and filled in place.
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        d[i] = (b >= 0x80 && b < 0xA0) ? QChar(kHigh[b - 0x80]) : QChar(b);
    }
    return out;
}

QByteArray encode(QStringView text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    char *d = out.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            d[i] = char(c);
            continue;
        }
        const int code = UnicodeToAnsi(c);
        d[i] = code < 0 ? '?' : char(code);
    }
    return out;
}

} // namespace cp1252

} // namespace qmx
