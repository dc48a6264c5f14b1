// The CAN configuration window through its widgets, on a terminal whose fake
// port is answered by a simulated interface.
#include "canconfig.h"
#include "candevice.h"
#include "commwindow.h"
#include "faketerminal.h"
#include "formchild.h"
#include "globals.h"
#include "msgboxrecorder.h"
#include "preferences.h"
#include "processstate.h"
#include "sendfakes.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>
#include <optional>

using namespace qmx;
using qmx::test::formChild;
using Cmd = frmCANConfig::Command;

// Each test starts from reset process state, with a fresh MDI area and message-box recorder. Tests
// that need a device call openTerminal before openWindow, so the window opens onto a connected
// terminal.
class TestCanConfig : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void captionsButtonsAndNames_data();
    void captionsButtonsAndNames();
    void charDelayOnlyWithExtras();
    void dongleEstablishEditApplyReadBack();
    void bitLabelsOfAStandardFrame();
    void calculatorListAndStandardRates();
    void moduleRateListRefusesOtherRates();
    void failedApplyKeepsThePage();
    void saveAndRestoreThroughThePreferences();
    void closingDuringAWaitEndsIt();
    void anotherKindReplacesTheWindow();
    void noDeviceSwitchTakesSilenceAsAnswer();

private:
    // A connected terminal answered by a simulated interface of kind.
    void openTerminal(devsim::CanDevice::Kind kind, const QString &fail = {});
    // Opens the window of mode through Load_CAN_Window and records every operationEnded in
    // m_ended. Returns null if the global window is not an frmCANConfig.
    frmCANConfig *openWindow(CanMode mode);
    // Waits for the window's operation to end; its result.
    std::optional<bool> waitFor(CanEngine::Operation op);
    void click(Cmd cmd) { QTest::mouseClick(m_window->button(cmd), Qt::LeftButton); }
    void enter(const char *field, const QString &text);
    // A radio button clicked on its indicator (the button may be wider than its text).
    void clickOption(const char *name)
    {
        auto *b = formChild<QRadioButton>(*m_window, name);
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(4, b->height() / 2));
    }

    std::unique_ptr<QMdiArea> m_area;
    // Answers the fake port's bytes; resetting it leaves the port silent, because the responder
    // returns nothing without it.
    std::unique_ptr<devsim::CanDevice> m_device;
    // Filled by openFakeTerminal; the tests use it to read and clear what the window wrote, and
    // the responder reads the line settings from it.
    test::FakePort *m_port = nullptr;
    test::FakePaceClock m_clock;
    frmCommWindow *m_terminal = nullptr;
    // Guarded pointer, so it reads null once the window is destroyed by a delete, a close or a
    // replacement; cleanup deletes whatever is left.
    QPointer<frmCANConfig> m_window;
    std::unique_ptr<test::MsgBoxRecorder> m_boxes;
    // Ended operations in arrival order, each with its result; waitFor removes the entry it
    // returns.
    QList<std::pair<CanEngine::Operation, bool>> m_ended;
};

void TestCanConfig::init()
{
    // Process state is reset on both sides so that globals such as CanState, CanWindow and the
    // switches do not leak between tests.
    test::resetProcessState();
    m_area = std::make_unique<QMdiArea>();
    m_boxes = std::make_unique<test::MsgBoxRecorder>();
    m_ended.clear();
    m_terminal = nullptr;
}

void TestCanConfig::cleanup()
{
    // The window goes first, while the terminal in the MDI area and the simulated device it talks
    // to still exist.
    delete m_window;
    m_boxes.reset();
    m_area.reset();
    m_device.reset();
    test::resetProcessState();
}

void TestCanConfig::openTerminal(devsim::CanDevice::Kind kind, const QString &fail)
{
    // The simulated interface runs at 9600 baud; a non-empty fail names a setting it refuses, as
    // failedApplyKeepsThePage does with GMS1.
    m_device = std::make_unique<devsim::CanDevice>(kind, 9600, fail);
    m_terminal = test::openFakeTerminal(*m_area, DeviceKind::Korvex, &m_clock, [this](const QByteArray &bytes) {
        // Each write is answered using the baud read from the port's current settings, so a baud
        // change by the window reaches the device. With no device the reply is empty.
        devsim::LineSettings line;
        line.baud = BaudOfSettings(m_port->Settings());
        return m_device ? m_device->onBytes(bytes, line) : QByteArray();
    }, &m_port);
}

