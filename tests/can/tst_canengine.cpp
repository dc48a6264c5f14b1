/*
 * Tests CanEngine, which turns the working configuration into command lines, sends them through a
 * link and judges the answers. The link is a FakeLink that records every line written, each reply
 * mode and event, the rates the port is reopened at and kept, the reply timer and settle ticks. It
 * answers either through a script function of (line, baud) or through a simulated CanDevice. Once
 * an operation has started (apply of pages, establish, readBack, close or sendThenReadBack), pump
 * feeds answers and ticks until the engine is done. Each operation ends in one finished signal
 * carrying its Operation and success flag, only one operation may run at a time, and cancel ends
 * it without a signal.
 */
#include "canengine.h"
#include "canfakes.h"
#include "candevice.h"

#include <QSignalSpy>
#include <QtTest>

using namespace qmx;
using devsim::CanDevice;
using Operation = CanEngine::Operation;

namespace {

// A block whose every field differs from the defaults.
CanModeRec sampleBlock()
{
    // The arrays hold one entry per frame, index 0 for frame 1 through index 2 for frame 3, as the
    // transcripts show. FLAGS 12 makes frame 2 transmit with extended identifiers, and FLAGS 4
    // makes frame 3 receive with extended identifiers.
    CanModeRec b;
    b.BTR0 = 0x43;
    b.BTR1 = 0x2F;
    b.GMS0 = 0xFF;
    b.GMS1 = 0xE0;
    b.UGML0 = 0x12;
    b.UGML1 = 0x34;
    b.LGML0 = 0x56;
    b.LGML1 = 0x78;
    b.UAR0 = {0x11, 0x24, 0x7F, 0};
    b.UAR1 = {0x20, 0x61, 0xE0, 0};
    b.LAR0 = {0x00, 0x0A, 0x12, 0};
    b.LAR1 = {0x00, 0x58, 0x38, 0};
    b.FLAGS = {0, 12, 4, 0};
    b.TAVOMode = 1;
    b.TAVODn = u'A';
    b.TAVOPrompt = u'#';
    b.TAVOBaud = 19;
    return b;
}

// Builds expected lines from a '|'-separated list. sep does not split the list; it picks the
// ending, CR for '\r' and CR LF otherwise, so split("A|B", '\n') gives "A\r\n" and "B\r\n".
QList<QByteArray> split(const QByteArray &lines, char sep)
{
    QList<QByteArray> out;
    for (const QByteArray &l : lines.split('|'))
        out << l + (sep == '\r' ? QByteArray("\r") : QByteArray("\r\n"));
    return out;
}

// Lines written since the given count.
QList<QByteArray> since(const FakeLink &link, qsizetype from)
{
    return link.lines.mid(from);
}

// The answer of a device that acknowledges everything at 9600 baud but never
// follows a change of rate.
FakeLink::Answer stuckAt9600()
{
    // Answers ACK to any line at 9600 and silence at every other rate.
    return [](const QByteArray &, int baud) { return baud == 9600 ? QByteArray("\x06") : QByteArray(); };
}

} // namespace

class TestCanEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pageTranscripts_data();
    void pageTranscripts();
    void failedPageDoesNotStopTheOthers();
    void moduleCommandsCountAsDoneAfterATick();
    void noDeviceSwitch();
    void undeliverableCommandFails();
    void establishDongle_data();
    void establishDongle();
    void establishFailsWhereNothingAnswers();
    void rateChangeOnApply();
    void rateChangeRestoresOnFailure_data();
    void rateChangeRestoresOnFailure();
    void establishAndCloseModule();
    void closeModuleAfterFailedApply();
    void closeDongle();
    void defaultsButtonReadsBack();
    void readBackFailures_data();
    void readBackFailures();
    void cancelEndsTheWait();
    void oneOperationAtATime();
};

