// The transfer engine against a fake terminal: what goes out on the wire and
// what lands in the file, for every device kind and both directions.
#include "docwriter.h"
#include "testfiles.h"
#include "transferengine.h"
#include "transferfakes.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <functional>

using namespace qmx;
using qmx::test::FakeTransferLink;
using qmx::test::readFile;
using qmx::test::runUpload;
using qmx::test::writeFile;

// Registered so that QFETCH and QVariant can carry device kinds and scripted devices as test data.
Q_DECLARE_METATYPE(qmx::DeviceKind)
using Device = std::function<QByteArray(const QByteArray &)>;
Q_DECLARE_METATYPE(Device)

namespace {

using Lines = QList<QByteArray>;

// Every line gets CR LF, the last one included; an empty list gives an empty array.
QByteArray crlf(const Lines &lines)
{
    QByteArray out;
    for (const QByteArray &l : lines)
        out += l + "\r\n";
    return out;
}

// A device answering each command (device name and line end taken off) from
// a table; anything else is echoed alone.
Device scripted(const QMap<QByteArray, QByteArray> &answers, const QByteArray &name = {})
{
    // Takes the line end and the name prefix off, e.g. '1list MAIN\n' with name '1' gives 'list
    // MAIN'. The answer repeats the framed line as the echo, adds LF after a CR so the echo is a
    // full line, then the table's answer (empty for unknown commands) and the '>' prompt. The
    // prompt has no LF and so stays in the link's rest.
    return [answers, name](const QByteArray &framed) {
        QByteArray command = framed.chopped(1).sliced(name.size());
        return framed + (framed.endsWith('\r') ? "\n" : "") + answers.value(command) + '>';
    };
}

// The 740J: "[" address [count] reads count + 1 bytes of its memory,
// answered as decimal numbers on a line after the echo.
Device indexer(const QByteArray &memory)
{
    return [memory](const QByteArray &framed) {
        // '[1988 1\r' gives address 1988 and count 2, answered as the echo, LF and '52 18\r\n';
        // without a count one byte is read.
        const QList<QByteArray> words = framed.trimmed().mid(1).split(' ');
        const int at = words.value(0).toInt();
        const int count = words.size() > 1 ? words.at(1).toInt() + 1 : 1;
        QByteArrayList values;
        for (int i = 0; i < count; ++i)
            values << QByteArray::number(static_cast<unsigned char>(memory.at(at + i)));
        return framed + "\n" + values.join(' ') + "\r\n";
    };
}

// The HMI: escape, the block address, "J" gives 32 bytes and the check
// character; the block at badAddress comes once with a wrong check.
Device hmi(int badAddress)
{
    // Shared so every copy of the std::function sees the one-shot flag go down; with a negative
    // address no block ever fails.
    auto bad = std::make_shared<bool>(badAddress >= 0);
    return [bad, badAddress](const QByteArray &framed) {
        // The digits between the escape and 'J', e.g. ESC '4160J' CR gives 4160.
        const int address = framed.mid(1, framed.indexOf('J') - 1).toInt();
        QByteArray data;
        for (int i = 0; i < 32; ++i)
            data += char((address / 32 * 7 + i * 3) & 0xFF); // holds LF and CR bytes too
        QByteArray block = hmiBlockWithCheck(data);
        // Only the first answer for badAddress has its check character off by one, so the engine's
        // repeated request gets a good block.
        if (address == badAddress && std::exchange(*bad, false))
            block.back() = char(block.back() + 1);
        return block;
    };
}

// 2048 bytes of 740J memory: the table at 1792..1893 holds 0..101, register bytes sit near 1985,
// and program bytes 0..1790 cycle through A to Z.
QByteArray indexerMemory()
{
    QByteArray m(2048, '\0');
    for (int i = 1792; i <= 1893; ++i)
        m[i] = char(i - 1792);
    m[1985] = 7;                                       // H
    m[1988] = char(0x34), m[1989] = char(0x12);        // B = 0x1234
    m[1992] = 0x10, m[1993] = 0, m[1994] = char(0x80); // T = 16
    m[2006] = char(0x9B), m[2007] = char(0xFF);        // I: r = 65435, 100 counts
    m[2011] = char(0xFF), m[2012] = char(0xFF);        // V: r = 65535, stopped
    for (int i = 0; i < 1791; ++i)
        m[i] = char('A' + i % 26);
    return m;
}

// The variable lines the engine is expected to write from indexerMemory()'s register bytes, in
// read order; e.g. B = 0x12 * 256 + 0x34 = 4660.
Lines indexerRegisters()
{
    return {"H = 7", "r = 0", "D = 0", "B = 4660", "K = 0", "T = 16", "Y = 0", "E = 0", "e = 0",
            "s = 0", "d = 0", "t = 0", "I = 12288", "V = 0", "v = 18", "h = 0"};
}

// An upload to a file; the address and the device name stay empty unless a test sets them.
TransferRequest uploadRequest(DeviceKind device, int types, const QString &file)
{
    TransferRequest r;
    r.direction = TransferDirection::Upload;
    r.device = device;
    r.types = types;
    r.fileName = file;
    return r;
}

} // namespace

class TestTransferEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void upload_data();
    void upload();
    void hmiUpload();
    void uploadIntoEditWindow();
    void download_data();
    void download();
    void downloadPacesOnEcho();
    void downloadFromEditWindowUsesPrivateCopy();
    void downloadRefusals_data();
    void downloadRefusals();
    void downloadTimeout();
    void waitingForEcho();
    void cancelKeepsWhatArrived();
    void uploadWriteFailure_data();
    void uploadWriteFailure();
    void uploadDestinationRefused_data();
    void uploadDestinationRefused();
    void oneTransferAtATime();
};

void TestTransferEngine::upload_data()
{
    QTest::addColumn<DeviceKind>("device");
    QTest::addColumn<int>("types");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("name");
    QTest::addColumn<Device>("answers");
    QTest::addColumn<Lines>("commands");
    QTest::addColumn<Lines>("written");

    // With an empty program address the listing command is 'list ' with a trailing space.
    const QMap<QByteArray, QByteArray> uTavo{
        {"print vars", "V1 = G 10\r\nV2 = L 5\r\nSPEED = G -1500\r\n"},
        {"print flags", "F1 = G TRUE\r\nF2 = G FALSE\r\nF3 = L TRUE\r\nX\r\n"},
        {"list ", "00000 LBL MAIN\r\n00001 MOVE X 100\r\n00002 END\r\n"},
        {"list MAIN", "00000 MOVE X 1\r\n"},
    };
    // Type bits here are 1 variables, 2 flags and 4 programs. Only the G lines are written; L
    // lines and the stray X are left out. TRUE and FALSE become 1 and 0, and the listing gets a
    // PGM header and trailer.
    QTest::newRow("uTavo: three sections, label kept, PGM trailer")
        << DeviceKind::UTavo << 7 << QString() << QString() << scripted(uTavo)
        << Lines{"print vars\r", "print flags\r", "list \r"}
        << Lines{"'[VARIABLES]", "VAR V1 = 10", "VAR SPEED = -1500", "'[FLAGS]", "FLG F1 = 1", "FLG F2 = 0",
                 "'[PROGRAMS]", "PGM 00001", "00000 LBL MAIN", "00001 MOVE X 100", "00002 END", "        PGM",
                 "'[END]"};
    // With a device name each command carries it and ends in LF, and the upload switches the line
    // end to LF. The address picks the program, and the header reads PGM 00000.
    QTest::newRow("uTavo: device name frames commands, program by name")
        << DeviceKind::UTavo << 4 << QStringLiteral("MAIN") << QStringLiteral("1") << scripted(uTavo, "1")
        << Lines{"1list MAIN\n"} << Lines{"'[PROGRAMS]", "PGM 00000", "00000 MOVE X 1", "        PGM", "'[END]"};
    // Every command still goes out although the device stops answering, since each time-out moves
    // on. The file keeps only the variable that arrived.
    QTest::newRow("uTavo: device silent after the variables")
        << DeviceKind::UTavo << 7 << QString() << QString()
        << Device([](const QByteArray &framed) {
               return framed == "print vars\r" ? QByteArray("print vars\r\nV1 = G 10\r\n>") : QByteArray();
           })
        << Lines{"print vars\r", "print flags\r", "list \r"} << Lines{"'[VARIABLES]", "VAR V1 = 10", "'[END]"};
    // Nothing is asked, yet the file still gets the END marker.
    QTest::newRow("uTavo: nothing ticked") << DeviceKind::UTavo << 0 << QString() << QString() << scripted(uTavo)
                                           << Lines{} << Lines{"'[END]"};

    const QMap<QByteArray, QByteArray> korvex{
        {"pr al", "V1 = G 0\r\nV2 = G 1500\r\nLV = L 3\r\n"},
        {"l", "\r\n00000 LB START\r\n00001 MA 200\r\n00002 GO\r\n"},
    };
    // The L line is left out, and the listing's leading empty line is dropped before the PG
    // header.
    QTest::newRow("Korvex: VA prefix, header before the second listing line")
        << DeviceKind::Korvex << 7 << QString() << QString() << scripted(korvex) << Lines{"pr al\r", "l\r"}
        << Lines{"'[VARIABLES]", "VA V1 = 0", "VA V2 = 1500", "'[PROGRAMS]", "PG 00001", "00000 LB START",
                 "00001 MA 200", "00002 GO", "        PG", "'[END]"};
    // Text after a CR inside a line is dropped. The first line is kept before the PG header, whose
    // number comes from the first program line.
    QTest::newRow("Ferdane: programs, CR cut, no label")
        << DeviceKind::Ferdane << 4 << QString() << QString()
        << scripted({{"l", "FERDANE\r\n00010 MA 5\rjunk\r\n00011 GO\r\n"}}) << Lines{"l\r"}
        << Lines{"'[PROGRAMS]", "FERDANE", "PG 00010", "00010 MA 5", "00011 GO", "        PG", "'[END]"};
    QTest::newRow("MV: no program header nor trailer")
        << DeviceKind::Marovelt << 5 << QString() << QString()
        << scripted({{"pr al", "A = G 1\r\nB = L 2\r\n"}, {"l", "\r\n00000 MA 5\r\n"}}) << Lines{"pr al\r", "l\r"}
        << Lines{"'[VARIABLES]", "VA A = 1", "'[PROGRAMS]", "00000 MA 5", "'[END]"};

    // One read per register, the count being its width in bytes minus one; e.g. '[1992 3' reads
    // the four bytes 1992..1995.
    Lines registerCommands{"[1985\r", "[1986\r", "[1987\r", "[1988 1\r", "[1990 1\r", "[1992 3\r",
                           "[1996 1\r", "[1998\r", "[1999 1\r", "[2001\r", "[2002\r", "[2004\r",
                           "[2006 1\r", "[2011 1\r", "[2016 1\r", "[2018\r", "[2019\r"};
    QTest::newRow("740J: variables one register at a time")
        << DeviceKind::Other740J << 2 << QString() << QString() << indexer(indexerMemory()) << registerCommands
        << Lines{"'[VARIABLES]"} + indexerRegisters() + Lines{"'[END]"};

    // With all types ticked, the table (102 bytes), the registers (36 bytes from 1984) and program
    // memory in 100-byte blocks each go out as one read.
    Lines all{"[1792 101\r", "[1984 35\r", "[0 99\r"};
    Lines written{"'[MICRO-POSITION TABLE (1792-1893)]"};
    QByteArrayList table;
    for (int i = 0; i <= 101; ++i)
        table << QByteArray::number(i);
    written << table.join(' ') << "'[VARIABLES]" << indexerRegisters();
    const QByteArray memory = indexerMemory();
    const auto block = [&memory](int first, int count) {
        QByteArrayList v;
        for (int i = first; i < first + count; ++i)
            v << QByteArray::number(static_cast<unsigned char>(memory.at(i)));
        return v.join(' ');
    };
    written << "'[PROGRAMS (0-99)]" << block(0, 100);
    // Blocks 100..1699; the last read, '[1700 90', takes 91 bytes, up to 1790.
    for (int b = 1; b <= 16; ++b) {
        all << "[" + QByteArray::number(b * 100) + " 99\r";
        written << "'[PROGRAMS (" + QByteArray::number(b * 100) + '-' + QByteArray::number(b * 100 + 99) + ")]"
                << block(b * 100, 100);
    }
    all << "[1700 90\r";
    written << "'[PROGRAMS (1700-1790)]" << block(1700, 91) << "'[END]";
    QTest::newRow("740J: table, variables at once, program blocks")
        << DeviceKind::Other740J << 7 << QString() << QString() << indexer(memory) << all << written;
}

