// The boot-loader dialogue as transcripts: the engine against a fake port,
// a scripted boot loader and a clock that moves only from deadline to
// deadline, so every delay and time-out shows as a time in the transcript.
#include "fakeport.h"
#include "hexfixture.h"
#include "testfiles.h"
#include "upgradedriver.h"
#include "upgradeengine.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace qmx;
using qmx::test::FakePort;
using qmx::test::HexFileBuilder;

namespace {

// Single-byte answers the fake loader returns; show() prints them as <ACK> and <NAK>, which is how
// they appear in every expected transcript.
const QByteArray kAck("\x06");
const QByteArray kNak("\x15");

// Starts at 0 and changes only when Rig::drive sets now to the engine's next deadline, so each
// time in a transcript is the exact sum of the engine's waits.
class FakeClock : public UpgradeClock {
public:
    qint64 now = 0;
    qint64 nowMs() const override { return now; }
};

// Renders bytes as transcript text: five control bytes by name in angle brackets, printable ASCII
// as it is, and any other byte as two lowercase hex digits in brackets. For example, 0x80 gives
// "<80>" and a zero byte gives "<00>".
QString show(const QByteArray &bytes)
{
    QString out;
    for (const char c : bytes) {
        // The cast to unsigned keeps bytes of 0x80 and above as 128 to 255, so the range test and
        // the hex output never see a negative value.
        const auto u = static_cast<unsigned char>(c);
        switch (u) {
        case 0x01: out += QStringLiteral("<SOH>"); break;
        case 0x03: out += QStringLiteral("<ETX>"); break;
        case 0x06: out += QStringLiteral("<ACK>"); break;
        case 0x0D: out += QStringLiteral("<CR>"); break;
        case 0x15: out += QStringLiteral("<NAK>"); break;
        default:
            out += u >= 32 && u < 127 ? QString(QLatin1Char(c)) : QStringLiteral("<%1>").arg(u, 2, 16, QLatin1Char('0'));
        }
    }
    return out;
}

// A boot loader as the engine's tests need it: fixed answers to the
// commands, every record ACKed unless told otherwise.
struct Loader {
    // Set by Rig from the device's family; answer() does not read it, but transferFile uses it to
    // pick the kind of file and the loader's version replies.
    bool kvi = false;
    QByteArray flash = qmx::test::floatBytes(2.0f); // KVI: 4 raw bytes of a word pair
    QByteArray core = qmx::test::floatBytes(1.0f);  // KVI: 8 hex digits of the boot version
    QByteArray part = "KVI-7";
    QByteArray identity = "SN00000042C1";
    // When set, answer() returns nothing for every unit, the ETX probe included, so each engine
    // wait runs to its time-out.
    bool silent = false;
    QMap<int, int> naks;      // record number -> how many times it is refused
    int silentFrom = 0;       // from this record on, no answer
    // Each distinct record line, without its CR, in arrival order. A resend of a refused line is
    // not appended again, so index n-1 holds record n.
    QList<QByteArray> records;
    std::function<void(int)> onRecord; // after record n was taken, before its answer

    // Gives the reply to one unit from the engine. The checks run in a fixed order: silence, the
    // lone ETX (answered with "$"), the fixed commands (ACK), the three-character "::" queries,
    // then colon-led data records. Any other unit gets no reply.
    QByteArray answer(const QByteArray &unit)
    {
        if (silent)
            return {};
        if (unit == "\x03")
            return "$";
        // The CR is stripped so that commands compare without it and records are stored without
        // it.
        const QByteArray line = unit.endsWith('\r') ? unit.chopped(1) : unit;
        if (line == ":WOMPsr" || line == "::e" || line == "::r")
            return kAck;
        // The third character picks the field: 'v', 'c' and 'p' give their fields, and anything
        // else (such as 's') gives the identity. The reply echoes the letter, for example "::s"
        // gives ":s SN00000042C1" followed by an ACK.
        if (line.startsWith("::") && line.size() == 3) {
            const QByteArray field = line[2] == 'v' ? flash : line[2] == 'c' ? core : line[2] == 'p' ? part : identity;
            return ':' + line.mid(2) + ' ' + field + kAck;
        }
        if (!line.startsWith(':'))
            return {};
        // A line counts as a retry only when the previous answer was a NAK and the line equals the
        // last stored record. A retry keeps the refusal count; any other line resets it to 0.
        const bool retry = m_refused && line == records.value(records.size() - 1);
        if (!retry) {
            records.append(line);
            m_refusals = 0;
        }
        // The record number is 1-based and counts distinct records, so a resend keeps its original
        // number.
        const int n = int(records.size());
        if (onRecord)
            onRecord(n);
        // The record is still stored and onRecord still runs, but no answer comes back, so the
        // engine waits until its deadline.
        if (silentFrom > 0 && n >= silentFrom)
            return {};
        // Refuses while the refusals so far are fewer than naks[n]. With naks {5: 1}, record 5
        // first gets a NAK (0 < 1), and its resend gets an ACK (1 < 1 is false). With {6: 2}, both
        // the first send and the resend get a NAK.
        m_refused = m_refusals < naks.value(n);
        m_refusals += m_refused;
        return m_refused ? kNak : kAck;
    }

private:
    // State of the last record only: whether its last answer was a NAK, and how many NAKs it has
    // had.
    bool m_refused = false;
    int m_refusals = 0;
};

// The engine, its fake port and clock, and the loader behind the port.
class Rig {
public:
    // The device number selects the family through upgradeFamilyOf. The settings are passed as
    // {device, lineDelay, can, factory}. Every signal is recorded into the lists below in the
    // order it is emitted.
    explicit Rig(short device, bool factory = false, qint32 lineDelay = 0, bool can = false)
    {
        loader.kvi = upgradeFamilyOf(device) == UpgradeFamily::Kvi;
        engine.setSettings({device, lineDelay, can, factory});
        port.SetPortOpen(true);
        // Each finished signal adds an (op, ok) pair; run() judges success by whether a new pair
        // appeared and by its flag.
        QObject::connect(&engine, &UpgradeEngine::finished, [this](UpgradeOp op, bool ok) { results.append({op, ok}); });
        QObject::connect(&engine, &UpgradeEngine::message, [this](const QString &text, UpgradeColour colour) {
            messages.append(text);
            colours.append(colour);
        });
        QObject::connect(&engine, &UpgradeEngine::cue, [this](UpgradeCue c) { cues.append(c); });
        // Keeps the progress text at every change, so tests can check the first, the last and any
        // intermediate text.
        QObject::connect(&engine, &UpgradeEngine::progressChanged,
                         [this] { progress.append(engine.progress().text); });
    }

