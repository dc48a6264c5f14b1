// The comm-settings finder on a fake port: probes byte for byte, waits,
// reply matching, Stop and closing.
#include "baudprobe.h"
#include "findcomm.h"
#include "sendfakes.h"

#include <QtTest>

using namespace qmx;
using qmx::test::FakePaceClock;
using qmx::test::FakePort;

namespace {

// The break sequence written before every probe; the responder in Rig answers it with nothing.
const QByteArray kCtlC("\n*\x03\n");
const QByteArray kKorvexQuery("pr bd,\" \",em,\" \",by,\" \",vr");
const QByteArray kTavoQuery("pr bd,em,vr");
const QByteArray kOtherQuery("print baud 1,\" \",echo 1,\" \",bsy,\" \",ver");
// Settings in the order the search tries them; 4800 comes last, after 115200.
const QStringList kSettingsTried{QStringLiteral("9600,n,8,1"), QStringLiteral("19200,n,8,1"),
                                 QStringLiteral("38400,n,8,1"), QStringLiteral("115200,n,8,1"),
                                 QStringLiteral("4800,n,8,1")};

using Replies = QMap<qint32, QByteArray>;   // by baud rate

struct Run {
    QString text;
    qint32 colour;
};

// The log as text plus the coloured runs it was written in.
struct TextLog : FindCommLog {
    // The whole log as one string, so positions index into it.
    QString text;
    // Each append in order, with its colour, so tests can find the run after a label.
    QList<Run> runs;
    void clear() override
    {
        text.clear();
        runs.clear();
    }
    // A QString length, so answerPosition can be used with text.mid.
    qint64 endPosition() const override { return text.size(); }
    void append(const QString &t, qint32 colour) override
    {
        text += t;
        runs.append({t, colour});
    }
    // Runs that directly follow a plain run with this label ("Sent: ", "Rcvd: ").
    QList<Run> after(const QString &label) const
    {
        QList<Run> out;
        // i + 1 < size skips a last run that has nothing after it.
        for (qsizetype i = 0; i + 1 < runs.size(); ++i) {
            if (runs[i].text == label && runs[i].colour == findlog::kLogPlain)
                out.append(runs[i + 1]);
        }
        return out;
    }
};

// A search on an open fake port whose replies depend on the baud rate set.
struct Rig {
    FakePort port;
    TextLog log;
    FakePaceClock clock;
    // Declared after port, log and clock, so those exist before the search is built from their
    // addresses.
    FindCommSearch search{&port, &log, &clock};
    Replies replies;   // to the probes only

    explicit Rig(short device)
    {
        port.SetPortOpen(true);
        search.setDevice(DeviceKind(device));
        // Tests that check wait lengths set their own delay after this one.
        search.setCtlCDelayMs(500);
        // Replies arrive through the event loop, as during a real wait.
        clock.duringWait = [] { QCoreApplication::processEvents(); };
        port.setResponder([this](const QByteArray &sent) {
            // A probe is answered with the reply for the baud rate of the port's current settings;
            // a rate with no entry gets an empty reply.
            return sent == kCtlC ? QByteArray() : replies.value(BaudOfSettings(port.Settings()));
        });
    }
};

// What goes out at one baud rate: Ctrl+C before each probe, LF before 2 and 4.
QList<QByteArray> writesPerRate(const QList<QByteArray> &probes)
{
    // Eight writes per rate: for the Korvex probes at 9600 these are kCtlC, query CR, kCtlC, LF
    // '*' query LF, and so on.
    return {kCtlC, probes[0], kCtlC, '\n' + probes[1], kCtlC, probes[2], kCtlC, '\n' + probes[3]};
}

} // namespace

class TestFindComm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void displayForm_data();
    void displayForm();
    void matchText_data();
    void matchText();
    void probesAndWaitsWithoutReplies_data();
    void probesAndWaitsWithoutReplies();
    void replyDecidesFoundBaud_data();
    void replyDecidesFoundBaud();
    void stopLetsProbeFinishAndSkipsTheRest();
    void closingEndsWaitAndSending();
    void refusedBaudRateIsReportedAndSearchGoesOn();
    void lostPortEndsSearchWithReason();
    void simulatorAnswersOnlyAtItsRate_data();
    void simulatorAnswersOnlyAtItsRate();
};