void TestTransferEngine::upload()
{
    QFETCH(DeviceKind, device);
    QFETCH(int, types);
    QFETCH(QString, address);
    QFETCH(QString, name);
    QFETCH(Device, answers);
    QFETCH(Lines, commands);
    QFETCH(Lines, written);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("up.tvx"));
    // Old content shows that the file is replaced only when the upload ends.
    writeFile(path, "old content\r\n");
    FakeTransferLink link;
    TransferEngine engine(&link);
    QSignalSpy done(&engine, &TransferEngine::finished);
    TransferRequest r = uploadRequest(device, types, path);
    r.address = address;
    r.deviceName = name;
    QCOMPARE(engine.start(r), TransferStart::Started);
    // With no commands the engine may finish inside start(), so the mode and the line end are
    // checked only when something goes out.
    if (!commands.isEmpty()) {
        QCOMPARE(link.mode(), ReceiveMode::Uploading);
        QCOMPARE(link.lineEnd, name.isEmpty() ? '\r' : '\n');
        // Nothing replaces the file while the upload runs.
        QCOMPARE(readFile(path), QByteArray("old content\r\n"));
    }
    runUpload(engine, link, answers);
    QVERIFY(!engine.busy());
    // Commands are compared as framed, line end included.
    QCOMPARE(link.sent, commands);
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.at(0).at(0).value<TransferEnd>(), TransferEnd::Completed);
    QCOMPARE(readFile(path), crlf(written));
    QCOMPARE(link.mode(), ReceiveMode::Terminal);
    QCOMPARE(link.lineEnd, '\r');
    // Only the target is left in the folder, so no temporary file survives a completed upload.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("up.tvx")});
}

