/*
 * Turns serial port numbers into device paths. A map holds only the paths that differ from the
 * platform default. byIdName finds the udev by-id link that resolves to a given device.
 */
#include "portmap.h"

#include <QDir>
#include <QFileInfo>

namespace qmx {

QString PortMap::defaultPath(int port)
{
    if (port < 1)
        return {};
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(port);
#else
    // Port numbers start at 1 and Linux names at 0, so port 1 is /dev/ttyS0; Windows keeps the
    // number, as in COM1.
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
#endif
}

QString PortMap::devicePath(int port) const
{
    return m_paths.value(port, defaultPath(port));
}

void PortMap::setPath(int port, const QString &path)
{
    if (port < 1)
        return;
    const QString trimmed = path.trimmed();
    // Storing only real differences keeps overrides() free of entries that merely repeat the
    // default.
    if (trimmed.isEmpty() || trimmed == defaultPath(port))
        m_paths.remove(port);
    else
        m_paths.insert(port, trimmed);
}

QString serialByIdDir()
{
    return QStringLiteral("/dev/serial/by-id");
}

QString byIdName(const QString &devicePath, const QString &byIdDir)
{
    // canonicalFilePath resolves links and is empty for a path that does not exist, so an absent
    // device never matches any link.
    const QString device = QFileInfo(devicePath).canonicalFilePath();
    if (device.isEmpty() || byIdDir.isEmpty())
        return {};
    // Device nodes and dangling links count as "system" entries.
    const QFileInfoList links = QDir(byIdDir).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                                                          QDir::Name);
    for (const QFileInfo &link : links) {
        if (link.isSymLink() && link.canonicalFilePath() == device)
            return link.absoluteFilePath();
    }
    return {};
}

} // namespace qmx
