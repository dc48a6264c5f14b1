/*
 * Checks the CAN command helpers with data-driven Qt tests. It covers the text line each command
 * becomes in the dongle and module formats, the name table and its reverse lookup, and the reply
 * mode each command expects. It also covers the value that packs a frame number with its transmit
 * and extended flags, which register bits may be toggled for standard and extended identifiers,
 * and the table from typed RS-232 rates to module baud codes. Each test slot pairs with a _data
 * slot whose rows QtTest runs one at a time.
 */
#include "cancommands.h"

#include <QtTest>

using namespace qmx;

class TestCanCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lineFormats_data();
    void lineFormats();
    void everyCommandHasAName();
    void replyModes();
    void frameValue_data();
    void frameValue();
    void bitRules_data();
    void bitRules();
    void moduleRates_data();
    void moduleRates();
};

void TestCanCommands::lineFormats_data()
{
    QTest::addColumn<bool>("module");
    QTest::addColumn<int>("cmd");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("line");

    // Rows store the command as an int because QTest columns need a registered metatype, which int
    // already is; lineFormats casts it back to CanCommand.
    const auto row = [](const char *name, bool module, CanCommand cmd, int value, int index, const QByteArray &line) {
        QTest::newRow(name) << module << int(cmd) << value << index << line;
    };
    // Dongle lines start with ':' and end with CR, and module lines have no colon and end with CR
    // LF. On the dongle, kCanController prefixes "C_" and a frame index n prefixes "Mn_". Values
    // are upper-case hex, two digits on the dongle, so 0x0A gives "0A".
    row("dongle BTR0", false, CanCommand::BTR0, 0x43, kCanController, ":C_BTR0=43\r");
    row("module BTR0", true, CanCommand::BTR0, 0x43, kCanController, "BTR0=43\r\n");
    row("dongle BTR1 padded", false, CanCommand::BTR1, 0x0A, kCanController, ":C_BTR1=0A\r");
    row("dongle XTD frame 2", false, CanCommand::XTD, 1, 2, ":M2_XTD=1\r");
    row("dongle XTD off", false, CanCommand::XTD, 0, 1, ":M1_XTD=0\r");
    row("dongle mask", false, CanCommand::GMS0, 0, kCanController, ":C_GMS0=00\r");
    // Module registers take three hex digits. A mask gets a leading 0, so 0xFF gives "0FF". A
    // frame register gets its frame number as the first digit, so frame 3 with 0x08 gives "308".
    row("module mask", true, CanCommand::GMS0, 0xFF, kCanController, "GMS0=0FF\r\n");
    row("dongle frame register", false, CanCommand::UAR1, 0xE0, 1, ":M1_UAR1=E0\r");
    row("module frame 1 register", true, CanCommand::UAR0, 0x43, canModuleFrameIndex(1), "UAR0=143\r\n");
    row("module frame 3 register", true, CanCommand::LAR1, 0x08, canModuleFrameIndex(3), "LAR1=308\r\n");
    row("dongle MCFG", false, CanCommand::MCFG, 8, 2, ":M2_MCFG=08\r");
    // FRM, LMODE and CDEL print their value in decimal, while LADDR and LPRMPT print it as a
    // single character. Baud is named LBAUD in module format and BAUD in dongle format.
    row("module FRM", true, CanCommand::FRM, 110, kCanNoTarget, "FRM=110\r\n");
    row("module LMODE", true, CanCommand::LMODE, 1, kCanNoTarget, "LMODE=1\r\n");
    row("module LADDR", true, CanCommand::LADDR, '!', kCanNoTarget, "LADDR=!\r\n");
    row("module LPRMPT", true, CanCommand::LPRMPT, '>', kCanNoTarget, "LPRMPT=>\r\n");
    row("module LBAUD", true, CanCommand::Baud, 96, kCanNoTarget, "LBAUD=96\r\n");
    row("dongle BAUD", false, CanCommand::Baud, 19200, kCanNoTarget, ":BAUD=19200\r");
    // Baud never carries a target prefix, even when kCanController is passed.
    row("dongle BAUD has no target", false, CanCommand::Baud, 9600, kCanController, ":BAUD=9600\r");
    row("module CDEL", true, CanCommand::CDEL, 12, kCanNoTarget, "CDEL=12\r\n");
    // Commands without a value print no '=' part, and the value and index passed are ignored.
    row("dongle GETcfg", false, CanCommand::GETcfg, 0, kCanNoTarget, ":GETcfg\r");
    row("dongle RESETpgm", false, CanCommand::RESETpgm, 0, kCanNoTarget, ":RESETpgm\r");
    row("dongle setCAN", false, CanCommand::setCAN, 0, kCanNoTarget, ":setCAN\r");
    row("module RECALL", true, CanCommand::RECALL, 0, kCanNoTarget, "RECALL\r\n");
    row("module VER", true, CanCommand::VER, 0, kCanNoTarget, "VER\r\n");
    row("module INIT", true, CanCommand::INIT, 0, kCanNoTarget, "INIT\r\n");
}

