// The upgrade file: its checks before anything is sent, the first pass over
// it, the version forms and the records the program builds.
#include "hexfixture.h"
#include "testfiles.h"
#include "upgradefile.h"

#include <QtTest>

using namespace qmx;
using qmx::test::HexFileBuilder;

namespace {

// Sum of all bytes of a record line, checksum included: 0 when it is sound.
int byteSum(const QByteArray &record)
{
    // mid(1) drops the leading colon and fromHex turns each digit pair into one byte. The end
    // record ":00000001FF" gives the bytes 00 00 00 01 FF, which add up to 0x100. The mask below
    // brings that to 0.
    const QByteArray bytes = QByteArray::fromHex(record.mid(1));
    int sum = 0;
    for (const char b : bytes)
        sum += quint8(b);
    return sum & 0xFF;
}

} // namespace

// QtTest runs each private slot as a test. A slot ending in _data fills a table, and the slot of
// the same name reads it with QFETCH, once per row.
class TestUpgradeFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void damagedFilesAreRefused_data();
    void damagedFilesAreRefused();
    void linesAndRecords();
    void fixturesPass();
    void scanCountsWhatIsSent_data();
    void scanCountsWhatIsSent();
    void scanReadsVersionsAndLaterRecordsWin();
    void wordPairVersion_data();
    void wordPairVersion();
    void singleVersion_data();
    void singleVersion();
    void identityRecordForAB();
    void identityBlockCutsTheConfiguration();
    void patchIdentity();
};

void TestUpgradeFile::damagedFilesAreRefused_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    const QByteArray head = ":020000020000FC\r\n";
    const QByteArray good = HexFileBuilder::record(0, 0x8000, "\x01\x02\x03\x04");
    // Begins with a line break so it also ends the record before it, then adds the end-of-file
    // record.
    const QByteArray end = "\r\n:00000001FF\r\n";
    using K = UpgradeFileFault::Kind;
    // The checksum is the two's complement of the byte sum. Here 04+80+01+02+03+04 is 0x8E, and
    // 0x100 - 0x8E gives the 72 the message asks for.
    QTest::newRow("checksum") << head + ":048000000102030400" + end << int(K::Checksum)
                              << "line 2: the checksum is 00, its bytes need 72";
    // The good record is 19 characters. Cutting its last checksum digit leaves 17 digits after the
    // colon, which cannot form whole bytes.
    QTest::newRow("odd length") << head + good.chopped(1) + end << int(K::OddLength)
                                << "line 2: the record has an odd number of digits (17)";
    // Characters are counted from 1, with the colon as character 1. The eight digits of count,
    // address and type take characters 2 to 9, and 0, 1, 0 take 10 to 12, so G is character 13.
    QTest::newRow("not hex") << head + ":04800000010G030472" + end << int(K::NotHex)
                             << "line 2: character 13 (\"G\") is not a hexadecimal digit";
    // A blank after the checksum is refused as a non-hex character rather than trimmed. It is
    // character 20, just past the 19-character record.
    QTest::newRow("trailing blank") << head + good + ' ' + end << int(K::NotHex)
                                    << "line 2: character 20 (\" \") is not a hexadecimal digit";
    // The literal is split after \x01 because a hex escape would otherwise swallow the digits that
    // follow. A control character is shown as <01> instead of in quotes.
    QTest::newRow("control character") << head + ":0480000001\x01" "030472" + end << int(K::NotHex)
                                       << "line 2: character 12 (<01>) is not a hexadecimal digit";
    // 18 digits minus the 10 for count, address, type and checksum leave 8 digits, which is 4
    // bytes. The checksum 71 fits the count 05 (sum 0x8F), so only the count mismatch is reported.
    QTest::newRow("count longer than line") << head + ":058000000102030471" + end << int(K::CountMismatch)
                                            << "line 2: the byte count is 5 but the line holds 4 data bytes";
    // With count 03 the sum is 0x8D and checksum 73 fits it, so again only the count is wrong.
    QTest::newRow("count shorter than line") << head + ":038000000102030473" + end << int(K::CountMismatch)
                                             << "line 2: the byte count is 3 but the line holds 4 data bytes";
    // Ten digits is the least a record can hold: two for the count, four for the address, two for
    // the type and two for the checksum. The end record without its FF has only eight.
    QTest::newRow("too short") << head + ":00000001" + end << int(K::TooShort)
                               << "line 2: the record is too short (8 digits, at least 10 needed)";
    QTest::newRow("mark alone") << head + ":" + end << int(K::TooShort)
                                << "line 2: the record is too short (0 digits, at least 10 needed)";
    QTest::newRow("no end record") << head + good + "\r\n" << int(K::NoEndRecord)
                                   << "the file ends after line 2 without an end-of-file record";
    QTest::newRow("empty file") << QByteArray() << int(K::NoEndRecord)
                                << "the file ends after line 0 without an end-of-file record";
    QTest::newRow("damage after the end record") << head + end + ":048000000102030400\r\n" << int(K::Checksum)
                                                 << "line 4: the checksum is 00, its bytes need 72";
    QTest::newRow("line numbers count every line") << "text\n\n\r\n" + head + ":048000000102030400" + end
                                                   << int(K::Checksum) << "line 5: the checksum is 00, its bytes need 72";
}

