// The upgrade wizard over a fake port with the simulator's boot loader behind
// it and a clock that jumps from deadline to deadline: the steps and their
// buttons, the file choice, step 7 and its failures, factory mode, Abort,
// DONE, closing during a wait and a port that vanishes.
#include "bootloader.h"
#include "fakeport.h"
#include "formchild.h"
#include "globals.h"
#include "hexfixture.h"
#include "msgboxrecorder.h"
#include "pdqcomm.h"
#include "processstate.h"
#include "terminalsession.h"
#include "terminalshared.h"
#include "testfiles.h"
#include "upgradewizard.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace qmx;
using devsim::BootLoaderDevice;
using qmx::test::FakePort;
using qmx::test::formChild;

namespace {

// The tests move now by hand; Rig::settle jumps it to each deadline the engine asks for.
class FakeClock : public UpgradeClock {
public:
    qint64 now = 0;
    qint64 nowMs() const override { return now; }
};

// Step texts use CRLF while the text box reports LF, so both sides are brought to LF before they
// are compared.
QString screen(const QString &text)
{
    return QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

// One terminal (record 1) on a fake port, a boot loader behind the port, and
// the wizard over them.
class Rig {
public:
    // Record 1 is taken right after the append, so the list must already hold one record; reset
    // state is expected to leave one there.
    Rig(short device, BootLoaderDevice::Options options = {}, const QByteArray &file = {})
    {
        G().CommDocs.append(CommRec{});
        CommRec &rec = G().CommDocs[1];
        rec.Device = device;
        rec.Settings = QStringLiteral("38400,N,8,1");
        rec.Connected = vbTrue;
        G().CurCommIdx = 1;
        // Device 1 gets the uTavo boot loader; every other device gets the Kvi family.
        options.family = device == 1 ? BootLoaderDevice::Family::UTavo : BootLoaderDevice::Family::Kvi;
        loader = std::make_unique<BootLoaderDevice>(options);
        // Every chunk written to the port goes to the boot loader unless silent is set. Its
        // replies are queued in pending rather than returned, so settle() delivers them one round
        // at a time.
        port.setResponder([this](const QByteArray &bytes) {
            if (!silent)
                pending += loader->onBytes(bytes, lineSettings());
            return QByteArray();
        });
        TerminalSession::Setup setup;
        setup.shared = G().Terminals;
        setup.port = &port;
        // The session looks record 1 up on each call, so an append that moves the list's storage
        // leaves it no stale reference.
        session = std::make_unique<TerminalSession>([] { return &G().CommDocs[1]; }, std::move(setup));
        // Opens the port at the record's settings; controlsAndStart expects it open at 38400.
        session->applyConnection();
        path = dir.filePath(QStringLiteral("upgrade.qmx"));
        // Unless the test passes its own bytes, a default file for the device is written.
        qmx::test::writeFile(path, file.isEmpty() ? defaultFile(device) : file);
        // Every file-dialog request is kept. An empty path stands for a cancelled choice when
        // chooseFile is false.
        setFileDialogRunner([this](const FileDialogRequest &req, QWidget *) {
            requests.append(req);
            return chooseFile ? path : QString();
        });
    }

    static QByteArray defaultFile(short device)
    {
        return device == 1 ? qmx::test::uTavoFile(256, 1.0f, 2.5f).bytes() : qmx::test::kviFile(256, 1, 5).bytes();
    }

    frmUpgrade &open()
    {
        // The wizard runs on the rig's session and clock, with no parent widget.
        wizard = std::make_unique<frmUpgrade>(nullptr, session.get(), &clock);
        wizard->show();
        return *wizard;
    }

    // Replies go back to the engine and its deadlines pass, until nothing runs.
    void settle(const std::function<bool()> &until = {})
    {
        UpgradeEngine *engine = wizard->engine();
        for (int guard = 0; guard < 100000; ++guard) {
            if (until && until())
                break;
            if (!pending.isEmpty()) {
                port.receive(std::exchange(pending, {}));
                continue;
            }
            if (wizard->closed() || engine->running() == UpgradeOp::None)
                break;
            const qint64 due = engine->nextDeadlineMs();
            if (due < 0)
                break;
            clock.now = qMax(clock.now, due);
            engine->timeout(clock.now);
        }
    }

    // A hidden button fails the test here; QVERIFY2 returns from this void helper, so nothing is
    // clicked. After a click, settle() lets the step's exchange finish before the caller checks.
    void click(const char *name)
    {
        QPushButton *b = formChild<QPushButton>(*wizard, name);
        QVERIFY2(b->isVisible(), name);
        b->click();
        settle();
    }
    void next() { click("Nxt_Prev_0"); }
    void previous() { click("Nxt_Prev_1"); }
    void rightButton() { click("Upgd_Cncl"); }

    // Next until step 8 (Upgrade offered) or something else stops it.
    void toStep(int step)
    {
        for (int i = 0; i < 12 && wizard->step() < step && nextShown(); ++i)
            next();
    }

    bool nextShown() const { return formChild<QPushButton>(*wizard, "Nxt_Prev_0")->isVisible(); }
    bool previousShown() const { return formChild<QPushButton>(*wizard, "Nxt_Prev_1")->isVisible(); }
    QString caption() const { return formChild<QPushButton>(*wizard, "Upgd_Cncl")->text(); }
    QString message() const { return formChild<QPlainTextEdit>(*wizard, "txtUpgdMsg")->toPlainText(); }
    QColor messageColour() const
    {
        return formChild<QPlainTextEdit>(*wizard, "txtUpgdMsg")->palette().color(QPalette::Text);
    }
    QLineEdit *field(const char *name) const { return formChild<QLineEdit>(*wizard, name); }

    // Only the baud is read from the port's settings; data bits, parity and stop bits are fixed at
    // 8, N and 1.
    devsim::LineSettings lineSettings() const
    {
        const QStringList f = port.Settings().split(u',');
        return {f.value(0).toInt(), 8, 'N', 1};
    }
    // Everything written, split on CR; the part after the last CR comes out as a final, often
    // empty, entry.
    QStringList linesSent() const
    {
        QStringList out;
        for (const QByteArray &l : port.written().split('\r'))
            out << QString::fromLatin1(l);
        return out;
    }

    QTemporaryDir dir;
    QString path;
    bool chooseFile = true;
    // While true, the boot loader never sees the bytes, so no reply ever comes and only deadlines
    // move the engine on.
    bool silent = false;
    QList<FileDialogRequest> requests;
    FakeClock clock;
    FakePort port;
    std::unique_ptr<BootLoaderDevice> loader;
    // Replies from the boot loader that settle() has not yet fed to the port.
    QByteArray pending;
    std::unique_ptr<TerminalSession> session;
    std::unique_ptr<frmUpgrade> wizard;
};

// Text colours the message box is checked against: plain, prompt, failure and hard refusal.
const QColor kBlack(0, 0, 0), kDarkBlue(0, 0, 128), kDarkRed(128, 0, 0), kRed(255, 0, 0);

} // namespace

class TestUpgradeWizard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Process state is cleared both before and after each test, so G() records and flags never
    // carry over.
    void init() { test::resetProcessState(); }
    void cleanup() { test::resetProcessState(); }

