/*
 * Checks how canParseRecall and canParseGetcfg fill a CanModeRec from a module's RECALL answer and
 * a dongle's GETcfg lines, and when they refuse. Each test starts from a sample reply, changes one
 * part, and compares the record field by field with a copy taken before parsing, with the expected
 * changes applied. On refusal the record must stay as it was and the error text must name the
 * cause.
 */
#include "canreadback.h"

#include <QtTest>

using namespace qmx;

namespace {

// A module's answer to RECALL as the terminal collects it: the command line,
// 34 character codes, CR LF.
QByteArray recallReply(const QByteArray &baudByte = "01")
{
    // 44 characters in all: 8 for the command line, 8 register codes, three frames of 7 codes
    // (number, direction, size, UAR0, UAR1, LAR0, LAR1), 5 trailing codes, then CR LF.
    return "RECALL\r\n"
           + QByteArray::fromHex("432FFFE0FFFFFFF8"   // BTR0 BTR1 GMS0 GMS1 UGML0 UGML1 LGML0 LGML1
                                 "01000012200000"     // frame 1: transmits, 11-bit
                                 "02010124610A58"     // frame 2: receives, 29-bit
                                 "0300017FE01238"     // frame 3: transmits, 29-bit
                                 "014123" + baudByte + "05" // mode, "A", "#", baud, char delay
                                 "0D0A");
}

// A dongle's answer to GETcfg, line by line as collected (each with its CR LF).
QList<QByteArray> getcfgReply()
{
    const QByteArray text = "CAN DONGLE = V2.10\r\nPROFILE = CAN\r\nCONFIG = 1\r\nCLOCK = 20\r\nBAUD = 19200\r\n"
                            "FORMAT = N81\r\nSAVED = 0\r\nBTR0 = 43\r\nBTR1 = 2F\r\nGMS0 = FF\r\nGMS1 = E0\r\n"
                            "UGML0 = FF\r\nUGML1 = FF\r\nLGML0 = FF\r\nLGML1 = F8\r\nM1 = 1\r\nM1_DIR = RX\r\n"
                            "M1_VALID = 1\r\nM1_SIZE = 29\r\nM1_UAR0 = 12\r\nM1_UAR1 = 20\r\nM1_LAR0 = 00\r\n"
                            "M1_LAR1 = 08\r\nM2 = 2\r\nM2_DIR = TX\r\nM2_VALID = 1\r\nM2_SIZE = 11\r\n"
                            "M2_MCFG = 08\r\nM2_UAR0 = 24\r\nM2_UAR1 = 60\r\nM2_LAR0 = 0A\r\nM2_LAR1 = 58\r\n"
                            "RXCOUNT = 0\r\nTXCOUNT = 0\r\nEND = OK\r\n";
    QList<QByteArray> lines;
    // Splits after each LF, so every entry keeps its CR LF. The text ends in LF, so indexOf never
    // gives -1 here, and the result is 35 lines.
    for (qsizetype pos = 0; pos < text.size();) {
        const qsizetype end = text.indexOf('\n', pos) + 1;
        lines.append(text.mid(pos, end - pos));
        pos = end;
    }
    return lines;
}

// Field by field, so a failure names the field.
void compareRecords(const CanModeRec &a, const CanModeRec &e)
{
    QCOMPARE(a.TAVOMode, e.TAVOMode);
    QCOMPARE(a.TAVODn, e.TAVODn);
    QCOMPARE(a.TAVOPrompt, e.TAVOPrompt);
    QCOMPARE(a.TAVOBaud, e.TAVOBaud);
    QCOMPARE(a.BTR0, e.BTR0);
    QCOMPARE(a.BTR1, e.BTR1);
    QCOMPARE(a.GMS0, e.GMS0);
    QCOMPARE(a.GMS1, e.GMS1);
    QCOMPARE(a.UGML0, e.UGML0);
    QCOMPARE(a.UGML1, e.UGML1);
    QCOMPARE(a.LGML0, e.LGML0);
    QCOMPARE(a.LGML1, e.LGML1);
    QCOMPARE(a.UAR0, e.UAR0);
    QCOMPARE(a.UAR1, e.UAR1);
    QCOMPARE(a.LAR0, e.LAR0);
    QCOMPARE(a.LAR1, e.LAR1);
    QCOMPARE(a.FLAGS, e.FLAGS);
}

// The registers both replies above carry (frames 1 and 2 of the dongle's).
void setSampleRegisters(CanModeRec &r)
{
    r.BTR0 = 0x43;
    r.BTR1 = 0x2F;
    r.GMS1 = 0xE0;
    r.LGML1 = 0xF8;
    r.TAVOBaud = 19;
}

} // namespace