void TestTransferEngine::hmiUpload()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hmi.txt"));
    FakeTransferLink link;
    TransferEngine engine(&link);
    QSignalSpy done(&engine, &TransferEngine::finished);
    TransferRequest r = uploadRequest(DeviceKind::Hmi, 7, path);
    QCOMPARE(engine.start(r), TransferStart::Started);
    // Reads start at address 4096, sent as escape, address, J and CR.
    QCOMPARE(link.sent.value(0), QByteArray("\x1b" "4096J\r"));
    // Block 131 (address 4160) fails its check once and is asked for again.
    runUpload(engine, link, hmi(4160));
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.at(0).at(0).value<TransferEnd>(), TransferEnd::Completed);
    // 48 register blocks, 16 parameter blocks, 128 program blocks and one repeat make 193
    // requests. Blocks step by 32, so sent[2] is 4096 + 2*32 = 4160 and sent[3] is its repeat.
    // sent[49] = 4096 + 48*32 = 5632 is the first parameter block, and the program runs from 0 to
    // 127*32 = 4064.
    QCOMPARE(link.sent.size(), 48 + 16 + 128 + 1);
    QCOMPARE(link.sent.at(2), QByteArray("\x1b" "4160J\r"));
    QCOMPARE(link.sent.at(3), QByteArray("\x1b" "4160J\r"));
    QCOMPARE(link.sent.at(49), QByteArray("\x1b" "5632J\r"));
    QCOMPARE(link.sent.at(65), QByteArray("\x1b" "0J\r"));
    QCOMPARE(link.sent.back(), QByteArray("\x1b" "4064J\r"));

    const Lines lines = readFile(path).split('\n');
    // Each 32-byte register or parameter block gives 16 value lines, and each program block gives
    // one line. Add three headers, END, and the empty piece after the last LF.
    QCOMPARE(lines.size(), 1 + 48 * 16 + 1 + 16 * 16 + 1 + 128 + 1 + 1);
    QCOMPARE(lines.at(0), QByteArray("'[REGISTERS] \r"));
    // Block 129 holds 128*7 + 3i: little-endian pairs.
    const auto byteAt = [](int block0, int i) { return (block0 * 7 + i * 3) & 0xFF; };
    QCOMPARE(lines.at(1), "R0 = " + QByteArray::number(byteAt(128, 0) + 256 * byteAt(128, 1)) + '\r');
    QCOMPARE(lines.at(1 + 48 * 16), QByteArray("'[PARAMETERS] \r"));
    // The first parameter block is 5632 / 32 = 176.
    QCOMPARE(lines.at(2 + 48 * 16), "P0 = " + QByteArray::number(byteAt(176, 0) + 256 * byteAt(176, 1)) + '\r');
    const int image = 2 + 48 * 16 + 16 * 16;
    QCOMPARE(lines.at(image), QByteArray("'[PROGRAM] \r"));
    // Program lines give the address in four digits and each byte as <XX> in hex; block 0 starts
    // 0, 3, 6, 9.
    QVERIFY(lines.at(image + 1).startsWith("0000 <00><03><06><09>"));
    QVERIFY(lines.at(image + 128).startsWith("4064 <" + QByteArray::number(byteAt(127, 0), 16).toUpper()));
    // '4064 ' is 5 characters, then 32 bytes of 4 characters each, then the CR.
    QCOMPARE(lines.at(image + 128).size(), 5 + 32 * 4 + 1);
    QCOMPARE(lines.at(image + 129), QByteArray("'[END]\r"));
}