// A refused file yields no records at all, not even those before the fault, and its longer message
// embeds the short text.
void TestUpgradeFile::damagedFilesAreRefused()
{
    QFETCH(QByteArray, file);
    QFETCH(int, kind);
    QFETCH(QString, text);
    const UpgradeFile parsed = UpgradeFile::parse(file);
    QVERIFY(!parsed.isValid());
    QVERIFY(parsed.records().isEmpty());
    QCOMPARE(int(parsed.fault()->kind), kind);
    QCOMPARE(parsed.fault()->text(), text);
    QVERIFY(parsed.fault()->message().contains(text));
}

void TestUpgradeFile::linesAndRecords()
{
    // CR, LF and CR LF all end lines; lines that are no records are dropped;
    // lower-case digits are digits; other record types are kept (and skipped later).
    const QByteArray file = "; made by hand\r:04800000abcdef0114\n  :00000001FF\r\n"
                            ":02000004ABCD82\r\n:00000001ff";
    const UpgradeFile parsed = UpgradeFile::parse(file);
    QVERIFY2(parsed.isValid(), qPrintable(parsed.fault() ? parsed.fault()->text() : QString()));
    QCOMPARE(parsed.records().size(), 3);
    const HexRecord &data = parsed.records().at(0);
    QCOMPARE(data.line, 2);
    QCOMPARE(data.text, QByteArray(":04800000abcdef0114"));
    QCOMPARE(data.address, quint16(0x8000));
    QCOMPARE(data.data, QByteArray("\xAB\xCD\xEF\x01"));
    QCOMPARE(parsed.records().at(1).type, quint8(4));
    QCOMPARE(parsed.records().at(2).line, 5);
    QVERIFY(parsed.records().at(2).is(HexRecordType::EndOfFile));
}

// The fixture folder comes from the QMX_SOURCE_DIR environment variable, so the files are found
// only when it points at the source tree.
void TestUpgradeFile::fixturesPass()
{
    // The fuzzer's seeds, files as a maker writes them (CR LF and LF lines).
    const QString dir = qEnvironmentVariable("QMX_SOURCE_DIR") + QStringLiteral("/tests/upgrade/fixtures/");
    const UpgradeFile uTavo = UpgradeFile::parse(qmx::test::readFile(dir + QStringLiteral("utavo.qmx")));
    QVERIFY(uTavo.isValid());
    UpgradeScan scan = scanUpgradeFile(uTavo, UpgradeFamily::UTavo);
    QCOMPARE(scan.totalBytes, 64 + 0x60 + 28);
    QCOMPARE(scan.fileCore, QStringLiteral("1.000"));
    QCOMPARE(scan.upgradeVersionText, QStringLiteral("2.500"));
    const UpgradeFile kvi = UpgradeFile::parse(qmx::test::readFile(dir + QStringLiteral("kvi.qmx")));
    QVERIFY(kvi.isValid());
    scan = scanUpgradeFile(kvi, UpgradeFamily::Kvi);
    QCOMPARE(scan.totalBytes, 96 + 4 + 4 + 6);
    QCOMPARE(scan.fileVersionText, QStringLiteral("3.210"));
    QCOMPARE(scan.modelLetter, 'I');
}

void TestUpgradeFile::scanCountsWhatIsSent_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("family");
    QTest::addColumn<bool>("hasData");
    QTest::addColumn<int>("total");
    // uTavo: segment 0 below 0x8000 is neither sent nor counted.
    const QByteArray mixed = HexFileBuilder()
                                 .fill(0x1000, 32)   // 32 bytes low, segment 0
                                 .fill(0x8000, 48)   // 48 bytes high
                                 .segment(0x1000)
                                 .fill(0x0000, 20)   // 20 bytes, upper segment
                                 .segment(0)
                                 .fill(0x7FF0, 16)   // low again
                                 .end()
                                 .bytes();
    // For uTavo, only the 48 bytes at 0x8000 in segment 0 and the 20 bytes of segment 0x1000
    // count: 48 + 20 = 68. The 32 bytes at 0x1000 and the 16 at 0x7FF0 lie below 0x8000 in segment
    // 0.
    QTest::newRow("uTavo skips low segment 0") << mixed << int(UpgradeFamily::UTavo) << true << 68;
    // KVI counts all four runs: 32 + 48 + 20 + 16 = 116.
    QTest::newRow("KVI counts everything") << mixed << int(UpgradeFamily::Kvi) << true << 116;
    // A segment record with no data record after it leaves hasData false.
    QTest::newRow("no data record") << HexFileBuilder().segment(0x1000).end().bytes() << int(UpgradeFamily::UTavo)
                                    << false << 0;
    // hasData is set by a low record even though the uTavo count leaves it out, so the two fields
    // can disagree.
    QTest::newRow("only low records: data, nothing counted")
        << HexFileBuilder().fill(0x0100, 16).end().bytes() << int(UpgradeFamily::UTavo) << true << 0;
}