    // Writes the file and scans it.
    UpgradeEngine::ScanStatus useFile(const QByteArray &bytes)
    {
        // The same name inside the temporary directory is used each time, so a later call
        // overwrites the file. Tests can also rewrite path after a scan to change the file behind
        // the engine's back.
        path = dir.filePath(QStringLiteral("upgrade.qmx"));
        qmx::test::writeFile(path, bytes);
        return engine.bScan_Upgrade_File(path).status;
    }

    // Starts op and drives it until it finished (or forMs passed): the
    // loader answers each line at once, the clock jumps to each deadline.
    bool run(UpgradeOp op, qint64 forMs = 600000)
    {
        // A run counts as successful only if it emitted a new finished result with ok true. An op
        // that ends without emitting finished returns false.
        const qsizetype before = results.size();
        // If the engine refuses to start the op, nothing is driven and the transcript stays
        // unchanged.
        if (!engine.run(op))
            return false;
        // The default horizon of 600 s lies beyond any wait these tests reach, so normally only
        // the engine becoming idle ends the drive.
        drive(clock.now + forMs);
        return results.size() > before && results.last().second;
    }

    // Alternates between handing written bytes to the loader and jumping the clock to the engine's
    // next deadline, then calling timeout. The loop stops when the engine is idle, when it has no
    // deadline (-1), or when the deadline lies past untilMs.
    void drive(qint64 untilMs)
    {
        for (;;) {
            deliver();
            if (engine.running() == UpgradeOp::None)
                break;
            const qint64 due = engine.nextDeadlineMs();
            if (due < 0 || due > untilMs)
                break;
            // qMax keeps the clock from moving backwards when a deadline already lies in the past.
            clock.now = qMax(clock.now, due);
            engine.timeout(clock.now);
        }
        // A final pass picks up whatever the last timeout or the finishing step wrote.
        deliver();
        if (!m_unit.isEmpty()) // what went out without a CR (the CAN sync)
            take(std::exchange(m_unit, {}));
    }

    // Probe and identification, as step 7 does them.
    bool connect() { return run(UpgradeOp::OpenComm) && run(UpgradeOp::ReadInfo); }

    // Outgoing entries without their time prefix; for example, "4000 > :WOMPsr<CR>" gives
    // ":WOMPsr<CR>". Replies (" < ") are left out.
    QStringList sentLines() const
    {
        QStringList out;
        for (const QString &t : transcript) {
            if (t.contains(QStringLiteral(" > ")))
                out << t.section(QStringLiteral(" > "), 1);
        }
        return out;
    }
    // True when every port write was a single byte, and also when nothing was written at all.
    bool oneWritePerCharacter() const
    {
        for (const QByteArray &w : port.writes()) {
            if (w.size() != 1)
                return false;
        }
        return true;
    }

    // Members are built in declaration order, so the clock and port exist before engine takes
    // their address and reference.
    FakeClock clock;
    FakePort port;
    UpgradeEngine engine{&port, clock};
    Loader loader;
    QStringList transcript;
    QList<QPair<UpgradeOp, bool>> results;
    QStringList messages;
    QList<UpgradeColour> colours;
    QList<UpgradeCue> cues;
    QStringList progress;
    // The directory and the written file are removed when the Rig is destroyed.
    QTemporaryDir dir;
    QString path;

private:
    // Joins writes into m_unit until a write ends in CR or the unit is exactly ETX. m_seen indexes
    // the next unread write. The size is read again on every pass, so writes the engine makes
    // while a reply is fed are picked up by the same loop.
    void deliver()
    {
        while (m_seen < port.writes().size()) {
            const QByteArray w = port.writes().at(m_seen++);
            m_unit += w;
            // A unit without a CR that is not a lone ETX (such as the CAN SYNC frame) stays in
            // m_unit until the end of drive.
            if (w.endsWith('\r') || m_unit == "\x03")
                take(std::exchange(m_unit, {}));
        }
    }
    // Logs the unit with the current time, asks the loader for a reply, and logs and feeds any
    // non-empty one. An empty reply leaves only the " > " entry, and the engine then waits for its
    // deadline.
    void take(const QByteArray &unit)
    {
        const QString at = QString::number(clock.now);
        transcript << at + QStringLiteral(" > ") + show(unit);
        const QByteArray reply = loader.answer(unit);
        if (!reply.isEmpty()) {
            transcript << at + QStringLiteral(" < ") + show(reply);
            // Feeding comes after logging, so anything the engine writes in response appears after
            // this reply in the transcript.
            engine.feed(reply);
        }
    }

