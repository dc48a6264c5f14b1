// The upload/download dialog: its captions per device and direction, the
// fixed messages, the running view and Cancel, on a terminal window whose
// session talks to a fake uTavo.
#include "faketerminal.h"
#include "editwindow.h"
#include "formchild.h"
#include "msgbox.h"
#include "processstate.h"
#include "sourceview.h"
#include "sendfakes.h"
#include "terminaltransfer.h"
#include "testfiles.h"
#include "updndlg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace qmx;
using qmx::test::formChild;
using qmx::test::readFile;
using qmx::test::writeFile;

// Each test gets a fresh terminal area, fake clock and fake device from init(), and every message
// box is recorded here instead of being shown.
class TestUpDnLd : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void captionsPerDevice_data();
    void captionsPerDevice();
    void editWindowChoiceWithoutWindows();
    void startFailuresAreTold_data();
    void startFailuresAreTold();
    void runningViewAndCancelKeepFileWhole();
    void uploadCompletesAndCloses();
    void editWindowUploadAndDownload();

private:
    // Builds a terminal window for the given device inside m_area, paced by m_clock. Bytes the
    // session sends go to m_device, and its reply comes back.
    frmCommWindow *open(DeviceKind device = DeviceKind::UTavo);

    std::unique_ptr<QMdiArea> m_area;
    test::FakePaceClock m_clock;
    test::FakeUTavo m_device;
    // Each message box raised by the dialog, in order. Tests compare the exact count, so a second
    // box would fail them.
    QList<MsgBoxRequest> m_boxes;
    // The button the responder hands back for every box; startFailuresAreTold sets it per row, for
    // example mb::No to decline going on.
    int m_answer = mb::OK;
    // Scratch folder shared by every test of this object; each test uses its own file name inside
    // it.
    QTemporaryDir m_dir;
};

void TestUpDnLd::init()
{
    // Globals left behind by a previous test are cleared before anything is built on them.
    test::resetProcessState();
    m_boxes.clear();
    m_answer = mb::OK;
    // The responder records the request and answers at once, so a click that raises a box never
    // blocks waiting for a modal dialog.
    setMsgBoxResponder([this](const MsgBoxRequest &r) {
        m_boxes << r;
        return m_answer;
    });
    // New fakes for each test, so the lines the device received start empty.
    m_clock = test::FakePaceClock();
    m_device = test::FakeUTavo();
    // The area is shown because isVisible() on child controls is false while any parent is hidden,
    // and the tests rely on visibility.
    m_area = std::make_unique<QMdiArea>();
    m_area->show();
}

void TestUpDnLd::cleanup()
{
    // The area goes first, taking its terminal windows with it, and only then is the process state
    // reset.
    m_area.reset();
    test::resetProcessState();
}

frmCommWindow *TestUpDnLd::open(DeviceKind device)
{
    return test::openFakeTerminal(*m_area, device, &m_clock, [this](const QByteArray &b) { return m_device(b); });
}

void TestUpDnLd::captionsPerDevice_data()
{
    // The int column is turned into DeviceKind by the test; each row's name says which device and
    // direction it covers.
    QTest::addColumn<int>("device");
    QTest::addColumn<bool>("upload");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("types");   // shown check boxes
    // types lists only the visible check boxes, in index order 0 to 2, so both the set and the
    // order are checked.
    QTest::newRow("uTavo upload") << 1 << true << "uTavo Upload" << QStringList{"Variables", "Flags", "Programs"};
    QTest::newRow("740J download") << 2 << false << "OLD Indexer Download"
                                   << QStringList{"Micro-Position Table", "Variables", "Programs"};
    QTest::newRow("HMI upload") << 3 << true << "HMI Upload" << QStringList{"Registers", "Parameters", "Programs"};
    QTest::newRow("Korvex download") << 4 << false << "Korvex Indexer Download" << QStringList{"Variables", "Programs"};
    QTest::newRow("Ferdane upload") << 5 << true << "Marovelt Indexer Upload" << QStringList{"Variables", "Programs"};
    QTest::newRow("MV download") << 6 << false << "Marovelt Drive (MVC, MVM, MVO, MVT): Download"
                                 << QStringList{"Variables", "Programs"};
}

