#pragma once

#include "hexfixture.h"
#include "testfiles.h"
#include "upgradefile.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

namespace qmx::test {

// The image a simulated boot loader received, from its log's
// "<time> IMAGE <address> <bytes>" lines; its "LINE" entries go to lines.
inline HexFileBuilder::Image loggedImage(const QString &logPath, QStringList *lines = nullptr)
{
    HexFileBuilder::Image image;
    const QList<QByteArray> log = readFile(logPath).split('\n');
    for (const QByteArray &entry : log) {
        const QList<QByteArray> f = entry.split(' ');
        if (lines && f.value(1) == "LINE")
            *lines << QString::fromLatin1(f.value(2) + ' ' + f.value(3));
        if (f.value(1) != "IMAGE" || f.size() != 4)
            continue;
        const quint32 at = f[2].toUInt(nullptr, 16);
        const QByteArray bytes = QByteArray::fromHex(f[3]);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            image[at + quint32(i)] = quint8(bytes[i]);
    }
    return image;
}

// What a controller must hold after an upgrade with the file: its data
// records by segment; a uTavo skips segment 0 below 0x8000 and gets the
// identity block at 0x1FFEC.
inline HexFileBuilder::Image upgradedImage(const QByteArray &file, bool uTavo, const QString &serial = QString(),
                                           const QString &config = QString())
{
    const UpgradeFile parsed = UpgradeFile::parse(file);
    HexFileBuilder::Image expected;
    quint32 base = 0;
    for (const HexRecord &r : parsed.records()) {
        if (r.is(HexRecordType::ExtendedSegment))
            base = (quint32(quint8(r.data[0])) << 8 | quint8(r.data[1])) * 16;
        if (!r.is(HexRecordType::Data) || (uTavo && base == 0 && r.address < 0x8000))
            continue;
        for (int i = 0; i < r.count; ++i)
            expected[base + r.address + quint32(i)] = quint8(r.data[i]);
    }
    if (uTavo) {
        const QByteArray identity = QByteArray::fromHex(identityBlock(serial, config));
        for (int i = 0; i < 16; ++i)
            expected[0x1FFEC + quint32(i)] = quint8(identity[i]);
    }
    return expected;
}

// The end-to-end upgrade cases: a uTavo boot loader that refuses record 7
// once, and a second-class Korvex boot loader; the columns device, simArgs,
// file, serial and config.
inline void addUpgradeCases()
{
    QTest::addColumn<short>("device");
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("config");
    QTest::newRow("uTavo, record 7 refused once")
        << short(1)
        << QStringList{QStringLiteral("--device"), QStringLiteral("utavo-boot"), QStringLiteral("--core"), QStringLiteral("1.0"),
                       QStringLiteral("--version"), QStringLiteral("2.0"), QStringLiteral("--serial"),
                       QStringLiteral("SN00000777"), QStringLiteral("--config"), QStringLiteral("C42"),
                       QStringLiteral("--nak"), QStringLiteral("7")}
        << uTavoFile(4096, 1.0f, 2.5f, true).bytes() << QStringLiteral("SN00000777") << QStringLiteral("C42");
    QTest::newRow("Korvex, second-class boot loader")
        << short(4)
        << QStringList{QStringLiteral("--device"), QStringLiteral("kvi-boot"), QStringLiteral("--boot"), QStringLiteral("3.5"),
                       QStringLiteral("--version"), QStringLiteral("3.1"), QStringLiteral("--serial"),
                       QStringLiteral("KV-0000000012345")}
        << kviFile(4096, 3, 200, 'I').bytes() << QStringLiteral("KV-0000000012345") << QString();
}

// The current row of addUpgradeCases(), its file written to a folder of its
// own where the simulator's log goes too.
struct UpgradeCase {
    short device = *static_cast<short *>(QTest::qData("device", ::qMetaTypeId<short>()));
    QStringList simArgs = *static_cast<QStringList *>(QTest::qData("simArgs", ::qMetaTypeId<QStringList>()));
    QByteArray file = *static_cast<QByteArray *>(QTest::qData("file", ::qMetaTypeId<QByteArray>()));
    QString serial = *static_cast<QString *>(QTest::qData("serial", ::qMetaTypeId<QString>()));
    QString config = *static_cast<QString *>(QTest::qData("config", ::qMetaTypeId<QString>()));
    QTemporaryDir dir;
    QString logPath = dir.filePath(QStringLiteral("sim.log"));
    QString filePath = dir.filePath(QStringLiteral("upgrade.qmx"));

    UpgradeCase() { writeFile(filePath, file); }
    // The simulator's arguments with its log.
    QStringList simulatorArgs() const { return simArgs + QStringList{QStringLiteral("--log"), logPath}; }
    bool uTavo() const { return device == 1; }
    // After the simulator stopped: what it received is the file's image.
    void verifyImage() const
    {
        QStringList lines;
        const HexFileBuilder::Image received = loggedImage(logPath, &lines);
        const HexFileBuilder::Image expected = upgradedImage(file, uTavo(), serial, config);
        QCOMPARE(received.size(), expected.size());
        QVERIFY(received == expected);
        if (uTavo()) {
            QCOMPARE(lines.filter(QStringLiteral(" NAK")).size(), 1);
            QCOMPARE(lines.last(), QStringLiteral("::r ACK"));
        }
    }
};

} // namespace qmx::test
