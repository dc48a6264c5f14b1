// The simulator's boot loaders, driven directly: what they answer, the
// refusals and silence they are told to produce, and the image they keep.
#include "bootloader.h"
#include "hexfixture.h"

#include <QtTest>

using devsim::BootLoaderDevice;
using qmx::test::HexFileBuilder;

namespace {

// The only line settings the boot loaders answer on; 9600 baud or 7E1 framing gets no reply at
// all.
const devsim::LineSettings k19200{19200, 8, 'N', 1};

// Sends one command terminated by a carriage return at 19200 baud and returns exactly the bytes
// the device answers to it.
QByteArray ask(BootLoaderDevice &d, const QByteArray &line)
{
    return d.onBytes(line + '\r', k19200);
}

} // namespace

class TestBootLoader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answersOnlyAt19200();
    void identification_data();
    void identification();
    void refusalsAndSilence_data();
    void refusalsAndSilence();
    void imageBySegment();
};

void TestBootLoader::answersOnlyAt19200()
{
    BootLoaderDevice d({});
    QVERIFY(d.onBytes("\x03", {9600, 8, 'N', 1}).isEmpty());
    QVERIFY(d.onBytes(":WOMPsr\r", {19200, 7, 'E', 1}).isEmpty());
    // An ETX byte on its own is answered with "$".
    QCOMPARE(d.onBytes("\x03", k19200), QByteArray("$"));
    // A line split across two calls is buffered silently until its carriage return arrives; the
    // line feed after it adds no further answer.
    QVERIFY(d.onBytes(":WOM", k19200).isEmpty());
    QCOMPARE(d.onBytes("Psr\r\n", k19200), QByteArray("\x06"));
    // An unknown command is refused with NAK (0x15) rather than ignored.
    QCOMPARE(ask(d, "::x"), QByteArray("\x15"));
}

void TestBootLoader::identification_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("boot");
    QTest::addColumn<QByteArray>("v");
    QTest::addColumn<QByteArray>("c");
    QTest::addColumn<QByteArray>("s");
    const int uTavo = int(BootLoaderDevice::Family::UTavo), kvi = int(BootLoaderDevice::Family::Kvi);
    // For uTavo, the version and core answers are the raw bytes of the floats set as "2.0" and
    // "1.5" in identification(), and the serial answer pads the serial with spaces before the
    // configuration.
    QTest::newRow("uTavo") << uTavo << "2.5" << qmx::test::floatBytes(2.0f) << qmx::test::floatBytes(1.5f)
                           << QByteArray("SN42      C7");
    QTest::newRow("KVI below 3.0") << kvi << "2.5" << QByteArray("\x01\x00\x05\x00", 4) << QByteArray("000201F4")
                                   << QByteArray("SN42      C7");
    // From boot 3.005, KVI answers the serial alone, without padding or configuration.
    QTest::newRow("KVI 3.005") << kvi << "3.005" << QByteArray("\x01\x00\x05\x00", 4) << QByteArray("00030005")
                               << QByteArray("SN42");
}

void TestBootLoader::identification()
{
    QFETCH(int, family);
    QFETCH(QString, boot);
    QFETCH(QByteArray, v);
    QFETCH(QByteArray, c);
    QFETCH(QByteArray, s);
    BootLoaderDevice::Options o;
    o.family = BootLoaderDevice::Family(family);
    o.boot = boot;
    // The version text is chosen per family so that the expected bytes match: "2.0" for uTavo's
    // float, "1.005" for KVI's four raw bytes.
    o.version = o.family == BootLoaderDevice::Family::UTavo ? QStringLiteral("2.0") : QStringLiteral("1.005");
    o.core = QStringLiteral("1.5");
    o.serial = "SN42";
    o.config = "C7";
    o.model = "KVI-9";
    BootLoaderDevice d(o);
    // Each answer is the command letter after a colon, a space, the payload, and then ACK.
    QCOMPARE(ask(d, "::v"), ":v " + v + '\x06');
    QCOMPARE(ask(d, "::c"), ":c " + c + '\x06');
    QCOMPARE(ask(d, "::p"), QByteArray(":p KVI-9\x06"));
    QCOMPARE(ask(d, "::s"), ":s " + s + '\x06');
}

void TestBootLoader::refusalsAndSilence_data()
{
    QTest::addColumn<int>("nak");
    QTest::addColumn<int>("nakTwice");
    QTest::addColumn<int>("silentAfter");
    // nak refuses the given record once, nakTwice refuses it on the resend as well, and
    // silentAfter ends all answers, ETX included, after that many records.
    QTest::addColumn<QByteArray>("answers"); // to record 1, 2, 2 again, 3, then ETX
    QTest::newRow("plain") << 0 << 0 << 0 << QByteArray("\x06\x06\x06\x06$");
    QTest::newRow("record 2 once") << 2 << 0 << 0 << QByteArray("\x06\x15\x06\x06$");
    QTest::newRow("record 2 twice") << 0 << 2 << 0 << QByteArray("\x06\x15\x15\x06$");
    QTest::newRow("silent after 2") << 0 << 0 << 2 << QByteArray("\x06\x06");
}

void TestBootLoader::refusalsAndSilence()
{
    QFETCH(int, nak);
    QFETCH(int, nakTwice);
    QFETCH(int, silentAfter);
    QFETCH(QByteArray, answers);
    BootLoaderDevice::Options o;
    o.nak = nak;
    o.nakTwice = nakTwice;
    o.silentAfter = silentAfter;
    BootLoaderDevice d(o);
    // Three consecutive two-byte records; r2 is sent twice to model a resend after a refusal.
    const QByteArray r1 = HexFileBuilder::record(0, 0x8000, "\x01\x02");
    const QByteArray r2 = HexFileBuilder::record(0, 0x8002, "\x03\x04");
    const QByteArray r3 = HexFileBuilder::record(0, 0x8004, "\x05\x06");
    QByteArray got;
    for (const QByteArray &line : {r1, r2, r2, r3})
        got += ask(d, line);
    got += d.onBytes("\x03", k19200);
    QCOMPARE(got, answers);
    // A record with a wrong checksum is always refused.
    BootLoaderDevice plain({});
    // Replacing the last two hex characters (the checksum) with "00" must give NAK even with no
    // refusals configured.
    QCOMPARE(ask(plain, r1.chopped(2) + "00"), QByteArray("\x15"));
}

void TestBootLoader::imageBySegment()
{
    BootLoaderDevice d({});
    HexFileBuilder file;
    // The segment value 0x1000 moves later addresses up by 0x10000, so 0xFFFE lands at 0x1FFFE, as
    // the second note shows.
    file.data(0x8000, "\xAA\xBB").segment(0x1000).data(0xFFFE, "\xCC\xDD").end();
    for (const QByteArray &line : file.lines())
        QCOMPARE(ask(d, line), QByteArray("\x06"));
    QVERIFY(d.image() == file.image());
    QCOMPARE(d.imageNotes(), (QList<QByteArray>{"IMAGE 008000 AABB", "IMAGE 01FFFE CCDD"}));
    // Old notes are discarded first, so the comparison after finish() sees only the notes that
    // finish() produces.
    d.takeNotes();
    d.finish();
    QCOMPARE(d.takeNotes(), d.imageNotes());
    // "::e" is acknowledged and erases the kept image.
    QCOMPARE(ask(d, "::e"), QByteArray("\x06"));
    QVERIFY(d.image().empty());
}

QTEST_GUILESS_MAIN(TestBootLoader)
#include "tst_bootloader.moc"
