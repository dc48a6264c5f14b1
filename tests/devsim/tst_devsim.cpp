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
    void streamSendsOnceAfterFirstByte_data();
    void streamSendsOnceAfterFirstByte();
};

void TestDevsim::streamSendsOnceAfterFirstByte_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("size");
    QTest::newRow("text") << int(devsim::StreamDevice::Kind::Text) << qint64(100000);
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
    for (int guard = 0; guard < 10000 && !dev.streamEnded(); ++guard) {
        const QByteArray piece = dev.pull(4096);
        QVERIFY(piece.size() <= 4096);
        all += piece;
    }
    QVERIFY(dev.streamEnded());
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
    QTest::newRow("line split across reads") << QList<QByteArray>{"pr b", "d", "\r"} << 19200
                                             << QByteArray("pr bd\r\n19\r\n>");
    QTest::newRow("baud code") << QList<QByteArray>{"PR BD\r"} << 115200 << QByteArray("PR BD\r\n11\r\n>");
    QTest::newRow("probe plain") << QList<QByteArray>{probe + '\r'} << 9600 << probe + "\r\n" + reply + '>';
    QTest::newRow("probe party line") << QList<QByteArray>{'\n' + ('*' + probe) + '\n'} << 9600
                                      << '\n' + ('*' + probe) + '\n' + reply;
    QTest::newRow("probe with checksum") << QList<QByteArray>{probe + "\xEF\r"} << 9600
                                         << probe + "\xEF\r\n" + reply + '>';
    QTest::newRow("party probe with checksum") << QList<QByteArray>{"\n*" + probe + "\xC5\n"} << 9600
                                               << "\n*" + probe + "\xC5\n" + reply;
    QTest::newRow("wrong checksum ignored") << QList<QByteArray>{probe + "\xEE\r"} << 9600
                                            << probe + "\xEE\r\n>";
    QTest::newRow("ctrl-c drops the line") << QList<QByteArray>{"\n*\x03\n"} << 9600 << QByteArray("\n*\r\n>\n");
    QTest::newRow("backspace") << QList<QByteArray>{"pr v2x\b\r"} << 9600
                               << QByteArray("pr v2x\b \b\r\n1500\r\n>");
    QTest::newRow("set and print") << QList<QByteArray>{"v1 = 42\r", "pr \"v1=\",v1,\" \",zz\r"} << 9600
                                   << QByteArray("v1 = 42\r\n>pr \"v1=\",v1,\" \",zz\r\nv1=42 ?\r\n>");
    QTest::newRow("print all") << QList<QByteArray>{"pr al\r"} << 9600
                               << QByteArray("pr al\r\nV1 = G 0\r\nV2 = G 1500\r\nV3 = G -25\r\n>");
    QTest::newRow("program stored and listed")
        << QList<QByteArray>{"new\r", "10 MA 200\r", "20 GO\r", "list\r"} << 9600
        << QByteArray("new\r\n>10 MA 200\r\n>20 GO\r\n>list\r\n10 MA 200\r\n20 GO\r\n>");
}

void TestDevsim::korvexAnswers()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(int, baud);
    QFETCH(QByteArray, expected);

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
    QVERIFY(devsim::createDevice(QStringLiteral("Korvex")));
    QVERIFY(!devsim::createDevice(QStringLiteral("no-such-device")));
}

QTEST_GUILESS_MAIN(TestDevsim)
#include "tst_devsim.moc"