    qsizetype m_seen = 0;
    QByteArray m_unit;
};

// Formats major and minor each as four uppercase hex digits; for example, (2, 500) gives "0002"
// plus "01F4", which is "000201F4". Values above 0xFFFF are not truncated and give more digits.
QByteArray bootDigits(int major, int minor)
{
    return QByteArray::number(major, 16).rightJustified(4, '0').toUpper()
        + QByteArray::number(minor, 16).rightJustified(4, '0').toUpper();
}

// What a uTavo controller must receive for a file: the preamble, then the
// records that are sent, the 0xFFE4 record with the identity block.
QList<QByteArray> uTavoExpected(const HexFileBuilder &file, const QString &serial, const QString &config)
{
    // The block is built from the same serial and configuration the loader's identity reply
    // yields, so it matches what the engine read.
    const QByteArray block = identityBlock(serial, config);
    // Three fixed preamble lines come first; the middle one carries the identity block with its
    // checksum recomputed by withChecksum.
    QList<QByteArray> out{":020000021000EC", withChecksum(":0FFFEC00" + block), ":020000020000FC"};
    bool upper = false;
    // Reads each line in Intel HEX layout: the address is at characters 3 to 6 and the type at 7
    // to 8. Type 02 lines are always kept. Each one sets upper when its first data digit is not
    // '0': ":020000021000EC" sets it and ":020000020000FC" clears it.
    for (const QByteArray &line : file.lines()) {
        const QByteArray type = line.mid(7, 2);
        const uint address = line.mid(3, 4).toUInt(nullptr, 16);
        if (type == "02") {
            out << line;
            upper = line.at(9) != '0';
        } else if (type == "00" && (upper || address >= 0x8000)) {
            QByteArray sent = line;
            // At upper address 0xFFE4, the 32 characters from character 25 (9 header characters
            // plus 8 data bytes) are replaced by the block, and the checksum is redone.
            if (upper && address == 0xFFE4) {
                sent.replace(25, 32, block);
                sent = withChecksum(sent);
            }
            out << sent;
        }
    }
    return out;
}

// A file the rig's controller accepts, scanned; a KVI's boot loader is made
// one that takes it. lowRecords: a uTavo file with records below 0x8000 too.
HexFileBuilder transferFile(Rig &rig, int bytes, bool lowRecords = false)
{
    // A uTavo file is used as built. For a KVI, the loader reports boot 2.500 and the file is
    // version 1.5, the pairing the "first class, old file" compatibility row shows accepted.
    if (!rig.loader.kvi) {
        HexFileBuilder file = qmx::test::uTavoFile(bytes, 1.0f, 2.5f, lowRecords);
        rig.useFile(file.bytes());
        return file;
    }
    rig.loader.core = bootDigits(2, 500);
    rig.loader.flash = QByteArray("\x01\x00\x01\x00", 4);
    HexFileBuilder file = qmx::test::kviFile(bytes, 1, 5);
    rig.useFile(file.bytes());
    return file;
}

} // namespace

// Qt Test runs each private slot as a test; a slot with a _data partner runs once per row that the
// partner adds.
class TestUpgradeEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void uTavoProbeAndIdentification();
    void kviIdentificationSecondClass();
    void kviCompatibility_data();
    void kviCompatibility();
    void uTavoCoreMismatch();
    void probeWithoutAnswer();
    void identificationReplyTooShort();
    void transferNakThenAck_data();
    void transferNakThenAck();
    void twoNaksStopTheTransfer_data();
    void twoNaksStopTheTransfer();
    void firstRecordTimeOut_data();
    void firstRecordTimeOut();
    void abortSendsTheEndRecord_data();
    void abortSendsTheEndRecord();
    void kviTransferInFactoryMode();
    void lineDelayAfterEachRecord();
    void resetWithCanSync();
    void closeDecisions_data();
    void closeDecisions();
    void vanishedPortEndsTheTransfer_data();
    void vanishedPortEndsTheTransfer();
    void driverReportsALostPort();
    void closeDuringATransfer();
    void closeFromASlotInsideTheDialogue();
    void damagedOrChangedFileIsNeverSent();

private:
    static void familyRows();
};

// Device 1 is a uTavo. The times in the transcript show the waits: the greeting follows the ETX
// probe 4000 ms later, the first query comes 1000 ms after the greeting's ACK, and the next
// queries are 200 ms apart (5000, 5200, 5400).
void TestUpgradeEngine::uTavoProbeAndIdentification()
{
    Rig rig(1);
    QCOMPARE(rig.useFile(qmx::test::uTavoFile(256, 1.0f, 2.5f).bytes()), UpgradeEngine::ScanStatus::Accepted);
    QCOMPARE(rig.engine.scan().versionText(UpgradeFamily::UTavo), QStringLiteral("2.500"));
    QVERIFY(rig.run(UpgradeOp::OpenComm));
    // The port is configured exactly once, to 19200,N,8,1, during OpenComm.
    QCOMPARE(rig.port.settingsHistory(), QStringList{QStringLiteral("19200,N,8,1")});
    QVERIFY(rig.port.PortOpen());
    QVERIFY(rig.run(UpgradeOp::ReadInfo));
    const QStringList expected{
        QStringLiteral("0 > <ETX>"),
        QStringLiteral("0 < $"),
        QStringLiteral("4000 > :WOMPsr<CR>"),
        QStringLiteral("4000 < <ACK>"),
        QStringLiteral("5000 > ::v<CR>"),
        QStringLiteral("5000 < :v <00><00><00>@<ACK>"),
        QStringLiteral("5200 > ::c<CR>"),
        QStringLiteral("5200 < :c <00><00><80>?<ACK>"),
        QStringLiteral("5400 > ::s<CR>"),
        QStringLiteral("5400 < :s SN00000042C1<ACK>"),
    };
    QCOMPARE(rig.transcript, expected);
    QVERIFY(rig.oneWritePerCharacter());
    const ControllerInfo &info = rig.engine.info();
    QCOMPARE(info.flashVersion, QStringLiteral("2.000"));
    QCOMPARE(info.coreText, QStringLiteral("1.000"));
    // The 12-character identity is split into a 10-character serial (serialMaxLength) and a
    // 2-character configuration.
    QCOMPARE(info.serialNumber, QStringLiteral("SN00000042"));
    QCOMPARE(info.configuration, QStringLiteral("C1"));
    QCOMPARE(info.serialMaxLength, 10);
    QCOMPARE(info.serialFieldTwips, 1185);
    QVERIFY(!info.serialNumberCaption);
    QCOMPARE(rig.engine.replyState(), ReplyState::Satisfied);
    QVERIFY(rig.messages.isEmpty());
    // One trace line per collected reply: text, TAB, state, time-out flag.
    QCOMPARE(rig.engine.trace(), QStringLiteral("\t  0  0\r\n") + QString::fromLatin1(":v \0\0\0@\t  0  0\r\n", 16)
                                     + QString::fromLatin1(":c \0\0\x80?\t  0  0\r\n", 16)
                                     + QStringLiteral(":s SN00000042C1\t  0  0\r\n"));
}