class TestCanReadBack : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recallFillsTheRecord();
    void recallLength_data();
    void recallLength();
    void recallRefusesAnUnknownFrame();
    void recallBaudCodes_data();
    void recallBaudCodes();
    void getcfgFillsTheRecord();
    void getcfgFrameOneSize();
    void getcfgFailures_data();
    void getcfgFailures();
    void getcfgValueStartsTwoAfterTheEqualsSign();
};

void TestCanReadBack::recallFillsTheRecord()
{
    CanModeRec rec;
    // One FLAGS word per frame. The fourth word has no frame in the reply, so its 3 must come
    // through untouched, as must entry 3 of UAR0 to LAR1.
    rec.FLAGS = {0x21, 8, 8, 3};
    CanModeRec expected = rec;
    const CanReadBack r = canParseRecall(recallReply(), rec);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.charDelay, short(5));
    setSampleRegisters(expected);
    // Frames 1 to 3 fill entries 0 to 2 from their codes 4 to 7. Entry 3 keeps the record's own
    // value.
    expected.UAR0 = {0x12, 0x24, 0x7F, 255};
    expected.UAR1 = {0x20, 0x61, 0xE0, 254};
    expected.LAR0 = {0, 0x0A, 0x12, 0};
    expected.LAR1 = {0, 0x58, 0x38, 0};
    // Direction 0 sets the transmit bit, size 1 the 29-bit bit; other bits stay.
    expected.FLAGS = {0x29, 4, 12, 3};
    expected.TAVOMode = 1;
    expected.TAVODn = u'A';
    expected.TAVOPrompt = u'#';
    compareRecords(rec, expected);
}

void TestCanReadBack::recallLength_data()
{
    QTest::addColumn<QByteArray>("collected");
    QTest::addColumn<bool>("ok");
    // The 34 codes plus CR LF. Padding them with 5 or 6 characters shows that 41 collected
    // characters are refused and 42 accepted.
    const QByteArray block = recallReply().right(36);
    QTest::newRow("command line only") << QByteArray("RECALL\r\n") << false;
    QTest::newRow("41 characters") << QByteArray(5, 'x') + block << false;
    QTest::newRow("42 characters") << QByteArray(6, 'x') + block << true;
    QTest::newRow("a prompt after the block is taken as part of it") << recallReply() + ">" << false;
}

void TestCanReadBack::recallLength()
{
    QFETCH(QByteArray, collected);
    QFETCH(bool, ok);
    CanModeRec rec;
    const CanModeRec before = rec;
    const CanReadBack r = canParseRecall(collected, rec);
    QCOMPARE(r.ok, ok);
    QCOMPARE(r.error.isEmpty(), ok);
    // BTR0 = 0x43 on success shows the block was found after the padding.
    if (!ok)
        compareRecords(rec, before);
    else
        QCOMPARE(rec.BTR0, short(0x43));
}

void TestCanReadBack::recallRefusesAnUnknownFrame()
{
    QByteArray reply = recallReply();
    // Skips the 8-character command line, 8 register codes and frame 1's 7 codes, landing on frame
    // 2's first code.
    reply[8 + 15] = 4; // frame 2's number
    CanModeRec rec;
    const CanModeRec before = rec;
    const CanReadBack r = canParseRecall(reply, rec);
    QVERIFY(!r.ok);
    QVERIFY(r.error.contains(QLatin1String("frame 4")));
    compareRecords(rec, before);
}

void TestCanReadBack::recallBaudCodes_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<int>("baud");
    QTest::newRow("1") << QByteArray("01") << 19;
    QTest::newRow("3") << QByteArray("03") << 38;
    QTest::newRow("4") << QByteArray("04") << 48;
    QTest::newRow("9") << QByteArray("09") << 96;
    // 07 is no known code, so the 48 preset by recallBaudCodes must survive.
    QTest::newRow("other keeps") << QByteArray("07") << 48;
}

void TestCanReadBack::recallBaudCodes()
{
    QFETCH(QByteArray, code);
    QFETCH(int, baud);
    CanModeRec rec;
    rec.TAVOBaud = 48;
    QVERIFY(canParseRecall(recallReply(code), rec).ok);
    QCOMPARE(rec.TAVOBaud, short(baud));
}