// Printable ASCII, space and 0x7F are shown as they are; bytes below 0x20 and from 0x80 up appear
// as <HH>; NUL is left out.
void TestFindComm::displayForm_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QByteArray("96 1 0 4.02") << QStringLiteral("96 1 0 4.02");
    QTest::newRow("line end") << QByteArray("ok\r\n>") << QStringLiteral("ok<0D><0A>>");
    QTest::newRow("NUL dropped") << QByteArray("a\0b", 3) << QStringLiteral("ab");
    QTest::newRow("edges") << QByteArray("\x1f \x7f\x80\xff") << QStringLiteral("<1F> \x7f<80><FF>");
    QTest::newRow("checksum") << QByteArray("vr\xA6\r") << QStringLiteral("vr<A6><0D>");
}

void TestFindComm::displayForm()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(FindCommDisplay(bytes), shown);
}

// The match text is the first two digits of the rate, then a space, or a comma for device 6;
// devices 2 and 3 have none.
void TestFindComm::matchText_data()
{
    QTest::addColumn<short>("device");
    QTest::addColumn<qint32>("baud");
    QTest::addColumn<QString>("match");
    QTest::newRow("uTavo 9600") << short(1) << 9600 << QStringLiteral("96 ");
    QTest::newRow("Korvex 19200") << short(4) << 19200 << QStringLiteral("19 ");
    QTest::newRow("Ferdane 115200") << short(5) << 115200 << QStringLiteral("11 ");
    QTest::newRow("Marovelt 38400") << short(6) << 38400 << QStringLiteral("38,");
    QTest::newRow("Marovelt 4800") << short(6) << 4800 << QStringLiteral("48,");
    QTest::newRow("Other") << short(2) << 9600 << QString();
    QTest::newRow("HMI") << short(3) << 4800 << QString();
}

void TestFindComm::matchText()
{
    QFETCH(short, device);
    QFETCH(qint32, baud);
    QFETCH(QString, match);
    QCOMPARE(FindCommMatchText(DeviceKind(device), baud), match);
}

// Each device has four probes: the query with CR, '*' query with LF, and the same two with a fixed
// byte before the terminator. Devices 2 and 3 repeat the plain form instead.
void TestFindComm::probesAndWaitsWithoutReplies_data()
{
    QTest::addColumn<short>("device");
    QTest::addColumn<QList<QByteArray>>("probes");
    const QList<QByteArray> tavo{kTavoQuery + '\r', '*' + kTavoQuery + '\n', kTavoQuery + "\xA6\r",
                                 '*' + kTavoQuery + "\xFC\n"};
    const QList<QByteArray> korvex{kKorvexQuery + '\r', '*' + kKorvexQuery + '\n', kKorvexQuery + "\xEF\r",
                                   '*' + kKorvexQuery + "\xC5\n"};
    const QList<QByteArray> other{kOtherQuery + '\r', '*' + kOtherQuery + '\n', kOtherQuery + '\r',
                                  kOtherQuery + '\r'};
    QTest::newRow("1 uTavo") << short(1) << tavo;
    QTest::newRow("6 Marovelt") << short(6) << tavo;
    QTest::newRow("4 Korvex") << short(4) << korvex;
    QTest::newRow("5 Ferdane") << short(5) << korvex;
    QTest::newRow("2 Other") << short(2) << other;
    QTest::newRow("3 HMI") << short(3) << other;
}