// Device 4 with boot 3.500: a "::p" query comes between "::c" and "::s", and "::s" follows "::p"
// 500 ms later (5400, then 5900) instead of the 200 ms seen between the other queries.
void TestUpgradeEngine::kviIdentificationSecondClass()
{
    Rig rig(4);
    rig.loader.flash = QByteArray("\x04\x00\x02\x00", 4);
    rig.loader.core = bootDigits(3, 500);
    // The identity starts with a 0x01 byte and ends with 0x7F; both are control bytes that must
    // not survive into serialNumber.
    rig.loader.identity = "\x01KV-000123456789\x7F";
    QCOMPARE(rig.useFile(qmx::test::kviFile(64, 3, 200, 'I').bytes()), UpgradeEngine::ScanStatus::Accepted);
    QCOMPARE(rig.engine.scan().fileVersionText, QStringLiteral("3.200"));
    QVERIFY(rig.connect());
    QCOMPARE(rig.sentLines(), (QStringList{QStringLiteral("<ETX>"), QStringLiteral(":WOMPsr<CR>"),
                                           QStringLiteral("::v<CR>"), QStringLiteral("::c<CR>"),
                                           QStringLiteral("::p<CR>"), QStringLiteral("::s<CR>")}));
    QVERIFY(rig.transcript.contains(QStringLiteral("5400 > ::p<CR>")));
    QVERIFY(rig.transcript.contains(QStringLiteral("5900 > ::s<CR>")));
    const ControllerInfo &info = rig.engine.info();
    QCOMPARE(info.flashVersion, QStringLiteral("4.002"));
    QCOMPARE(info.bootVersionText, QStringLiteral("3.500"));
    QVERIFY(info.serialNumberCaption);
    QCOMPARE(info.serialFieldTwips, 1905);
    // Boot 3.0 and above: the whole identity, controls made blanks and trimmed.
    QCOMPARE(info.serialNumber, QStringLiteral("KV-000123456789"));
    QCOMPARE(info.serialMaxLength, 15);
    QCOMPARE(rig.engine.replyState(), ReplyState::Satisfied);
}

// Each row gives the boot major and minor reported by the loader, the file's major and minor, the
// file's model character, and the expected refusal line.
void TestUpgradeEngine::kviCompatibility_data()
{
    QTest::addColumn<int>("bootMajor");
    QTest::addColumn<int>("bootMinor");
    QTest::addColumn<int>("fileMajor");
    QTest::addColumn<int>("fileMinor");
    QTest::addColumn<char>("model");
    QTest::addColumn<QString>("needed"); // empty: accepted
    const QString kvi = QStringLiteral("    KVI upgrade needed.");
    const QString plus = QStringLiteral("    KVI Plus upgrade needed.");
    // When a row expects a refusal, that line sits between the "Illegal Upgrade File!" line and
    // the "Please Select" line of the single message.
    QTest::newRow("first class, old file") << 2 << 500 << 1 << 5 << 'X' << QString();
    QTest::newRow("first class, new file") << 2 << 500 << 3 << 100 << 'I' << kvi;
    QTest::newRow("first class, 900 file") << 2 << 500 << 900 << 499 << 'X' << QString();
    QTest::newRow("first class, 901.5 rounds to 902") << 2 << 500 << 901 << 500 << 'X' << kvi;
    QTest::newRow("900 boot is first class") << 902 << 999 << 2 << 0 << 'X' << QString();
    QTest::newRow("second class, model I") << 3 << 500 << 3 << 200 << 'I' << QString();
    QTest::newRow("second class, other model") << 3 << 500 << 3 << 200 << 'M' << plus;
    QTest::newRow("second class, old file") << 3 << 500 << 1 << 5 << 'I' << plus;
    QTest::newRow("second class, 900 file") << 903 << 0 << 900 << 1 << 'I' << plus;
}

void TestUpgradeEngine::kviCompatibility()
{
    QFETCH(int, bootMajor);
    QFETCH(int, bootMinor);
    QFETCH(int, fileMajor);
    QFETCH(int, fileMinor);
    QFETCH(char, model);
    QFETCH(QString, needed);
    Rig rig(5);
    rig.loader.core = bootDigits(bootMajor, bootMinor);
    rig.loader.flash = QByteArray("\x01\x00\x01\x00", 4);
    QCOMPARE(rig.useFile(qmx::test::kviFile(32, quint16(fileMajor), quint16(fileMinor), model).bytes()),
             UpgradeEngine::ScanStatus::Accepted);
    // connect succeeds even when the file is refused; the refusal shows only in replyState, the
    // message, the colour and the cue.
    QVERIFY(rig.connect()); // the dialogue itself worked
    if (needed.isEmpty()) {
        QCOMPARE(rig.engine.replyState(), ReplyState::Satisfied);
        QVERIFY(rig.messages.isEmpty());
        QVERIFY(rig.sentLines().contains(QStringLiteral("::s<CR>")));
        return;
    }
    // On a refusal the engine stops before the identity query, so "::s" is never sent; on
    // acceptance it is.
    QCOMPARE(rig.engine.replyState(), ReplyState::Refused);
    QCOMPARE(rig.messages, QStringList{QStringLiteral(" Illegal Upgrade File!\r\n") + needed
                                       + QStringLiteral("\r\n Please Select Another Upgrade File (Previous) or CANCEL")});
    QCOMPARE(rig.colours, QList<UpgradeColour>{UpgradeColour::Refusal});
    QCOMPARE(rig.cues, QList<UpgradeCue>{UpgradeCue::BackToFileChoice});
    QVERIFY(!rig.sentLines().contains(QStringLiteral("::s<CR>")));
}

// The loader's default core reply (1.0) passes with this file, while 2.0 is refused.
// Identification stops after "::c" and cues ShowNext rather than BackToFileChoice.
void TestUpgradeEngine::uTavoCoreMismatch()
{
    Rig rig(1);
    rig.loader.core = qmx::test::floatBytes(2.0f);
    rig.useFile(qmx::test::uTavoFile(64, 1.0f, 2.5f).bytes());
    QVERIFY(rig.connect());
    QCOMPARE(rig.engine.info().coreText, QStringLiteral("2.000"));
    QCOMPARE(rig.engine.replyState(), ReplyState::Refused);
    QCOMPARE(rig.cues, QList<UpgradeCue>{UpgradeCue::ShowNext});
    QCOMPARE(rig.messages.value(0), QStringLiteral("  The CORE Version Numbers DO NOT Match,\r\n  Contact Factory\r\n"
                                                   "     UPGRADE Will ABORT!\r\n     Press CANCEL"));
    QCOMPARE(rig.colours.value(0), UpgradeColour::Refusal);
    QCOMPARE(rig.sentLines().last(), QStringLiteral("::c<CR>"));
}