    void controlsAndStart_data();
    void controlsAndStart();
    void stepRules_data();
    void stepRules();
    void fileChoice();
    void cancelAtStep1ShowsReminder();
    void step7Refusals_data();
    void step7Refusals();
    void secondProbeShowsItsOwnFailure();
    void factoryModeAsksForTheSerialNumber();
    void abortLeavesTheWizardOpen();
    void doneResetsAndGivesThePortBackAt9600();
    void closingDuringAWait();
    void captureKeepsTheReplies();
    void vanishedPortDuringTheTransfer();
    void refusedTransferOffersCancel_data();
    void refusedTransferOffersCancel();
};

void TestUpgradeWizard::controlsAndStart_data()
{
    QTest::addColumn<short>("device");
    QTest::addColumn<QString>("welcome");
    QTest::addColumn<bool>("config");
    QTest::newRow("uTavo") << short(1) << QStringLiteral("Welcome to the:\n     uTavo Controller UPGRADER\n     Press NEXT to Continue") << true;
    QTest::newRow("Ferdane") << short(5) << QStringLiteral("Welcome to the:\n     KVI/MVI Controller UPGRADER\n     Press NEXT to Continue") << false;
}

void TestUpgradeWizard::controlsAndStart()
{
    QFETCH(short, device);
    QFETCH(QString, welcome);
    QFETCH(bool, config);
    // The uTavo row shows the configuration label and field; the Ferdane row shows the other label
    // and hides the field.
    Rig rig(device);
    frmUpgrade &w = rig.open();
    QCOMPARE(w.windowTitle(), QStringLiteral("QMX Upgrader"));
    // The terminal lent its port, still open at its own settings.
    QVERIFY(rig.session->lent());
    QVERIFY(rig.port.PortOpen());
    QCOMPARE(rig.port.Settings(), QStringLiteral("38400,N,8,1"));
    QCOMPARE(w.step(), 0);
    QCOMPARE(rig.message(), welcome);
    QCOMPARE(rig.messageColour(), kBlack);
    QVERIFY(rig.nextShown());
    QCOMPARE(rig.caption(), QStringLiteral("Cancel"));
    QCOMPARE(formChild<QLabel>(w, "Label2_2")->isVisible(), config);
    QCOMPARE(formChild<QLabel>(w, "Label2_3")->isVisible(), !config);
    QCOMPARE(rig.field("txtConfig")->isVisible(), config);
    // Outside factory mode the serial field is read-only; factoryModeAsksForTheSerialNumber checks
    // the other case.
    QVERIFY(rig.field("txtSer_Num")->isReadOnly());
    QCOMPARE(rig.field("txtSer_Num")->maxLength(), 10);
    QCOMPARE(rig.field("txtConfig")->maxLength(), 5);
    // Every control is named for the operator by its caption or label.
    const QList<QPair<const char *, QString>> names{
        {"txtUpgdMsg", QStringLiteral("Messages:")},       {"txtVersion_0", QStringLiteral("Previous Version:")},
        {"txtVersion_1", QStringLiteral("Upgrade Version:")}, {"txtSer_Num", config ? QStringLiteral("Serial Number:") : QStringLiteral("Type Number:")},
        {"Nxt_Prev_0", QStringLiteral("Next")},           {"Nxt_Prev_1", QStringLiteral("Previous")},
        {"Upgd_Cncl", QStringLiteral("Cancel")}};
    // The serial field's accessible name follows whichever label is shown: Serial Number for
    // uTavo, Type Number otherwise.
    for (const auto &[name, accessible] : names)
        QCOMPARE(formChild<QWidget>(w, name)->accessibleName(), accessible);
    // Every label, shown or not, must carry its text as its accessible name.
    for (QLabel *label : w.findChildren<QLabel *>())
        QCOMPARE(label->accessibleName(), label->text());
}