void TestUpgradeFile::scanCountsWhatIsSent()
{
    QFETCH(QByteArray, file);
    QFETCH(int, family);
    QFETCH(bool, hasData);
    QFETCH(int, total);
    const UpgradeFile parsed = UpgradeFile::parse(file);
    QVERIFY(parsed.isValid());
    const UpgradeScan scan = scanUpgradeFile(parsed, UpgradeFamily(family));
    QCOMPARE(scan.hasData, hasData);
    QCOMPARE(scan.totalBytes, total);
}

void TestUpgradeFile::scanReadsVersionsAndLaterRecordsWin()
{
    // KVI: 0x7770 in any segment, 0xFF60 only in the upper one; a later record wins.
    HexFileBuilder kvi;
    kvi.data(0x7770, QByteArray("\x01\x00\x05\x00", 4))         // 1.005
        .data(0xFF60, QByteArray("\x09\x00\x09\x00", 4))        // segment 0: not a version
        .data(0xFF70, QByteArray("X\0\0\0\0\0", 6))             // segment 0: no model letter
        .segment(0x1000)
        .data(0xFF60, QByteArray("\x03\x00\x2A\x00", 4))        // 3.042
        .data(0xFF70, QByteArray("I\0\0\0\0\0", 6))
        .end();
    // The 0x7770 record gives 1.005 first, and the segment 0x1000 record at 0xFF60 then replaces
    // it with 3.042. The segment 0 records at 0xFF60 and 0xFF70 change nothing.
    UpgradeScan scan = scanUpgradeFile(UpgradeFile::parse(kvi.bytes()), UpgradeFamily::Kvi);
    QCOMPARE(scan.fileVersionText, QStringLiteral("3.042"));
    // QCOMPARE on doubles compares fuzzily, so the parsed 3.042 need not be bit-exact.
    QCOMPARE(scan.fileVersion, 3.042);
    QCOMPARE(scan.modelLetter, 'I');

    // uTavo: the 0xFFE4 record of the upper segment holds core and version.
    const HexFileBuilder uTavo = qmx::test::uTavoFile(256, 1.25f, 2.5f, true);
    scan = scanUpgradeFile(UpgradeFile::parse(uTavo.bytes()), UpgradeFamily::UTavo);
    // Core and version are printed with three decimals, so 1.25 becomes 1.250.
    QCOMPARE(scan.fileCore, QStringLiteral("1.250"));
    QCOMPARE(scan.upgradeVersionText, QStringLiteral("2.500"));
    QCOMPARE(scan.versionText(UpgradeFamily::UTavo), QStringLiteral("2.500"));
    QCOMPARE(scan.totalBytes, 256 + 64);

    HexFileBuilder lowOnly;
    lowOnly.data(0xFFE4, qmx::test::floatBytes(1) + qmx::test::floatBytes(2)).end();
    // Without a segment record, the 0xFFE4 record sits in segment 0, which the uTavo scan does not
    // read for core and version.
    scan = scanUpgradeFile(UpgradeFile::parse(lowOnly.bytes()), UpgradeFamily::UTavo);
    QVERIFY(scan.fileCore.isEmpty());
}

void TestUpgradeFile::wordPairVersion_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // Each pair of bytes is a little-endian word: the first is the major number, the second the
    // minor printed with three digits. 01 00 and 05 00 give 1 and 5, so 1.005.
    QTest::newRow("1.005") << QByteArray("\x01\x00\x05\x00", 4) << "1.005";
    // 01 01 is 0x0101 = 257 and 00 01 is 0x0100 = 256; neither word is capped.
    QTest::newRow("high bytes") << QByteArray("\x01\x01\x00\x01", 4) << "257.256";
    // A 0xFF byte gives empty text, as do fewer than four bytes in the next row.
    QTest::newRow("erased byte") << QByteArray("\x01\x00\xFF\x00", 4) << "";
    QTest::newRow("short") << QByteArray("\x01\x00", 2) << "";
}

void TestUpgradeFile::wordPairVersion()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(qmx::wordPairVersion(bytes), text);
}

