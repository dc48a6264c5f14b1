// The CAN configuration as an operator uses it: View › CAN Configuration on
// the main window, a terminal on a simulated interface over a pseudo-terminal.
#include "canconfig.h"
#include "canreadback.h"
#include "commwindow.h"
#include "devsimprocess.h"
#include "formchild.h"
#include "mainmenus.h"
#include "mainwindow.h"
#include "msgbox.h"
#include "processstate.h"
#include "shellstart.h"
#include "simlog.h"
#include "testfiles.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

using namespace qmx;
using qmx::test::DevsimProcess;
using qmx::test::formChild;
using Cmd = frmCANConfig::Command;
using Op = CanEngine::Operation;

namespace {

// What the simulator received, its log's text columns joined (CR and LF read ".").
QByteArray simInput(const QString &logPath)
{
    // Keeps only lines containing " IN  " that have a '|' after their first byte and end in '|',
    // taking the text between the first '|' and the last; a line like "x IN  |:A.|" adds ":A.".
    QByteArray in;
    for (const QByteArray &line : test::readFile(logPath).split('\n')) {
        const qsizetype open = line.indexOf('|');
        if (line.contains(" IN  ") && open > 0 && line.endsWith('|'))
            in += line.mid(open + 1, line.size() - open - 2);
    }
    return in;
}

// What the simulator answered.
QByteArray simOutput(const QString &logPath)
{
    // Reads the " OUT " lines through the shared log reader instead of parsing them here.
    return test::simLogBytes(logPath, " OUT ");
}

} // namespace

class TestCanConfigE2E : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void dongleThroughTheMenu();
    void moduleThroughTheMenu();
    void dongleRateChange();
    void rateRestoredWhenTheInterfaceDoesNotAnswer();

private:
    // The simulator with args, a terminal on it, and the main window;
    // dongleSection: extra lines of the preferences' [DONGLE Settings].
    void start(const QStringList &args, const QByteArray &dongleSection = {});
    // Triggers the menu action and returns the window held in G().CanWindow, or null when none
    // opened.
    frmCANConfig *openFromMenu(CanCmd cmd);
    // Returns the ok flag of the first recorded end of op, or nullopt after 30 seconds without
    // one.
    std::optional<bool> waitFor(Op op);
    void enter(const char *field, const QString &text);
    void click(Cmd cmd) { QTest::mouseClick(m_window->button(cmd), Qt::LeftButton); }
    void page(int p) { QTest::mouseClick(formChild<QPushButton>(*m_window, "cmdCANTab", p), Qt::LeftButton); }
    QString field(const char *name) const { return formChild<QLineEdit>(*m_window, name)->text(); }
    QString logPath() const { return m_dir.filePath(QStringLiteral("sim.log")); }

    // Holds the application path, the preferences written by start() and the simulator log.
    QTemporaryDir m_dir;
    std::unique_ptr<DevsimProcess> m_sim;
    std::unique_ptr<mdiTavo_Term> m_main;
    frmCommWindow *m_terminal = nullptr;
    // A QPointer because OK and Cancel make the window go away; tests wait for it to become null.
    QPointer<frmCANConfig> m_window;
    QStringList m_messages;
    // Ends reported by operationEnded, in order; waitFor removes each one it returns.
    QList<std::pair<Op, bool>> m_ended;
};

// The responder records each box as "title|text" and answers OK so no dialog blocks the test. The
// log is removed so simInput sees only this test's traffic.
void TestCanConfigE2E::init()
{
    test::resetProcessState();
    G().AppPath = m_dir.path();
    m_messages.clear();
    m_ended.clear();
    setMsgBoxResponder([this](const MsgBoxRequest &r) {
        m_messages << r.title + u'|' + r.text;
        return int(mb::OK);
    });
    QFile::remove(logPath());
}

// Deleting through the QPointer is harmless when the window is already gone. The simulator goes
// last, after the windows that use its pseudo-terminal.
void TestCanConfigE2E::cleanup()
{
    delete m_window;
    m_main.reset();
    m_sim.reset();
    test::resetProcessState();
}

// The preferences hold one connected terminal on port 1 with zero delays, and map COM1 to the
// simulator's pseudo-terminal so the terminal opens on it. dongleSection lines go into [DONGLE
// Settings].
void TestCanConfigE2E::start(const QStringList &args, const QByteArray &dongleSection)
{
    m_sim = std::make_unique<DevsimProcess>();
    QVERIFY2(m_sim->start(args + QStringList{QStringLiteral("--log"), logPath()}), qPrintable(m_sim->errorString()));
    m_main.reset(test::startMainWindow(m_dir.path(), "[Setup]\r\nState=0\r\nDocCt=0\r\nCommCt=0\r\n\r\n[Comm_0]\r\nConnected=-1\r\nPort=1\r\n"
                           "CharDelay=0\r\nLineDelay=0\r\n\r\n[DONGLE Settings]\r\n"
                               + dongleSection + "\r\n[Port Map]\r\nCOM1=" + QFile::encodeName(m_sim->ptyPath()) + "\r\n"));
    m_main->show();
    m_main->action(ViewCmd::NewTerminalWindow)->trigger();
    // The new terminal is looked up at index 1 of the global terminal windows.
    m_terminal = qobject_cast<frmCommWindow *>(G().CommWindows.value(1).data());
    QVERIFY(m_terminal);
    QVERIFY2(m_terminal->portOpen(), qPrintable(m_messages.join(u'\n')));
}