void TestUpDnLd::captionsPerDevice()
{
    QFETCH(int, device);
    QFETCH(bool, upload);
    QFETCH(QString, caption);
    QFETCH(QStringList, types);
    frmCommWindow *w = open(DeviceKind(device));
    // The dialog is tied to the terminal's record, so its caption and type boxes follow that
    // terminal's device.
    frmUpDnLd dlg(upload ? TransferDirection::Upload : TransferDirection::Download, w->recordIndex());
    dlg.show();
    QCOMPARE(dlg.windowTitle(), caption);
    // The group caption follows the direction: Destination for upload, Source for download.
    QCOMPARE(formChild<QGroupBox>(dlg, "fraUpDnLd_SD")->title(),
             upload ? QStringLiteral("Destination Type") : QStringLiteral("Source Type"));
    QCOMPARE(formChild<QRadioButton>(dlg, "optWhere", 0)->text(), QStringLiteral("File"));
    QCOMPARE(formChild<QRadioButton>(dlg, "optWhere", 1)->text(), QStringLiteral("Edit Window"));
    // Only chkType 0 to 2 are looked at, and hidden ones are dropped. For example, Korvex shows
    // two, so the third box must be hidden.
    QStringList shown;
    for (int i = 0; i < 3; ++i) {
        auto *box = formChild<QCheckBox>(dlg, "chkType", i);
        if (box->isVisible())
            shown << box->text();
    }
    QCOMPARE(shown, types);
    QCOMPARE(formChild<QPushButton>(dlg, "cmdGo")->text(), upload ? QStringLiteral("Upload") : QStringLiteral("Download"));
    // The running label stays hidden until a transfer starts.
    QVERIFY(!formChild<QLabel>(dlg, "lblRunning")->isVisible());
    // Every control is known to assistive tools by its caption or label.
    QCOMPARE(formChild<QLineEdit>(dlg, "txtFile")->accessibleName(), QStringLiteral("File Name:"));
    QCOMPARE(formChild<QLineEdit>(dlg, "txtAddr")->accessibleName(), QStringLiteral("Start Address:"));
    QCOMPARE(formChild<QLineEdit>(dlg, "txtDevName")->accessibleName(), QStringLiteral("Device Name:"));
    // Covers radio buttons, check boxes and push buttons alike: each one's accessible name must
    // equal its visible text.
    for (QAbstractButton *b : dlg.findChildren<QAbstractButton *>())
        QCOMPARE(b->accessibleName(), b->text());
}

void TestUpDnLd::editWindowChoiceWithoutWindows()
{
    frmCommWindow *w = open();
    frmUpDnLd dlg(TransferDirection::Download, w->recordIndex());
    dlg.show();
    // Choosing Edit Window with none open raises exactly one box and puts the choice back on File.
    formChild<QRadioButton>(dlg, "optWhere", 1)->click();
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].text, QStringLiteral("There are NO Edit Windows.\r\nOpen an Edit Window, then try again."));
    QVERIFY(formChild<QRadioButton>(dlg, "optWhere", 0)->isChecked());
}