// Clicks and what each leaves: "N" Next, "P" Previous, "U" the right-hand
// button; then the step, Next and Previous shown (+) or hidden (-) and the
// right-hand caption: "N 2 +- Cancel".
void TestUpgradeWizard::stepRules_data()
{
    QTest::addColumn<short>("device");
    QTest::addColumn<QStringList>("script");
    // Ferdane's first Next goes from 0 straight to 2, skipping the save reminder; Next from 6
    // lands on 8, and Upgrade ends on 10.
    QTest::newRow("Ferdane: no save reminder, every step, Upgrade, DONE")
        << short(5) << QStringList{"N 2 +- Cancel", "N 3 +- Cancel", "N 4 +- Cancel", "N 5 +- Cancel", "N 6 +- Cancel",
                                   "N 8 -+ Upgrade", "U 10 -- DONE"};
    // From 8, Previous goes back to 5. At 2 Next shows again and Previous hides, as at the start.
    QTest::newRow("KVI: step 7 goes on to 8, Previous from 8 to 5")
        << short(4) << QStringList{"N 2 +- Cancel", "N 3 +- Cancel", "N 4 +- Cancel", "N 5 +- Cancel", "N 6 +- Cancel",
                                   "N 8 -+ Upgrade", "P 5 -+ Cancel", "P 4 -+ Cancel", "P 3 -+ Cancel",
                                   "P 2 +- Cancel", "N 3 +- Cancel"};
    QTest::newRow("uTavo: every step, Upgrade, DONE")
        << short(1) << QStringList{"N 1 ++ Cancel", "N 2 +- Cancel", "N 3 +- Cancel", "N 4 +- Cancel", "N 5 +- Cancel",
                                   "N 6 +- Cancel", "N 8 -+ Upgrade", "U 10 -- DONE"};
    QTest::newRow("uTavo: Previous from 1 to 0")
        << short(1) << QStringList{"N 1 ++ Cancel", "P 0 ++ Cancel", "N 1 ++ Cancel"};
}