void TestCanEngine::pageTranscripts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("extras");
    QTest::addColumn<QList<QByteArray>>("expected");

    const int dongle = int(CanKind::Dongle), module = int(CanKind::Module), monitor = int(CanKind::Monitor);
    // Pages are numbered 0 for bit timing, 1 for masks, 2 for the rate or module settings, and 3
    // to 5 for frames 1 to 3.
    QTest::newRow("dongle bit timing") << dongle << 0 << false << split(":C_BTR0=43|:C_BTR1=2F", '\r');
    QTest::newRow("dongle masks") << dongle << 1 << false
                                  << split(":C_GMS0=FF|:C_GMS1=E0|:C_UGML0=12|:C_UGML1=34|:C_LGML0=56|:C_LGML1=78", '\r');
    // The dongle's rate page sends the same BAUD line twice.
    QTest::newRow("dongle RS-232 rate") << dongle << 2 << false << split(":BAUD=19200|:BAUD=19200", '\r');
    QTest::newRow("dongle frame 1") << dongle << 3 << false
                                    << split(":M1_UAR0=11|:M1_UAR1=20|:M1_LAR0=00|:M1_LAR1=00|:M1_XTD=0", '\r');
    // Only frame 2 gets an MCFG line here, and frame 3 sends nothing on a dongle or a monitor.
    QTest::newRow("dongle frame 2") << dongle << 4 << false
                                    << split(":M2_UAR0=24|:M2_UAR1=61|:M2_LAR0=0A|:M2_LAR1=58|:M2_XTD=1|:M2_MCFG=08", '\r');
    QTest::newRow("dongle frame 3") << dongle << 5 << false << QList<QByteArray>{};
    QTest::newRow("monitor frame 2") << monitor << 4 << false
                                     << split(":M2_UAR0=24|:M2_UAR1=61|:M2_LAR0=0A|:M2_LAR1=58|:M2_XTD=1|:M2_MCFG=08", '\r');
    QTest::newRow("module bit timing") << module << 0 << false << split("BTR0=43|BTR1=2F", '\n');
    // Module masks carry three hex digits with a leading 0, and module frame registers carry the
    // frame number as their first digit. FRM packs frame and flags as canFrameValue does, so frame
    // 2 with flags 12 gives 201.
    QTest::newRow("module masks") << module << 1 << false
                                  << split("GMS0=0FF|GMS1=0E0|UGML0=012|UGML1=034|LGML0=056|LGML1=078", '\n');
    QTest::newRow("module settings") << module << 2 << false << split("LMODE=1|LADDR=A|LPRMPT=#|LBAUD=19", '\n');
    // The first option adds a CDEL line carrying the character delay set below, which is 7.
    QTest::newRow("module settings -c") << module << 2 << true
                                        << split("LMODE=1|LADDR=A|LPRMPT=#|LBAUD=19|CDEL=7", '\n');
    QTest::newRow("module frame 1") << module << 3 << false
                                    << split("FRM=110|UAR0=111|UAR1=120|LAR0=100|LAR1=100", '\n');
    QTest::newRow("module frame 2") << module << 4 << false
                                    << split("FRM=201|UAR0=224|UAR1=261|LAR0=20A|LAR1=258", '\n');
    QTest::newRow("module frame 3") << module << 5 << false
                                    << split("FRM=311|UAR0=37F|UAR1=3E0|LAR0=312|LAR1=338", '\n');
}

void TestCanEngine::pageTranscripts()
{
    QFETCH(int, kind);
    QFETCH(int, page);
    QFETCH(bool, extras);
    QFETCH(QList<QByteArray>, expected);
    FakeLink link;
    CanEngine engine(CanKind(kind), &link);
    engine.setOptions({extras, false});
    engine.working() = sampleBlock();
    engine.setCharDelay(7);
    QSignalSpy done(&engine, &CanEngine::finished);
    QVERIFY(engine.apply({CanPage(page)}));
    link.pump(engine);
    QCOMPARE(link.lines, expected);
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).value<Operation>(), Operation::Apply);
    QVERIFY(done.at(0).at(1).toBool());
    for (CanReplyMode m : link.modes)
        QCOMPARE(m, CanReplyMode::WaitAck);
    // Each exchange hands the terminal back to its display.
    QCOMPARE(link.events.filter(QStringLiteral("mode 3")).size(), expected.size());
    QCOMPARE(link.mode, CanReplyMode::Terminal);
    // The module gets one settle tick per line sent, and the dongle gets none.
    QCOMPARE(link.settleTicks, CanKind(kind) == CanKind::Module ? expected.size() : 0);
}