frmCANConfig *TestCanConfig::openWindow(CanMode mode)
{
    Load_CAN_Window(mode);
    // Load_CAN_Window stores the window in the globals rather than returning it.
    m_window = qobject_cast<frmCANConfig *>(G().CanWindow.data());
    if (m_window)
        connect(m_window, &frmCANConfig::operationEnded, this,
                [this](CanEngine::Operation op, bool ok) { m_ended.append({op, ok}); });
    return m_window;
}

std::optional<bool> TestCanConfig::waitFor(CanEngine::Operation op)
{
    // Polls for up to 20 seconds, processing events every 5 ms so the engine's timers and the port
    // replies get to run.
    QDeadlineTimer limit(20000);
    while (!limit.hasExpired()) {
        // Takes the first recorded end of op and removes it, so a second Apply in one test waits
        // for a fresh end; ends of other operations stay queued.
        for (qsizetype i = 0; i < m_ended.size(); ++i) {
            if (m_ended.at(i).first == op)
                return m_ended.takeAt(i).second;
        }
        QTest::qWait(5);
    }
    // On time-out, nullopt compares unequal to both true and false, so the caller's QCOMPARE
    // fails.
    return std::nullopt;
}

void TestCanConfig::enter(const char *field, const QString &text)
{
    auto *edit = formChild<QLineEdit>(*m_window, field);
    // Selecting all first makes the typed text replace the field; Return then commits it as an
    // operator would.
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

void TestCanConfig::captionsButtonsAndNames_data()
{
    QTest::addColumn<CanMode>("mode");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("settingsPage");
    // The dongle and monitor rows share the RS232 baud-rate page caption; only the module has a
    // module settings page.
    QTest::newRow("module") << CanMode::Module << "CAN MODULE Configuration" << "Module &Settings";
    QTest::newRow("dongle") << CanMode::Dongle << "CAN DONGLE Configuration" << "&RS232 Baud Rate";
    QTest::newRow("monitor") << CanMode::Monitor << "CAN MONITOR Configuration" << "&RS232 Baud Rate";
}

void TestCanConfig::captionsButtonsAndNames()
{
    QFETCH(CanMode, mode);
    QFETCH(QString, caption);
    QFETCH(QString, settingsPage);
    // No terminal: nothing to talk to.
    frmCANConfig *w = openWindow(mode);
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), caption);
    // CanState holds the number of the open mode.
    QCOMPARE(G().CanState, short(mode));
    const QStringList pages{QStringLiteral("&Baud Rate/Bit Timing Calculator"), QStringLiteral("&Mask Registers"),
                            settingsPage, QStringLiteral("Message Frame &1"), QStringLiteral("Message Frame &2"),
                            QStringLiteral("Message Frame &3")};
    // cmdCANTab index p opens page p, the same numbering that currentPage and pageChanged use.
    for (int p = 0; p < pages.size(); ++p)
        QCOMPARE(formChild<QPushButton>(*w, "cmdCANTab", p)->text(), pages.at(p));
    // Several buttons share the caption CAN Module or DeviceNET, so only the index and the tooltip
    // tell them apart.
    const QList<std::tuple<int, QString, QString>> actions{
        {0, "OK", "Applies All Changes to Device and Saves the Settings to the PC"},
        {1, "Cancel", "Cancel any unapplied changes"},
        {2, "Apply", "Applies changes to Device and Saves the Settings to the PC"},
        {3, "CAN Module", "Set to CAN Module Configuration Settings"},
        {4, "DeviceNET", "Set to DeviceNet Configuration Settings"},
        {5, "CAN Module", "Set Module to Initialized Settings"},
        {7, "Save", "Save Current Settings"},
        {8, "Restore", "Restore Saved Settings"},
        {9, "DeviceNET", "Set to Saved Settings"},
        {10, "CAN Module", "Set to Default Settings"},
        {11, "CAN Module", "Restore to Original Settings"}};
    for (const auto &[index, text, tip] : actions) {
        auto *b = formChild<QPushButton>(*w, "cmdCANConfig", index);
        QCOMPARE(b->text(), text);
        QCOMPARE(b->toolTip(), tip);
    }
    // Index 6 of the action button array is never created.
    QVERIFY(!w->findChild<QPushButton *>(QStringLiteral("cmdCANConfig_6")));
    // Without a terminal the status stays OFF Line.
    QCOMPARE(formChild<QLabel>(*w, "lblCAN_Msg")->text(), QStringLiteral("OFF Line"));
    // Every control is named as the operator reads it.
    for (auto *b : w->findChildren<QAbstractButton *>())
        QCOMPARE(b->accessibleName(), b->text());
    for (auto *g : w->findChildren<QGroupBox *>())
        QCOMPARE(g->accessibleName(), g->title());
    // Edit fields take their accessible name from the label that has them as its buddy.
    for (auto *l : w->findChildren<QLabel *>()) {
        if (l->buddy())
            QCOMPARE(l->buddy()->accessibleName(), l->text());
    }
    QCOMPARE(formChild<QLineEdit>(*w, "txtBRP")->accessibleName(), QStringLiteral("Baud Rate Prescaller (BRP)"));
    QCOMPARE(formChild<QLineEdit>(*w, "txtUAR1_2")->accessibleName(), QStringLiteral("UAR1"));
    // txtDN exists only in module mode.
    QCOMPARE(w->findChild<QLineEdit *>(QStringLiteral("txtDN")) != nullptr, mode == CanMode::Module);
}