// With no answer at all: the greeting goes out at 4000, its reply wait ends at 10000, the trace
// records one empty reply with the time-out flag set, and timedOut is true.
void TestUpgradeEngine::probeWithoutAnswer()
{
    Rig rig(1);
    rig.loader.silent = true;
    QVERIFY(!rig.run(UpgradeOp::OpenComm));
    // No "$" is not waited for: the greeting follows, then its reply wait ends.
    QCOMPARE(rig.transcript, (QStringList{QStringLiteral("0 > <ETX>"), QStringLiteral("4000 > :WOMPsr<CR>")}));
    QCOMPARE(rig.clock.now, 10000);
    QCOMPARE(rig.engine.trace(), QStringLiteral("\t  4 -1\r\n"));
    QVERIFY(rig.engine.timedOut());
    // Identification after a failed probe sends nothing.
    QVERIFY(!rig.run(UpgradeOp::ReadInfo));
    QCOMPARE(rig.transcript.size(), 2);

    // A port that will not open: nothing is sent, the reason is kept.
    Rig closed(4);
    // The next open fails, so OpenComm writes nothing and portError keeps the port's text as
    // given.
    closed.port.failNextOpen(QStringLiteral("Port 1 is busy"));
    QVERIFY(!closed.run(UpgradeOp::OpenComm));
    QVERIFY(closed.port.writes().isEmpty());
    QCOMPARE(closed.engine.portError(), QStringLiteral("Port 1 is busy"));
}

// A 2-byte flash reply is too short: ReadInfo fails with a Failure message, and "::v" is the last
// line sent.
void TestUpgradeEngine::identificationReplyTooShort()
{
    Rig rig(4);
    rig.loader.flash = "\x01\x02";
    QVERIFY(rig.run(UpgradeOp::OpenComm));
    QVERIFY(!rig.run(UpgradeOp::ReadInfo));
    QCOMPARE(rig.messages, QStringList{QStringLiteral("    Bad Flash Version Number")});
    QCOMPARE(rig.colours, QList<UpgradeColour>{UpgradeColour::Failure});
    QCOMPARE(rig.sentLines().last(), QStringLiteral("::v<CR>"));

    Rig boot(4);
    boot.loader.flash = QByteArray("\x01\x00\x01\x00", 4);
    // A boot reply that is not eight hex digits fails identification with its own message.
    boot.loader.core = "00x3";
    QVERIFY(boot.run(UpgradeOp::OpenComm));
    QVERIFY(!boot.run(UpgradeOp::ReadInfo));
    QCOMPARE(boot.messages, QStringList{QStringLiteral("    Bad BootLoader Version Number")});
}

// The failure paths for both families. A KVI erases first and waits 5 s
// before its first record; a uTavo waits up to 16 s for its first record's answer.
void TestUpgradeEngine::familyRows()
{
    // eraseMs is the fixed time before the first record: 0 for a uTavo and 5000 for a KVI.
    QTest::addColumn<short>("device");
    QTest::addColumn<qint64>("eraseMs");
    QTest::newRow("uTavo") << short(1) << qint64(0);
    QTest::newRow("KVI") << short(4) << qint64(5000);
}

void TestUpgradeEngine::transferNakThenAck_data()
{
    familyRows();
}

void TestUpgradeEngine::transferNakThenAck()
{
    QFETCH(short, device);
    QFETCH(qint64, eraseMs);
    Rig rig(device);
    const bool kvi = rig.loader.kvi;
    const HexFileBuilder file = transferFile(rig, 512, true);
    QVERIFY(rig.connect());
    rig.loader.records.clear();
    // Record 5 is refused once, and its resend is accepted.
    rig.loader.naks = {{5, 1}};
    const qint64 start = rig.clock.now;
    QVERIFY(rig.run(UpgradeOp::Upgrade));
    // A KVI gets every file line as it stands. A uTavo gets the preamble and the filtered records;
    // lowRecords puts records below 0x8000 in the file so that leaving them out is tested.
    QCOMPARE(rig.loader.records, kvi ? file.lines() : uTavoExpected(file, QStringLiteral("SN00000042"), QStringLiteral("C1")));
    // Record 5 went out twice, nothing else was repeated, and no time passed
    // beyond the fixed waits (a KVI's erase, and half a second after its ETX):
    // every answer came at once and the line delay is 0.
    QCOMPARE(rig.sentLines().count(show(rig.loader.records.at(4) + '\r')), 2);
    QCOMPARE(rig.clock.now, start + eraseMs + (kvi ? 500 : 0));
    QVERIFY(rig.messages.isEmpty());
    QCOMPARE(rig.cues, (QList<UpgradeCue>{UpgradeCue::TransferComplete, UpgradeCue::Beep}));
    QCOMPARE(rig.progress.first(), QStringLiteral("Upgrading..."));
    // Records not sent are not counted, so the count still reaches 100 %.
    QCOMPARE(rig.progress.at(rig.progress.size() - 3), QStringLiteral("Upgrading... 100%"));
    QCOMPARE(rig.progress.last(), QStringLiteral("Done"));
    QCOMPARE(rig.engine.progress().percent, 100.0);
    QCOMPARE(rig.engine.progress().recordsSent, rig.engine.progress().recordsTotal);
    QVERIFY(rig.engine.transferDone());
    QVERIFY(!rig.engine.transferRunning());
    // Only the uTavo run marks the baud rate as changed.
    QCOMPARE(rig.engine.baudChanged(), !kvi);
    // A uTavo is reset through the port later; a KVI's is closed at the end.
    QCOMPARE(rig.port.PortOpen(), !kvi);
    QVERIFY(rig.oneWritePerCharacter());
}

void TestUpgradeEngine::twoNaksStopTheTransfer_data()
{
    familyRows();
}