void TestFindComm::probesAndWaitsWithoutReplies()
{
    QFETCH(short, device);
    QFETCH(QList<QByteArray>, probes);
    QCOMPARE(FindCommProbes(DeviceKind(device)), probes);

    Rig rig(device);
    // Overrides the 500 ms set by Rig, so every delay after kCtlC is 2000.
    rig.search.setCtlCDelayMs(2000);
    QVERIFY(!rig.search.Find());
    QCOMPARE(rig.search.foundBaud(), 0);
    QCOMPARE(rig.port.settingsHistory(), kSettingsTried);
    QList<QByteArray> expectedWrites;
    QList<qint32> expectedWaits;
    // The reply wait shrinks as the rate rises: 60 ms at 9600, down to 7 at 115200, and 150 at
    // 4800.
    for (const qint32 replyWait : {60, 25, 13, 7, 150}) {
        expectedWrites += writesPerRate(probes);
        for (int k = 0; k < 4; ++k)
            expectedWaits << 2000 << replyWait;
    }
    QCOMPARE(rig.port.writes(), expectedWrites);
    QCOMPARE(rig.clock.waits, expectedWaits);

    // Each probe is logged in green as shown, each silence as "No Response" in dark red.
    const QList<Run> sent = rig.log.after(QStringLiteral("Sent: "));
    // 5 rates times 4 probes; only the first four, at 9600, are checked in detail.
    QCOMPARE(sent.size(), 20);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(sent[i].text, FindCommDisplay(probes[i]) + QStringLiteral("\r\n"));
        QCOMPARE(sent[i].colour, findlog::kLogSent);
    }
    const QList<Run> rcvd = rig.log.after(QStringLiteral("Rcvd: "));
    QCOMPARE(rcvd.size(), 20);
    for (const Run &r : rcvd) {
        QCOMPARE(r.text, QStringLiteral("No Response\r\n\r\n"));
        QCOMPARE(r.colour, findlog::kLogError);
    }
    QVERIFY(rig.log.text.startsWith(QStringLiteral("BAUD RATE = 9600\r\n\r\nSent: ")));
    // Each rate's heading run holds the rate and a blank line, in heading colour.
    const QList<Run> headings = rig.log.after(QStringLiteral("BAUD RATE = "));
    QCOMPARE(headings.size(), 5);
    QCOMPARE(headings[3].text, QStringLiteral("115200\r\n\r\n"));
    QCOMPARE(headings[3].colour, findlog::kLogHeading);
}

void TestFindComm::replyDecidesFoundBaud_data()
{
    QTest::addColumn<short>("device");
    QTest::addColumn<Replies>("replies");
    QTest::addColumn<qint32>("found");
    QTest::addColumn<QList<qint32>>("replyColours");   // of the replies, in order

    // M marks a reply that matched the rate's text, O any other reply; silent probes are logged as
    // errors and filtered out.
    const qint32 M = findlog::kLogMatched, O = findlog::kLogOther;
    QTest::newRow("Korvex at 19200") << short(4) << Replies{{19200, "19 1 0 4.02\r\n>"}} << 19200
                                     << QList<qint32>{M, M, M, M};
    // The first reply of any kind is kept until a matching one replaces it.
    QTest::newRow("echo, then the answer") << short(1)
                                           << Replies{{9600, "pr"}, {38400, "38 1 3.10\r\n"}}
                                           << 38400 << QList<qint32>{O, O, O, O, M, M, M, M};
    // No reply matches, so the first rate that answered, 19200, stays found even though 4800
    // answers later.
    QTest::newRow("nothing matches") << short(5)
                                     << Replies{{19200, "\xF0\x81"}, {4800, "?\r\n"}} << 19200
                                     << QList<qint32>{O, O, O, O, O, O, O, O};
    // "96 1 2.05" lacks the comma that device 6 wants; "11,1,2.05" matches "11,".
    QTest::newRow("Marovelt wants a comma") << short(6)
                                            << Replies{{9600, "96 1 2.05"}, {115200, "11,1,2.05"}}
                                            << 115200 << QList<qint32>{O, O, O, O, M, M, M, M};
    // Without a baud code any reply matches: the last rate that answered wins.
    QTest::newRow("Other, any reply") << short(2) << Replies{{9600, "x"}, {38400, "y"}} << 38400
                                      << QList<qint32>{M, M, M, M, M, M, M, M};
}