void TestCanConfig::charDelayOnlyWithExtras()
{
    frmCANConfig *w = openWindow(CanMode::Module);
    // Without SwitchCanExtras the Char Delay spin box is not built at all.
    QVERIFY(!w->findChild<QSpinBox *>(QStringLiteral("txtCharDelay")));
    // Deleting the window clears m_window, so the reopened window is the one that cleanup removes.
    delete w;
    G().SwitchCanExtras = vbTrue;
    w = openWindow(CanMode::Module);
    QCOMPARE(formChild<QSpinBox>(*w, "txtCharDelay")->accessibleName(), QStringLiteral("Char Delay:"));
}

// Establish, edit the bit timing and a message frame, Apply each, and read
// the interface back with a default-settings button.
void TestCanConfig::dongleEstablishEditApplyReadBack()
{
    openTerminal(devsim::CanDevice::Kind::Dongle);
    frmCANConfig *w = openWindow(CanMode::Dongle);
    // The window starts Establish by itself on opening; no click is needed.
    QCOMPARE(waitFor(CanEngine::Operation::Establish), true);
    auto *status = formChild<QLabel>(*w, "lblCAN_Msg");
    QCOMPARE(status->text(), QStringLiteral("Communicating"));
    QCOMPARE(status->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    QCOMPARE(m_terminal->panelText(QStringLiteral("can")), QStringLiteral("CAN Communicating"));
    // The fields show what the interface holds.
    QCOMPARE(formChild<QLineEdit>(*w, "txtBTR0")->text(), QStringLiteral("43"));
    QCOMPARE(formChild<QLineEdit>(*w, "txtBTR1")->text(), QStringLiteral("2F"));
    QCOMPARE(formChild<QLineEdit>(*w, "txtUAR0_1")->text(), QStringLiteral("12"));
    QVERIFY(!w->button(Cmd::Apply)->isEnabled());
    // After each operation the session's receive mode is back to Terminal.
    QCOMPARE(m_terminal->session()->receiveMode(), ReceiveMode::Terminal);

    // Entering 45 in BTR0 recomputes the derived BRP field, which then reads 5. It also marks the
    // bit-timing page changed, which turns Apply on.
    enter("txtBTR0", QStringLiteral("45"));
    QCOMPARE(formChild<QLineEdit>(*w, "txtBRP")->text(), QStringLiteral("5"));
    QVERIFY(w->pageChanged(CanPage::BitTiming));
    QVERIFY(w->button(Cmd::Apply)->isEnabled());
    // Clearing the written log makes the comparison below cover only this Apply.
    m_port->clearWritten();
    click(Cmd::Apply);
    QCOMPARE(waitFor(CanEngine::Operation::Apply), true);
    // Both bit-timing registers are sent, not only the edited one, each as a :C_ command ended by
    // CR. The saved dongle block takes the new value too.
    QCOMPARE(m_port->written(), QByteArray(":C_BTR0=45\r:C_BTR1=2F\r"));
    QCOMPARE(m_device->config().btr0, 0x45);
    QVERIFY(!w->button(Cmd::Apply)->isEnabled());
    QCOMPARE(frmCANConfig::savedBlock(CanKind::Dongle).BTR0, short(0x45));

    // Message frame 2: a new identifier byte, 29-bit frames, receiving.
    QTest::mouseClick(formChild<QPushButton>(*w, "cmdCANTab", 4), Qt::LeftButton);
    // Tab 4 is Message Frame 2, page index 4.
    QCOMPARE(w->currentPage(), 4);
    // Lowercase 5a is accepted. 0x5A is 0101 1010, so the bit labels read 1 for bit 6 and 0 for
    // bit 0, and the value goes out in uppercase.
    enter("txtUAR0_2", QStringLiteral("5a"));
    QCOMPARE(formChild<QLabel>(*w, "lblUAR0_2_6")->text(), QStringLiteral("1"));
    QCOMPARE(formChild<QLabel>(*w, "lblUAR0_2_0")->text(), QStringLiteral("0"));
    clickOption("optSize_2_1");
    clickOption("optDir_2_0");
    m_port->clearWritten();
    click(Cmd::Apply);
    QCOMPARE(waitFor(CanEngine::Operation::Apply), true);
    // All six frame-2 settings go out, including the untouched LAR registers; XTD=1 reflects the
    // 29-bit choice. The device holds frame 2 at index 1 of its frames.
    QCOMPARE(m_port->written(), QByteArray(":M2_UAR0=5A\r:M2_UAR1=60\r:M2_LAR0=00\r:M2_LAR1=00\r:M2_XTD=1\r:M2_MCFG=00\r"));
    QCOMPARE(m_device->config().frames[1].uar0, 0x5A);
    QCOMPARE(m_device->config().frames[1].flags, 4);

    // "CAN Module": the preset goes out and the fields show the interface again.
    click(Cmd::SetCan);
    // SetCan sends its preset and rereads the interface. The fields return to the device's values,
    // and frame 2 is no longer marked changed.
    QCOMPARE(waitFor(CanEngine::Operation::Command), true);
    QCOMPARE(formChild<QLineEdit>(*w, "txtBTR0")->text(), QStringLiteral("43"));
    QCOMPARE(formChild<QLineEdit>(*w, "txtUAR0_2")->text(), QStringLiteral("24"));
    QVERIFY(!w->pageChanged(CanPage::Frame2));
    QCOMPARE(m_terminal->session()->receiveMode(), ReceiveMode::Terminal);
    // On failure, the message shows the first recorded box's text, if there is one.
    QVERIFY2(m_boxes->boxes.isEmpty(), qPrintable(m_boxes->boxes.value(0).text));
}

void TestCanConfig::bitLabelsOfAStandardFrame()
{
    frmCANConfig *w = openWindow(CanMode::Dongle);
    QTest::mouseClick(formChild<QPushButton>(*w, "cmdCANTab", 3), Qt::LeftButton);
    // Bit labels are named register_frame_bit; clicking one toggles that bit only if the frame
    // format allows it.
    const auto bit = [w](const char *name) { return formChild<QLabel>(*w, name); };
    // Standard frame 1 (the default): ID17-13, LAR0 and LAR1 do not move.
    for (const char *name : {"lblUAR1_1_0", "lblLAR0_1_2", "lblLAR1_1_3", "lblLAR1_1_1"}) {
        QTest::mouseClick(bit(name), Qt::LeftButton);
        QCOMPARE(bit(name)->text(), QStringLiteral("0"));
    }
    // Clicks on fixed bits do not mark the page changed.
    QVERIFY(!w->pageChanged(CanPage::Frame1));
    // Bit 5 of UAR1 toggles in a standard frame. It reads 0 after the click and the byte DE has
    // bit 5 clear, so the click cleared a set bit.
    QTest::mouseClick(bit("lblUAR1_1_5"), Qt::LeftButton);
    QCOMPARE(bit("lblUAR1_1_5")->text(), QStringLiteral("0"));
    QCOMPARE(formChild<QLineEdit>(*w, "txtUAR1_1")->text(), QStringLiteral("DE"));
    QVERIFY(w->pageChanged(CanPage::Frame1));
    // 29-bit: LAR0 toggles, LAR1 bits 0-2 still never.
    clickOption("optSize_1_1");
    QTest::mouseClick(bit("lblLAR0_1_2"), Qt::LeftButton);
    // Bit 2 alone set gives 04.
    QCOMPARE(formChild<QLineEdit>(*w, "txtLAR0_1")->text(), QStringLiteral("04"));
    QTest::mouseClick(bit("lblLAR1_1_1"), Qt::LeftButton);
    // Bit 1 of LAR1 is fixed, so the byte stays 00.
    QCOMPARE(formChild<QLineEdit>(*w, "txtLAR1_1")->text(), QStringLiteral("00"));
    // A mask bit toggles freely.
    QTest::mouseClick(formChild<QPushButton>(*w, "cmdCANTab", 1), Qt::LeftButton);
    QTest::mouseClick(bit("lblGMS0_0"), Qt::LeftButton);
    // Clearing bit 0 of a fully set mask byte gives FE.
    QCOMPARE(formChild<QLineEdit>(*w, "txtGMS0")->text(), QStringLiteral("FE"));
    QVERIFY(w->pageChanged(CanPage::Masks));
}

void TestCanConfig::calculatorListAndStandardRates()
{
    frmCANConfig *w = openWindow(CanMode::Dongle);
    auto *rates = formChild<QComboBox>(*w, "cboStdRate");
    const int i125 = rates->findText(QStringLiteral("125 kbit/s"));
    QVERIFY(i125 > 0);
    // The list is stepped with the Down key until it reaches the 125 kbit/s entry, the same path
    // an operator's selection takes.
    rates->setFocus();
    while (rates->currentIndex() < i125)
        QTest::keyClick(rates, Qt::Key_Down);
    // The rate field shows it, the list its combinations, the best one chosen.
    QCOMPARE(formChild<QLineEdit>(*w, "txtBaudRate")->text(), QStringLiteral("125.0"));
    auto *list = formChild<QTreeWidget>(*w, "lstTimings");
    // choices() is the calculator's list of timings for the rate. The first row is the one chosen,
    // and its BTR1 is already in the working settings.
    const QList<CanTimingChoice> rows = w->timing().choices();
    QVERIFY(rows.size() > 1);
    QCOMPARE(list->topLevelItemCount(), rows.size());
    QCOMPARE(rows.first().bitRate, 125000);
    QCOMPARE(w->engine()->working().BTR1, short(rows.first().btr1()));
    QVERIFY(w->pageChanged(CanPage::BitTiming));
    // A click on another row fills the fields from it.
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTreeWidgetItem *second = list->topLevelItem(1);
    list->scrollToItem(second);
    const QRect rect = list->visualItemRect(second);
    QVERIFY(!rect.isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 4, rect.center().y()));
    QCOMPARE(formChild<QLineEdit>(*w, "txtBRP")->text(), QString::number(rows.at(1).brp));
    QCOMPARE(formChild<QLineEdit>(*w, "txtTSEG1")->text(), QString::number(rows.at(1).tseg1));
    QCOMPARE(formChild<QLineEdit>(*w, "txtTSEG2")->text(), QString::number(rows.at(1).tseg2));
    QCOMPARE(w->engine()->working().BTR0, short(rows.at(1).btr0(w->timing().sjw())));
    QCOMPARE(w->engine()->working().BTR1, short(rows.at(1).btr1()));
    // An empty field is grey, and a value out of range is ignored.
    const int sjw = w->timing().sjw();
    const short btr0 = w->engine()->working().BTR0;
    enter("txtSJW", QStringLiteral("4"));
    QCOMPARE(formChild<QLineEdit>(*w, "txtSJW")->text(), QStringLiteral("4"));
    QCOMPARE(w->timing().sjw(), sjw);
    QCOMPARE(w->engine()->working().BTR0, btr0);
    // An emptied BRP field is painted grey rather than refused.
    auto *brp = formChild<QLineEdit>(*w, "txtBRP");
    brp->selectAll();
    QTest::keyClick(brp, Qt::Key_Delete);
    QCOMPARE(brp->palette().color(QPalette::Base), QColor(192, 192, 192));
}

