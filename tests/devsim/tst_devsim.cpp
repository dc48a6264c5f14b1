/*
 * Exercises the simulated serial devices directly, without a port: a device takes received bytes
 * through onBytes along with the current LineSettings and returns what it would send back, so each
 * test feeds chunks and compares the joined replies. The Korvex-style devices echo input, answer
 * commands, store programs and print a prompt. createDevice builds devices by name, StreamDevice
 * sends a fixed-size repeatable stream that is pulled in pieces, HmiDevice serves checksummed
 * 32-byte blocks, and DelayedDevice holds a wrapped device's replies back until onTick is called
 * late enough.
 */
#include "indexer.h"
#include "korvex.h"
#include "stream.h"

#include <QtTest>

using devsim::KorvexDevice;
using devsim::LineSettings;

class TestDevsim : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void korvexAnswers_data();
    void korvexAnswers();
    void registryKnowsKorvex();
    void transferDevices_data();
    void transferDevices();
    void hmiBlocks();
    void echoDelay();
    void streamSendsOnceAfterFirstByte_data();
    void streamSendsOnceAfterFirstByte();
};

void TestDevsim::streamSendsOnceAfterFirstByte_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("size");
    QTest::newRow("text") << int(devsim::StreamDevice::Kind::Text) << qint64(100000);
    // 70001 is not a multiple of 4096: 17 full pieces of 4096 make 69632, so the last piece holds
    // 369 bytes.
    QTest::newRow("random") << int(devsim::StreamDevice::Kind::Random) << qint64(70001);
    QTest::newRow("empty") << int(devsim::StreamDevice::Kind::Text) << qint64(0);
}

void TestDevsim::streamSendsOnceAfterFirstByte()
{
    QFETCH(int, kind);
    QFETCH(qint64, size);
    const auto k = devsim::StreamDevice::Kind(kind);
    devsim::StreamDevice dev(k, size);
    // Silent until the client speaks, so a client that flushes on open loses nothing.
    QVERIFY(dev.pull(4096).isEmpty());
    QVERIFY(dev.onBytes("x", LineSettings{}).isEmpty());
    QByteArray all;
    // The guard caps the loop at 10000 pulls, so a stream that never ends fails the test instead
    // of hanging.
    for (int guard = 0; guard < 10000 && !dev.streamEnded(); ++guard) {
        const QByteArray piece = dev.pull(4096);
        QVERIFY(piece.size() <= 4096);
        all += piece;
    }
    QVERIFY(dev.streamEnded());
    // The pieces together must be exactly the requested size, including zero for the empty row.
    QCOMPARE(qint64(all.size()), size);
    QVERIFY(dev.pull(4096).isEmpty());
    if (k == devsim::StreamDevice::Kind::Text && size > 0) {
        QVERIFY(all.contains("\r\n"));
        for (const QByteArray &line : all.split('\n'))
            QVERIFY(line.size() <= 61);   // fits a 60-column screen with its CR
    }
    // The same seed gives the same bytes every run.
    devsim::StreamDevice again(k, size);
    again.onBytes("x", LineSettings{});
    QByteArray second;
    while (!again.streamEnded())
        second += again.pull(65536);
    QCOMPARE(second, all);
}

