#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace devsim {

// Records the traffic, one line per chunk:
//   2025-03-01T10:15:02.431 IN  70 72 20 62 64 0d |pr bd.|
// IN is what the client sent, OUT what the device answered; bytes outside
// 32..126 show as "." in the text column. Each line is flushed, so the log
// is complete even when the simulator is killed.
class ByteLog {
public:
    bool open(const QString &path, QString *error);
    bool isOpen() const { return m_file.isOpen(); }
    void record(const char *direction, const QByteArray &bytes);
    // A device's own line: "<time> <text>".
    void note(const QByteArray &text);

    static QByteArray formatLine(const QByteArray &time, const char *direction, const QByteArray &bytes);

private:
    QFile m_file;
};

} // namespace devsim