void TestFindComm::replyDecidesFoundBaud()
{
    QFETCH(short, device);
    QFETCH(Replies, replies);
    QFETCH(qint32, found);
    QFETCH(QList<qint32>, replyColours);

    Rig rig(device);
    rig.replies = replies;
    // The prompt answering Ctrl+C is read and thrown away before each probe.
    rig.port.setResponder([&rig](const QByteArray &sent) {
        // Ctrl+C now gets a prompt; the check below shows it never turns up as a received reply.
        return sent == kCtlC ? QByteArray("\r\n>") : rig.replies.value(BaudOfSettings(rig.port.Settings()));
    });
    QVERIFY(rig.search.Find());
    QCOMPARE(rig.search.foundBaud(), found);
    // answerPosition points at the heading of the rate that was found.
    QVERIFY(rig.log.text.mid(rig.search.answerPosition())
                .startsWith(QStringLiteral("BAUD RATE = %1\r\n").arg(found)));
    QList<qint32> colours;
    for (const Run &r : rig.log.after(QStringLiteral("Rcvd: "))) {
        if (r.colour != findlog::kLogError)
            colours << r.colour;
        QVERIFY2(!r.text.startsWith(QLatin1String("<0D><0A>>")), qPrintable(r.text));
    }
    QCOMPARE(colours, replyColours);
    // QMap orders by key, so first() is the reply at the lowest rate, for example "pr" at 9600.
    QVERIFY(rig.log.text.contains(FindCommDisplay(replies.first()) + QStringLiteral("\r\n\r\n")));
}

void TestFindComm::stopLetsProbeFinishAndSkipsTheRest()
{
    Rig rig(4);
    rig.replies = {{9600, "96 1 0 4.02"}};
    // The operator presses Stop while the first probe waits for its reply.
    rig.clock.duringWait = [&rig] {
        QCoreApplication::processEvents();
        if (rig.clock.waits.size() == 2)
            rig.search.Stop();
    };
    QVERIFY(rig.search.Find());
    QCOMPARE(rig.search.foundBaud(), 9600);
    // The reply to probe 1 was still read, so Find succeeds with 9600 and nothing more is written.
    QCOMPARE(rig.port.writes(), (QList<QByteArray>{kCtlC, kKorvexQuery + '\r'}));
    // The probe under way was logged; later rates get their heading and settings only.
    QCOMPARE(rig.log.after(QStringLiteral("Rcvd: ")).size(), 1);
    QCOMPARE(rig.log.after(QStringLiteral("BAUD RATE = ")).size(), 5);
    QCOMPARE(rig.port.settingsHistory(), kSettingsTried);
    QVERIFY(rig.log.text.endsWith(QStringLiteral("BAUD RATE = 4800\r\n\r\n")));
    QVERIFY(!rig.search.searching());
}

void TestFindComm::closingEndsWaitAndSending()
{
    Rig rig(4);
    // The third wait is the delay after the second kCtlC, when three writes have gone out.
    rig.clock.duringWait = [&rig] {
        if (rig.clock.waits.size() == 3)
            rig.search.Close();
    };
    QVERIFY(!rig.search.Find());
    QCOMPARE(rig.port.writes().size(), 3);   // Ctrl+C, probe 1, Ctrl+C: then nothing
    QCOMPARE(rig.clock.waits.size(), 3);
    QCOMPARE(rig.log.after(QStringLiteral("BAUD RATE = ")).size(), 1);
    QVERIFY(!rig.search.searching());
}

