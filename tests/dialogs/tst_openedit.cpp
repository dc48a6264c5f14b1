/*
 * Drives the open-for-editing dialog with QtTest. It checks the dialog's fixed texts, how the OK
 * button and the new-window box follow the file-name box, and what the dialog leaves in the
 * process-wide state after OK, Enter, Cancel, Escape or close. Each test builds a fresh
 * frmOpenEdit and reaches its controls by object name through the helpers in the anonymous
 * namespace. The stored selection and the new-window choice are preset with Store_Selected_File
 * and Set_New_Window_Choice before the dialog is built, so the constructor's loading can be seen,
 * and are read back with strSelected_File and bNew_Window_Choice. Browsing replaces the file
 * dialog with a lambda given to setFileDialogRunner, and askNewFile answers the modal dialog from
 * a polling QTimer.
 */
#include "filedialogs.h"
#include "formchild.h"
#include "processstate.h"
#include "openedit.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace qmx;

// Each private slot is one QtTest case; a slot ending in _data supplies the rows for the slot of
// the same name without that suffix.
class TestOpenEdit : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void controls();
    void loadTakesLastChoice();
    void okEnabledByName();
    void ok_data();
    void ok();
    void enterActsAsOk();
    void cancelAndClose_data();
    void cancelAndClose();
    void browse_data();
    void browse();
    void askNewFile_data();
    void askNewFile();
};

namespace {
using Command = frmOpenEdit::Command;
using test::formChild;

// The dialog's controls, by their object names.
QLineEdit *txtFileName(const QWidget &d) { return formChild<QLineEdit>(d, QStringLiteral("txtFileName")); }
// The pointer overloads let the timer lambda in askNewFile pass the frmOpenEdit pointer it gets
// from qobject_cast.
QLineEdit *txtFileName(const QWidget *d) { return txtFileName(*d); }
QCheckBox *chkNewWindow(const QWidget &d) { return formChild<QCheckBox>(d, QStringLiteral("chkNewWindow")); }
QCheckBox *chkNewWindow(const QWidget *d) { return chkNewWindow(*d); }
QLabel *lblCurrentDir(const QWidget &d) { return formChild<QLabel>(d, QStringLiteral("lblCurrentDir")); }
QPushButton *command(const QWidget &d, Command c)
{
    // Buttons are named cmdCommand_ followed by the integer value of the Command enum, so the
    // enum's values and the object names must stay in step.
    return formChild<QPushButton>(d, QStringLiteral("cmdCommand_%1").arg(int(c)));
}

// Appends a terminal record and a null window, so the two lists grow together, and then makes the
// new record both the highest slot and the current one. For example, if CommDocs held one record,
// the new one gets index 1 and CommCt and CurCommIdx both become 1.
void addTerminal(short device)
{
    GlobalState &g = G();
    CommRec rec;
    rec.Device = device;
    g.CommDocs.append(rec);
    g.CommWindows.append(nullptr);
    g.CommCt = short(g.CommDocs.size() - 1);
    g.CurCommIdx = g.CommCt;
}
} // namespace

// QtTest runs init before every test function and cleanup after it, so no test sees the selection
// or choices that an earlier one stored.
void TestOpenEdit::init()
{
    test::resetProcessState();
}

void TestOpenEdit::cleanup()
{
    test::resetProcessState();
}

// The dialog is shown and exposed before the directory label is read, so the label is read at its
// real size. Either the full native path or a text containing an ellipsis is accepted, because how
// much of the path fits depends on the font and the width.
void TestOpenEdit::controls()
{
    frmOpenEdit dlg;
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Open a New file for editing"));
    QCOMPARE(chkNewWindow(dlg)->text(), QStringLiteral("Create New Window"));
    QCOMPARE(command(dlg, Command::Browse)->text(), QStringLiteral("Browse..."));
    QCOMPARE(command(dlg, Command::OK)->text(), QStringLiteral("OK"));
    QCOMPARE(command(dlg, Command::Cancel)->text(), QStringLiteral("Cancel"));
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // The current directory, fitted into the label.
    const QString dir = QDir::toNativeSeparators(QDir::currentPath());
    const QString shown = lblCurrentDir(dlg)->text();
    QVERIFY(!shown.isEmpty());
    QVERIFY(shown == dir || shown.contains(QStringLiteral("...")));
}

// Values stored before construction are loaded into the box and the checkbox. OK starts enabled
// because the loaded name is not empty.
void TestOpenEdit::loadTakesLastChoice()
{
    Store_Selected_File(FilePurpose::NewFile, QStringLiteral("/p/last.kvx"));
    Set_New_Window_Choice(true);
    frmOpenEdit dlg;
    QCOMPARE(txtFileName(dlg)->text(), QStringLiteral("/p/last.kvx"));
    QVERIFY(chkNewWindow(dlg)->isChecked());
    QVERIFY(command(dlg, Command::OK)->isEnabled());
}