void TestCanEngine::failedPageDoesNotStopTheOthers()
{
    // Only GMS1 is refused. The rest of the masks page is skipped, Frame1 is still sent, and the
    // operation as a whole fails.
    FakeLink link([](const QByteArray &line, int) { return QByteArray(line.contains("GMS1") ? "\x15" : "\x06"); });
    CanEngine engine(CanKind::Dongle, &link);
    engine.working() = sampleBlock();
    QSignalSpy done(&engine, &CanEngine::finished);
    QVERIFY(engine.apply({CanPage::BitTiming, CanPage::Masks, CanPage::Frame1}));
    link.pump(engine);
    QCOMPARE(link.lines,
             split(":C_BTR0=43|:C_BTR1=2F|:C_GMS0=FF|:C_GMS1=E0|:M1_UAR0=11|:M1_UAR1=20|:M1_LAR0=00|:M1_LAR1=00|:M1_XTD=0",
                   '\r'));
    QCOMPARE(done.count(), 1);
    QVERIFY(!done.at(0).at(1).toBool());
    QCOMPARE(engine.failedPages(), QList<CanPage>{CanPage::Masks});
    // The error text quotes the refused line.
    QVERIFY2(engine.lastError().contains(QLatin1String(":C_GMS1=E0")), qPrintable(engine.lastError()));
}

void TestCanEngine::moduleCommandsCountAsDoneAfterATick()
{
    // The module's answers are not judged: silence still counts as done.
    FakeLink link([](const QByteArray &line, int) { return line.startsWith("BTR1") ? QByteArray() : QByteArray("\x06"); });
    CanEngine engine(CanKind::Module, &link);
    engine.working() = sampleBlock();
    QSignalSpy done(&engine, &CanEngine::finished);
    QVERIFY(engine.apply({CanPage::BitTiming}));
    link.pump(engine);
    QCOMPARE(done.count(), 1);
    QVERIFY(done.at(0).at(1).toBool());
    // Two lines are sent and two ticks pass, and no page fails even though BTR1 met silence.
    QCOMPARE(link.settleTicks, 2);
    QVERIFY(engine.failedPages().isEmpty());
}

void TestCanEngine::noDeviceSwitch()
{
    FakeLink link([](const QByteArray &, int) { return QByteArray(); });
    CanEngine engine(CanKind::Dongle, &link);
    // With the second option set, two lines that meet silence still end in success. readBack then
    // finishes inside the call and leaves working untouched.
    engine.setOptions({false, true});
    engine.working() = sampleBlock();
    QSignalSpy done(&engine, &CanEngine::finished);
    QVERIFY(engine.apply({CanPage::BitTiming}));
    link.pump(engine);
    QCOMPARE(link.lines.size(), 2);
    QVERIFY(done.at(0).at(1).toBool());
    // Reading back succeeds at once, without a line.
    QVERIFY(engine.readBack());
    QCOMPARE(done.count(), 2);
    QVERIFY(done.at(1).at(1).toBool());
    QCOMPARE(link.lines.size(), 2);
    QCOMPARE(engine.working().BTR0, short(0x43));
}

void TestCanEngine::undeliverableCommandFails()
{
    for (CanKind kind : {CanKind::Dongle, CanKind::Module}) {
        FakeLink link;
        // portTakes false makes the link refuse every write, so apply fails inside the call,
        // before any pump, and marks every page as failed.
        link.portTakes = false;
        CanEngine engine(kind, &link);
        engine.setOptions({false, true});
        QSignalSpy done(&engine, &CanEngine::finished);
        QVERIFY(engine.apply({CanPage::BitTiming, CanPage::Masks}));
        QCOMPARE(done.count(), 1);
        QVERIFY(!done.at(0).at(1).toBool());
        QCOMPARE(engine.failedPages(), (QList<CanPage>{CanPage::BitTiming, CanPage::Masks}));
        QVERIFY(engine.lastError().contains(QLatin1String("did not take")));
        QCOMPARE(link.mode, CanReplyMode::Terminal);
    }
}

void TestCanEngine::establishDongle_data()
{
    QTest::addColumn<int>("deviceBaud");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("monitor");
    QTest::newRow("same rate") << 9600 << 96 << false;
    QTest::newRow("interface already at 19200") << 19200 << 19 << false;
    QTest::newRow("monitor") << 9600 << 96 << true;
}