void TestCanConfig::moduleRateListRefusesOtherRates()
{
    frmCANConfig *w = openWindow(CanMode::Module);
    QTest::mouseClick(formChild<QPushButton>(*w, "cmdCANTab", 2), Qt::LeftButton);
    auto *rate = formChild<QComboBox>(*w, "cboBaud");
    QCOMPARE(rate->currentText(), QStringLiteral("9600"));
    rate->lineEdit()->selectAll();
    QTest::keyClicks(rate->lineEdit(), QStringLiteral("2400"));
    QTest::keyClick(rate->lineEdit(), Qt::Key_Return);
    // A rate not in the list raises exactly one box. The combo falls back to 9600 without marking
    // the page changed.
    QCOMPARE(m_boxes->boxes.size(), 1);
    QCOMPARE(m_boxes->boxes.at(0).text, QStringLiteral("Not a valid baudrate"));
    QCOMPARE(rate->currentText(), QStringLiteral("9600"));
    QVERIFY(!w->pageChanged(CanPage::Settings));
    rate->lineEdit()->selectAll();
    QTest::keyClicks(rate->lineEdit(), QStringLiteral("19200"));
    QTest::keyClick(rate->lineEdit(), Qt::Key_Return);
    // No new box appears: 19200 is accepted and stored in the working settings as 19.
    QCOMPARE(m_boxes->boxes.size(), 1);
    QCOMPARE(w->engine()->working().TAVOBaud, short(19));
    QVERIFY(w->pageChanged(CanPage::Settings));
}

