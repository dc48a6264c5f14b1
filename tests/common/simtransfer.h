#pragma once

#include "testfiles.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace qmx::test {

// What the simulated uTavo holds at start, as an upload of everything writes it.
inline const QByteArray kSimUTavoUpload =
    "'[VARIABLES]\r\nVAR V1 = 0\r\nVAR V2 = 1500\r\nVAR V3 = -25\r\n"
    "'[FLAGS]\r\nFLG F1 = 1\r\nFLG F2 = 0\r\n"
    "'[PROGRAMS]\r\nPGM 00001\r\n00000 LBL MAIN\r\n00001 MOVE X 100\r\n00002 WAIT 50\r\n"
    "00003 END\r\n        PGM\r\n'[END]\r\n";

// The lines the simulator received: the "LINE <text>" notes of its log.
inline QList<QByteArray> simReceivedLines(const QString &logPath)
{
    QList<QByteArray> lines;
    for (const QByteArray &entry : readFile(logPath).split('\n')) {
        const qsizetype at = entry.indexOf(" LINE ");
        if (at >= 0)
            lines << entry.mid(at + 6);
    }
    return lines;
}

} // namespace qmx::test