void TestCanReadBack::getcfgFillsTheRecord()
{
    const QList<QByteArray> lines = getcfgReply();
    QCOMPARE(lines.size(), 35);
    CanModeRec rec;
    rec.FLAGS = {8, 0, 8, 0};
    rec.TAVODn = u'Z'; // not in the reply: left alone
    CanModeRec expected = rec;
    const CanReadBack r = canParseGetcfg(lines, 35, rec);
    QVERIFY2(r.ok, qPrintable(r.error));
    setSampleRegisters(expected);
    // M1 fills entry 0 and M2 entry 1. M1_LAR1 = 08 is why LAR1[0] is 8.
    expected.UAR0 = {0x12, 0x24, 255, 255};
    expected.UAR1 = {0x20, 0x60, 254, 254};
    expected.LAR0 = {0, 0x0A, 0, 0};
    expected.LAR1 = {8, 0x58, 0, 0};
    // 29 bits adds the 29-bit bit to frame 1; frame 2's word is taken whole.
    expected.FLAGS = {12, 8, 8, 0};
    compareRecords(rec, expected);
}

void TestCanReadBack::getcfgFrameOneSize()
{
    QList<QByteArray> lines = getcfgReply();
    lines[18] = "M1_SIZE = 11\r\n";
    CanModeRec rec;
    rec.FLAGS[0] = 12;
    QVERIFY(canParseGetcfg(lines, 35, rec).ok);
    QCOMPARE(rec.FLAGS[0], short(0));
}

void TestCanReadBack::getcfgFailures_data()
{
    QTest::addColumn<int>("line");     // 1-based, 0: none changed
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("received");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("reason");

    QTest::newRow("31 lines") << 0 << QByteArray() << 31 << false << "only 31 of 35";
    QTest::newRow("nothing") << 0 << QByteArray() << 0 << false << "only 0 of 35";
    QTest::newRow("32 lines") << 33 << QByteArray() << 32 << true << "";
    QTest::newRow("not hex") << 9 << QByteArray("BTR1 = ZZ\r\n") << 35 << false << "line 9";
    QTest::newRow("no equals sign") << 10 << QByteArray("GMS0 FF\r\n") << 35 << false << "line 10";
    QTest::newRow("above a byte") << 29 << QByteArray("M2_UAR0 = 1FF\r\n") << 35 << false << "line 29";
    QTest::newRow("empty value") << 23 << QByteArray("M1_LAR1 = \r\n") << 35 << false << "line 23";
    // 57600 parses as a number but is not a listed rate, so it is accepted and TAVOBaud keeps its
    // 48.
    QTest::newRow("rate not in the list") << 5 << QByteArray("BAUD = 57600\r\n") << 35 << true << "";
    QTest::newRow("rate not a number") << 5 << QByteArray("BAUD = fast\r\n") << 35 << false << "line 5";
    QTest::newRow("unused line garbled") << 3 << QByteArray("\x01\x02\r\n") << 35 << true << "";
}

void TestCanReadBack::getcfgFailures()
{
    QFETCH(int, line);
    QFETCH(QByteArray, text);
    QFETCH(int, received);
    QFETCH(bool, ok);
    QFETCH(QString, reason);
    QList<QByteArray> lines = getcfgReply();
    if (line > 0)
        lines[line - 1] = text;
    CanModeRec rec;
    rec.TAVOBaud = 48;
    const CanModeRec before = rec;
    const CanReadBack r = canParseGetcfg(lines, received, rec);
    QCOMPARE(r.ok, ok);
    // Every string contains an empty reason, so rows that succeed pass here whatever the error
    // text says.
    QVERIFY2(r.error.contains(reason), qPrintable(r.error));
    if (!ok)
        compareRecords(rec, before);
    else
        QCOMPARE(rec.TAVOBaud, short(line == 5 ? 48 : 19));
}

void TestCanReadBack::getcfgValueStartsTwoAfterTheEqualsSign()
{
    QList<QByteArray> lines = getcfgReply();
    // lines[7] is BTR0. Without the space, the value is read from '3' onward, so BTR0 becomes 3
    // and not 0x43.
    lines[7] = "BTR0=43\r\n";
    CanModeRec rec;
    QVERIFY(canParseGetcfg(lines, 35, rec).ok);
    QCOMPARE(rec.BTR0, short(3));
}

QTEST_GUILESS_MAIN(TestCanReadBack)
#include "tst_canreadback.moc"