void TestUpgradeEngine::twoNaksStopTheTransfer()
{
    QFETCH(short, device);
    Rig rig(device);
    transferFile(rig, 256);
    QVERIFY(rig.connect());
    rig.loader.records.clear();
    // Record 6 is refused on its first send and on its resend, which ends the record stream.
    rig.loader.naks = {{6, 2}};
    const qsizetype before = rig.transcript.size();
    QVERIFY(rig.run(UpgradeOp::Upgrade)); // the transfer itself always ends as carried out
    const QStringList tail = rig.transcript.mid(rig.transcript.size() - 4);
    // The second NAK comes at t, and the end record goes out 200 ms later, at clock.now, and is
    // ACKed.
    const QString t = QString::number(rig.clock.now - 200);
    QCOMPARE(tail, (QStringList{t + QStringLiteral(" > ") + show(rig.loader.records.at(5) + '\r'),
                                t + QStringLiteral(" < <NAK>"),
                                QString::number(rig.clock.now) + QStringLiteral(" > :00000001FF<CR>"),
                                QString::number(rig.clock.now) + QStringLiteral(" < <ACK>")}));
    // Six distinct records plus the end record; the resend of record 6 is not stored twice.
    QCOMPARE(rig.loader.records.size(), 7);
    QVERIFY(rig.transcript.mid(before).filter(QStringLiteral("> <ETX>")).isEmpty());
    QCOMPARE(rig.messages, QStringList{QString()}); // code 4: the empty text
    QCOMPARE(rig.colours, QList<UpgradeColour>{UpgradeColour::Failure});
    QCOMPARE(rig.cues, (QList<UpgradeCue>{UpgradeCue::FocusCancel, UpgradeCue::Beep}));
    QCOMPARE(rig.progress.last(), QStringLiteral("Failed"));
    QCOMPARE(rig.engine.progress().percent, 100.0);
    QVERIFY(!rig.cues.contains(UpgradeCue::TransferComplete));
}

void TestUpgradeEngine::firstRecordTimeOut_data()
{
    QTest::addColumn<short>("device");
    QTest::addColumn<qint64>("eraseMs");
    QTest::addColumn<qint64>("replyMs");
    QTest::addColumn<QString>("progress"); // a uTavo's first record is its preamble
    QTest::newRow("uTavo") << short(1) << qint64(0) << qint64(16000) << QStringLiteral("Aborted");
    QTest::newRow("KVI") << short(4) << qint64(5000) << qint64(5000) << QStringLiteral("Failed");
}

void TestUpgradeEngine::firstRecordTimeOut()
{
    QFETCH(short, device);
    QFETCH(qint64, eraseMs);
    QFETCH(qint64, replyMs);
    QFETCH(QString, progress);
    Rig rig(device);
    transferFile(rig, 64);
    QVERIFY(rig.connect());
    rig.loader.records.clear();
    // The erase command is answered before the record path is reached, so only record 1 and the
    // end record go unanswered.
    rig.loader.silentFrom = 1; // the erase is answered, no record is
    const qint64 t0 = rig.clock.now;
    QVERIFY(rig.run(UpgradeOp::Upgrade));
    // The time-out for the first record, 200 ms, the end record and its 5 s.
    const qint64 end = t0 + eraseMs + replyMs + 200;
    QCOMPARE(rig.transcript.mid(rig.transcript.size() - 2),
             (QStringList{QString::number(t0 + eraseMs) + QStringLiteral(" > ") + show(rig.loader.records.first() + '\r'),
                          QString::number(end) + QStringLiteral(" > :00000001FF<CR>")}));
    QCOMPARE(rig.loader.records.size(), 2);
    QCOMPARE(rig.clock.now, end + 5000);
    QCOMPARE(rig.messages, (QStringList{QString(), QString()})); // code 4, twice
    QCOMPARE(rig.cues.first(), UpgradeCue::FocusCancel);
    QCOMPARE(rig.progress.last(), progress);
    QCOMPARE(rig.engine.baudChanged(), device == 1);
}

void TestUpgradeEngine::abortSendsTheEndRecord_data()
{
    familyRows();
}

void TestUpgradeEngine::abortSendsTheEndRecord()
{
    QFETCH(short, device);
    QFETCH(qint64, eraseMs);
    Rig rig(device);
    transferFile(rig, 512);
    QVERIFY(rig.connect());
    rig.loader.records.clear();
    // onRecord runs before the answer, so Abort is called while record 20 is still outstanding;
    // that record is answered and the end record becomes the 21st.
    rig.loader.onRecord = [&rig](int n) {
        if (n == 20) {
            QVERIFY(rig.engine.Abort());
        }
    };
    const qint64 t0 = rig.clock.now;
    const qsizetype before = rig.transcript.size();
    QVERIFY(rig.run(UpgradeOp::Upgrade));
    // The record under way finishes; the next one is not sent, nor an ETX.
    QCOMPARE(rig.loader.records.size(), 21);
    QCOMPARE(rig.loader.records.last(), QByteArray(":00000001FF"));
    // All 20 records go out at t0 + eraseMs, since each answer comes at once, and the end record
    // follows 200 ms later.
    QCOMPARE(rig.transcript.at(rig.transcript.size() - 2),
             QString::number(t0 + eraseMs + 200) + QStringLiteral(" > :00000001FF<CR>"));
    QCOMPARE(rig.transcript.last(), QString::number(t0 + eraseMs + 200) + QStringLiteral(" < <ACK>"));
    QVERIFY(rig.transcript.mid(before).filter(QStringLiteral("> <ETX>")).isEmpty());
    QCOMPARE(rig.messages, QStringList{QStringLiteral("\r\n              ABORTED UPGRADE")});
    QCOMPARE(rig.progress.last(), QStringLiteral("Aborted"));
    QVERIFY(!rig.cues.contains(UpgradeCue::TransferComplete));
    // Abort returns false once no op is running.
    QVERIFY(!rig.engine.Abort()); // nothing runs any more
}

