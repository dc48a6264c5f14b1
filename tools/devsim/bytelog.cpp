/*
 * Writes a timestamped log of traffic chunks and device notes to a file, flushing after each line.
 * Nothing is written until open succeeds.
 */
#include "bytelog.h"

#include <QDateTime>

namespace devsim {

bool ByteLog::open(const QString &path, QString *error)
{
    m_file.setFileName(path);
    // Truncate makes each run start a new log rather than append to the old one.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("cannot write the log %1: %2").arg(path, m_file.errorString());
        return false;
    }
    return true;
}

void ByteLog::record(const char *direction, const QByteArray &bytes)
{
    if (!m_file.isOpen() || bytes.isEmpty())
        return;
    const QByteArray time = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toLatin1();
    m_file.write(formatLine(time, direction, bytes));
    m_file.flush();
}

void ByteLog::note(const QByteArray &text)
{
    if (!m_file.isOpen())
        return;
    m_file.write(QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toLatin1() + ' ' + text + '\n');
    m_file.flush();
}

QByteArray ByteLog::formatLine(const QByteArray &time, const char *direction, const QByteArray &bytes)
{
    QByteArray text = bytes;
    for (char &c : text) {
        if (c < 32 || c > 126)
            c = '.';
    }
    // The direction is padded to three characters so the IN and OUT columns line up. The hex
    // column shows every byte, and the text column is the masked copy.
    return time + ' ' + QByteArray(direction).leftJustified(3) + ' ' + bytes.toHex(' ') + " |" + text + "|\n";
}

} // namespace devsim