void TestDevsim::korvexAnswers_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<int>("baud");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray probe = "pr bd,\" \",em,\" \",by,\" \",vr";
    const QByteArray reply = "96 1 0 4.02\r\n";

    QTest::newRow("echo and prompt") << QList<QByteArray>{"abc\r"} << 9600 << QByteArray("abc\r\n>");
    QTest::newRow("empty line") << QList<QByteArray>{"\r"} << 9600 << QByteArray("\r\n>");
    // The device buffers until CR, so a command split over three reads is answered once; the bd
    // answer follows line.baud, with 19200 giving 19 and 115200 giving 11.
    QTest::newRow("line split across reads") << QList<QByteArray>{"pr b", "d", "\r"} << 19200
                                             << QByteArray("pr bd\r\n19\r\n>");
    QTest::newRow("baud code") << QList<QByteArray>{"PR BD\r"} << 115200 << QByteArray("PR BD\r\n11\r\n>");
    QTest::newRow("probe plain") << QList<QByteArray>{probe + '\r'} << 9600 << probe + "\r\n" + reply + '>';
    // A line that starts with LF and * and ends with LF is echoed and answered, but no prompt
    // follows.
    QTest::newRow("probe party line") << QList<QByteArray>{'\n' + ('*' + probe) + '\n'} << 9600
                                      << '\n' + ('*' + probe) + '\n' + reply;
    QTest::newRow("probe with checksum") << QList<QByteArray>{probe + "\xEF\r"} << 9600
                                         << probe + "\xEF\r\n" + reply + '>';
    QTest::newRow("party probe with checksum") << QList<QByteArray>{"\n*" + probe + "\xC5\n"} << 9600
                                               << "\n*" + probe + "\xC5\n" + reply;
    // With a wrong byte before the terminator the line is echoed without an answer, and only the
    // prompt follows.
    QTest::newRow("wrong checksum ignored") << QList<QByteArray>{probe + "\xEE\r"} << 9600
                                            << probe + "\xEE\r\n>";
    QTest::newRow("ctrl-c drops the line") << QList<QByteArray>{"\n*\x03\n"} << 9600 << QByteArray("\n*\r\n>\n");
    // The backspace is echoed as BS, space, BS and removes the x, so the command prints v2, which
    // is 1500.
    QTest::newRow("backspace") << QList<QByteArray>{"pr v2x\b\r"} << 9600
                               << QByteArray("pr v2x\b \b\r\n1500\r\n>");
    // State persists across lines: v1 keeps 42 for the next command, and the unknown zz prints as
    // ?.
    QTest::newRow("set and print") << QList<QByteArray>{"v1 = 42\r", "pr \"v1=\",v1,\" \",zz\r"} << 9600
                                   << QByteArray("v1 = 42\r\n>pr \"v1=\",v1,\" \",zz\r\nv1=42 ?\r\n>");
    QTest::newRow("print all") << QList<QByteArray>{"pr al\r"} << 9600
                               << QByteArray("pr al\r\nV1 = G 0\r\nV2 = G 1500\r\nV3 = G -25\r\n>");
    QTest::newRow("program stored and listed")
        << QList<QByteArray>{"new\r", "10 MA 200\r", "20 GO\r", "list\r"} << 9600
        << QByteArray("new\r\n>10 MA 200\r\n>20 GO\r\n>list\r\n\r\n10 MA 200\r\n20 GO\r\n>");
}

void TestDevsim::korvexAnswers()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(int, baud);
    QFETCH(QByteArray, expected);

    // A fresh device per row; its state lasts across the row's chunks.
    KorvexDevice device;
    LineSettings line;
    line.baud = baud;
    QByteArray out;
    for (const QByteArray &chunk : chunks)
        out += device.onBytes(chunk, line);
    QCOMPARE(out, expected);
}

void TestDevsim::registryKnowsKorvex()
{
    // An unknown name gives an empty pointer instead of a device.
    QVERIFY(devsim::createDevice(QStringLiteral("Korvex")));
    QVERIFY(!devsim::createDevice(QStringLiteral("no-such-device")));
}