void TestUpgradeEngine::kviTransferInFactoryMode()
{
    // Factory mode: identification ends with a prompt to change the serial number and the ShowNext
    // cue.
    Rig rig(4, true);
    rig.loader.core = bootDigits(2, 500);
    rig.loader.flash = QByteArray("\x01\x00\x01\x00", 4);
    const HexFileBuilder file = qmx::test::kviFile(64, 1, 5);
    rig.useFile(file.bytes());
    QVERIFY(rig.connect());
    QCOMPARE(rig.cues, QList<UpgradeCue>{UpgradeCue::ShowNext});
    QCOMPARE(rig.messages.last(),
             QStringLiteral("  If You need to change the Serial Number,\r\n     do it now!\r\n     Then press NEXT"));
    QCOMPARE(rig.colours.last(), UpgradeColour::Prompt);
    rig.loader.records.clear();
    const qint64 t0 = rig.clock.now;
    QVERIFY(rig.run(UpgradeOp::Upgrade));
    // Erase, 5 s, every record as it stands including the end record, ETX and "$".
    QCOMPARE(rig.transcript.at(rig.transcript.indexOf(QString::number(t0) + QStringLiteral(" > ::e<CR>")) + 2),
             QString::number(t0 + 5000) + QStringLiteral(" > ") + show(file.lines().first() + '\r'));
    QCOMPARE(rig.loader.records, file.lines());
    QCOMPARE(rig.transcript.mid(rig.transcript.size() - 2),
             (QStringList{QString::number(t0 + 5000) + QStringLiteral(" > <ETX>"),
                          QString::number(t0 + 5000) + QStringLiteral(" < $")}));
    // The ETX and its "$" come at t0 + 5000, and the run ends half a second later.
    QCOMPARE(rig.clock.now, t0 + 5500);
    QCOMPARE(rig.progress.at(1), QStringLiteral("  000000 22%"));
    QVERIFY(rig.progress.contains(QStringLiteral("  007770 92%")));
    QVERIFY(rig.progress.contains(QStringLiteral("  01FF70 100%")));
    QCOMPARE(rig.progress.last(), QStringLiteral("Done"));
    QVERIFY(rig.cues.contains(UpgradeCue::TransferComplete));
    QVERIFY(!rig.port.PortOpen());
}

void TestUpgradeEngine::lineDelayAfterEachRecord()
{
    // A line delay of 30 ms: the i-th line sent during the upgrade must carry time t0 + 30·i, the
    // first going out at t0.
    Rig rig(1, false, 30);
    rig.useFile(qmx::test::uTavoFile(64, 1.0f, 2.5f).bytes());
    QVERIFY(rig.connect());
    const qint64 t0 = rig.clock.now;
    const int before = int(rig.transcript.size());
    QVERIFY(rig.run(UpgradeOp::Upgrade));
    const QStringList sent = rig.transcript.mid(before).filter(QStringLiteral(" > "));
    for (int i = 0; i < sent.size(); ++i)
        QCOMPARE(sent.at(i).section(QLatin1Char(' '), 0, 0), QString::number(t0 + 30 * i));
}

void TestUpgradeEngine::resetWithCanSync()
{
    // With the CAN setting, the reset command is ACKed at 0 and the SYNC frame follows 5000 ms
    // later. It has no CR, so drive's final step logs it.
    Rig rig(1, false, 0, true);
    QVERIFY(rig.run(UpgradeOp::Reset));
    QCOMPARE(rig.transcript, (QStringList{QStringLiteral("0 > ::r<CR>"), QStringLiteral("0 < <ACK>"),
                                          QStringLiteral("5000 > <SOH>SYNC<SOH>")}));
    Rig plain(1);
    QVERIFY(plain.run(UpgradeOp::Reset));
    // Without CAN, only the command and its ACK are logged, but the clock still reaches 5000.
    QCOMPARE(plain.transcript.size(), 2);
    QCOMPARE(plain.clock.now, 5000);
}

void TestUpgradeEngine::closeDecisions_data()
{
    QTest::addColumn<bool>("can");
    QTest::addColumn<bool>("transfer"); // a transfer was carried out (and set the flag)
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("switchTo9600");
    // In every row, switchTo9600 is also the expected baudChanged value, both in the decision and
    // in the engine; only the first row expects a switch.
    QTest::newRow("after a transfer at 19200") << false << true << "19200,N,8,1" << true;
    QTest::newRow("terminal already at 9600") << false << true << "9600,n,8,1" << false;
    QTest::newRow("CAN interface") << true << true << "19200,N,8,1" << false;
    QTest::newRow("no transfer") << false << false << "19200,N,8,1" << false;
}

void TestUpgradeEngine::closeDecisions()
{
    QFETCH(bool, can);
    QFETCH(bool, transfer);
    QFETCH(QString, settings);
    QFETCH(bool, switchTo9600);
    Rig rig(1, false, 0, can);
    if (transfer) {
        // Upgrade still reports success with an unanswered preamble, and it sets the flag that
        // Close_Upgrader reads.
        rig.loader.silent = true; // the preamble fails: still a transfer carried out
        rig.useFile(qmx::test::uTavoFile(64, 1.0f, 2.5f).bytes());
        QVERIFY(rig.run(UpgradeOp::Upgrade));
    }
    const UpgradeCloseDecision d = rig.engine.Close_Upgrader(settings);
    QCOMPARE(d.switchTo9600, switchTo9600);
    QCOMPARE(d.baudChanged, switchTo9600);
    QCOMPARE(rig.engine.baudChanged(), switchTo9600);
    // The port is closed in every row, whatever the decision.
    QVERIFY(!rig.port.PortOpen());
}

void TestUpgradeEngine::vanishedPortEndsTheTransfer_data()
{
    QTest::addColumn<bool>("reported"); // the port says it is gone, or the next write finds out
    QTest::addColumn<QString>("reason");
    // In "reported", the port raises a lost event carrying its description. In the other row, the
    // port is only marked closed and the engine learns of it from its next write.
    QTest::newRow("reported") << true << "Lost the connection: the device went away";
    QTest::newRow("found by a write") << false << "Port is not open";
}

void TestUpgradeEngine::vanishedPortEndsTheTransfer()
{
    QFETCH(bool, reported);
    QFETCH(QString, reason);
    Rig rig(1);
    // Forwards a lost-port event to the engine with the port's description; the engine is the
    // connection's context.
    QObject::connect(&rig.port, &BytePort::CommEvent, &rig.engine, [&rig] {
        if (rig.port.LastEvent() == comEventPortLost)
            rig.engine.portLost(rig.port.ErrorDescription());
    });
    rig.useFile(qmx::test::uTavoFile(256, 1.0f, 2.5f).bytes());
    QVERIFY(rig.connect());
    rig.loader.records.clear();
    // The port goes away while record 5 waits for its answer, so no sixth record is taken.
    rig.loader.onRecord = [&rig, reported](int n) {
        if (n == 5 && reported)
            rig.port.vanish();
        else if (n == 5)
            rig.port.SetPortOpen(false);
    };
    QVERIFY(!rig.run(UpgradeOp::Upgrade));
    QCOMPARE(rig.results.last().first, UpgradeOp::Upgrade);
    QCOMPARE(rig.loader.records.size(), 5);
    QCOMPARE(rig.messages, QStringList{QStringLiteral("\r\n  Lost the port: ") + reason
                                       + QStringLiteral("\r\n  The controller must be upgraded again before use.")});
    QCOMPARE(rig.progress.last(), QStringLiteral("Failed"));
    QVERIFY(rig.engine.transferDone());
    QVERIFY(!rig.engine.transferRunning());
    // After a lost port no deadline is left, so no later time-out can act on the ended transfer.
    QCOMPARE(rig.engine.nextDeadlineMs(), -1);
}