// A single typed character enables both OK and the new-window box, and clearing the box disables
// both again.
void TestOpenEdit::okEnabledByName()
{
    frmOpenEdit dlg;
    QVERIFY(!command(dlg, Command::OK)->isEnabled());
    QVERIFY(!chkNewWindow(dlg)->isEnabled());
    QTest::keyClicks(txtFileName(dlg), QStringLiteral("a"));
    QVERIFY(command(dlg, Command::OK)->isEnabled());
    QVERIFY(chkNewWindow(dlg)->isEnabled());
    txtFileName(dlg)->clear();
    QVERIFY(!command(dlg, Command::OK)->isEnabled());
    QVERIFY(!chkNewWindow(dlg)->isEnabled());
}

void TestOpenEdit::ok_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("newWindow");
    QTest::addColumn<QString>("chosen");
    // The expected result of a relative name is the current directory with a trailing separator,
    // in native form; for example, "prog.kvx" typed in /home/u becomes /home/u/prog.kvx. Absolute
    // and drive-letter names are expected back unchanged.
    const QString cwd = QDir::toNativeSeparators(QDir::currentPath() + QStringLiteral("/"));
    QTest::newRow("relative") << "prog.kvx" << true << cwd + "prog.kvx";
    QTest::newRow("relative folder") << QDir::toNativeSeparators("sub/prog.kvx") << false
                                     << cwd + QDir::toNativeSeparators("sub/prog.kvx");
    QTest::newRow("absolute") << QDir::toNativeSeparators(QDir::rootPath() + "p/x.fdx") << false
                              << QDir::toNativeSeparators(QDir::rootPath() + "p/x.fdx");
    QTest::newRow("drive") << "C:\\a\\b.mvt" << true << "C:\\a\\b.mvt";
}

void TestOpenEdit::ok()
{
    QFETCH(QString, typed);
    QFETCH(bool, newWindow);
    QFETCH(QString, chosen);
    frmOpenEdit dlg;
    dlg.show();
    txtFileName(dlg)->setText(typed);
    chkNewWindow(dlg)->setChecked(newWindow);
    // A click on OK is expected to accept and hide the dialog, and to store both the resolved name
    // and the state of the checkbox.
    QTest::mouseClick(command(dlg, Command::OK), Qt::LeftButton);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QVERIFY(!dlg.isVisible());
    QCOMPARE(strSelected_File(FilePurpose::NewFile), chosen);
    QCOMPARE(bNew_Window_Choice(), newWindow);
}

// Return in an empty box leaves the dialog open and stores nothing. Once the box holds a name,
// Return accepts the dialog as OK does.
void TestOpenEdit::enterActsAsOk()
{
    frmOpenEdit dlg;
    dlg.show();
    // An empty box: nothing happens.
    QTest::keyClick(txtFileName(dlg), Qt::Key_Return);
    QVERIFY(dlg.isVisible());
    QVERIFY(strSelected_File(FilePurpose::NewFile).isEmpty());
    QTest::keyClicks(txtFileName(dlg), QDir::toNativeSeparators(QDir::rootPath() + "t/a.txt"));
    QTest::keyClick(txtFileName(dlg), Qt::Key_Return);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(strSelected_File(FilePurpose::NewFile), QDir::toNativeSeparators(QDir::rootPath() + "t/a.txt"));
}

void TestOpenEdit::cancelAndClose_data()
{
    QTest::addColumn<int>("how"); // 0 Cancel button, 1 Escape, 2 window closed
    QTest::newRow("Cancel") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("closed") << 2;
}

// Before the dialog is dismissed, the new-window choice is set true and a name is stored. Every
// way of dismissing it must return Rejected and clear both.
void TestOpenEdit::cancelAndClose()
{
    QFETCH(int, how);
    Set_New_Window_Choice(true);
    frmOpenEdit dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    txtFileName(dlg)->setText(QStringLiteral("typed.kvx"));
    // A browsed name must not survive a cancel either.
    Store_Selected_File(FilePurpose::NewFile, QStringLiteral("/p/browsed.kvx"));
    if (how == 0)
        QTest::mouseClick(command(dlg, Command::Cancel), Qt::LeftButton);
    else if (how == 1)
        QTest::keyClick(&dlg, Qt::Key_Escape);
    else
        dlg.close();
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QVERIFY(strSelected_File(FilePurpose::NewFile).isEmpty());
    QVERIFY(!bNew_Window_Choice());
}