// For an upload into the edit window, the window is cleared once at start and the text arrives
// through editWindowText.
void TestTransferEngine::uploadIntoEditWindow()
{
    FakeTransferLink link;
    TransferEngine engine(&link);
    QSignalSpy cleared(&engine, &TransferEngine::editWindowCleared);
    QString text;
    connect(&engine, &TransferEngine::editWindowText, this, [&text](const QString &t) { text += t; });
    TransferRequest r;
    r.direction = TransferDirection::Upload;
    r.where = TransferPlace::EditWindow;
    r.device = DeviceKind::Korvex;
    r.types = 1;
    QCOMPARE(engine.start(r), TransferStart::Started);
    QCOMPARE(cleared.size(), 1);
    runUpload(engine, link, scripted({{"pr al", "N\xe9 = G 5\r\n"}}));
    // The byte 0xE9 in the answer arrives as é, so the answer is read as Latin-1.
    QCOMPARE(text, QStringLiteral("'[VARIABLES]\r\nVA N\u00e9 = 5\r\n'[END]\r\n"));
}

void TestTransferEngine::download_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("types");
    QTest::addColumn<Lines>("sent");
    QTest::addColumn<QString>("address");

    // The FLAGS header ends in LF only, which mixes line ends in one file.
    const QByteArray upload = "'[VARIABLES]\r\nVAR V1 = 10\r\n'[FLAGS]\nFLG F1 = 1\r\n'[PROGRAMS]\r\nPGM 00001\r\n"
                              "00000 LBL MAIN\r\n00001 MOVE X 100\r\n        PGM\r\n'[END]\r\n";
    // With no type ticked the whole file goes out, markers included, each line ending in CR.
    QTest::newRow("whole file, CR LF and LF lines")
        << upload << QString() << 0
        << Lines{"'[VARIABLES]\r", "VAR V1 = 10\r", "'[FLAGS]\r", "FLG F1 = 1\r", "'[PROGRAMS]\r", "PGM 00001\r",
                 "00000 LBL MAIN\r", "00001 MOVE X 100\r", "        PGM\r", "'[END]\r"}
        << QString();
    QTest::newRow("device name 1 frames every line with LF")
        << QByteArray("A\r\nB\n") << QStringLiteral("1") << 0 << Lines{"1A\n", "1B\n"} << QString();
    // A ticked section goes out without its marker.
    QTest::newRow("flags ticked: only that section") << upload << QString() << 2 << Lines{"FLG F1 = 1\r"} << QString();
    // The number of the PGM header becomes the engine's address.
    QTest::newRow("programs ticked: pgm name into the address")
        << upload << QString() << 4 << Lines{"PGM 00001\r", "00000 LBL MAIN\r", "00001 MOVE X 100\r", "        PGM\r"}
        << QStringLiteral("00001");
    QTest::newRow("variables and programs, in file order")
        << upload << QString() << 5
        << Lines{"VAR V1 = 10\r", "PGM 00001\r", "00000 LBL MAIN\r", "00001 MOVE X 100\r", "        PGM\r"}
        << QStringLiteral("00001");
    // An empty line still goes out as a lone CR, and a last line without an end is sent too.
    QTest::newRow("empty lines and a last line without line end")
        << QByteArray("A\r\n\r\nB") << QString() << 0 << Lines{"A\r", "\r", "B\r"} << QString();
    // Lines split only at LF. A CR that is not right before the LF stays inside the line, and the
    // line still gets its CR end.
    QTest::newRow("binary source goes as its bytes")
        << QByteArray("\x00\x01\xff\r\x80\nAB", 8) << QString() << 0 << Lines{QByteArray("\x00\x01\xff\r\x80\r", 6), "AB\r"}
        << QString();
    // An empty file is started and completed at once, with nothing sent.
    QTest::newRow("empty file") << QByteArray() << QString() << 0 << Lines{} << QString();
}

void TestTransferEngine::download()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, name);
    QFETCH(int, types);
    QFETCH(Lines, sent);
    QFETCH(QString, address);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prog.tvx"));
    writeFile(path, file);
    FakeTransferLink link;
    TransferEngine engine(&link);
    QSignalSpy done(&engine, &TransferEngine::finished);
    // The device echoes each line as it goes out; the echo of the line end
    // arrives within the line's own delay.
    link.duringSend = [&engine](const QByteArray &) { engine.downloadEcho(); };
    TransferRequest r;
    r.device = DeviceKind::UTavo;
    r.fileName = path;
    r.deviceName = name;
    r.types = types;
    // The echo comes from inside sendLine, so the whole download runs within start().
    QCOMPARE(engine.start(r), TransferStart::Started);
    QCOMPARE(link.sent, sent);
    QCOMPARE(link.maxDepth, sent.isEmpty() ? 0 : 1); // never a send from inside a send
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.at(0).at(0).value<TransferEnd>(), TransferEnd::Completed);
    QCOMPARE(engine.address(), address);
    QCOMPARE(link.mode(), ReceiveMode::Terminal);
    if (!sent.isEmpty()) {
        QCOMPARE(link.modes.first(), ReceiveMode::Downloading);
        QCOMPARE(link.lastEnd, name.isEmpty() ? '\r' : '\n');
    }
}