void TestUpgradeWizard::stepRules()
{
    QFETCH(short, device);
    QFETCH(QStringList, script);
    Rig rig(device);
    frmUpgrade &w = rig.open();
    // One text per step, 0 to 10, for the device being tested; step indexes it directly.
    const std::array<QString, 11> texts = frmUpgrade::stepTexts(deviceKind(device));
    for (const QString &line : script) {
        // Fields are the click letter, the step expected, the Next/Previous signs and the
        // right-hand caption.
        const QStringList f = line.split(u' ');
        const QString click = f[0];
        if (click == QLatin1String("N"))
            rig.next();
        else if (click == QLatin1String("P"))
            rig.previous();
        else
            rig.rightButton();
        const int step = f[1].toInt();
        // On failure the report shows the step actually reached and its message.
        QVERIFY2(w.step() == step, qPrintable(line + QStringLiteral(": at step ") + QString::number(w.step()) + u' ' + rig.message()));
        QCOMPARE(rig.nextShown(), f[2][0] == u'+');
        QCOMPARE(rig.previousShown(), f[2][1] == u'+');
        QCOMPARE(rig.caption(), f[3]);
        QCOMPARE(rig.message(), screen(texts[size_t(step)]));
        // In these scripts only step 6 is written in dark blue.
        QCOMPARE(rig.messageColour(), step == 6 ? kDarkBlue : kBlack);
        if (step == 8) {
            // What the controller and the file told.
            QVERIFY(!rig.field("txtVersion_0")->text().isEmpty());
            QVERIFY(!rig.field("txtSer_Num")->text().isEmpty());
        }
        // Going back to step 5 clears what step 7 filled in: versions, serial and configuration.
        if (step == 5 && click == QLatin1String("P")) {
            QVERIFY(rig.field("txtVersion_0")->text().isEmpty());
            QVERIFY(rig.field("txtSer_Num")->text().isEmpty());
            QVERIFY(rig.field("txtConfig")->text().isEmpty());
        }
    }
    QVERIFY(!w.closed());
    // The file dialog runs once for each click that arrives at step 2. For example, the KVI row
    // has "N 2" and "P 2", so 2 requests are expected; rows with "N 3" do not match.
    QCOMPARE(rig.requests.size(), script.filter(QRegularExpression(QStringLiteral("^[NP] 2 "))).size());
}

void TestUpgradeWizard::fileChoice()
{
    // A damaged file is refused with its line and never sent; the next Next
    // asks again; a cancelled choice closes the wizard.
    Rig rig(1);
    QByteArray damaged = Rig::defaultFile(1);
    // The character chosen is flipped between '0' and '1', with anything else becoming '0', so the
    // file always differs from the good one.
    const qsizetype digit = damaged.indexOf(":10") + 12; // a data digit of line 2
    damaged[digit] = damaged[digit] == '0' ? '1' : '0';
    qmx::test::writeFile(rig.path, damaged);
    frmUpgrade &w = rig.open();
    // Next to step 1, then Next again asks for the file. The damaged file is refused, and the
    // wizard stays on step 1 with the error in dark red.
    rig.next();
    rig.next();
    QCOMPARE(rig.requests.size(), 1);
    QCOMPARE(rig.requests.first().params.title, QStringLiteral("Select uTavo Upgrade File"));
    QCOMPARE(rig.requests.first().params.filter, QStringLiteral("UPGRADE Files (*.qmx)"));
    QVERIFY2(rig.message().contains(QStringLiteral("line 2")), qPrintable(rig.message()));
    QCOMPARE(rig.messageColour(), kDarkRed);
    QCOMPARE(w.step(), 1);
    QVERIFY(rig.nextShown());
    QVERIFY(!rig.previousShown());
    // A second Next asks again; cancelling the choice closes the wizard.
    rig.chooseFile = false;
    rig.next();
    QCOMPARE(rig.requests.size(), 2);
    QVERIFY(w.closed());
    QVERIFY(!w.isVisible());
    // Nothing went out; the terminal has its port back, connected as before.
    QVERIFY(rig.port.written().isEmpty());
    QVERIFY(!rig.session->lent());
    QVERIFY(!w.baudChanged());
    // Settings and the wish to be connected as they were; the main window reconnects.
    QCOMPARE(G().CommDocs[1].Settings, QStringLiteral("38400,N,8,1"));
    QCOMPARE(G().CommDocs[1].Connected, vbTrue);
}

void TestUpgradeWizard::cancelAtStep1ShowsReminder()
{
    // The recorder collects every message box raised while it lives.
    test::MsgBoxRecorder boxes;
    Rig rig(1);
    frmUpgrade &w = rig.open();
    rig.next();
    // Cancel on step 1 shows the reminder and then closes.
    rig.rightButton();
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().text,
             QStringLiteral("When Upgrade cancels, use \"Upload\"\r\n to save needed contents of uTavo.\r\nThen rerun \"Upgrade!\""));
    // 0x70 masks the icon bits of the style, which must be the information icon.
    QCOMPARE(boxes.boxes.first().style & 0x70, int(mb::Information));
    QVERIFY(w.closed());
}