// Device 0 adds no terminal. The expected default extension follows the device of the current
// terminal, and an empty answer plays the part of a cancelled file dialog.
void TestOpenEdit::browse_data()
{
    QTest::addColumn<int>("device"); // 0: no terminal
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("extension");
    QTest::newRow("no terminal, OK") << 0 << "/p/n.kvx" << ".kvx";
    QTest::newRow("uTavo, OK") << 1 << "/p/n.tvx" << ".tvx";
    QTest::newRow("HMI, OK") << 3 << "/p/n.txt" << ".txt";
    QTest::newRow("Ferdane, cancel") << 5 << "" << ".fdx";
    QTest::newRow("Marovelt, cancel") << 6 << "" << ".mvt";
}

void TestOpenEdit::browse()
{
    QFETCH(int, device);
    QFETCH(QString, answer);
    QFETCH(QString, extension);
    if (device)
        addTerminal(short(device));
    Store_Selected_File(FilePurpose::NewFile, QStringLiteral("/p/last.kvx"));
    frmOpenEdit dlg;
    QList<FileDialogRequest> requests;
    // The lambda captures requests and answer by reference. It records every request and returns
    // the row's answer in place of a real file dialog.
    setFileDialogRunner([&](const FileDialogRequest &req, QWidget *) {
        requests.append(req);
        return answer;
    });
    QTest::mouseClick(command(dlg, Command::Browse), Qt::LeftButton);
    // One Browse click must make exactly one request.
    QCOMPARE(requests.size(), 1);
    const FileDialogRequest &req = requests[0];
    QCOMPARE(req.purpose, FilePurpose::NewFile);
    QVERIFY(!req.params.save);
    QVERIFY(!req.mustExist); // a new file need not exist
    QVERIFY(req.params.initialName.isEmpty());
    QCOMPARE(req.params.title, QStringLiteral("Select Program File"));
    QCOMPARE(req.params.defaultExtension, extension);
    // A cancelled browse leaves the stored selection empty, while the box keeps the name loaded at
    // construction. Otherwise both the selection and the box take the answer.
    QCOMPARE(strSelected_File(FilePurpose::NewFile), answer);
    QCOMPARE(txtFileName(dlg)->text(), answer.isEmpty() ? QStringLiteral("/p/last.kvx") : answer);
}

// The ticked column is the checkbox state at load. With no edit window (CurEditIdx 0) the box is
// ticked whatever the last choice was; with an edit window it follows lastChoice.
void TestOpenEdit::askNewFile_data()
{
    QTest::addColumn<int>("curEdit");
    QTest::addColumn<bool>("lastChoice");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("ticked");  // at load
    QTest::newRow("no edit window, OK") << 0 << false << true << true;
    QTest::newRow("edit window, last no, OK") << 1 << false << true << false;
    QTest::newRow("edit window, last yes, Cancel") << 1 << true << false << true;
}

// File New's use: modal, answered from a timer.
void TestOpenEdit::askNewFile()
{
    QFETCH(int, curEdit);
    QFETCH(bool, lastChoice);
    QFETCH(bool, ok);
    QFETCH(bool, ticked);
    G().CurEditIdx = short(curEdit);
    Set_New_Window_Choice(lastChoice);
    Store_Selected_File(FilePurpose::NewFile, QStringLiteral("/p/last.kvx"));
    const QString name = QDir::toNativeSeparators(QDir::rootPath() + "p/new.kvx");
    // Both values start out different from any expected result, so if the timer never finds the
    // dialog, the comparisons below fail.
    bool shownTicked = !ticked;
    QString shownName = QStringLiteral("<not shown>");
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        // strAsk_New_File runs the dialog modally. The timer fires every 20 ms, and qobject_cast
        // gives null until the active modal widget is a frmOpenEdit, so earlier ticks just return.
        auto *dlg = qobject_cast<frmOpenEdit *>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        // The timer is stopped at once so that the dialog is answered only once.
        poll.stop();
        shownTicked = chkNewWindow(dlg)->isChecked();
        shownName = txtFileName(dlg)->text();
        txtFileName(dlg)->setText(name);
        // The button handler is called directly with the row's command instead of a simulated
        // click.
        dlg->cmdCommand_Click(ok ? frmOpenEdit::Command::OK : frmOpenEdit::Command::Cancel);
    });
    poll.start();
    // The modal call returns only after the timer has answered: the name typed by the timer on OK,
    // and an empty string on Cancel.
    QCOMPARE(strAsk_New_File(), ok ? name : QString());
    QCOMPARE(shownTicked, ticked);
    QCOMPARE(shownName, QString()); // the holder is emptied first
    // The choice is kept only on OK. Because the timer never touches the checkbox, the kept choice
    // is its state at load.
    QCOMPARE(bNew_Window_Choice(), ok && ticked);
}

QTEST_MAIN(TestOpenEdit)
#include "tst_openedit.moc"