void TestTransferEngine::downloadPacesOnEcho()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.kvx"));
    writeFile(path, "L1\r\nL2\r\nL3\r\n");
    FakeTransferLink link;
    TransferEngine engine(&link);
    QSignalSpy done(&engine, &TransferEngine::finished);
    TransferRequest r;
    r.fileName = path;
    QCOMPARE(engine.start(r), TransferStart::Started);
    // Only the first line goes out until its echo arrives.
    QCOMPARE(link.sent, Lines{"L1\r"});
    QVERIFY(!engine.timeout()); // no ticked types: a silent device is waited for
    QCOMPARE(link.sent.size(), 1);
    engine.downloadEcho();
    QCOMPARE(link.sent, (Lines{"L1\r", "L2\r"}));
    // linesSent counts the line already out and awaiting its echo.
    QCOMPARE(engine.progress().linesSent, 2);
    QCOMPARE(engine.progress().linesTotal, 3);
    engine.downloadEcho();
    QVERIFY(engine.busy());
    engine.downloadEcho(); // the last line's echo ends it
    QVERIFY(!engine.busy());
    QCOMPARE(done.size(), 1);
    engine.downloadEcho(); // late echoes change nothing
    QCOMPARE(link.sent.size(), 3);
}

// Edit text goes out from a temporary copy in the temp folder; comparing the listing before and
// after shows that cancelling removes it.
void TestTransferEngine::downloadFromEditWindowUsesPrivateCopy()
{
    const auto copies = [] {
        return QDir(QDir::tempPath()).entryList({QStringLiteral("qmxterm-download-*")}, QDir::Files | QDir::Hidden);
    };
    const QStringList before = copies();
    FakeTransferLink link;
    TransferEngine engine(&link);
    TransferRequest r;
    r.where = TransferPlace::EditWindow;
    r.editText = QStringLiteral("MA 1\u20ac\nGO\n");
    QCOMPARE(engine.start(r), TransferStart::Started);
    // The € becomes the single byte 0x80, its Windows-1252 code, and the LF becomes the CR end.
    QCOMPARE(link.sent, Lines{"MA 1\x80\r"});
    engine.downloadEcho();
    QCOMPARE(link.sent, (Lines{"MA 1\x80\r", "GO\r"}));
    // Cancelling returns the link to Terminal mode and stops its time-out.
    engine.Unload_UpDnLD();
    QCOMPARE(copies(), before);
    QCOMPARE(link.mode(), ReceiveMode::Terminal);
    QVERIFY(link.timeoutStops > 0);
    engine.downloadEcho();
    QCOMPARE(link.sent.size(), 2); // cancelled: nothing more goes out
}

// Place 1 is the edit window and 2 a file, as these rows use them.
void TestTransferEngine::downloadRefusals_data()
{
    QTest::addColumn<DeviceKind>("device");
    QTest::addColumn<int>("where");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("types");
    QTest::addColumn<TransferStart>("result");
    QTest::newRow("no file name") << DeviceKind::UTavo << 2 << QString() << 0 << TransferStart::InvalidFile;
    QTest::newRow("missing file") << DeviceKind::UTavo << 2 << QStringLiteral("missing.tvx") << 0
                                  << TransferStart::FileMissing;
    QTest::newRow("empty edit window") << DeviceKind::UTavo << 1 << QString() << 0 << TransferStart::EmptyEditWindow;
    QTest::newRow("HMI") << DeviceKind::Hmi << 2 << QStringLiteral("p.txt") << 0 << TransferStart::NoHmiDownload;
    // p.txt holds only VARIABLES, so ticking flags (2) finds nothing.
    QTest::newRow("ticked type not in file") << DeviceKind::UTavo << 2 << QStringLiteral("p.txt") << 2
                                             << TransferStart::TypeNotFound;
}

void TestTransferEngine::downloadRefusals()
{
    QFETCH(DeviceKind, device);
    QFETCH(int, where);
    QFETCH(QString, file);
    QFETCH(int, types);
    QFETCH(TransferStart, result);
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("p.txt")), "'[VARIABLES]\r\nVAR A = 1\r\n");
    FakeTransferLink link;
    TransferEngine engine(&link);
    TransferRequest r;
    r.device = device;
    r.where = TransferPlace(where);
    // An empty name stays empty instead of becoming the folder's path.
    r.fileName = file.isEmpty() ? file : dir.filePath(file);
    r.types = types;
    QCOMPARE(engine.start(r), result);
    QVERIFY(!engine.busy());
    // A refusal leaves the link untouched: nothing is sent and the mode does not change.
    QVERIFY(link.sent.isEmpty());
    QVERIFY(link.modes.isEmpty());
    // The operator may go on with the whole file.
    if (result == TransferStart::TypeNotFound) {
        r.types = 0;
        QCOMPARE(engine.start(r), TransferStart::Started);
        QCOMPARE(link.sent, Lines{"'[VARIABLES]\r"});
    }
}

