#include "texthelpers.h"

#include <limits>

namespace qmx {

qint32 lHex_To_Long(const QString &text, bool *ok)
{
    if (ok)
        *ok = true;
    // Horner's form gives the same sum as the per-position rule. Once the
    // running value leaves the 32-bit range it only grows (|16r| outruns any
    // one character's value), so stopping there is exact.
    qint64 r = 0;
    for (const QChar ch : text) {
        const int code = ch.toUpper().unicode();
        const int value = code < 65 ? code - 48 : code - 55;
        r = r * 16 + value;
        if (r > std::numeric_limits<qint32>::max() || r < std::numeric_limits<qint32>::min()) {
            if (ok)
                *ok = false;
            return 0;
        }
    }
    return qint32(r);
}

QString strTrim_Line_Ends(QString &text)
{
    QString out;
    out.reserve(text.size());
    qsizetype segStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        qsizetype end = i;
        while (end > segStart && text.at(end - 1) == QLatin1Char(' '))
            --end;
        out += QStringView(text).mid(segStart, end - segStart);
        out += c;
        segStart = i + 1;
    }
    out += QStringView(text).mid(segStart);
    text = out;
    return out;
}

qsizetype lastPathSeparator(const QString &path)
{
    return qMax(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
}

QString strFile_Title(const QString &path)
{
    return path.mid(lastPathSeparator(path) + 1);
}

} // namespace qmx