void TestCanEngine::establishDongle()
{
    QFETCH(int, deviceBaud);
    QFETCH(int, code);
    QFETCH(bool, monitor);
    // The device is given a frame 2 value first, so the read-back can be told apart from the
    // engine's defaults.
    CanDevice dev(monitor ? CanDevice::Kind::Monitor : CanDevice::Kind::Dongle, deviceBaud);
    dev.onBytes(":M2_UAR0=5A\r", devsim::LineSettings{deviceBaud});
    FakeLink link(FakeLink::device(dev));
    CanEngine engine(monitor ? CanKind::Monitor : CanKind::Dongle, &link);
    // TAVOBaud names the rate the engine expects the interface to run at, and these rows use the
    // device's own rate.
    engine.working().TAVOBaud = short(code);
    QSignalSpy done(&engine, &CanEngine::finished);
    QSignalSpy status(&engine, &CanEngine::statusChanged);
    QSignalSpy replaced(&engine, &CanEngine::workingReplaced);
    QVERIFY(engine.establish());
    link.pump(engine, 7); // the 35 lines arrive in small pieces
    QCOMPARE(done.count(), 1);
    QVERIFY2(done.at(0).at(1).toBool(), qPrintable(engine.lastError()));
    const QByteArray baud = ":BAUD=" + QByteArray::number(deviceBaud) + '\r';
    // establish sends BAUD at the device's rate twice and then collects the GETcfg lines;
    // afterwards the rate is both open and kept.
    QCOMPARE(link.lines, (QList<QByteArray>{baud, baud, ":GETcfg\r"}));
    QCOMPARE(link.modes.last(), CanReplyMode::CollectLines);
    QCOMPARE(link.rate, deviceBaud);
    QCOMPARE(link.kept, deviceBaud);
    QCOMPARE(engine.status(), CanEngine::Status::Communicating);
    QCOMPARE(status.count(), 1);
    QCOMPARE(replaced.count(), 1);
    QVERIFY(engine.inConfigMode());
    QVERIFY(!engine.hasBackup());
    QVERIFY(link.replyTimerStarts > 40); // restarted by every piece of the reply
    const CanModeRec &w = engine.working();
    QCOMPARE(w.BTR0, short(dev.config().btr0));
    QCOMPARE(w.BTR1, short(dev.config().btr1));
    QCOMPARE(w.LGML1, short(248));
    // working now holds the device's values, including the 0x5A written before.
    QCOMPARE(w.UAR0[1], short(0x5A));
    QCOMPARE(w.UAR1[1], short(0x60));
    QCOMPARE(w.FLAGS[1], short(8));
    QCOMPARE(w.TAVOBaud, short(code));
}

void TestCanEngine::establishFailsWhereNothingAnswers()
{
    CanDevice dev(CanDevice::Kind::Dongle, 38400);
    FakeLink link(FakeLink::device(dev));
    CanEngine engine(CanKind::Dongle, &link);
    // The device runs at 38400 while the engine expects code 19. The engine tries 19200, nothing
    // answers, and the port goes back to 9600 with no rate kept.
    engine.working().TAVOBaud = 19;
    QSignalSpy done(&engine, &CanEngine::finished);
    QVERIFY(engine.establish());
    link.pump(engine);
    QCOMPARE(done.count(), 1);
    QVERIFY(!done.at(0).at(1).toBool());
    QCOMPARE(engine.status(), CanEngine::Status::NoCommunications);
    QCOMPARE(link.events.filter(QStringLiteral("reopen")), (QStringList{"reopen 19200", "reopen 9600"}));
    QCOMPARE(link.rate, 9600);
    QCOMPARE(link.kept, 0);
    QCOMPARE(engine.lastError(), QStringLiteral("no answer at 19200 baud"));
    QVERIFY(!engine.inConfigMode());
}

void TestCanEngine::rateChangeOnApply()
{
    CanDevice dev(CanDevice::Kind::Dongle, 9600);
    FakeLink link(FakeLink::device(dev));
    CanEngine engine(CanKind::Dongle, &link);
    engine.working() = sampleBlock(); // 19200
    QSignalSpy done(&engine, &CanEngine::finished);
    QVERIFY(engine.apply({CanPage::Settings, CanPage::BitTiming}));
    link.pump(engine);
    QVERIFY2(done.at(0).at(1).toBool(), qPrintable(engine.lastError()));
    // The settings page is sent first, with BAUD twice at 9600. The port then moves to 19200,
    // where the bit timing follows and the rate is kept.
    QCOMPARE(link.lines, split(":BAUD=19200|:BAUD=19200|:C_BTR0=43|:C_BTR1=2F", '\r'));
    QCOMPARE(link.rate, 19200);
    QCOMPARE(link.kept, 19200);
    QCOMPARE(dev.baud(), 19200);
    QCOMPARE(dev.config().baudCode, 19);
}