void TestCanCommands::lineFormats()
{
    QFETCH(bool, module);
    QFETCH(int, cmd);
    QFETCH(int, value);
    QFETCH(int, index);
    QFETCH(QByteArray, line);
    QCOMPARE(canCommandLine(module ? CanLineFormat::Module : CanLineFormat::Dongle, CanCommand(cmd), value, index), line);
}

void TestCanCommands::everyCommandHasAName()
{
    int named = 0;
    // Command codes run from 1 to 33. Codes 8 and 9 have no dongle name, and every other code must
    // map back to itself through canCommandOfName, which gives 31 named commands.
    for (short code = 1; code <= 33; ++code) {
        const QString name = canCommandName(CanCommand(code), CanLineFormat::Dongle);
        if ((code >= 8 && code <= 9)) {
            QVERIFY(name.isEmpty());
            continue;
        }
        QVERIFY2(!name.isEmpty(), qPrintable(QString::number(code)));
        QCOMPARE(canCommandOfName(name), std::optional<CanCommand>(CanCommand(code)));
        ++named;
    }
    QCOMPARE(named, 31);
    QCOMPARE(canCommandName(CanCommand::Baud, CanLineFormat::Module), QStringLiteral("LBAUD"));
    QCOMPARE(canCommandOfName(QStringLiteral("LBAUD")), std::optional<CanCommand>(CanCommand::Baud));
    // The reverse lookup is case-sensitive, so a lower-case name is not found.
    QVERIFY(!canCommandOfName(QStringLiteral("btr0")));
}

void TestCanCommands::replyModes()
{
    QCOMPARE(canReplyMode(CanCommand::GETcfg), CanReplyMode::CollectLines);
    QCOMPARE(canReplyMode(CanCommand::RECALL), CanReplyMode::CollectReply);
    QCOMPARE(canReplyMode(CanCommand::VER), CanReplyMode::CollectReply);
    for (CanCommand c : {CanCommand::BTR0, CanCommand::RESETpgm, CanCommand::Baud, CanCommand::FRM, CanCommand::SAVE})
        QCOMPARE(canReplyMode(c), CanReplyMode::WaitAck);
    // The numeric values of the reply modes are pinned here, so renumbering the enumeration fails
    // this test.
    QCOMPARE(short(CanReplyMode::WaitAck), short(6));
    QCOMPARE(short(CanReplyMode::CollectLines), short(7));
    QCOMPARE(short(CanReplyMode::CollectReply), short(10));
}

void TestCanCommands::frameValue_data()
{
    QTest::addColumn<int>("frame");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("value");
    // The rows give frame * 100, plus 10 unless flag 8 (transmit) is set, plus 1 if flag 4
    // (extended) is set. For example, frame 3 with flags 12 gives 300 + 0 + 1 = 301.
    QTest::newRow("frame 1 receives standard") << 1 << 0 << 110;
    QTest::newRow("frame 1 transmits") << 1 << 8 << 100;
    QTest::newRow("frame 2 receives extended") << 2 << 4 << 211;
    QTest::newRow("frame 3 transmits extended") << 3 << 12 << 301;
    // Flags 0x13 contain neither 8 nor 4, so frame 2 gives 200 + 10 = 210 and the remaining bits
    // change nothing.
    QTest::newRow("other bits ignored") << 2 << 0x13 << 210;
}

void TestCanCommands::frameValue()
{
    QFETCH(int, frame);
    QFETCH(int, flags);
    QFETCH(int, value);
    QCOMPARE(canFrameValue(frame, short(flags)), value);
}

