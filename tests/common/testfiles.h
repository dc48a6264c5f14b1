#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtTest>

namespace qmx::test {

// Whole file; a marker that no real file here holds when it cannot be opened,
// so a missing file never compares equal to an empty one.
inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Replaces the file with bytes; fails the calling test when that cannot be done.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

} // namespace qmx::test