void TestUpgradeWizard::step7Refusals_data()
{
    QTest::addColumn<short>("device");
    QTest::addColumn<QString>("boot");
    QTest::addColumn<QString>("core");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("openFails");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("buttons");
    // The shared ending of both failed-connection rows.
    const QString noComm = QStringLiteral("\n          COMM not Established   \n       Try again (Previous) or CANCEL");
    // An empty boot or core string keeps the simulator's own value. Only the core-mismatch row
    // ends with Next and Previous both shown.
    QTest::newRow("silent controller") << short(1) << QString() << QStringLiteral("1.0") << true << false << 7
                                       << QStringLiteral("Step 7:\n     Establishing COMM with uTavo Controller") + noComm
                                       << kDarkRed << QStringLiteral("--");
    QTest::newRow("port will not open") << short(4) << QString() << QString() << false << true << 7
                                        << QStringLiteral("Step 7:\n     Establishing COMM with KVI/MVI Controller") + noComm
                                        << kDarkRed << QStringLiteral("--");
    QTest::newRow("core mismatch") << short(1) << QString() << QStringLiteral("1.5") << false << false << 7
                                   << QStringLiteral("  The CORE Version Numbers DO NOT Match,\n  Contact Factory\n"
                                                     "     UPGRADE Will ABORT!\n     Press CANCEL")
                                   << kRed << QStringLiteral("++");
    // A KVI Plus boot loader with the default file is refused back at step 3, with only Previous
    // offered.
    QTest::newRow("KVI Plus boot loader, old file") << short(4) << QStringLiteral("3.5") << QString() << false << false << 3
                                   << QStringLiteral(" Illegal Upgrade File!\n    KVI Plus upgrade needed.\n"
                                                     " Please Select Another Upgrade File (Previous) or CANCEL")
                                   << kRed << QStringLiteral("-+");
}

void TestUpgradeWizard::step7Refusals()
{
    QFETCH(short, device);
    QFETCH(QString, boot);
    QFETCH(QString, core);
    QFETCH(bool, silent);
    QFETCH(bool, openFails);
    QFETCH(int, step);
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    QFETCH(QString, buttons);
    BootLoaderDevice::Options options;
    if (!boot.isEmpty())
        options.boot = boot;
    if (!core.isEmpty())
        options.core = core;
    Rig rig(device, options);
    rig.silent = silent;
    // The terminal is disconnected and the next open is set to fail, so the wizard's own attempt
    // to open the port fails.
    if (openFails) {
        rig.session->setConnected(false);
        rig.port.failNextOpen(QStringLiteral("No such device"));
    }
    frmUpgrade &w = rig.open();
    if (openFails) { // the welcome text tells at once; the probe fails again
        QCOMPARE(rig.messageColour(), kDarkRed);
        // The first failure was used up when the wizard opened, so it is set again for the step 7
        // probe.
        rig.port.failNextOpen(QStringLiteral("No such device"));
    }
    rig.toStep(7);
    QCOMPARE(w.step(), step);
    QVERIFY2(rig.message().startsWith(text), qPrintable(rig.message()));
    QCOMPARE(rig.messageColour(), colour);
    QCOMPARE(rig.nextShown(), buttons[0] == u'+');
    QCOMPARE(rig.previousShown(), buttons[1] == u'+');
    QCOMPARE(rig.caption(), QStringLiteral("Cancel"));
    const QStringList sent = rig.linesSent();
    // No hex record, meaning a colon followed by a hex digit, went out in any refusal.
    QVERIFY(sent.filter(QRegularExpression(QStringLiteral("^:[0-9A-F]"))).isEmpty());
    // Only the core-mismatch row gets here: Next is shown, but Upgrade must abort without sending
    // records.
    if (step == 7 && rig.nextShown()) {
        // Next leads to Upgrade, but a refused controller is not upgraded.
        rig.next();
        rig.rightButton();
        QCOMPARE(rig.message(), QStringLiteral("\n              ABORTED UPGRADE"));
        QCOMPARE(rig.caption(), QStringLiteral("Cancel"));
        QVERIFY(rig.linesSent().filter(QRegularExpression(QStringLiteral("^:[0-9A-F]"))).isEmpty());
    }
    // From the refused file, Previous goes back to step 2, which asks for a file a second time.
    if (step == 3) {
        rig.previous();
        QCOMPARE(w.step(), 2);
        QCOMPARE(rig.requests.size(), 2);
    }
}