// NoFastPort refuses one rate. It is reported once and the other four rates are probed, 8 writes
// each; the log shows 115200's heading directly followed by 4800's.
void TestFindComm::refusedBaudRateIsReportedAndSearchGoesOn()
{
    qmx::test::NoFastPort port;
    port.SetPortOpen(true);
    TextLog log;
    FakePaceClock clock;
    FindCommSearch search(&port, &log, &clock);
    QStringList refused;
    connect(&search, &FindCommSearch::settingsRefused, this,
            [&refused](int code, const QString &why) { refused << QStringLiteral("%1 : %2").arg(code).arg(why); });
    QVERIFY(!search.Find());
    QCOMPARE(refused, QStringList{"380 : Invalid baud rate"});
    QCOMPARE(port.writes().size(), 4 * 8);
    QVERIFY(log.text.contains(QStringLiteral("BAUD RATE = 115200\r\n\r\nBAUD RATE = 4800\r\n\r\nSent: ")));
}

void TestFindComm::lostPortEndsSearchWithReason()
{
    Rig rig(4);
    rig.clock.duringWait = [&rig] {
        // The fourth wait is probe 2's reply wait, when four writes have gone out.
        if (rig.clock.waits.size() == 4)
            rig.port.vanish();
    };
    QVERIFY(!rig.search.Find());
    QCOMPARE(rig.port.writes().size(), 4);
    const Run last = rig.log.runs.last();
    QCOMPARE(last.colour, findlog::kLogError);
    QVERIFY2(last.text.startsWith(QStringLiteral("Comm Error: Port is not open")), qPrintable(last.text));
    QCOMPARE(rig.log.after(QStringLiteral("BAUD RATE = ")).size(), 1);
}

void TestFindComm::simulatorAnswersOnlyAtItsRate_data()
{
    using Kind = devsim::BaudProbeDevice::Kind;
    QTest::addColumn<int>("kind");
    QTest::addColumn<short>("device");
    QTest::newRow("korvex") << int(Kind::Korvex) << short(4);
    QTest::newRow("utavo") << int(Kind::UTavo) << short(1);
    QTest::newRow("mv") << int(Kind::Marovelt) << short(6);
    QTest::newRow("other") << int(Kind::Other) << short(3);
}

// The simulator's device understands every probe the finder sends, at its rate only.
void TestFindComm::simulatorAnswersOnlyAtItsRate()
{
    using devsim::BaudProbeDevice;
    QFETCH(int, kind);
    QFETCH(short, device);
    BaudProbeDevice silent(38400, BaudProbeDevice::Kind(kind));
    BaudProbeDevice noisy(38400, BaudProbeDevice::Kind(kind), BaudProbeDevice::Wrong::Garbage);
    const devsim::LineSettings right{38400, 8, 'N', 1};
    const devsim::LineSettings wrong{9600, 8, 'N', 1};
    const QList<QByteArray> probes = FindCommProbes(DeviceKind(device));
    const QString match = FindCommMatchText(DeviceKind(device), 38400);
    for (int k = 0; k < 4; ++k) {
        // Probes 1 and 3 go out with a leading LF, as writesPerRate sends them.
        const QByteArray probe = (k == 1 || k == 3) ? '\n' + probes[k] : probes[k];
        silent.onBytes(kCtlC, right);
        const QString reply = FindCommDisplay(silent.onBytes(probe, right));
        QVERIFY2(reply.contains(QStringLiteral("38")) && reply.contains(match), qPrintable(reply));
        QVERIFY(silent.onBytes(probe, wrong).isEmpty());
        const QString noise = FindCommDisplay(noisy.onBytes(probe, wrong));
        // At the wrong rate the noisy device answers with bytes that never show the wrong rate's
        // "96".
        QVERIFY(!noise.isEmpty() && !noise.contains(QStringLiteral("96")));
    }
    // A broken checksum gets no answer.
    QByteArray bad = probes[2];
    // The byte before the terminator is the check byte, and flipping its low bit breaks it.
    bad[bad.size() - 2] = char(bad[bad.size() - 2] ^ 1);
    // Skipped when probe 2 equals probe 0, as for devices 2 and 3, which have no check byte.
    if (probes[2] != probes[0])
        QVERIFY(!silent.onBytes(bad, right).contains("38"));
}

QTEST_GUILESS_MAIN(TestFindComm)
#include "tst_findcomm.moc"