void TestCanCommands::bitRules_data()
{
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("bit");
    QTest::addColumn<bool>("standard");
    QTest::addColumn<bool>("extended");

    // Each row states whether the bit may be toggled with standard and with extended identifiers.
    // LAR1 bits below 3 never toggle, and UAR1 bits up to 4 toggle only with extended identifiers.
    QTest::newRow("LAR0 bit 2") << int(CanRegister::LAR0) << 2 << false << true;
    QTest::newRow("LAR1 bit 1 never") << int(CanRegister::LAR1) << 1 << false << false;
    QTest::newRow("LAR1 bit 0 never") << int(CanRegister::LAR1) << 0 << false << false;
    QTest::newRow("LAR1 bit 2 never") << int(CanRegister::LAR1) << 2 << false << false;
    QTest::newRow("LAR1 bit 3") << int(CanRegister::LAR1) << 3 << false << true;
    QTest::newRow("LAR1 bit 7") << int(CanRegister::LAR1) << 7 << false << true;
    QTest::newRow("UAR1 bit 4 (ID13)") << int(CanRegister::UAR1) << 4 << false << true;
    QTest::newRow("UAR1 bit 0 (ID17)") << int(CanRegister::UAR1) << 0 << false << true;
    QTest::newRow("UAR1 bit 5 (ID18)") << int(CanRegister::UAR1) << 5 << true << true;
    QTest::newRow("UAR0 bit 0") << int(CanRegister::UAR0) << 0 << true << true;
    QTest::newRow("LGML1 bit 0") << int(CanRegister::LGML1) << 0 << true << true;
    QTest::newRow("GMS1 bit 7") << int(CanRegister::GMS1) << 7 << true << true;
    // Bit number 8 lies outside a byte and is refused in both modes.
    QTest::newRow("bit 8 is no bit") << int(CanRegister::GMS0) << 8 << false << false;
}

void TestCanCommands::bitRules()
{
    QFETCH(int, reg);
    QFETCH(int, bit);
    QFETCH(bool, standard);
    QFETCH(bool, extended);
    const auto r = CanRegister(reg);
    QCOMPARE(canBitToggles(r, bit, false), standard);
    QCOMPARE(canBitToggles(r, bit, true), extended);
    // canToggleBit must flip exactly the allowed bit and otherwise return the value unchanged. Bit
    // 0 of 0x5A gives 0x5B when it is allowed and 0x5A when it is not.
    const int value = 0x5A;
    QCOMPARE(canToggleBit(r, value, bit, false), standard ? value ^ (1 << bit) : value);
    QCOMPARE(canToggleBit(r, value, bit, true), extended ? value ^ (1 << bit) : value);
}

void TestCanCommands::moduleRates_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("code");
    // A code of 0 marks input the module cannot use. Rates outside 4800 to 38400, text and empty
    // input must all yield no code and the error text.
    QTest::newRow("2400") << "2400" << 0;
    QTest::newRow("4800") << "4800" << 48;
    QTest::newRow("9600") << "9600" << 96;
    // Input is trimmed first, so " 19200 " is read as 19200 and maps to code 19.
    QTest::newRow("19200 with blanks") << " 19200 " << 19;
    QTest::newRow("38400") << "38400" << 38;
    QTest::newRow("115200") << "115200" << 0;
    QTest::newRow("text") << "fast" << 0;
    QTest::newRow("empty") << "" << 0;
}

void TestCanCommands::moduleRates()
{
    QFETCH(QString, typed);
    QFETCH(int, code);
    const CanRateEntry entry = canModuleRateEntry(typed);
    if (code == 0) {
        QVERIFY(!entry.code);
        QCOMPARE(entry.error, QStringLiteral("Not a valid baudrate"));
    } else {
        QCOMPARE(entry.code, std::optional<short>(short(code)));
        QVERIFY(entry.error.isEmpty());
        // For valid rows, the code lookup and its inverse canRateOfCode must agree with the typed
        // rate.
        QCOMPARE(canCodeOfRate(typed.trimmed().toInt()), std::optional<short>(short(code)));
        QCOMPARE(canRateOfCode(short(code)), typed.trimmed().toInt());
    }
    // List positions 0-3.
    QCOMPARE(canModuleRates(), (QList<int>{4800, 9600, 19200, 38400}));
    // canBaudCodes lines up with canModuleRates index by index, from 4800 with 48 through 38400
    // with 38. An unknown code such as 0 maps back to rate 0.
    QCOMPARE(canBaudCodes(), (QList<short>{48, 96, 19, 38}));
    QCOMPARE(canRateOfCode(0), 0);
}

QTEST_GUILESS_MAIN(TestCanCommands)
#include "tst_cancommands.moc"
