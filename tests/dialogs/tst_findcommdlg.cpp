// The comm-settings finder's dialog on a fake port: the terminal's port
// taken and given back, the delay choices, Accept and Done, closing during a
// search and a refused baud rate shown.
#include "findcommdlg.h"
#include "formchild.h"
#include "processstate.h"
#include "globals.h"
#include "msgboxrecorder.h"
#include "sendfakes.h"
#include "terminalsession.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

using namespace qmx;
using qmx::test::FakePaceClock;
using qmx::test::FakePort;

namespace {
// The responder in dialogAcceptSetsRecordDoneLeavesIt compares each write against this exact byte
// sequence and stays silent for it. So only the other probes sent at 38400 get a reply.
const QByteArray kCtlC("\n*\x03\n");

// The terminal whose port the finder takes: a session over the fake port on record 1.
std::unique_ptr<TerminalSession> terminalOn(BytePort &port)
{
    // The session's record getter returns CommDocs[1]. Each test therefore appends a CommRec
    // first, so that index 1 exists before the terminal or the dialog reads it.
    TerminalSession::Setup setup;
    setup.shared = G().Terminals;
    setup.port = &port;
    return std::make_unique<TerminalSession>([] { return &G().CommDocs[1]; }, std::move(setup));
}
} // namespace

class TestFindCommDlg : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The reset runs both before and after each data row. Every row then starts from the same
    // global records and leaves none behind for the next test.
    void init() { test::resetProcessState(); }
    void cleanup() { test::resetProcessState(); }

    void dialogStartsWithDeviceDelay_data();
    void dialogStartsWithDeviceDelay();
    void dialogOpenFailureDisablesFind();
    void dialogAcceptSetsRecordDoneLeavesIt_data();
    void dialogAcceptSetsRecordDoneLeavesIt();
    void dialogClosedDuringSearch();
    void refusedBaudRateIsShown();
};

// The device code on record 1 picks the delay the combo starts on: code 1 starts at 3.0 sec, while
// codes 4 and 2 both start at 1.5 sec.
void TestFindCommDlg::dialogStartsWithDeviceDelay_data()
{
    QTest::addColumn<short>("device");
    QTest::addColumn<QString>("start");
    QTest::newRow("uTavo") << short(1) << QStringLiteral("3.0 sec");
    QTest::newRow("Korvex") << short(4) << QStringLiteral("1.5 sec");
    QTest::newRow("Other") << short(2) << QStringLiteral("1.5 sec");
}

// Building the dialog lends it the terminal's port (lent() becomes true) and opens that port.
// Accept stays disabled because no rate has been found yet. Clicking Done closes the port and
// hands it back, so lent() is false again.
void TestFindCommDlg::dialogStartsWithDeviceDelay()
{
    QFETCH(short, device);
    QFETCH(QString, start);
    G().CommDocs.append(CommRec{});
    G().CommDocs[1].Device = device;
    G().CurCommIdx = 1;
    FakePort port;
    const auto term = terminalOn(port);
    frmFindCommSetting dlg(nullptr, term.get());
    QVERIFY(term->lent());
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Find Comm. Settings"));
    // There are nine delay choices, running from "0.5 sec" at index 0 to "4.5 sec" at index 8.
    QCOMPARE(test::formChild<QComboBox>(dlg, "cboCtlC_Delay")->count(), 9);
    QCOMPARE(test::formChild<QComboBox>(dlg, "cboCtlC_Delay")->itemText(0), QStringLiteral("0.5 sec"));
    QCOMPARE(test::formChild<QComboBox>(dlg, "cboCtlC_Delay")->itemText(8), QStringLiteral("4.5 sec"));
    QCOMPARE(test::formChild<QComboBox>(dlg, "cboCtlC_Delay")->currentText(), start);
    QVERIFY(port.PortOpen());
    QVERIFY(test::formChild<QPushButton>(dlg, "cmdFind")->isEnabled());
    QVERIFY(!test::formChild<QPushButton>(dlg, "cmdAccept")->isEnabled());
    test::formChild<QPushButton>(dlg, "cmdDone")->click();
    QVERIFY(!port.PortOpen());
    QVERIFY(!term->lent());
}

// failNextOpen makes the dialog's open of the port fail with the given message. The dialog then
// disables Find and writes the message after "Could not establish Communications - ". Done stays
// enabled so the dialog can still be left.
void TestFindCommDlg::dialogOpenFailureDisablesFind()
{
    G().CommDocs.append(CommRec{});
    G().CurCommIdx = 1;
    FakePort port;
    port.failNextOpen(QStringLiteral("No such port"));
    const auto term = terminalOn(port);
    frmFindCommSetting dlg(nullptr, term.get());
    QVERIFY(!test::formChild<QPushButton>(dlg, "cmdFind")->isEnabled());
    QCOMPARE(test::formChild<QTextEdit>(dlg, "rtfFindCommSetting")->toPlainText(), QStringLiteral("Could not establish Communications - No such port"));
    QTextCursor c(test::formChild<QTextEdit>(dlg, "rtfFindCommSetting")->document());
    c.movePosition(QTextCursor::End);
    // The cursor at the document's end reads the format of the last character written, so this
    // checks that the error text is shown in RGB 128,0,0.
    QCOMPARE(c.charFormat().foreground().color(), QColor(128, 0, 0));
    QVERIFY(test::formChild<QPushButton>(dlg, "cmdDone")->isEnabled());
}

void TestFindCommDlg::dialogAcceptSetsRecordDoneLeavesIt_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("Accept") << true;
    QTest::newRow("Done") << false;
}