// With a type ticked, a silent device ends the download as NoAnswer; downloadPacesOnEcho, with no
// type ticked, keeps waiting instead.
void TestTransferEngine::downloadTimeout()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.tvx"));
    writeFile(path, "'[VARIABLES]\r\nVAR A = 1\r\nVAR B = 2\r\n");
    FakeTransferLink link;
    TransferEngine engine(&link);
    QSignalSpy done(&engine, &TransferEngine::finished);
    TransferRequest r;
    r.fileName = path;
    r.types = 1;
    QCOMPARE(engine.start(r), TransferStart::Started);
    QVERIFY(engine.timeout());
    QVERIFY(!engine.busy());
    QCOMPARE(done.at(0).at(0).value<TransferEnd>(), TransferEnd::NoAnswer);
    // The section marker is not sent, only the first variable line.
    QCOMPARE(link.sent, Lines{"VAR A = 1\r"});
    QCOMPARE(link.mode(), ReceiveMode::Terminal);
    QVERIFY(!engine.timeout()); // idle: the terminal's own time-out
}

void TestTransferEngine::waitingForEcho()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.tvx"));
    writeFile(path, "A\r\nB\r\nC\r\n");
    FakeTransferLink link;
    TransferEngine engine(&link);
    TransferRequest r;
    r.fileName = path;
    // Fake clock: after the first echo the second line goes out at 1000.
    link.now = 1000;
    QCOMPARE(engine.start(r), TransferStart::Started);
    engine.downloadEcho();
    link.now = 1000 + TransferEngine::kEchoWaitMs - 1;
    QCOMPARE(engine.progress().waitingForLine, 0);
    link.now = 1000 + TransferEngine::kEchoWaitMs;
    QCOMPARE(engine.progress().waitingForLine, 2);
    QCOMPARE(engine.progress().elapsedMs, TransferEngine::kEchoWaitMs);
    engine.downloadEcho();
    QCOMPARE(engine.progress().waitingForLine, 0);
}

void TestTransferEngine::cancelKeepsWhatArrived()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("up.kvx"));
    writeFile(path, "older upload\r\n");
    FakeTransferLink link;
    TransferEngine engine(&link);
    QSignalSpy done(&engine, &TransferEngine::finished);
    QSignalSpy progress(&engine, &TransferEngine::progressChanged);
    TransferRequest r = uploadRequest(DeviceKind::Korvex, 5, path);
    QCOMPARE(engine.start(r), TransferStart::Started);
    // The echo and V1 are complete lines, 7 + 10 = 17 bytes. 'V2 = G' has no LF and stays in the
    // link's rest.
    qmx::test::receiveUpload(engine, link, "pr al\r\nV1 = G 4\r\nV2 = G");
    QCOMPARE(engine.progress().linesReceived, 2);
    QCOMPARE(engine.progress().bytesReceived, 17);
    QCOMPARE(engine.progress().section, 1);
    QVERIFY(!progress.isEmpty());
    // The file is not touched while the upload runs.
    QCOMPARE(readFile(path), QByteArray("older upload\r\n"));
    // Cancelling writes what arrived so far, without the END marker.
    engine.Unload_UpDnLD();
    QCOMPARE(done.at(0).at(0).value<TransferEnd>(), TransferEnd::Cancelled);
    QCOMPARE(readFile(path), QByteArray("'[VARIABLES]\r\nVA V1 = 4\r\n"));
    QCOMPARE(link.mode(), ReceiveMode::Terminal);
    QVERIFY(!engine.timeout());
    QCOMPARE(link.sent.size(), 1);

    // Cancelled, or the port failing, before anything arrived: the old file stays.
    for (const bool portFails : {false, true}) {
        link.failSend = portFails;
        QCOMPARE(engine.start(r), TransferStart::Started);
        if (engine.busy())
            engine.Unload_UpDnLD();
        QCOMPARE(done.back().at(0).value<TransferEnd>(), portFails ? TransferEnd::SendFailed : TransferEnd::Cancelled);
        QCOMPARE(readFile(path), QByteArray("'[VARIABLES]\r\nVA V1 = 4\r\n"));
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("up.kvx")});
}