frmCANConfig *TestCanConfigE2E::openFromMenu(CanCmd cmd)
{
    m_main->action(cmd)->trigger();
    m_window = qobject_cast<frmCANConfig *>(G().CanWindow.data());
    // Connected right after opening so even the Establish end is caught.
    if (m_window)
        connect(m_window, &frmCANConfig::operationEnded, this, [this](Op op, bool ok) { m_ended.append({op, ok}); });
    return m_window;
}

std::optional<bool> TestCanConfigE2E::waitFor(Op op)
{
    QDeadlineTimer limit(30000);
    while (!limit.hasExpired()) {
        // Takes the first matching end, so two Apply runs each need their own operationEnded.
        for (qsizetype i = 0; i < m_ended.size(); ++i) {
            if (m_ended.at(i).first == op)
                return m_ended.takeAt(i).second;
        }
        QTest::qWait(10);
    }
    return std::nullopt;
}

// selectAll makes the typing replace the old value, and Return commits it.
void TestCanConfigE2E::enter(const char *name, const QString &text)
{
    auto *edit = formChild<QLineEdit>(*m_window, name);
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Establish reads BTR0 as 43; each Apply sends its changed register and OK ends with RESETpgm.
// Reopening reads back 45 and 5A, and the terminal returns to Terminal mode.
void TestCanConfigE2E::dongleThroughTheMenu()
{
    start({QStringLiteral("--device"), QStringLiteral("can-dongle")});
    QVERIFY(openFromMenu(CanCmd::Dongle));
    QVERIFY(m_main->action(CanCmd::Dongle)->isChecked());
    QVERIFY(!m_main->action(CanCmd::Module)->isChecked());
    QCOMPARE(waitFor(Op::Establish), true);
    QCOMPARE(m_window->statusText(), QStringLiteral("Communicating"));
    QCOMPARE(m_terminal->panelText(QStringLiteral("can")), QStringLiteral("CAN Communicating"));
    QCOMPARE(field("txtBTR0"), QStringLiteral("43"));

    enter("txtBTR0", QStringLiteral("45"));
    click(Cmd::Apply);
    QCOMPARE(waitFor(Op::Apply), true);
    page(3);
    enter("txtUAR0_1", QStringLiteral("5A"));
    click(Cmd::Apply);
    QCOMPARE(waitFor(Op::Apply), true);
    // OK: nothing left to apply; the dongle leaves its configuration mode.
    click(Cmd::OK);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window, 30000);
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
    const QByteArray sent = simInput(logPath());
    // In simInput's text a CR or LF reads as '.'.
    QVERIFY2(sent.contains(":C_BTR0=45.:C_BTR1=2F.") && sent.contains(":M1_UAR0=5A.") && sent.endsWith(":RESETpgm."),
             sent.constData());

    // Opened again, the window reads back what the interface now holds.
    QVERIFY(openFromMenu(CanCmd::Dongle));
    QCOMPARE(waitFor(Op::Establish), true);
    QCOMPARE(field("txtBTR0"), QStringLiteral("45"));
    QCOMPARE(field("txtUAR0_1"), QStringLiteral("5A"));
    QCOMPARE(m_terminal->session()->receiveMode(), ReceiveMode::Terminal);
}