// The terminal is connected before the dialog opens, so the test can see the dialog drop the
// connection and then either restore it (Accept) or leave it down (Done).
void TestFindCommDlg::dialogAcceptSetsRecordDoneLeavesIt()
{
    QFETCH(bool, accept);
    G().CommDocs.append(CommRec{});
    G().CommDocs[1].Connected = vbTrue;
    G().CurCommIdx = 1;
    FakePort port;
    const auto term = terminalOn(port);
    term->applyConnection();
    QVERIFY(term->connected());
    // The fake device answers "38 1 0 4.02" only when the write is not kCtlC and the port is set
    // to a rate starting with "38400". Every other probe gets an empty reply, so the search
    // succeeds exactly at 38400.
    port.setResponder([&port](const QByteArray &sent) {
        return sent != kCtlC && port.Settings().startsWith(QLatin1String("38400")) ? QByteArray("38 1 0 4.02")
                                                                                     : QByteArray();
    });
    // The fake clock records each requested wait instead of sleeping. duringWait processes events
    // inside every wait so the dialog's widgets can update while the search runs.
    FakePaceClock clock;
    clock.duringWait = [] { QCoreApplication::processEvents(); };
    frmFindCommSetting dlg(nullptr, term.get(), &clock);
    // The terminal is disconnected while the finder has its port.
    QCOMPARE(G().CommDocs[1].Connected, vbFalse);
    QVERIFY(!term->connected());
    QVERIFY(port.PortOpen());
    // Index 0 is the 0.5 sec choice, which is why the first recorded wait is 500 ms.
    test::formChild<QComboBox>(dlg, "cboCtlC_Delay")->setCurrentIndex(0);
    test::formChild<QPushButton>(dlg, "cmdFind")->click();
    QCOMPARE(clock.waits.first(), 500);
    QCOMPARE(dlg.search().foundBaud(), 38400);
    QVERIFY(test::formChild<QPushButton>(dlg, "cmdAccept")->isEnabled());
    QCOMPARE(test::formChild<QPushButton>(dlg, "cmdFind")->text(), QStringLiteral("Find"));
    // The caret waits at the start of the section that answered.
    const QTextCursor caret = test::formChild<QTextEdit>(dlg, "rtfFindCommSetting")->textCursor();
    QVERIFY(test::formChild<QTextEdit>(dlg, "rtfFindCommSetting")->toPlainText().mid(caret.position()).startsWith(QStringLiteral("BAUD RATE = 38400\n")));

    // The same setup ends in either button, so the two rows differ only in what the record, the
    // port and the terminal hold afterwards.
    test::formChild<QPushButton>(dlg, accept ? "cmdAccept" : "cmdDone")->click();
    QCOMPARE(dlg.result(), accept ? int(QDialog::Accepted) : int(QDialog::Rejected));
    // Accept: the terminal reconnects at the rate found. Done: it stays
    // disconnected, its port back at its own settings.
    const QString settings = accept ? QStringLiteral("38400,N,8,1") : QStringLiteral("9600,N,8,1");
    QCOMPARE(G().CommDocs[1].Settings, settings);
    QCOMPARE(port.Settings(), settings);
    QCOMPARE(port.PortOpen(), accept);
    QCOMPARE(term->connected(), accept);
    QVERIFY(!term->lent());
    QCOMPARE(G().CommDocs[1].Connected, accept ? vbTrue : vbFalse);
}

// The duringWait hook closes the dialog when the second wait is recorded. dlgPtr is filled in
// after construction because the hook is created before the dialog exists and captures the pointer
// by reference.
void TestFindCommDlg::dialogClosedDuringSearch()
{
    G().CommDocs.append(CommRec{});
    G().CurCommIdx = 1;
    FakePort port;
    FakePaceClock clock;
    frmFindCommSetting *dlgPtr = nullptr;
    clock.duringWait = [&] {
        if (clock.waits.size() == 2)
            dlgPtr->close();
    };
    const auto term = terminalOn(port);
    frmFindCommSetting dlg(nullptr, term.get(), &clock);
    dlgPtr = &dlg;
    dlg.show();
    test::formChild<QPushButton>(dlg, "cmdFind")->click();
    // The two writes made before the close are all the port receives: the search stops, the port
    // is closed and Accept never becomes enabled.
    QCOMPARE(port.writes().size(), 2);
    QVERIFY(!port.PortOpen());
    QVERIFY(!dlg.search().searching());
    QVERIFY(!dlg.isVisible());
    QVERIFY(!test::formChild<QPushButton>(dlg, "cmdAccept")->isEnabled());
    // No override cursor may remain after a search is cut short by closing the dialog.
    QVERIFY(!QApplication::overrideCursor());
}

// On this port the dialog's attempt to set a baud rate fails. The search must report the failure
// in a message box and keep going.
void TestFindCommDlg::refusedBaudRateIsShown()
{
    G().CommDocs.append(CommRec{});
    G().CurCommIdx = 1;
    qmx::test::NoFastPort port;
    FakePaceClock clock;
    const auto term = terminalOn(port);
    frmFindCommSetting dlg(nullptr, term.get(), &clock);
    // The recorder is created before the click so it captures the text, title and style of every
    // message box the search raises.
    qmx::test::MsgBoxRecorder boxes;
    test::formChild<QPushButton>(dlg, "cmdFind")->click();
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("Comm Error: 380 : Invalid baud rate"));
    QCOMPARE(boxes.boxes[0].title, QStringLiteral("Comm Error"));
    QCOMPARE(boxes.boxes[0].style, mb::Critical);
    // The search went on at the next rate.
    QVERIFY(test::formChild<QTextEdit>(dlg, "rtfFindCommSetting")->toPlainText().contains(QStringLiteral("BAUD RATE = 4800")));
}

QTEST_MAIN(TestFindCommDlg)
#include "tst_findcommdlg.moc"