void TestCanEngine::rateChangeRestoresOnFailure_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QStringList>("reopens");
    QTest::addColumn<int>("lines");
    // The interface refuses the rate: nothing is reopened.
    QTest::newRow("refused") << "refused" << QStringList{} << 1;
    // The port will not open at the new rate: back to the old one.
    QTest::newRow("port refuses the rate") << "port" << QStringList{"reopen 19200", "reopen 9600"} << 1;
    // Acknowledged, but silent at the new rate.
    QTest::newRow("silent at the new rate") << "silent" << QStringList{"reopen 19200", "reopen 9600"} << 2;
    // A baud code that names no rate (a damaged settings file): nothing is sent.
    QTest::newRow("unknown baud code") << "code" << QStringList{} << 0;
}

void TestCanEngine::rateChangeRestoresOnFailure()
{
    QFETCH(QString, scenario);
    QFETCH(QStringList, reopens);
    QFETCH(int, lines);
    // Every scenario ends with the Settings page failed, the port back at 9600 and no rate kept.
    // Only the number of lines sent and the reopens differ.
    CanDevice dev(CanDevice::Kind::Dongle, 9600, scenario == QLatin1String("refused") ? QStringLiteral("BAUD") : QString());
    FakeLink link(scenario == QLatin1String("silent") ? stuckAt9600() : FakeLink::device(dev));
    if (scenario == QLatin1String("port"))
        link.refusedRates << 19200;
    CanEngine engine(CanKind::Dongle, &link);
    engine.working() = sampleBlock();
    if (scenario == QLatin1String("code"))
        engine.working().TAVOBaud = 115;
    QSignalSpy done(&engine, &CanEngine::finished);
    QVERIFY(engine.apply({CanPage::Settings}));
    link.pump(engine);
    QCOMPARE(done.count(), 1);
    QVERIFY(!done.at(0).at(1).toBool());
    QCOMPARE(engine.failedPages(), QList<CanPage>{CanPage::Settings});
    QCOMPARE(link.events.filter(QStringLiteral("reopen")), reopens);
    QCOMPARE(link.lines.size(), lines);
    QCOMPARE(link.rate, 9600);
    QCOMPARE(link.kept, 0);
    QVERIFY(!engine.lastError().isEmpty());
}

