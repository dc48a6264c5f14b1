#pragma once

#include <QString>

namespace qmx {

// "3.001.005" from major 3, minor 1, revision 5.
inline QString formatVersion(int major, int minor, int revision)
{
    return QStringLiteral("%1.%2.%3")
        .arg(major)
        .arg(minor, 3, 10, QLatin1Char('0'))
        .arg(revision, 3, 10, QLatin1Char('0'));
}

// Numeric value of the leading number: "3.001.005" -> 3.001.
float versionNumber(const QString &versionText);

inline QString programVersion()
{
    return formatVersion(QMX_VERSION_MAJOR, QMX_VERSION_MINOR, QMX_VERSION_PATCH);
}

} // namespace qmx