// Back from step 8 and on to step 7 again: a controller that has gone quiet
// since is reported, not taken for the one read the first time.
void TestUpgradeWizard::secondProbeShowsItsOwnFailure()
{
    Rig rig(1);
    frmUpgrade &w = rig.open();
    rig.toStep(8);
    QCOMPARE(w.step(), 8);
    // From step 8, Previous goes to 5. The loop then steps back until Next shows again, at most
    // six times.
    rig.previous();
    QCOMPARE(w.step(), 5);
    for (int i = 0; i < 6 && !rig.nextShown(); ++i) // back as far as Next shows again
        rig.previous();
    // The boot loader falls silent before the second probe, so step 7 has to report the failure
    // even though a first probe succeeded.
    rig.silent = true;
    rig.toStep(7);
    QCOMPARE(w.step(), 7);
    QVERIFY2(rig.message().contains(QStringLiteral("COMM not Established")), qPrintable(rig.message()));
    QCOMPARE(rig.messageColour(), kDarkRed);
    QVERIFY(!rig.nextShown());
}

void TestUpgradeWizard::factoryModeAsksForTheSerialNumber()
{
    // Factory mode makes the serial field editable from the start and stops at step 7 for it.
    G().SwitchFactory = vbTrue;
    BootLoaderDevice::Options options;
    options.serial = "SN00000001";
    options.config = "C1";
    Rig rig(1, options);
    frmUpgrade &w = rig.open();
    QVERIFY(!rig.field("txtSer_Num")->isReadOnly());
    // In factory mode toStep(7) stays on 7, because that step shows its own prompt with Next.
    rig.toStep(7);
    QCOMPARE(w.step(), 7);
    QCOMPARE(rig.message(), QStringLiteral("  If You need to change the Serial Number,\n     do it now!\n     Then press NEXT"));
    QCOMPARE(rig.messageColour(), kDarkBlue);
    QVERIFY(rig.nextShown());
    QVERIFY(rig.previousShown());
    QCOMPARE(rig.field("txtSer_Num")->text(), QStringLiteral("SN00000001"));
    QCOMPARE(rig.field("txtConfig")->text(), QStringLiteral("C1"));
    QVERIFY(!rig.field("txtSer_Num")->isReadOnly());
    // In factory mode the file filter also accepts .hex files.
    QCOMPARE(rig.requests.first().params.filter, QStringLiteral("UPGRADE Files (*.qmx *.hex)"));
    // Enter moves on to the configuration, then to Next, and is not typed;
    // the field taking the focus has its text selected.
    w.activateWindow();
    // The window must be active for keyboard focus and Return to behave as they do for a user.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    rig.field("txtSer_Num")->setFocus();
    rig.field("txtSer_Num")->setText(QStringLiteral("SN77"));
    QTest::keyClick(rig.field("txtSer_Num"), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), rig.field("txtConfig"));
    // QTRY_COMPARE because the selection may follow the focus change on a later turn of the event
    // loop.
    QTRY_COMPARE(rig.field("txtConfig")->selectedText(), QStringLiteral("C1"));
    rig.field("txtConfig")->setText(QStringLiteral("X9"));
    QTest::keyClick(rig.field("txtConfig"), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), formChild<QWidget>(w, "Nxt_Prev_0"));
    QVERIFY(!w.closed());
    rig.next();
    QCOMPARE(w.step(), 8);
    QVERIFY(rig.field("txtSer_Num")->isReadOnly());
    rig.rightButton();
    QCOMPARE(w.step(), 10);
    // The identity block the controller got carries the edited fields.
    const QByteArray identity = QByteArray::fromHex(identityBlock(QStringLiteral("SN77"), QStringLiteral("X9")));
    for (int i = 0; i < 16; ++i)
        QCOMPARE(rig.loader->image().at(0x1FFEC + quint32(i)), quint8(identity[i]));
    // Factory progress: the record's address.
    QVERIFY2(formChild<QLabel>(w, "lblPrgsMsg")->text().startsWith(QStringLiteral("Done")),
             qPrintable(formChild<QLabel>(w, "lblPrgsMsg")->text()));
}