void TestCanEngine::establishAndCloseModule()
{
    CanDevice dev(CanDevice::Kind::Module, 9600);
    // What the module's dongle side holds before the window opens.
    QCOMPARE(dev.onBytes(":C_BTR0=11\r", devsim::LineSettings{9600}), QByteArray("\x06"));
    FakeLink link(FakeLink::device(dev));
    CanEngine engine(CanKind::Module, &link);
    engine.working().TAVOBaud = 96;
    QSignalSpy done(&engine, &CanEngine::finished);
    QSignalSpy prompts(&engine, &CanEngine::promptOperator);
    QVERIFY(engine.establish());
    // establish stops after switching the module into configuration and waits for the operator.
    // The dongle-side configuration read by GETcfg is kept as a backup.
    link.pump(engine, 11);
    QVERIFY(engine.awaitingOperator());
    QCOMPARE(prompts.count(), 1);
    QCOMPARE(prompts.at(0).at(0).value<CanEngine::Prompt>(), CanEngine::Prompt::ConnectConfig);
    QCOMPARE(link.lines, split(":BAUD=9600|:BAUD=9600|:GETcfg|:setCAN|:RESETpgm", '\r'));
    QCOMPARE(engine.format(), CanLineFormat::Dongle);
    QVERIFY(engine.hasBackup());
    QVERIFY(engine.inConfigMode());
    QCOMPARE(done.count(), 0);

    // After operatorDone the engine speaks module format, sending VER and RECALL and collecting a
    // reply for each.
    engine.operatorDone();
    link.pump(engine, 11);
    QCOMPARE(done.count(), 1);
    QVERIFY2(done.at(0).at(1).toBool(), qPrintable(engine.lastError()));
    QCOMPARE(since(link, 5), split("VER|RECALL", '\n'));
    QCOMPARE(link.modes.mid(5), (QList<CanReplyMode>{CanReplyMode::CollectReply, CanReplyMode::CollectReply}));
    QCOMPARE(engine.format(), CanLineFormat::Module);
    QCOMPARE(engine.status(), CanEngine::Status::Communicating);
    QVERIFY(engine.mustAskDisconnect());
    QCOMPARE(engine.versionReply(), QByteArray("MicroTAVO CAN MODULE V1.05\r\n"));
    // There are 7 settle ticks, one per line sent so far: the five dongle lines and the two module
    // lines.
    QCOMPARE(link.settleTicks, 7);
    // The module's own configuration, after "setCAN".
    QCOMPARE(engine.working().BTR0, short(0x43));
    QCOMPARE(engine.working().UAR0[2], short(0x7F));
    QCOMPARE(engine.working().FLAGS[2], short(12));
    QCOMPARE(engine.working().TAVODn, QChar(u'!'));

    // Closing gives the dongle side back its configuration, then resets it.
    engine.working().BTR0 = 0x55;
    QSignalSpy replaced(&engine, &CanEngine::workingReplaced);
    QVERIFY(engine.close(false));
    link.pump(engine);
    QCOMPARE(replaced.count(), 1);
    QCOMPARE(engine.working().BTR0, short(0x11));
    QVERIFY(engine.awaitingOperator());
    QCOMPARE(prompts.count(), 2);
    QCOMPARE(prompts.at(1).at(0).value<CanEngine::Prompt>(), CanEngine::Prompt::DisconnectConfig);
    const QList<QByteArray> closing = since(link, 7);
    // Closing opens with the 0x05 byte and PGMcfg, then sends the backed-up dongle pages.
    QCOMPARE(closing.first(), QByteArray("\x05"));
    QCOMPARE(closing.at(1), QByteArray(":PGMcfg\r"));
    QCOMPARE(closing.at(2), QByteArray(":C_BTR0=11\r"));
    QVERIFY(closing.contains(":BAUD=9600\r"));
    QVERIFY(closing.contains(":M2_MCFG=08\r"));
    QVERIFY(!closing.contains(":M3_UAR0=7F\r"));
    QCOMPARE(closing.last(), QByteArray(":RESETpgm\r"));
    // The total is 24 lines: the two opening lines, bit timing 2, masks 6, BAUD 2, frame 1 5,
    // frame 2 6 and RESETpgm 1. Frame 3 sends nothing, as in the transcripts.
    QCOMPARE(closing.size(), 2 + 2 + 6 + 2 + 5 + 6 + 1);
    // Answering the closing prompt finishes the operation at once, without a pump.
    engine.operatorDone();
    QCOMPARE(done.count(), 2);
    QCOMPARE(done.at(1).at(0).value<Operation>(), Operation::Close);
    QVERIFY(done.at(1).at(1).toBool());
    QCOMPARE(dev.config().btr0, 0x11);
    QVERIFY(!engine.inConfigMode());
    QVERIFY(!engine.mustAskDisconnect());
}

void TestCanEngine::closeModuleAfterFailedApply()
{
    CanDevice dev(CanDevice::Kind::Module, 9600);
    FakeLink link(FakeLink::device(dev));
    CanEngine engine(CanKind::Module, &link);
    engine.working().TAVOBaud = 96;
    QSignalSpy done(&engine, &CanEngine::finished);
    QSignalSpy prompts(&engine, &CanEngine::promptOperator);
    engine.establish();
    link.pump(engine);
    engine.operatorDone();
    link.pump(engine);
    QVERIFY(done.at(0).at(1).toBool());
    // OK's apply failed: the dongle side is still restored, the operator not asked.
    QVERIFY(engine.close(true));
    link.pump(engine);
    QCOMPARE(done.count(), 2);
    // No second prompt is shown, yet RESETpgm is still sent last.
    QCOMPARE(prompts.count(), 1);
    QCOMPARE(link.lines.last(), QByteArray(":RESETpgm\r"));
}

void TestCanEngine::closeDongle()
{
    for (bool applyFailed : {false, true}) {
        CanDevice dev(CanDevice::Kind::Dongle, 9600);
        FakeLink link(FakeLink::device(dev));
        CanEngine engine(CanKind::Dongle, &link);
        engine.working().TAVOBaud = 96;
        QSignalSpy done(&engine, &CanEngine::finished);
        QSignalSpy prompts(&engine, &CanEngine::promptOperator);
        engine.establish();
        link.pump(engine);
        const qsizetype before = link.lines.size();
        // A dongle never prompts, and RESETpgm follows only when the apply before closing
        // succeeded.
        QVERIFY(engine.close(applyFailed));
        link.pump(engine);
        QCOMPARE(done.count(), 2);
        QCOMPARE(prompts.count(), 0);
        QCOMPARE(since(link, before), applyFailed ? QList<QByteArray>{} : QList<QByteArray>{":RESETpgm\r"});
    }
}

