/*
 * Exercises the Preferences dialog frmOptions against the process-wide state G(). It checks which
 * tab the dialog opens on, when the Apply-to group shows, how edits on each page reach the
 * terminal records (CommDocs), the editor styles (DocStyles) and the general settings on Apply or
 * OK, and what Cancel leaves behind. The windows are set up by setupWindows, which is also handed
 * m_log. After Apply or OK, the tests compare m_log with the expected entries in order, and
 * cleanup passes it to cleanupWindows. Modal sub-dialogs, and the dialog opened by Show_Options,
 * are answered through onModal. FakeMain supplies the two toolbar actions whose tooltips the
 * dialog rewrites.
 */
#include "commdialogs.h"
#include "formchild.h"
#include "processstate.h"
#include "commwindow.h"
#include "documents.h"
#include "options.h"
#include "preferences.h"
#include "palettecolor.h"
#include "termscreen.h"
#include "loggingwindows.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace qmx;
using namespace qmx::test;

namespace {

// Ticks exactly the given "Apply to" boxes by clicking them.
void tickApplyTo(frmOptions &dlg, quint8 ticks)
{
    // Boxes 0, 1 and 2 pair with ApplyDefault, ApplyActive and ApplyAll. A box is clicked only
    // when its state differs from its bit, so the dialog's own click handlers run. At load box 1
    // is ticked and box 0 is not, so tickApplyTo(ApplyDefault) clicks box 0 and then box 1.
    const quint8 bits[] = {ApplyDefault, ApplyActive, ApplyAll};
    for (int i = 0; i < 3; ++i)
        if (test::formChild<QCheckBox>(dlg, "chkApplyTo", i)->isChecked() != bool(ticks & bits[i]))
            test::formChild<QCheckBox>(dlg, "chkApplyTo", i)->click();
}

// Runs `act` on the modal dialog of type D once it is shown.
template <class D> void onModal(std::function<void(D *)> act)
{
    // The zero-delay shot fires once an event loop runs, which is the loop of the modal dialog
    // opened right after onModal, so the call that opens the dialog must follow it directly. A
    // failed QVERIFY only leaves the lambda, and the failure is recorded there.
    QTimer::singleShot(0, [act] {
        auto *d = qobject_cast<D *>(QApplication::activeModalWidget());
        QVERIFY(d);
        act(d);
    });
}

// A main window with the toolbar's upload and download actions.
struct FakeMain : QWidget, MainWindowApi {
    // Creates the two actions as children, named tbrTAVO_upld and tbrTAVO_dnld. Their tooltips
    // start as the bare prefix, and numericBoxes expects a device name after the prefix once Apply
    // has run.
    FakeMain()
    {
        for (const char *key : {"upld", "dnld"}) {
            auto *a = new QAction(this);
            a->setObjectName(QStringLiteral("tbrTAVO_") + QLatin1String(key));
            a->setToolTip(key[0] == 'u' ? QStringLiteral("Upload from ") : QStringLiteral("Download to "));
        }
    }
    // An empty override that MainWindowApi requires; nothing in these tests calls it.
    void File_Save_As() override {}
    QString tip(const char *key) const
    {
        return findChild<QAction *>(QStringLiteral("tbrTAVO_") + QLatin1String(key))->toolTip();
    }
};

} // namespace