void TestUpDnLd::startFailuresAreTold_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<QString>("file");       // "-": a file in the test folder holding "'[FLAGS]"
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("box");        // title|text
    // With an empty name the text still has the name's slot, which leaves ", ," between the
    // commas.
    QTest::newRow("download without a name")
        << false << "" << int(mb::OK)
        << "File is not valid|The specified file, , is not a valid DownLoad File.\r\nClick Transfer/Download and enter valid filename.";
    QTest::newRow("download of a missing file") << false << "/no/such/file.tvx" << int(mb::OK)
                                                << "Download to Device|File doesn't exist";
    QTest::newRow("upload without a name") << true << "" << int(mb::OK)
                                           << "File doesn't exist|The specified file, , does not exist.";
    // The file holds only a flags section while the third type box is ticked; answering No to the
    // question stops the download.
    QTest::newRow("ticked type missing, No") << false << "-" << int(mb::No)
                                             << "Download to Device|Did not find requested Data Type,\r\nContinue with Download?";
}

void TestUpDnLd::startFailuresAreTold()
{
    QFETCH(bool, upload);
    QFETCH(QString, file);
    QFETCH(int, answer);
    QFETCH(QString, box);
    frmCommWindow *w = open();
    // "-" is resolved here because the scratch folder's path is only known at run time, not when
    // the data rows are built.
    if (file == QLatin1String("-")) {
        file = m_dir.filePath(QStringLiteral("flags.tvx"));
        writeFile(file, "'[FLAGS]\r\nF1 = 1\r\n");
    }
    m_answer = answer;
    frmUpDnLd dlg(upload ? TransferDirection::Upload : TransferDirection::Download, w->recordIndex());
    dlg.show();
    formChild<QLineEdit>(dlg, "txtFile")->setText(file);
    // Download rows tick the third type box so there is a requested type to look for; upload rows
    // keep the defaults.
    if (!upload)
        formChild<QCheckBox>(dlg, "chkType", 2)->setChecked(true);
    QTest::mouseClick(formChild<QPushButton>(dlg, "cmdGo"), Qt::LeftButton);
    // Every failure row expects the same outcome: one box, a dialog that is still open and idle
    // with Go offered, and nothing sent to the device.
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].title + u'|' + m_boxes[0].text, box);
    QVERIFY(!dlg.running());
    QVERIFY(dlg.isVisible());
    QVERIFY(formChild<QPushButton>(dlg, "cmdGo")->isVisible());
    QVERIFY(m_device.lines.isEmpty());
}

// While the upload runs only "Uploading", the figures and Cancel show;
// Cancel stops it at once, and the file holds whole lines of what arrived.
void TestUpDnLd::runningViewAndCancelKeepFileWhole()
{
    frmCommWindow *w = open();
    const QString file = m_dir.filePath(QStringLiteral("up.tvx"));
    // The old content must be gone afterwards, which shows the upload replaces the file rather
    // than appending to it.
    writeFile(file, "old\r\n");
    frmUpDnLd dlg(TransferDirection::Upload, w->recordIndex());
    dlg.show();
    formChild<QLineEdit>(dlg, "txtFile")->setText(file);
    QTest::mouseClick(formChild<QPushButton>(dlg, "cmdGo"), Qt::LeftButton);
    // running() is already true right after the click; the transfer goes on while the event loop
    // turns.
    QVERIFY(dlg.running());
    QVERIFY(formChild<QLabel>(dlg, "lblRunning")->isVisible());
    QCOMPARE(formChild<QLabel>(dlg, "lblRunning")->text(), QStringLiteral("Uploading"));
    QVERIFY(!formChild<QLineEdit>(dlg, "txtFile")->isVisible());
    QVERIFY(!formChild<QPushButton>(dlg, "cmdGo")->isVisible());
    QVERIFY(formChild<QProgressBar>(dlg, "prgXfer")->isVisible());
    // QTRY_VERIFY spins the event loop until the fake device's replies have been counted in the
    // figures label.
    QTRY_VERIFY(formChild<QLabel>(dlg, "lblFigures")->text().contains(QStringLiteral("45 bytes, 4 lines received")));
    QVERIFY(formChild<QLabel>(dlg, "lblFigures")->text().contains(QStringLiteral("Variables")));
    // Cancel ends the run at once and closes the dialog with Accepted, not Rejected.
    QTest::mouseClick(formChild<QPushButton>(dlg, "cmdCancel"), Qt::LeftButton);
    QVERIFY(!dlg.running());
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(readFile(file), QByteArray("'[VARIABLES]\r\nVAR V1 = 0\r\nVAR V3 = 1500\r\n"));
    // Exactly one command went out, ended by a bare CR.
    QCOMPARE(m_device.lines, QList<QByteArray>{"print vars\r"});
    // After Cancel the session is back in terminal receive mode.
    QCOMPARE(w->session()->receiveMode(), ReceiveMode::Terminal);
    QVERIFY(m_boxes.isEmpty());
}