void TestUpgradeWizard::abortLeavesTheWizardOpen()
{
    Rig rig(4);
    frmUpgrade &w = rig.open();
    // With the default file and KVI, step 8 shows 1.005 as the upgrade version.
    rig.toStep(8);
    QCOMPARE(w.step(), 8);
    QCOMPARE(rig.field("txtVersion_1")->text(), QStringLiteral("1.005"));
    // Clicked directly without settle(), so the transfer is still running when step 9 is checked.
    formChild<QPushButton>(w, "Upgd_Cncl")->click();
    QCOMPARE(w.step(), 9);
    QCOMPARE(rig.caption(), QStringLiteral("Abort"));
    QVERIFY(w.engine()->transferRunning());
    rig.rightButton();
    QCOMPARE(rig.message(), QStringLiteral("\n              ABORTED UPGRADE"));
    QCOMPARE(rig.messageColour(), kDarkRed);
    QCOMPARE(rig.caption(), QStringLiteral("Cancel"));
    QVERIFY(!rig.nextShown());
    QVERIFY(!rig.previousShown());
    QVERIFY(!w.closed());
    // The last record sent is the Intel HEX end-of-file record, even after Abort.
    QCOMPARE(rig.linesSent().filter(QRegularExpression(QStringLiteral("^:"))).last(), QStringLiteral(":00000001FF"));
    QCOMPARE(formChild<QProgressBar>(w, "Progress")->value(), 100);
    QVERIFY(formChild<QLabel>(w, "lblPrgsMsg")->text().startsWith(QStringLiteral("Aborted")));
    // After an abort the wizard stays open until Cancel is pressed.
    rig.rightButton();
    QVERIFY(w.closed());
    QVERIFY(w.baudChanged()); // a transfer was carried out
    // Once a transfer has run, the record is left at 9600 baud.
    QCOMPARE(G().CommDocs[1].Settings, QStringLiteral("9600,N,8,1"));
}

void TestUpgradeWizard::doneResetsAndGivesThePortBackAt9600()
{
    Rig rig(1);
    frmUpgrade &w = rig.open();
    rig.toStep(8);
    QCOMPARE(rig.field("txtVersion_0")->text(), QStringLiteral("2.000"));
    QCOMPARE(rig.field("txtVersion_1")->text(), QStringLiteral("2.500"));
    rig.rightButton();
    QCOMPARE(w.step(), 10);
    // Step 10 shows the device's final text with DONE as the caption and a full progress bar.
    QCOMPARE(rig.message(), screen(frmUpgrade::stepTexts(DeviceKind::UTavo)[10]));
    QCOMPARE(rig.caption(), QStringLiteral("DONE"));
    QCOMPARE(formChild<QProgressBar>(w, "Progress")->value(), 100);
    const QString progress = formChild<QLabel>(w, "lblPrgsMsg")->text();
    QVERIFY2(progress.startsWith(QStringLiteral("Done   ")) && progress.contains(QStringLiteral(" of ")), qPrintable(progress));
    QVERIFY(formChild<QLabel>(w, "Label3")->text().contains(QStringLiteral("\t  0  0")));
    rig.rightButton();
    // DONE sends the reset command exactly once before closing.
    QCOMPARE(rig.linesSent().filter(QStringLiteral("::r")).size(), 1);
    QVERIFY(w.closed());
    QVERIFY(w.baudChanged());
    QCOMPARE(G().CommDocs[1].Settings, QStringLiteral("9600,N,8,1"));
    // The terminal gets its port back connected at 9600, matching the record.
    QVERIFY(rig.session->connected());
    QCOMPARE(rig.port.Settings(), QStringLiteral("9600,N,8,1"));
}

void TestUpgradeWizard::closingDuringAWait()
{
    Rig rig(1);
    rig.silent = true;
    frmUpgrade &w = rig.open();
    // Six Nexts take uTavo from step 0 to step 6.
    for (int i = 0; i < 6; ++i)
        rig.next();
    // Step 7 waits for the boot loader; the window is closed meanwhile.
    formChild<QPushButton>(w, "Nxt_Prev_0")->click();
    QCOMPARE(w.engine()->running(), UpgradeOp::OpenComm);
    QVERIFY(QApplication::overrideCursor()); // the hourglass while it waits
    // Closing during the wait ends it: nothing runs and no deadline remains.
    w.close();
    QVERIFY(w.closed());
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(w.engine()->running(), UpgradeOp::None);
    QCOMPARE(w.engine()->nextDeadlineMs(), -1);
    const QByteArray sent = rig.port.written();
    // Even a deadline far in the past fires nothing more after the close.
    rig.clock.now += 60000;
    w.engine()->timeout(rig.clock.now);
    QCOMPARE(rig.port.written(), sent);
    // The close gives the port back unchanged: settings and connection stay as they were.
    QVERIFY(!rig.session->lent());
    QVERIFY(!w.baudChanged());
    QCOMPARE(G().CommDocs[1].Settings, QStringLiteral("38400,N,8,1"));
    QCOMPARE(G().CommDocs[1].Connected, vbTrue);
}