class TestOptions : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { cleanupWindows(&m_log); }

    void opensAtRequestedPage_data()
    {
        // The request is cast to OptionsPage. Each row pairs it with the tab index the dialog
        // should open on and with whether the Apply-to group is visible; only the terminal-format
        // and comm-settings rows show the group.
        QTest::addColumn<int>("request");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("applyToShown");
        QTest::newRow("program editor") << 512 << 1 << false;
        QTest::newRow("terminal format") << 2 << 2 << true;
        QTest::newRow("comm settings") << 4 << 3 << true;
        QTest::newRow("general") << 16 << 4 << false;
    }
    void opensAtRequestedPage()
    {
        QFETCH(int, request);
        QFETCH(int, index);
        QFETCH(bool, applyToShown);
        setupWindows(1, 1, &m_log);
        frmOptions dlg{OptionsPage(request)};
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Preferences"));
        QCOMPARE(test::formChild<QTabBar>(dlg, "tbsOptions")->currentIndex(), index);
        QCOMPARE(test::formChild<QTabBar>(dlg, "tbsOptions")->tabToolTip(3), QStringLiteral("Communication Settings and Terminal Options"));
        QCOMPARE(test::formChild<QGroupBox>(dlg, "fraApplyTo")->isVisibleTo(&dlg), applyToShown);
        // Apply starts disabled. The Apply-to boxes start with box 1 ticked and box 0 not, which
        // is the state tickApplyTo starts from.
        QVERIFY(!test::formChild<QPushButton>(dlg, "cmdApply")->isEnabled());
        QVERIFY(test::formChild<QCheckBox>(dlg, "chkApplyTo", 1)->isChecked() && !test::formChild<QCheckBox>(dlg, "chkApplyTo", 0)->isChecked());
    }

    void terminalPagesNotActiveForEditors()
    {
        // On an editor request, moving to tab 3 shows lblNotActive in the page stack instead of
        // the terminal page.
        frmOptions dlg(OptionsPage::TextEditor);
        test::formChild<QTabBar>(dlg, "tbsOptions")->setCurrentIndex(3);
        QCOMPARE(test::formChild<QStackedWidget>(dlg, "stkPages")->currentWidget(), static_cast<QWidget *>(test::formChild<QLabel>(dlg, "lblNotActive")));
        QCOMPARE(test::formChild<QLabel>(dlg, "lblNotActive")->text(), QStringLiteral("Selected Window Type Not Active."));
    }

    // Ctrl+Tab from the control that has the focus, a plain list included.
    void ctrlTabCycles()
    {
        setupWindows(0, 1, &m_log);
        frmOptions dlg(OptionsPage::CommSettings);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        // The key goes to whatever widget has focus, so each step tests the control focused just
        // before it. Starting on tab 3, the steps give 4, then wrap to 0, then 1.
        const auto ctrlTab = [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier); };
        test::formChild<QComboBox>(dlg, "cmbBaud")->setFocus();
        ctrlTab();
        QCOMPARE(test::formChild<QTabBar>(dlg, "tbsOptions")->currentIndex(), 4);
        // The text is kept so the test can check that Ctrl+Tab in the line edit changes tabs
        // without being typed into the box.
        const QString count = test::formChild<QLineEdit>(dlg, "txtLastLdMax")->text();
        test::formChild<QLineEdit>(dlg, "txtLastLdMax")->setFocus();
        ctrlTab();
        QCOMPARE(test::formChild<QTabBar>(dlg, "tbsOptions")->currentIndex(), 0);
        QCOMPARE(test::formChild<QLineEdit>(dlg, "txtLastLdMax")->text(), count);
        test::formChild<QListWidget>(dlg, "List1")->setFocus();
        ctrlTab();
        QCOMPARE(test::formChild<QTabBar>(dlg, "tbsOptions")->currentIndex(), 1);
        // Switching tabs alone does not count as a change, so Apply stays disabled.
        QVERIFY(!test::formChild<QPushButton>(dlg, "cmdApply")->isEnabled());
    }

    // "Font..." takes the family and size chosen, nothing when cancelled; a
    // size typed into the list counts too.
    void fontChosenOrTyped()
    {
        setupWindows(0, 2, &m_log, 0, 2);
        frmOptions dlg(OptionsPage::TerminalFormat);
        bool choose = false;
        // The chooser lambda always fills in the font but returns choose. On the first click it
        // returns false, and Apply stays disabled, so a cancelled chooser counts as no change.
        dlg.fontChooser = [&choose](QFont &font, QWidget *) {
            font = QFont(QStringLiteral("Courier New"));
            font.setPointSizeF(14);
            return choose;
        };
        test::formChild<QPushButton>(dlg, "cmdFont")->click();
        QVERIFY(!test::formChild<QPushButton>(dlg, "cmdApply")->isEnabled());
        choose = true;
        test::formChild<QPushButton>(dlg, "cmdFont")->click();
        QCOMPARE(test::formChild<QLineEdit>(dlg, "txtFontName")->text(), QStringLiteral("Courier New"));
        QCOMPARE(test::formChild<QComboBox>(dlg, "cboSize")->currentText(), QStringLiteral("14"));
        test::formChild<QPushButton>(dlg, "cmdApply")->click();
        QCOMPARE(G().CommDocs[2].Font, QStringLiteral("Courier New"));
        QCOMPARE(G().CommDocs[2].Size, 14.0f);
        // A size typed into the combo's edit text is enough to enable Apply, and OK then writes
        // 11.
        test::formChild<QComboBox>(dlg, "cboSize")->setEditText(QStringLiteral("11"));
        QVERIFY(test::formChild<QPushButton>(dlg, "cmdApply")->isEnabled());
        test::formChild<QPushButton>(dlg, "cmdOK")->click();
        QCOMPARE(G().CommDocs[2].Size, 11.0f);
        QCOMPARE(G().CommDocs[1].Font == QStringLiteral("Courier New"), false);
        // One entry is expected for the Apply and one for the OK.
        QCOMPARE(m_log, (QStringList{"term2:1", "term2:1"}));
    }

    // The terminal format page written to the records the ticks name, each
    // open terminal refreshed.
    void terminalFormatApplyTo_data()
    {
        // The written column lists the records expected to change. Default writes record 0 only
        // and refreshes nothing; Active writes record 2; All writes records 1 to 3, leaves record
        // 0 alone, and logs each terminal.
        QTest::addColumn<int>("ticks");
        QTest::addColumn<QList<int>>("written");
        QTest::addColumn<QStringList>("refreshed");
        QTest::newRow("Default") << int(ApplyDefault) << QList<int>{0} << QStringList{};
        QTest::newRow("Active") << int(ApplyActive) << QList<int>{2} << QStringList{"term2:1"};
        QTest::newRow("All") << int(ApplyAll) << QList<int>{1, 2, 3} << QStringList{"term1:1", "term2:1", "term3:1"};
    }
    void terminalFormatApplyTo()
    {
        QFETCH(int, ticks);
        QFETCH(QList<int>, written);
        QFETCH(QStringList, refreshed);
        setupWindows(0, 3, &m_log, 0, 2);
        frmOptions dlg(OptionsPage::TerminalFormat);
        tickApplyTo(dlg, quint8(ticks));
        // The terminal-name box must be enabled by the chkAutoName click before the selected text
        // can be replaced with "Axis".
        test::formChild<QCheckBox>(dlg, "chkAutoName")->click();
        QVERIFY(test::formChild<QLineEdit>(dlg, "txtTermName")->isEnabled());
        test::formChild<QLineEdit>(dlg, "txtTermName")->selectAll();
        QTest::keyClicks(test::formChild<QLineEdit>(dlg, "txtTermName"), QStringLiteral("Axis"));
        test::formChild<QListWidget>(dlg, "List1")->setCurrentRow(1);
        // With List1 on row 1, colour 9 is expected to end up in Backcolor of the written records.
        test::formChild<QPushButton>(dlg, "FColor", 9)->click();
        QVERIFY(test::formChild<QPushButton>(dlg, "cmdApply")->isEnabled());
        test::formChild<QPushButton>(dlg, "cmdApply")->click();
        // Apply disables itself once the changes have been written.
        QVERIFY(!test::formChild<QPushButton>(dlg, "cmdApply")->isEnabled());
        // Records 0 to 3 are checked both ways: the listed records must have changed, and every
        // other record must not.
        for (int i = 0; i <= 3; ++i) {
            const CommRec &r = G().CommDocs[i];
            QCOMPARE(r.Name == QStringLiteral("Axis"), written.contains(i));
            QCOMPARE(r.Backcolor == 9, written.contains(i));
        }
        QCOMPARE(m_log, refreshed);
    }

    // Choosing "Other" for a KVI terminal brings 10/200 ms and 9600 baud;
    // choosing KVI again the stored delays. Applied to the template only.
    void deviceOptionsAndDefault()
    {
        setupWindows(0, 1, &m_log);
        // Record 1 is given delays of 5 and 70 and 19200 baud, and the dialog is expected to load
        // them, baud included.
        CommRec &r = G().CommDocs[1];
        r.CharDelay = 5;
        r.LineDelay = 70;
        r.Settings = QStringLiteral("19200,N,8,1");
        frmOptions dlg(OptionsPage::CommSettings);
        QCOMPARE(test::formChild<QRadioButton>(dlg, "optIndexer", 2)->toolTip(), QStringLiteral("740J - QX2210J - Gorvath LI/E - Gorvath HI/E"));
        QCOMPARE(test::formChild<QComboBox>(dlg, "cmbBaud")->currentText(), QStringLiteral("19200"));
        test::formChild<QRadioButton>(dlg, "optIndexer", 2)->click();
        QCOMPARE(test::formChild<QLineEdit>(dlg, "txtCharDelay")->text(), QStringLiteral("10"));
        QCOMPARE(test::formChild<QLineEdit>(dlg, "txtLineDelay")->text(), QStringLiteral("200"));
        QCOMPARE(test::formChild<QComboBox>(dlg, "cmbBaud")->currentText(), QStringLiteral("9600"));
        // The chosen device clicked again keeps a delay typed meanwhile.
        test::formChild<QLineEdit>(dlg, "txtCharDelay")->selectAll();
        QTest::keyClicks(test::formChild<QLineEdit>(dlg, "txtCharDelay"), QStringLiteral("20"));
        // Clicking the selected device again keeps the typed 20, both in the model and in the box.
        test::formChild<QRadioButton>(dlg, "optIndexer", 2)->click();
        QCOMPARE(dlg.model().term().CharDelay, 20);
        QCOMPARE(test::formChild<QLineEdit>(dlg, "txtCharDelay")->text(), QStringLiteral("20"));
        // Clicking device 4 brings back the stored 5 and 70.
        test::formChild<QRadioButton>(dlg, "optIndexer", 4)->click();
        QCOMPARE(test::formChild<QLineEdit>(dlg, "txtCharDelay")->text(), QStringLiteral("5"));
        QCOMPARE(test::formChild<QLineEdit>(dlg, "txtLineDelay")->text(), QStringLiteral("70"));
        test::formChild<QRadioButton>(dlg, "optIndexer", 2)->click();
        // Only the template record 0 is written, so record 1 keeps the device it had. m_log stays
        // empty because no window is refreshed.
        tickApplyTo(dlg, ApplyDefault);
        test::formChild<QPushButton>(dlg, "cmdApply")->click();
        QCOMPARE(G().CommDocs[0].Device, short(2));
        QCOMPARE(G().CommDocs[0].Settings, QStringLiteral("9600,N,8,1"));
        QCOMPARE(G().CommDocs[0].LineDelay, 200);
        QCOMPARE(G().CommDocs[1].Device, short(4));
        QVERIFY(m_log.isEmpty());
    }

    // Every control of the comm page reaches the record it is applied to.
    void commPageControlsWrite()
    {
        setupWindows(0, 1, &m_log);
        frmOptions dlg(OptionsPage::CommSettings);
        tickApplyTo(dlg, ApplyDefault);
        // setCurrentIndex does not emit activated, so the signal is emitted by hand to run the
        // dialog's handler. Index 6 is expected to give Port 7.
        test::formChild<QComboBox>(dlg, "cmbPort")->setCurrentIndex(6);
        emit test::formChild<QComboBox>(dlg, "cmbPort")->activated(6);
        // Baud index 4 is expected to produce the settings string "115200,N,8,1".
        test::formChild<QComboBox>(dlg, "cmbBaud")->setCurrentIndex(4);
        test::formChild<QRadioButton>(dlg, "optIndexer", 5)->click();
        test::formChild<QLineEdit>(dlg, "txtCharDelay")->selectAll();
        QTest::keyClicks(test::formChild<QLineEdit>(dlg, "txtCharDelay"), QStringLiteral("15"));
        // One up step is expected to leave LineDelay at 61.
        test::formChild<UpDown>(dlg, "udLineDelay")->up->click();
        test::formChild<QComboBox>(dlg, "cmbTerm", 1)->setEditText(QStringLiteral("100"));
        test::formChild<QComboBox>(dlg, "cmbTerm", 2)->setCurrentIndex(0);
        test::formChild<QRadioButton>(dlg, "optCursor", 1)->click();
        test::formChild<UpDown>(dlg, "udcFuncGrpCt")->up->click();
        test::formChild<QCheckBox>(dlg, "chkFuncKeysEn")->click();
        test::formChild<QCheckBox>(dlg, "chkCAN")->click();
        // The answer is queued before cmdControlLines opens the modal dialog. It ticks DTR and
        // presses button 0, so DTRActive becomes true and RTSActive stays false.
        onModal<frmControlLines>([](frmControlLines *c) {
            test::formChild<QCheckBox>(*c, QStringLiteral("chkDTR"))->click();
            test::formChild<QPushButton>(*c, QStringLiteral("cmdCtrlLines_0"))->click();   // OK
        });
        test::formChild<QPushButton>(dlg, "cmdControlLines")->click();
        test::formChild<QPushButton>(dlg, "cmdApply")->click();

        const CommRec &r = G().CommDocs[0];
        QCOMPARE(r.Port, short(7));
        QCOMPARE(r.Settings, QStringLiteral("115200,N,8,1"));
        QCOMPARE(r.Device, short(5));
        QCOMPARE(r.CharDelay, 15);
        QCOMPARE(r.LineDelay, 61);
        QCOMPARE(r.Columns, short(100));
        QCOMPARE(r.ScrollRows, short(100));
        QCOMPARE(r.BlockCursor, short(1));
        QCOMPARE(r.FGroupCt, short(2));
        QCOMPARE(r.FKeyEn, vbFalse);
        QCOMPARE(r.CANInterface, vbTrue);
        QCOMPARE(r.DTRActive, vbTrue);
        QCOMPARE(r.RTSActive, vbFalse);
        // Record 1 keeps port 1 and no window is logged, because only Default was ticked.
        QCOMPARE(G().CommDocs[1].Port, short(1));
        QVERIFY(m_log.isEmpty());
    }

    // The edit features of an editor page and the history count, applied by OK.
    void editorAndGeneralControlsWrite()
    {
        setupWindows(1, 0, &m_log);
        frmOptions dlg(OptionsPage::TextEditor);
        // A copy is taken first, so the toggled checkboxes and the margin are checked against
        // their values at load, whichever way those started.
        const DocStyleRec before = G().DocStyles[1];
        test::formChild<QCheckBox>(dlg, "ckPgm_Tab_En")->click();
        test::formChild<QCheckBox>(dlg, "ckPgm_Auto_Indent")->click();
        test::formChild<QLineEdit>(dlg, "txtTabs")->selectAll();
        QTest::keyClicks(test::formChild<QLineEdit>(dlg, "txtTabs"), QStringLiteral("4"));
        test::formChild<UpDown>(dlg, "udMargin")->down->click();
        test::formChild<QListWidget>(dlg, "List1")->setCurrentRow(3);
        test::formChild<QCheckBox>(dlg, "chkBold")->click();
        // The history count is on tab 4. OK applies the editor page and the general page, which
        // are logged as "editor1" and then "layout1".
        test::formChild<QTabBar>(dlg, "tbsOptions")->setCurrentIndex(4);
        test::formChild<QLineEdit>(dlg, "txtLastLdMax")->selectAll();
        QTest::keyClicks(test::formChild<QLineEdit>(dlg, "txtLastLdMax"), QStringLiteral("9"));
        test::formChild<QPushButton>(dlg, "cmdOK")->click();

        const DocStyleRec &s = G().DocStyles[1];
        QCOMPARE(s.TabEn, before.TabEn ? vbFalse : vbTrue);
        QCOMPARE(s.AIndent, before.AIndent ? vbFalse : vbTrue);
        QCOMPARE(s.Tab, short(4));
        QCOMPARE(s.Margin, before.Margin - 1);
        QCOMPARE(s.Bold[2], vbTrue);
        QCOMPARE(G().MaxFileHistoryCt, short(9));
        QCOMPARE(m_log, (QStringList{"editor1", "layout1"}));
    }

    // Digits only, Backspace dropped; a count below the range takes the
    // lower limit and shows it once the box is left.
    void numericBoxes()
    {
        setupWindows(0, 1, &m_log);
        FakeMain main;
        // G().Main points at the FakeMain so that the tooltips can be checked after Apply.
        G().Main = &main;
        frmOptions dlg(OptionsPage::CommSettings);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QLineEdit *box = test::formChild<QLineEdit>(dlg, "txtFuncGrpCt");
        QCOMPARE(box->text(), QStringLiteral("1"));
        box->setFocus();
        // end(false) moves the cursor to the end without selecting, so that Backspace would delete
        // the digit.
        box->end(false);
        // Backspace, a letter and a minus sign are all rejected, so the text stays "1" and Apply
        // stays disabled.
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClick(box, Qt::Key_A);
        QTest::keyClick(box, Qt::Key_Minus);
        QCOMPARE(box->text(), QStringLiteral("1"));
        QVERIFY(!test::formChild<QPushButton>(dlg, "cmdApply")->isEnabled());
        box->selectAll();
        // The 0 shows in the box while it is typed, but the model keeps 1, the lower limit. Return
        // shows that 1 in the box.
        QTest::keyClicks(box, QStringLiteral("0"));
        QCOMPARE(box->text(), QStringLiteral("0"));
        QCOMPARE(dlg.model().term().FGroupCt, short(1));
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(box->text(), QStringLiteral("1"));
        test::formChild<UpDown>(dlg, "udcFuncGrpCt")->up->click();
        QCOMPARE(box->text(), QStringLiteral("2"));
        QCOMPARE(dlg.model().term().FGroupCt, short(2));
        QVERIFY(test::formChild<QPushButton>(dlg, "cmdApply")->isEnabled());
        // Clicking chkFuncKeysEn disables the count box. The count of 2 is still applied along
        // with the two group names.
        test::formChild<QCheckBox>(dlg, "chkFuncKeysEn")->click();
        QVERIFY(!box->isEnabled());
        test::formChild<QPushButton>(dlg, "cmdApply")->click();
        QCOMPARE(G().CommDocs[1].FGroupCt, short(2));
        QCOMPARE(G().CommDocs[1].FGrpName.size(), 2);
        // The log is expected to read "term1:2", then "size1", then "keys1", in that order.
        QCOMPARE(m_log, (QStringList{"term1:2", "size1", "keys1"}));
        // The active terminal's device names the transfer commands.
        QCOMPARE(main.tip("upld"), QStringLiteral("Upload from Korvex"));
        QCOMPARE(main.tip("dnld"), QStringLiteral("Download to Korvex"));
    }

    void focusSelectsAll()
    {
        frmOptions dlg(OptionsPage::TextEditor);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        test::formChild<QLineEdit>(dlg, "txtMargin")->setFocus();
        // QTRY_VERIFY polls, so the test still sees a selection that is made after the focus event
        // has been handled.
        QTRY_VERIFY(test::formChild<QLineEdit>(dlg, "txtMargin")->hasSelectedText());
        QCOMPARE(test::formChild<QLineEdit>(dlg, "txtMargin")->selectedText(), QStringLiteral("80"));
    }

    void presentPortMapped()
    {
        setupWindows(0, 1, &m_log);
        G().CommDocs[1].Port = 5;
        frmOptions dlg(OptionsPage::CommSettings);
        // An empty present list leaves only the PortCount fixed entries. One present device adds a
        // separator and its own entry, so the device sits at index PortCount + 1.
        dlg.fillPortList({});
        QCOMPARE(test::formChild<QComboBox>(dlg, "cmbPort")->count(), PortCount);
        dlg.fillPortList({{QStringLiteral("/dev/ttyUSB7"), QStringLiteral("FT232R USB UART")}});
        QCOMPARE(test::formChild<QComboBox>(dlg, "cmbPort")->count(), PortCount + 2);   // separator, device
        QVERIFY(test::formChild<QComboBox>(dlg, "cmbPort")->itemText(PortCount + 1).contains(QStringLiteral("FT232R USB UART")));
        // Activating the device entry is expected to select fixed entry 4, the record's port 5,
        // and Apply then maps port 5 to the device path.
        emit test::formChild<QComboBox>(dlg, "cmbPort")->activated(PortCount + 1);
        QCOMPARE(test::formChild<QComboBox>(dlg, "cmbPort")->currentIndex(), 4);
#ifndef Q_OS_WIN
        QCOMPARE(test::formChild<QComboBox>(dlg, "cmbPort")->currentText(), QStringLiteral("Comm5 - /dev/ttyUSB7"));
#endif
        test::formChild<QPushButton>(dlg, "cmdApply")->click();
        QCOMPARE(G().Ports.devicePath(5), QStringLiteral("/dev/ttyUSB7"));
    }

    void translateMarksPageChanged()
    {
        setupWindows(0, 1, &m_log);
        frmOptions dlg(OptionsPage::CommSettings);
        // The answer ticks control-to-hex and presses button 0. That marks the page changed and
        // enables Apply, and OK writes ControlHEX as 1.
        onModal<frmTranslate>([](frmTranslate *t) {
            test::formChild<QCheckBox>(*t, QStringLiteral("chkControl_to_Hex"))->click();
            test::formChild<QPushButton>(*t, QStringLiteral("cmdTranslate_0"))->click();   // OK
        });
        test::formChild<QPushButton>(dlg, "cmdTranslate")->click();
        QVERIFY(test::formChild<QPushButton>(dlg, "cmdApply")->isEnabled());
        test::formChild<QPushButton>(dlg, "cmdOK")->click();
        QCOMPARE(G().CommDocs[1].ControlHEX, short(1));
    }

    // Cancel leaves what Apply wrote; the sample shows the chosen colour.
    void cancelKeepsEarlierApply()
    {
        setupWindows(1, 0, &m_log);
        frmOptions dlg(OptionsPage::TextEditor);
        test::formChild<QListWidget>(dlg, "List1")->setCurrentRow(0);
        // The sample's text colour follows the chosen colour at once. Apply writes colour 12, and
        // the later colour 9 is dropped by Cancel, so Forecolor keeps the value from the Apply and
        // only one editor refresh is logged.
        test::formChild<QPushButton>(dlg, "FColor", 12)->click();
        QCOMPARE(test::formChild<QLineEdit>(dlg, "txtSample")->palette().color(QPalette::Text), PaletteColor(12));
        test::formChild<QPushButton>(dlg, "cmdApply")->click();
        test::formChild<QPushButton>(dlg, "FColor", 9)->click();
        test::formChild<QPushButton>(dlg, "cmdCancel")->click();
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QCOMPARE(G().DocStyles[1].Forecolor, qint32(0x0000FF));
        QCOMPARE(m_log, QStringList{"editor1"});
    }

    // OK applies each changed page in tab order; history that is no longer
    // remembered is emptied.
    void okAppliesChangedPages()
    {
        setupWindows(1, 0, &m_log);
        G().FileHistory = {QStringLiteral("/a.kvx")};
        G().FileHistoryCt = 1;
        frmOptions dlg(OptionsPage::General);
        // The chkGeneral click disables the history count. Apply follows only the page shown, so
        // it is disabled on tab 1 even though the general page has changed.
        test::formChild<QCheckBox>(dlg, "chkGeneral")->click();
        QVERIFY(!test::formChild<QLineEdit>(dlg, "txtLastLdMax")->isEnabled());
        test::formChild<QTabBar>(dlg, "tbsOptions")->setCurrentIndex(1);
        QVERIFY(!test::formChild<QPushButton>(dlg, "cmdApply")->isEnabled());
        test::formChild<QListWidget>(dlg, "List1")->setCurrentRow(4);
        test::formChild<QCheckBox>(dlg, "chkBold")->click();
        // Ticking Italic after Bold leaves Bold unticked, so only Italic is written.
        test::formChild<QCheckBox>(dlg, "chkItalic")->click();
        QVERIFY(!test::formChild<QCheckBox>(dlg, "chkBold")->isChecked());
        test::formChild<QPushButton>(dlg, "cmdOK")->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(G().DocStyles[2].Italic[2], vbTrue);
        QCOMPARE(G().DocStyles[2].Bold[2], vbFalse);
        // After OK the history list is emptied and its count is set to 0.
        QVERIFY(G().FileHistory.isEmpty());
        QCOMPARE(G().FileHistoryCt, short(0));
        QCOMPARE(m_log, (QStringList{"editor1", "layout1"}));
    }

    // A real terminal takes the new look and size at once.
    void realTerminalRefreshed()
    {
        // Builds a real frmCommWindow in a new slot inside an MDI area and makes it current. OK
        // must then repaint picComm with colour 9 and resize the screen to 20 rows.
        QMdiArea area;
        const short i = New_Comm_Slot();
        auto *w = new frmCommWindow(i);
        G().CommWindows[i] = w;
        area.addSubWindow(w);
        w->Form_Load();
        G().CurCommIdx = i;
        frmOptions dlg(OptionsPage::TerminalFormat);
        test::formChild<QListWidget>(dlg, "List1")->setCurrentRow(1);
        test::formChild<QPushButton>(dlg, "FColor", 9)->click();
        test::formChild<QTabBar>(dlg, "tbsOptions")->setCurrentIndex(3);
        test::formChild<QComboBox>(dlg, "cmbTerm", 0)->setEditText(QStringLiteral("20"));
        test::formChild<QPushButton>(dlg, "cmdOK")->click();
        QCOMPARE(w->findChild<QFrame *>(QStringLiteral("picComm"))->palette().color(QPalette::Window), PaletteColor(9));
        QCOMPARE(w->termScreen()->Rows(), 20);
    }

    void showOptionsSaves_data()
    {
        // The two strings are the values expected in the saved Setup section. A file is written
        // and checked on Cancel as well as on OK.
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("fullName");
        QTest::addColumn<QString>("autoReconnect");
        QTest::newRow("OK") << true << "1" << "0";
        QTest::newRow("Cancel") << false << "0" << "-1";
    }
    void showOptionsSaves()
    {
        QFETCH(bool, ok);
        QTemporaryDir dir;
        // The preferences go to a temporary directory, so the test writes nowhere else.
        G().StartDir = dir.path();
        G().PrefsFileName = dir.filePath(QStringLiteral("tavoterm.ttm"));
        // Selects optGeneral 1 and checks that the auto-reconnect box is visible and ticked, with
        // an accessible name equal to its text. It then unticks the box and closes the dialog with
        // OK or Cancel.
        onModal<frmOptions>([ok](frmOptions *d) {
            test::formChild<QRadioButton>(*d, "optGeneral", 1)->click();
            QVERIFY(test::formChild<QCheckBox>(*d, "chkAutoReconnect")->isVisible());
            QVERIFY(test::formChild<QCheckBox>(*d, "chkAutoReconnect")->isChecked());   // on unless turned off
            QCOMPARE(test::formChild<QCheckBox>(*d, "chkAutoReconnect")->accessibleName(), test::formChild<QCheckBox>(*d, "chkAutoReconnect")->text());
            test::formChild<QCheckBox>(*d, "chkAutoReconnect")->click();
            (ok ? test::formChild<QPushButton>(*d, "cmdOK") : test::formChild<QPushButton>(*d, "cmdCancel"))->click();
        });
        Show_Options(nullptr, OptionsPage::General);
        const Profile p = Profile::load(G().PrefsFileName);
        QTEST(p.getString(u"Setup", u"FullName"), "fullName");
        QTEST(p.getString(u"Setup", u"AutoReconnect"), "autoReconnect");
        // The global flag turns off only after OK.
        QCOMPARE(G().AutoReconnect, ok ? vbFalse : vbTrue);
        // A fresh GlobalState loaded from the saved file must agree with the live one, so the
        // saved value survives a round trip.
        GlobalState read;
        read.PrefsFileName = G().PrefsFileName;
        Load_Preferences(read);
        QCOMPARE(read.AutoReconnect, G().AutoReconnect);
    }

    // Adapters are listed by their by-id names; the one chosen is what the
    // port map keeps, through the saved preferences and back.
    void stableNameRoundTrips()
    {
        QTemporaryDir dir;
        const QDir dev(dir.path());
        // Creates empty device files and a serial/by-id folder of relative symlinks in a temporary
        // directory.
        QVERIFY(dev.mkpath(QStringLiteral("serial/by-id")));
        for (const char *node : {"ttyUSB3", "ttyS0", "ttyACM1"}) {
            QFile f(dev.filePath(QLatin1String(node)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const QString byId = dev.filePath(QStringLiteral("serial/by-id"));
        const QString stable = byId + QStringLiteral("/usb-FTDI_FT232R_USB_UART_A10K3L2Q-if00-port0");
        QVERIFY(QFile::link(QStringLiteral("../../ttyUSB3"), stable));
        // This link points at a node that does not exist. The result below still has three
        // entries, so the dangling link adds nothing.
        QVERIFY(QFile::link(QStringLiteral("../../ttyUSB9"), byId + QStringLiteral("/usb-gone-if00-port0")));
        // A device that has a by-id link is listed by the link's path and keeps its description.
        // Devices without a link keep their own path.
        const QList<PresentPort> present = Stable_Port_Names(
            {{dev.filePath(QStringLiteral("ttyS0")), QString()},
             {dev.filePath(QStringLiteral("ttyUSB3")), QStringLiteral("FT232R USB UART (FTDI)")},
             {dev.filePath(QStringLiteral("ttyACM1")), QStringLiteral("Korvex KVI")}},
            byId);
        QCOMPARE(present.size(), 3);
        QCOMPARE(present[0].path, dev.filePath(QStringLiteral("ttyS0")));   // no link: as it is
        QCOMPARE(present[1].path, stable);
        QCOMPARE(present[1].description, QStringLiteral("FT232R USB UART (FTDI)"));
        QCOMPARE(present[2].path, dev.filePath(QStringLiteral("ttyACM1")));
        // With a by-id folder that does not exist, the list comes back unchanged.
        QVERIFY(Stable_Port_Names(present, dir.filePath(QStringLiteral("none"))) == present);

        setupWindows(0, 1, &m_log);
        G().CommDocs[1].Port = 5;
        G().StartDir = dir.path();
        G().PrefsFileName = dir.filePath(QStringLiteral("tavoterm.ttm"));
        // In the dialog, the link path is stored as item data beyond the fixed entries, with the
        // text "path - description". Activating that item maps port 5 to it.
        onModal<frmOptions>([&](frmOptions *d) {
            d->fillPortList(present);
            const int item = test::formChild<QComboBox>(*d, "cmbPort")->findData(stable);
            QVERIFY(item > PortCount);
            QCOMPARE(test::formChild<QComboBox>(*d, "cmbPort")->itemText(item), stable + QStringLiteral(" - FT232R USB UART (FTDI)"));
            test::formChild<QComboBox>(*d, "cmbPort")->setCurrentIndex(item);
            emit test::formChild<QComboBox>(*d, "cmbPort")->activated(item);
#ifndef Q_OS_WIN
            QCOMPARE(test::formChild<QComboBox>(*d, "cmbPort")->currentText(), QStringLiteral("Comm5 - ") + stable);
#endif
            test::formChild<QPushButton>(*d, "cmdOK")->click();
        });
        Show_Options(nullptr, OptionsPage::CommSettings);
        // The link path must be kept in the live port map, in the saved Port Map section, and
        // again after loading a fresh GlobalState, with record 1 still on port 5.
        QCOMPARE(G().Ports.devicePath(5), stable);
        QCOMPARE(Profile::load(G().PrefsFileName).getString(u"Port Map", u"COM5"), stable);
        GlobalState read;
        read.PrefsFileName = G().PrefsFileName;
        Load_Preferences(read);
        QCOMPARE(read.Ports.devicePath(5), stable);
        QCOMPARE(read.CommDocs.value(1).Port, short(5));
    }

private:
    // Passed to setupWindows and cleanupWindows. Tests compare it with the expected window
    // entries, in order, after Apply or OK.
    QStringList m_log;
};

QTEST_MAIN(TestOptions)
#include "tst_options.moc"