void TestCanConfig::failedApplyKeepsThePage()
{
    // The simulated dongle is given GMS1 as the setting it refuses.
    openTerminal(devsim::CanDevice::Kind::Dongle, QStringLiteral("GMS1"));
    frmCANConfig *w = openWindow(CanMode::Dongle);
    QCOMPARE(waitFor(CanEngine::Operation::Establish), true);
    QTest::mouseClick(formChild<QPushButton>(*w, "cmdCANTab", 1), Qt::LeftButton);
    enter("txtGMS1", QStringLiteral("E0"));
    click(Cmd::Apply);
    // Apply ends false and raises one box whose text starts with Failed to Apply Setting.
    QCOMPARE(waitFor(CanEngine::Operation::Apply), false);
    QCOMPARE(m_boxes->boxes.size(), 1);
    QVERIFY2(m_boxes->boxes.at(0).text.startsWith(QLatin1String("Failed to Apply Setting")),
             qPrintable(m_boxes->boxes.at(0).text));
    // The values stay, and Apply tries them again.
    QCOMPARE(formChild<QLineEdit>(*w, "txtGMS1")->text(), QStringLiteral("E0"));
    QVERIFY(w->pageChanged(CanPage::Masks));
    QVERIFY(w->button(Cmd::Apply)->isEnabled());
    // The device keeps its own value of 255 for GMS1.
    QCOMPARE(m_device->config().gms1, 255);
    QCOMPARE(m_terminal->session()->receiveMode(), ReceiveMode::Terminal);
}