void TestTransferEngine::uploadWriteFailure_data()
{
    QTest::addColumn<int>("failingStep");
    QTest::newRow("disk full on a line") << int(WriteStep::Write);
    QTest::newRow("disk full at the end") << int(WriteStep::Sync);
}

void TestTransferEngine::uploadWriteFailure()
{
    QFETCH(int, failingStep);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("up.tvx"));
    writeFile(path, "keep me\r\n");
    // The hook gets each write step and a count, and returns an errno to inject or 0; the old hook
    // is put back after the run.
    const WriteFaultHook old = setWriteFaultHook([failingStep](WriteStep step, int count) {
        // The second line write, or the sync before the file is put in place.
        return int(step) == failingStep && (step != WriteStep::Write || count >= 2) ? ENOSPC : 0;
    });
    FakeTransferLink link;
    TransferEngine engine(&link);
    QSignalSpy done(&engine, &TransferEngine::finished);
    TransferRequest r = uploadRequest(DeviceKind::UTavo, 3, path);
    QCOMPARE(engine.start(r), TransferStart::Started);
    runUpload(engine, link, scripted({{"print vars", "A = G 1\r\nB = G 2\r\n"}, {"print flags", "F = G TRUE\r\n"}}));
    setWriteFaultHook(old);
    QVERIFY(!engine.busy());
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.at(0).at(0).value<TransferEnd>(), TransferEnd::WriteFailed);
    const QString message = done.at(0).at(1).toString();
    // The message names the file in native form and the system's text for ENOSPC.
    QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));
    QVERIFY2(message.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))), qPrintable(message));
    if (failingStep == int(WriteStep::Write))
        QCOMPARE(link.sent.size(), 1); // stopped at once
    QCOMPARE(link.mode(), ReceiveMode::Terminal);
    // The old file survives, and no partial or temporary file is left.
    QCOMPARE(readFile(path), QByteArray("keep me\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("up.tvx")});
}

void TestTransferEngine::uploadDestinationRefused_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("error");
    // Each row gives the errno whose strerror text startError() must report.
    QTest::newRow("folder missing") << QStringLiteral("gone/up.tvx") << ENOENT;
    QTest::newRow("a folder by that name") << QStringLiteral("ro") << EISDIR;
    QTest::newRow("read-only folder") << QStringLiteral("ro/up.tvx") << EACCES;
}

void TestTransferEngine::uploadDestinationRefused()
{
    QFETCH(QString, file);
    QFETCH(int, error);
    QTemporaryDir dir;
    // The ro folder is made readable and searchable but not writable for its owner.
    QDir(dir.path()).mkdir(QStringLiteral("ro"));
    const QString ro = dir.filePath(QStringLiteral("ro"));
    QFile::setPermissions(ro, QFile::ReadOwner | QFile::ExeOwner);
    // A user allowed to write despite the permissions cannot produce EACCES.
    if (error == EACCES && QFileInfo(ro).isWritable())
        QSKIP("running as a user who may write anywhere");
    FakeTransferLink link;
    TransferEngine engine(&link);
    TransferRequest r = uploadRequest(DeviceKind::UTavo, 1, dir.filePath(file));
    QCOMPARE(engine.start(r), TransferStart::CannotWrite);
    QCOMPARE(engine.startError(), QString::fromLocal8Bit(std::strerror(error)));
    QVERIFY(link.sent.isEmpty());
    QVERIFY(link.modes.isEmpty());
    QVERIFY(!engine.busy());
    // An upload with no file name is refused as FileMissing.
    r.fileName.clear();
    QCOMPARE(engine.start(r), TransferStart::FileMissing);
    QFile::setPermissions(ro, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestTransferEngine::oneTransferAtATime()
{
    FakeTransferLink link;
    TransferEngine engine(&link);
    TransferRequest up;
    up.direction = TransferDirection::Upload;
    up.where = TransferPlace::EditWindow;
    up.types = 1;
    // This edit-window upload is running with its first command sent, so the download's start is
    // refused as Busy and sends nothing. After the cancel, the download starts.
    QCOMPARE(engine.start(up), TransferStart::Started);
    TransferRequest down;
    down.where = TransferPlace::EditWindow;
    down.editText = QStringLiteral("x");
    QCOMPARE(engine.start(down), TransferStart::Busy);
    QCOMPARE(link.sent.size(), 1);
    engine.Unload_UpDnLD();
    QCOMPARE(engine.start(down), TransferStart::Started);
}

QTEST_GUILESS_MAIN(TestTransferEngine)
#include "tst_transferengine.moc"