void TestUpDnLd::uploadCompletesAndCloses()
{
    frmCommWindow *w = open();
    // The file does not exist beforehand; the upload creates it.
    const QString file = m_dir.filePath(QStringLiteral("all.tvx"));
    frmUpDnLd dlg(TransferDirection::Upload, w->recordIndex());
    dlg.show();
    formChild<QLineEdit>(dlg, "txtFile")->setText(file);
    QTest::mouseClick(formChild<QPushButton>(dlg, "cmdGo"), Qt::LeftButton);
    // The dialog closes itself when the upload ends. The wait allows up to 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.isVisible(), 20000);
    QCOMPARE(readFile(file), test::kFakeUTavoUpload);
    QVERIFY(m_boxes.isEmpty());
}

// Upload into the current edit window: its text is replaced by what arrived,
// which is not saved anywhere yet; downloading it sends its lines.
void TestUpDnLd::editWindowUploadAndDownload()
{
    // Builds one edit window by hand: editor support, a free slot, registration in EditWindows, a
    // place in the area, and Form_Load. CurEditIdx then makes it the current window the dialog
    // offers.
    G().createEditorSupport();
    const short e = New_Edit_Slot();
    auto *edit = new frmEditWindow(e);
    G().EditWindows[e] = edit;
    m_area->addSubWindow(edit);
    edit->Form_Load();
    edit->editor()->setText(QStringLiteral("old text\r\n"));
    G().CurEditIdx = e;
    frmCommWindow *w = open();
    {
        // Each dialog lives in its own block, so it is destroyed before the next one is built.
        frmUpDnLd dlg(TransferDirection::Upload, w->recordIndex());
        dlg.show();
        // With a current window, the option's caption carries that window's name after the quote.
        QVERIFY(formChild<QRadioButton>(dlg, "optWhere", 1)->text().startsWith(QStringLiteral("Edit Window - \"")));
        formChild<QRadioButton>(dlg, "optWhere", 1)->click();
        // Unlike editWindowChoiceWithoutWindows, choosing it here raises no box.
        QVERIFY(m_boxes.isEmpty());
        QTest::mouseClick(formChild<QPushButton>(dlg, "cmdGo"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.isVisible(), 20000);
    }
    QCOMPARE(edit->editor()->text().toLatin1(), test::kFakeUTavoUpload);
    // The replaced text counts as modified, since nothing has saved it.
    QVERIFY(edit->editor()->isModified());

    // New text and a cleared device log, so only the download's lines are compared.
    edit->editor()->setText(QStringLiteral("VAR V1 = 5\r\n"));
    m_device.lines.clear();
    {
        frmUpDnLd dlg(TransferDirection::Download, w->recordIndex());
        dlg.show();
        formChild<QRadioButton>(dlg, "optWhere", 1)->click();
        QTest::mouseClick(formChild<QPushButton>(dlg, "cmdGo"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.isVisible(), 20000);
    }
    // The single editor line reaches the device with its CRLF sent as a bare CR.
    QCOMPARE(m_device.lines, QList<QByteArray>{"VAR V1 = 5\r"});
    QVERIFY(edit->editor()->isModified());
    QVERIFY(m_boxes.isEmpty());
}

QTEST_MAIN(TestUpDnLd)
#include "tst_updndlg.moc"