void TestCanConfig::saveAndRestoreThroughThePreferences()
{
    // The temporary directory holds the preferences file for the save and reload below.
    QTemporaryDir dir;
    frmCANConfig *w = openWindow(CanMode::Dongle);
    QTest::mouseClick(formChild<QPushButton>(*w, "cmdCANTab", 1), Qt::LeftButton);
    enter("txtLGML1", QStringLiteral("A8"));
    click(Cmd::Save);
    // Save stores the field in the dongle slot, index 1, while the module slot, index 0, keeps
    // 248.
    QCOMPARE(G().CanModes[1].LGML1, short(0xA8));
    QCOMPARE(G().CanModes[0].LGML1, short(248));
    // The preferences file keeps it in its dongle section.
    G().PrefsFileName = dir.filePath(QStringLiteral("t.ttm"));
    // Reloading into a fresh record proves the value went through the file and not only through
    // the globals.
    QVERIFY(Save_Preferences(G(), 0));
    GlobalRecords back;
    back.PrefsFileName = G().PrefsFileName;
    Load_Preferences(back);
    QCOMPARE(back.CanModes[1].LGML1, short(0xA8));

    enter("txtLGML1", QStringLiteral("11"));
    // Restore brings back the saved A8 and marks every page changed.
    click(Cmd::Restore);
    QCOMPARE(formChild<QLineEdit>(*w, "txtLGML1")->text(), QStringLiteral("A8"));
    for (int p = 0; p < kCanPageCount; ++p)
        QVERIFY(w->pageChanged(CanPage(p)));
    // The monitor keeps its own copy, outside the file.
    delete w;
    w = openWindow(CanMode::Monitor);
    QCOMPARE(formChild<QLineEdit>(*w, "txtLGML1")->text(), QStringLiteral("F8"));
}