void TestUpgradeFile::singleVersion_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("2.5") << qmx::test::floatBytes(2.5f) << "2.500";
    QTest::newRow("negative") << qmx::test::floatBytes(-1.5f) << "-1.500";
    QTest::newRow("empty") << QByteArray() << "";
    // Four 0xFF bytes give empty text, while four zero bytes are an ordinary 0.000.
    QTest::newRow("erased") << QByteArray(4, '\xFF') << "";
    // Fewer than four bytes are padded rather than refused, and these three read as a value that
    // prints as 0.000.
    QTest::newRow("three bytes, padded") << QByteArray("\x00\x00\x80", 3) << "0.000";
    QTest::newRow("zero bits, not special") << QByteArray(4, '\0') << "0.000";
}

void TestUpgradeFile::singleVersion()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(qmx::singleVersion(bytes), text);
}

void TestUpgradeFile::identityRecordForAB()
{
    // The record is count 0F, address FFEC, type 00, then 15 characters: A and B as 41 42 and 13
    // blanks as 20. The 9 header characters, 30 data digits and 2 checksum digits make 41.
    const QByteArray record = identityRecord(QStringLiteral("AB"), QString());
    QCOMPARE(record.left(9 + 4 + 26), QByteArray(":0FFFEC00") + "4142" + QByteArray("20").repeated(13));
    QCOMPARE(record.size(), 9 + 32);
    QCOMPARE(byteSum(record), 0);
    // The block holds the serial first and the configuration last within 15 characters, with
    // blanks between, then a zero byte. Here 3 + 10 + 2 = 15, then 00.
    QCOMPARE(identityBlock(QStringLiteral("SN1"), QStringLiteral("C7")),
             QByteArray("534E31") + QByteArray("20").repeated(10) + "4337" + "00");
}

void TestUpgradeFile::identityBlockCutsTheConfiguration()
{
    // Serial and configuration longer than 15 together: the serial stays whole.
    QCOMPARE(QByteArray::fromHex(identityBlock(QStringLiteral("0123456789AB"), QStringLiteral("XYZW"))),
             QByteArray("0123456789ABXYZ") + '\0');
    // In the first case, 12 + 4 characters exceed 15, so only the configuration's first 3 are
    // kept. With a 17-character serial, the serial itself is cut to 15 and the configuration
    // disappears.
    QCOMPARE(QByteArray::fromHex(identityBlock(QStringLiteral("0123456789ABCDEFG"), QStringLiteral("X"))),
             QByteArray("0123456789ABCDE") + '\0');
}

void TestUpgradeFile::patchIdentity()
{
    const HexFileBuilder file = qmx::test::uTavoFile(64, 1, 2);
    const UpgradeFile parsed = UpgradeFile::parse(file.bytes());
    const HexRecord *ffe4 = nullptr;
    for (const HexRecord &r : parsed.records())
        ffe4 = r.address == 0xFFE4 ? &r : ffe4;
    QVERIFY(ffe4);
    const QByteArray block = identityBlock(QStringLiteral("AB"), QStringLiteral("C"));
    // The block's 32 digits replace data bytes 8 to 23, which start at 0xFFE4 + 8 = 0xFFEC, the
    // address identityRecord writes. In the text they begin at index 25: the colon, 8 header
    // digits and 16 digits for bytes 0 to 7.
    const QByteArray patched = qmx::patchIdentity(*ffe4, block);
    QCOMPARE(patched.size(), ffe4->text.size());
    QCOMPARE(patched.left(25), ffe4->text.left(25));      // count, address, type, bytes 0-7
    QCOMPARE(patched.mid(25, 32), block);                 // bytes 8-23
    QCOMPARE(patched.mid(57, 8), ffe4->text.mid(57, 8));  // bytes 24-27
    // The checksum digits are recomputed, since the replaced bytes change the sum.
    QCOMPARE(byteSum(patched), 0);

    // A shorter record keeps its length: only the bytes it holds are replaced.
    HexFileBuilder shortFile;
    shortFile.data(0xFFE4, QByteArray(12, '\x11')).end();
    const HexRecord shortRecord = UpgradeFile::parse(shortFile.bytes()).records().at(0);
    const QByteArray shortPatched = qmx::patchIdentity(shortRecord, block);
    QCOMPARE(shortPatched.size(), shortRecord.text.size());
    // Twelve bytes leave only bytes 8 to 11 inside the record. So only the block's first 8 digits
    // go in, and the rest is dropped.
    QCOMPARE(shortPatched.mid(25, 8), block.left(8));
    QCOMPARE(byteSum(shortPatched), 0);
}

// The GUI-less main builds only a core application, which is all these parse and scan calls need.
QTEST_GUILESS_MAIN(TestUpgradeFile)
#include "tst_upgradefile.moc"