void TestCanEngine::defaultsButtonReadsBack()
{
    CanDevice dev(CanDevice::Kind::Dongle, 9600);
    FakeLink link(FakeLink::device(dev));
    CanEngine engine(CanKind::Dongle, &link);
    QSignalSpy done(&engine, &CanEngine::finished);
    QSignalSpy replaced(&engine, &CanEngine::workingReplaced);
    // The command is followed by GETcfg, and working takes the values the device holds after the
    // preset.
    QVERIFY(engine.sendThenReadBack(CanCommand::setDNet));
    link.pump(engine);
    QCOMPARE(link.lines, split(":setDNet|:GETcfg", '\r'));
    QCOMPARE(done.at(0).at(0).value<Operation>(), Operation::Command);
    QVERIFY(done.at(0).at(1).toBool());
    QCOMPARE(replaced.count(), 1);
    QCOMPARE(engine.working().BTR0, short(0x40));
}

void TestCanEngine::readBackFailures_data()
{
    QTest::addColumn<bool>("module");
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("reason");
    // The device refuses the read command, and the errors report either 0 of 35 lines or a block
    // that is too short.
    QTest::newRow("no GETcfg reply") << false << "GETcfg" << "only 0 of 35";
    QTest::newRow("no RECALL block") << true << "RECALL" << "too short";
}

void TestCanEngine::readBackFailures()
{
    QFETCH(bool, module);
    QFETCH(QString, refused);
    QFETCH(QString, reason);
    CanDevice dev(module ? CanDevice::Kind::Module : CanDevice::Kind::Dongle, 9600, refused);
    FakeLink link(FakeLink::device(dev));
    CanEngine engine(module ? CanKind::Module : CanKind::Dongle, &link);
    engine.working() = sampleBlock();
    QSignalSpy done(&engine, &CanEngine::finished);
    QSignalSpy replaced(&engine, &CanEngine::workingReplaced);
    QVERIFY(engine.readBack());
    link.pump(engine);
    QCOMPARE(done.count(), 1);
    QVERIFY(!done.at(0).at(1).toBool());
    QVERIFY2(engine.lastError().contains(reason), qPrintable(engine.lastError()));
    // A failed read-back keeps the working values from sampleBlock.
    QCOMPARE(replaced.count(), 0);
    QCOMPARE(engine.working().BTR0, short(0x43));
    QCOMPARE(engine.working().GMS1, short(0xE0));
}

void TestCanEngine::cancelEndsTheWait()
{
    FakeLink link([](const QByteArray &, int) { return QByteArray(); });
    CanEngine engine(CanKind::Dongle, &link);
    QSignalSpy done(&engine, &CanEngine::finished);
    QVERIFY(engine.apply({CanPage::BitTiming}));
    QVERIFY(engine.busy());
    QCOMPARE(link.mode, CanReplyMode::WaitAck);
    QVERIFY(link.timerRunning);
    // cancel stops the reply timer and restores the terminal mode, so a late ACK and a timeout are
    // both ignored and no finished signal is emitted.
    engine.cancel();
    QVERIFY(!engine.busy());
    QCOMPARE(link.mode, CanReplyMode::Terminal);
    QVERIFY(!link.timerRunning);
    engine.feed("\x06");
    engine.timeout();
    QCOMPARE(done.count(), 0);
    QCOMPARE(link.lines.size(), 1);
    QVERIFY(engine.readBack());
}

void TestCanEngine::oneOperationAtATime()
{
    FakeLink link;
    CanEngine engine(CanKind::Dongle, &link);
    QVERIFY(engine.apply({CanPage::BitTiming}));
    // While the engine is busy, every other start returns false and sends nothing.
    QVERIFY(!engine.establish());
    QVERIFY(!engine.readBack());
    QVERIFY(!engine.apply({CanPage::Masks}));
    QVERIFY(!engine.close(false));
    link.pump(engine);
    QVERIFY(!engine.busy());
    QCOMPARE(link.lines.size(), 2);
}

QTEST_GUILESS_MAIN(TestCanEngine)
#include "tst_canengine.moc"