// The module asks the operator to ground Config before Establish. Apply sends every register, not
// only the edited ones.
void TestCanConfigE2E::moduleThroughTheMenu()
{
    start({QStringLiteral("--device"), QStringLiteral("can-module")});
    QVERIFY(openFromMenu(CanCmd::Module));
    QCOMPARE(waitFor(Op::Establish), true);
    QCOMPARE(m_messages, QStringList{QStringLiteral("MicroTAVO CAN MODULE Configuration|Connect MODULE \"Config\" to "
                                                    "Ground.\r\nThen click \"OK\".")});
    // Read back from the module's RECALL.
    QCOMPARE(field("txtBTR1"), QStringLiteral("2F"));
    QCOMPARE(field("txtUAR0_1"), QStringLiteral("12"));
    QCOMPARE(formChild<QLineEdit>(*m_window, "txtDN")->text(), QStringLiteral("!"));

    enter("txtBTR1", QStringLiteral("3A"));
    click(Cmd::Apply);
    QCOMPARE(waitFor(Op::Apply), true);
    page(3);
    enter("txtUAR0_1", QStringLiteral("5A"));
    click(Cmd::Apply);
    QCOMPARE(waitFor(Op::Apply), true);
    const QByteArray applied = simInput(logPath());
    QVERIFY2(applied.endsWith("BTR0=43..BTR1=3A..FRM=110..UAR0=15A..UAR1=120..LAR0=100..LAR1=100.."),
             applied.constData());

    // Read back: the module's own RECALL gives what Apply sent. (Closing
    // restores its dongle side, which in the simulator shares these registers.)
    const qsizetype answered = simOutput(logPath()).size();
    QVERIFY(m_terminal->session()->sendRaw("RECALL\r\n"));
    QByteArray recall;
    // Waits until a whole recall block has arrived; the parser is given the command line in front
    // of it.
    QTRY_VERIFY_WITH_TIMEOUT((recall = simOutput(logPath()).mid(answered)).size() >= kCanRecallBlock, 10000);
    CanModeRec held;
    QVERIFY(canParseRecall("RECALL\r\n" + recall, held).ok);
    QCOMPARE(held.BTR0, short(0x43));
    QCOMPARE(held.BTR1, short(0x3A));
    QCOMPARE(held.UAR0[0], short(0x5A));
    QCOMPARE(held.UAR1[0], short(0x20));
    // Offset so only the bytes sent while closing are checked after Cancel.
    const qsizetype beforeClosing = simInput(logPath()).size();

    // Cancel: the dongle side gets its configuration back and leaves
    // configuration mode; the operator is asked to release Config.
    m_messages.clear();
    click(Cmd::Cancel);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window, 30000);
    QCOMPARE(m_messages, QStringList{QStringLiteral("MicroTAVO CAN MODULE Configuration|Disconnect MODULE \"Config\" "
                                                    "from Ground.\r\nThen click \"OK\".")});
    const QByteArray closing = simInput(logPath()).mid(beforeClosing);
    QVERIFY2(closing.startsWith(".:PGMcfg.:C_BTR0=43.:C_BTR1=2F.") && closing.endsWith(":RESETpgm."),
             closing.constData());
}

// The new rate is chosen with arrow keys. The Apply that follows updates the terminal's record and
// panels to 19200, and the simulator logs the BAUD command twice.
void TestCanConfigE2E::dongleRateChange()
{
    start({QStringLiteral("--device"), QStringLiteral("can-dongle")});
    QVERIFY(openFromMenu(CanCmd::Dongle));
    QCOMPARE(waitFor(Op::Establish), true);
    page(2);
    auto *rate = formChild<QComboBox>(*m_window, "cboBaud");
    const int i19200 = rate->findText(QStringLiteral("19200"));
    // Chosen as an operator does: the list focused, arrow keys.
    rate->setFocus();
    while (rate->currentIndex() < i19200)
        QTest::keyClick(rate, Qt::Key_Down);
    click(Cmd::Apply);
    QCOMPARE(waitFor(Op::Apply), true);
    QCOMPARE(G().CommDocs[1].Settings, QStringLiteral("19200,N,8,1"));
    QCOMPARE(m_terminal->panelText(QStringLiteral("comm")).trimmed(), QStringLiteral("1 : 19200"));
    QCOMPARE(m_terminal->panelText(QStringLiteral("connect")), QStringLiteral("Connected "));
    QVERIFY(simInput(logPath()).endsWith(":BAUD=19200.:BAUD=19200."));
    // The interface answers at the new rate.
    page(0);
    // A later Apply still works, so the terminal and the interface both run at 19200.
    enter("txtBTR1", QStringLiteral("1C"));
    click(Cmd::Apply);
    QCOMPARE(waitFor(Op::Apply), true);
    QVERIFY(simInput(logPath()).endsWith(":C_BTR1=1C."));
}

// The interface is asked for 19200 but does not take it: the terminal goes
// back to the rate it had and the operator hears communication failed.
void TestCanConfigE2E::rateRestoredWhenTheInterfaceDoesNotAnswer()
{
    // --fail BAUD makes the simulator refuse the rate command; the dongle section adds TAVOBaud.
    start({QStringLiteral("--device"), QStringLiteral("can-dongle"), QStringLiteral("--fail"), QStringLiteral("BAUD")},
          "TAVOBaud=19\r\n");
    QVERIFY(openFromMenu(CanCmd::Dongle));
    QCOMPARE(waitFor(Op::Establish), false);
    QCOMPARE(m_messages, QStringList{QStringLiteral("CAN DONGLE|Could Not Establish Comm. with Dongle!")});
    QCOMPARE(m_window->statusText(), QStringLiteral("No Communications"));
    QCOMPARE(G().CommDocs[1].Settings, QStringLiteral("9600,N,8,1"));
    QVERIFY(m_terminal->portOpen());
    // Still talking at 9600.
    m_terminal->session()->receivePath().clearHistory();
    m_terminal->session()->sendRaw(":C_BTR0=41\r");
    QTRY_VERIFY_WITH_TIMEOUT(m_terminal->session()->receivePath().history().contains('\x06'), 10000);
}

QTEST_MAIN(TestCanConfigE2E)
#include "tst_canconfig_e2e.moc"
