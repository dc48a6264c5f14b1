#pragma once

#include "testfiles.h"

#include <QByteArray>
#include <QString>

namespace qmx::test {

// The bytes of one direction of qmx-devsim's traffic log ("... IN  70 72 0d |pr.|"):
// direction " IN  " for what it received, " OUT " for what it sent.
inline QByteArray simLogBytes(const QString &logPath, const char *direction)
{
    QByteArray bytes;
    for (const QByteArray &line : readFile(logPath).split('\n')) {
        const qsizetype at = line.indexOf(direction);
        const qsizetype open = line.indexOf(" |", at);
        if (at > 0 && open > at)
            bytes += QByteArray::fromHex(line.mid(at + 5, open - at - 5));
    }
    return bytes;
}

} // namespace qmx::test