void TestUpgradeEngine::driverReportsALostPort()
{
    // The driver on the event loop: the probe's 4 s wait ends as soon as the port goes.
    SystemUpgradeClock clock;
    FakePort port;
    UpgradeEngine engine(&port, clock);
    engine.setSettings({4, 0, false, false});
    UpgradeDriver driver(&engine, clock);
    std::optional<bool> result;
    QObject::connect(&engine, &UpgradeEngine::finished, [&result](UpgradeOp, bool ok) { result = ok; });
    QVERIFY(engine.run(UpgradeOp::OpenComm));
    QCOMPARE(port.written(), QByteArray("\x03"));
    QTimer::singleShot(50, &port, [&port] { port.vanish(); });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 3000);
    QCOMPARE(*result, false);
    QVERIFY(clock.nowMs() < 3000);
}

void TestUpgradeEngine::closeDuringATransfer()
{
    Rig rig(1);
    rig.useFile(qmx::test::uTavoFile(256, 1.0f, 2.5f).bytes());
    QVERIFY(rig.connect());
    rig.loader.records.clear();
    // Records 1 to 3 are ACKed at once; record 4 gets no answer, so the engine is still waiting
    // 1000 ms later.
    rig.loader.silentFrom = 4;
    rig.engine.run(UpgradeOp::Upgrade);
    rig.drive(rig.clock.now + 1000); // waiting for record 4's answer
    QCOMPARE(rig.engine.running(), UpgradeOp::Upgrade);
    const int results = int(rig.results.size());
    // Closing mid-transfer ends the op without a finished signal; a further 60 s of driving sends
    // no more records and leaves no deadline.
    rig.engine.Close_Upgrader(QStringLiteral("9600,N,8,1"));
    rig.drive(rig.clock.now + 60000);
    QCOMPARE(rig.loader.records.size(), 4);
    QCOMPARE(rig.results.size(), results);
    QCOMPARE(rig.engine.running(), UpgradeOp::None);
    QCOMPARE(rig.engine.nextDeadlineMs(), -1);
}

void TestUpgradeEngine::closeFromASlotInsideTheDialogue()
{
    // The wizard may close while the dialogue reports (here: on the failure
    // message of an unanswered record): the end record is never sent.
    Rig rig(1);
    rig.useFile(qmx::test::uTavoFile(64, 1.0f, 2.5f).bytes());
    QVERIFY(rig.connect());
    rig.loader.silent = true;
    // The slot calls back into the engine from inside its own cue signal, at the failure cue of
    // the unanswered first record.
    QObject::connect(&rig.engine, &UpgradeEngine::cue, &rig.engine, [&rig](UpgradeCue c) {
        if (c == UpgradeCue::FocusCancel)
            rig.engine.Close_Upgrader(QStringLiteral("9600,N,8,1"));
    });
    const int results = int(rig.results.size());
    rig.engine.run(UpgradeOp::Upgrade);
    rig.drive(rig.clock.now + 60000);
    QVERIFY(!rig.sentLines().contains(QStringLiteral(":00000001FF<CR>")));
    QCOMPARE(rig.results.size(), results);
    QCOMPARE(rig.engine.running(), UpgradeOp::None);
    // After the re-entrant close, the engine accepts a new op.
    QVERIFY(rig.engine.run(UpgradeOp::Reset)); // and it can run again
}

void TestUpgradeEngine::damagedOrChangedFileIsNeverSent()
{
    Rig rig(1);
    QByteArray damaged = qmx::test::uTavoFile(64, 1.0f, 2.5f).bytes();
    // Changing one checksum digit of the preamble's last line makes the scan refuse the file,
    // naming the line and both checksums.
    damaged.replace(":020000020000FC", ":020000020000FD");
    QCOMPARE(rig.useFile(damaged), UpgradeEngine::ScanStatus::Refused);
    QVERIFY(rig.messages.last().contains(QStringLiteral("line 6: the checksum is FD, its bytes need FC")));
    QCOMPARE(rig.colours.last(), UpgradeColour::Failure);
    // An upgrade after a refused scan fails without writing to the port.
    QVERIFY(!rig.run(UpgradeOp::Upgrade));
    QVERIFY(rig.port.writes().isEmpty());

    QCOMPARE(rig.useFile(qmx::test::uTavoFile(64, 1.0f, 2.5f).bytes()), UpgradeEngine::ScanStatus::Accepted);
    // The file is rewritten with an extra blank line after the scan, so the upgrade is refused
    // before anything is sent.
    qmx::test::writeFile(rig.path, qmx::test::uTavoFile(64, 1.0f, 2.5f).bytes().replace("EC\r\n", "EC\r\n\r\n"));
    QVERIFY(!rig.run(UpgradeOp::Upgrade));
    QVERIFY(rig.messages.last().contains(QStringLiteral("the file was changed after it was checked")));
    QVERIFY(rig.port.writes().isEmpty());

    // With the file gone, the upgrade fails with the not-found message, still writes nothing, and
    // leaves transferDone false.
    QFile::remove(rig.path);
    QVERIFY(!rig.run(UpgradeOp::Upgrade));
    QCOMPARE(rig.messages.last(),
             QStringLiteral("\r\n         Could not find Upgrade File\r\n        Press CANCEL to EXIT Program\""));
    QVERIFY(rig.port.writes().isEmpty());
    QVERIFY(!rig.engine.transferDone());
}

// Runs the tests under a non-GUI application, whose event loop the real-clock test and its QTRY
// wait need.
QTEST_GUILESS_MAIN(TestUpgradeEngine)
#include "tst_upgradeengine.moc"