void TestDevsim::transferDevices_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("uTavo variables, global and local")
        << QStringLiteral("utavo") << QByteArray() << QList<QByteArray>{"print vars\r"}
        << QByteArray("print vars\r\nLOOP = L 3\r\nV1 = G 0\r\nV2 = G 1500\r\nV3 = G -25\r\n>");
    QTest::newRow("uTavo flags set and listed")
        << QStringLiteral("utavo") << QByteArray() << QList<QByteArray>{"FLG F2 = 1\r", "print flags\r"}
        << QByteArray("FLG F2 = 1\r\n>print flags\r\nF1 = G TRUE\r\nF2 = G TRUE\r\nLF = L TRUE\r\n>");
    QTest::newRow("uTavo program entry, listed from a label")
        << QStringLiteral("utavo") << QByteArray()
        << QList<QByteArray>{"PGM 00005\r", "00004 LBL TWO\r", "MOVE Y 1\r", "        PGM\r", "list TWO\r"}
        << QByteArray("PGM 00005\r\n>00004 LBL TWO\r\n>MOVE Y 1\r\n>        PGM\r\n>list TWO\r\n"
                      "00004 LBL TWO\r\n00005 MOVE Y 1\r\n>");
    // Commands addressed with the name 1 and ended by LF are echoed and answered with no prompt.
    QTest::newRow("uTavo addressed by its name")
        << QStringLiteral("utavo") << QByteArray("1") << QList<QByteArray>{"1VAR V1 = 9\n", "1print vars\n"}
        << QByteArray("1VAR V1 = 9\n1print vars\nLOOP = L 3\r\nV1 = G 9\r\nV2 = G 1500\r\nV3 = G -25\r\n");
    QTest::newRow("Ferdane listing starts with an empty line")
        << QStringLiteral("ferdane") << QByteArray() << QList<QByteArray>{"l\r"}
        << QByteArray("l\r\n\r\n00000 LB START\r\n00001 MA 200\r\n00002 GO\r\n>");
    QTest::newRow("MV stores a PG line as a program line")
        << QStringLiteral("mv") << QByteArray() << QList<QByteArray>{"new\r", "PG 00001\r", "l\r"}
        << QByteArray("new\r\n>PG 00001\r\n>l\r\n\r\nPG 00001\r\n>");
    // After ]1985 7 8 the read [1985 1 answers 7 8 and [0 answers 0, each without a prompt.
    QTest::newRow("740J reads bytes") << QStringLiteral("740j") << QByteArray()
        << QList<QByteArray>{"]1985 7 8\r", "[1985 1\r", "[0\r"}
        << QByteArray("]1985 7 8\r\n[1985 1\r\n7 8\r\n[0\r\n0\r\n");
}

void TestDevsim::transferDevices()
{
    QFETCH(QString, device);
    QFETCH(QByteArray, name);
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QByteArray, expected);
    std::unique_ptr<devsim::Device> d = devsim::createDevice(device);
    QVERIFY(d);
    if (!name.isEmpty())
        dynamic_cast<KorvexDevice &>(*d).setName(name);
    QByteArray out;
    for (const QByteArray &chunk : chunks)
        out += d->onBytes(chunk, LineSettings{});
    QCOMPARE(out, expected);
    // Every line received is noted for the log.
    const QList<QByteArray> notes = d->takeNotes();
    QCOMPARE(notes.size(), chunks.size());
    QCOMPARE(notes.first(), "LINE " + chunks.first().chopped(1));
}

void TestDevsim::hmiBlocks()
{
    devsim::HmiDevice hmi(3);
    // The offsets fit 32-byte blocks counted from 1: 4096 / 32 + 1 = 129 and 64 / 32 + 1 = 3,
    // while 6144 / 32 + 1 = 193 lies past block 192. Each answer is 32 data bytes and one extra
    // byte that brings the byte sum to 0 modulo 256.
    const QByteArray first = hmi.onBytes("\x1b" "4096J", LineSettings{});
    QCOMPARE(first.size(), 33);
    QCOMPARE(first.first(32), devsim::HmiDevice::blockData(129));
    const auto sum = [](const QByteArray &b) {
        unsigned s = 0;
        for (const char c : b)
            s += static_cast<unsigned char>(c);
        return s % 256;
    };
    QCOMPARE(sum(first), 0u);
    // The device built with 3 gets block 3 wrong on the first request only; the repeated request
    // checks out.
    QVERIFY(sum(hmi.onBytes("\x1b" "64J", LineSettings{})) != 0); // block 3, once
    QCOMPARE(sum(hmi.onBytes("\x1b" "64J", LineSettings{})), 0u);
    QVERIFY(hmi.onBytes("\x1b" "6144J", LineSettings{}).isEmpty()); // past block 192
}

void TestDevsim::echoDelay()
{
    // The wrapped Korvex device's replies are held for 50 ms: onBytes returns nothing at once, and
    // onTick is polled every millisecond for up to 5 seconds.
    devsim::DelayedDevice slow(devsim::createDevice(QStringLiteral("korvex")), 50);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(slow.onBytes("x", LineSettings{}).isEmpty());
    QByteArray out;
    while (out.isEmpty() && clock.elapsed() < 5000) {
        QTest::qSleep(1);
        out = slow.onTick(LineSettings{});
    }
    // Only the echo comes back, because no CR ended the line.
    QCOMPARE(out, QByteArray("x"));
    QVERIFY(clock.elapsed() >= 50);
}

QTEST_GUILESS_MAIN(TestDevsim)
#include "tst_devsim.moc"
