#pragma once

#include <QMap>
#include <QString>

namespace qmx {

// Which device a serial port number stands for. Port n is /dev/ttyS(n-1) on
// Linux and COMn on Windows unless the operator mapped it elsewhere (a USB
// adapter such as /dev/ttyUSB0, a pseudo-terminal, a by-id link).
class PortMap {
public:
    // The mapped path, or the default one; empty for numbers below 1.
    QString devicePath(int port) const;
    static QString defaultPath(int port);

    // Maps a port; the default path or an empty one removes the mapping.
    void setPath(int port, const QString &path);
    // Only the ports whose device differs from the default.
    QMap<int, QString> overrides() const { return m_paths; }
    void clear() { m_paths.clear(); }

    friend bool operator==(const PortMap &, const PortMap &) = default;

private:
    QMap<int, QString> m_paths;
};

// Where udev keeps names for USB serial adapters made of maker, model and
// serial number: the same adapter has the same name whichever ttyUSB number
// it gets, across replugs and reboots.
QString serialByIdDir();
// The link in byIdDir that leads to devicePath; empty when there is none.
QString byIdName(const QString &devicePath, const QString &byIdDir = serialByIdDir());

} // namespace qmx