void TestCanConfig::closingDuringAWaitEndsIt()
{
    openTerminal(devsim::CanDevice::Kind::Dongle);
    m_device.reset(); // silent: every reply wait runs to its time-out
    frmCANConfig *w = openWindow(CanMode::Dongle);
    // The window starts Establish on its own. QTRY waits until the engine is busy and the session
    // has left Terminal receive mode for its reply wait.
    QTRY_VERIFY(w->engine()->busy());
    QTRY_VERIFY(m_terminal->session()->receiveMode() != ReceiveMode::Terminal);
    // Closing mid-wait destroys the window and undoes its effects: receive mode returns to
    // Terminal, CanState to 0, and the panel reads plain CAN.
    w->close();
    QTRY_VERIFY(!m_window);
    QCOMPARE(m_terminal->session()->receiveMode(), ReceiveMode::Terminal);
    QCOMPARE(G().CanState, short(0));
    QCOMPARE(m_terminal->panelText(QStringLiteral("can")), QStringLiteral("CAN"));
    // A new window can talk again.
    QVERIFY(openWindow(CanMode::Dongle));
}

// One interface at a time: the open window goes through its closing steps
// before the other kind's opens.
void TestCanConfig::anotherKindReplacesTheWindow()
{
    QPointer<frmCANConfig> dongle = openWindow(CanMode::Dongle);
    // Asking again for the same mode keeps the open window.
    Load_CAN_Window(CanMode::Dongle);
    QCOMPARE(G().CanWindow.data(), dongle.data());
    // Another mode closes the dongle window, which goes away only after its closing steps, so QTRY
    // waits for the pointer to clear.
    Load_CAN_Window(CanMode::Module);
    QTRY_VERIFY(!dongle);
    auto *module = qobject_cast<frmCANConfig *>(G().CanWindow.data());
    QVERIFY(module);
    QCOMPARE(module->kind(), CanKind::Module);
    QCOMPARE(G().CanState, short(CanMode::Module));
    // Stored so that cleanup deletes the module window.
    m_window = module;
}

// -d: nothing answers, yet the window communicates and applies.
void TestCanConfig::noDeviceSwitchTakesSilenceAsAnswer()
{
    // Set before anything opens, so the window's first Establish already runs with nothing
    // answering.
    G().SwitchNoDevice = vbTrue;
    openTerminal(devsim::CanDevice::Kind::Dongle);
    m_device.reset();
    frmCANConfig *w = openWindow(CanMode::Dongle);
    QCOMPARE(waitFor(CanEngine::Operation::Establish), true);
    QCOMPARE(w->statusText(), QStringLiteral("Communicating"));
    enter("txtBTR1", QStringLiteral("1C"));
    m_port->clearWritten();
    click(Cmd::Apply);
    QCOMPARE(waitFor(CanEngine::Operation::Apply), true);
    // BTR0 goes out along with the edited BTR1, although only BTR1 was entered.
    QCOMPARE(m_port->written(), QByteArray(":C_BTR0=53\r:C_BTR1=1C\r"));
    QVERIFY(m_boxes->boxes.isEmpty());
}

QTEST_MAIN(TestCanConfig)
#include "tst_canconfig.moc"