void TestUpgradeWizard::captureKeepsTheReplies()
{
    Rig rig(1);
    const QString capturePath = rig.dir.filePath(QStringLiteral("capture.txt"));
    // Capture starts before the wizard opens and stops after step 8, so it holds the whole probe
    // exchange.
    QVERIFY(G().Terminals->capture.start(capturePath));
    rig.open();
    rig.toStep(8);
    G().Terminals->capture.stop();
    const QByteArray captured = qmx::test::readFile(capturePath);
    QVERIFY2(captured.startsWith("$\x06:v ") && captured.contains(":s QMX0000001"), captured.constData());
}

void TestUpgradeWizard::vanishedPortDuringTheTransfer()
{
    Rig rig(4);
    frmUpgrade &w = rig.open();
    rig.toStep(8);
    formChild<QPushButton>(w, "Upgd_Cncl")->click();
    // settle() stops after three hex records, so the port vanishes in the middle of the transfer.
    rig.settle([&rig] { return rig.linesSent().filter(QRegularExpression(QStringLiteral("^:[0-9A-F]"))).size() >= 3; });
    QVERIFY(w.engine()->transferRunning());
    rig.port.vanish();
    rig.settle();
    // A transfer cut short this way asks for the controller to be upgraded again, and only Cancel
    // is left.
    QVERIFY2(rig.message().contains(QStringLiteral("The controller must be upgraded again before use.")), qPrintable(rig.message()));
    QCOMPARE(rig.messageColour(), kDarkRed);
    QCOMPARE(rig.caption(), QStringLiteral("Cancel"));
    QVERIFY(formChild<QLabel>(w, "lblPrgsMsg")->text().startsWith(QStringLiteral("Failed")));
    rig.rightButton();
    QVERIFY(w.closed());
    QVERIFY(!rig.session->lent());
}

void TestUpgradeWizard::refusedTransferOffersCancel_data()
{
    QTest::addColumn<short>("device");
    // Each row sets one of the two faults; 0 leaves that fault off.
    QTest::addColumn<int>("nakTwice");
    QTest::addColumn<int>("silentAfter");
    QTest::newRow("uTavo, a record refused twice") << short(1) << 5 << 0;
    QTest::newRow("KVI, a record refused twice") << short(4) << 5 << 0;
    QTest::newRow("uTavo falls silent") << short(1) << 0 << 5;
    QTest::newRow("KVI falls silent") << short(4) << 0 << 5;
}

// The boot loader refuses a record twice or stops answering: the transfer
// ends as failed, the end record goes out, and the right-hand button offers
// Cancel with the focus on it.
void TestUpgradeWizard::refusedTransferOffersCancel()
{
    QFETCH(short, device);
    QFETCH(int, nakTwice);
    QFETCH(int, silentAfter);
    BootLoaderDevice::Options options;
    options.nakTwice = nakTwice;
    options.silentAfter = silentAfter;
    Rig rig(device, options);
    frmUpgrade &w = rig.open();
    // The window is made active so that the focus check on the right-hand button means something.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    rig.toStep(8);
    QCOMPARE(w.step(), 8);
    rig.rightButton();
    QCOMPARE(w.engine()->running(), UpgradeOp::None);
    QVERIFY(!w.engine()->transferRunning());
    QVERIFY2(formChild<QLabel>(w, "lblPrgsMsg")->text().startsWith(QStringLiteral("Failed")),
             qPrintable(formChild<QLabel>(w, "lblPrgsMsg")->text()));
    QCOMPARE(formChild<QProgressBar>(w, "Progress")->value(), 100);
    QCOMPARE(rig.messageColour(), kDarkRed);
    QCOMPARE(rig.caption(), QStringLiteral("Cancel"));
    QCOMPARE(QApplication::focusWidget(), formChild<QWidget>(w, "Upgd_Cncl"));
    QVERIFY(!rig.nextShown());
    QVERIFY(!rig.previousShown());
    // Even a failed transfer ends with the end-of-file record.
    QCOMPARE(rig.linesSent().filter(QRegularExpression(QStringLiteral("^:"))).last(), QStringLiteral(":00000001FF"));
    qsizetype refusals = 0;
    // The boot loader's notes ending in " NAK" are counted; the bool adds 0 or 1 for each note.
    for (const QByteArray &note : rig.loader->takeNotes())
        refusals += note.endsWith(" NAK");
    // Two refusals in the NAK rows; none when the controller only falls silent.
    QCOMPARE(refusals, nakTwice > 0 ? 2 : 0);
    QVERIFY(!w.closed());
    // As after an abort, the wizard stays open until Cancel is pressed, and then the port is given
    // back.
    rig.rightButton();
    QVERIFY(w.closed());
    QVERIFY(!rig.session->lent());
}

QTEST_MAIN(TestUpgradeWizard)
#include "tst_upgradewizard.moc"
