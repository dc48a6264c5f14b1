/*
 * Tests file-dialog and printing operations without a user by swapping in runners for the file
 * dialog, the print dialog and message boxes, then checking what each runner was asked and what
 * the operation returned. init resets the shared process state and installs a responder that
 * records every message box before each test. cleanup deletes every window registered in G() and
 * resets the state again. Windows reach the code under test through addCurrentSlot, which makes a
 * new slot current. Printing tests send output to PDF files in one temporary directory and check
 * those files by counting page objects and, if pdftotext exists, by reading the text back.
 */
#include "testfiles.h"
#include "processstate.h"
#include "filedialogs.h"
#include "msgbox.h"
#include "printing.h"
#include "sourceview.h"
#include "termscreen.h"

#include <QFileDialog>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "fakeeditwindow.h"

using namespace qmx;

using qmx::test::readFile;

namespace {

using test::FakeEditWindow;

// A new slot holding the window w, made the current one.
template <typename Rec>
Rec &addCurrentSlot(QList<Rec> &records, QList<QPointer<QWidget>> &windows, short &count, short &current,
                    QWidget *w = nullptr)
{
    records.append(Rec{});
    windows.append(w);
    // count becomes records.size() - 1 after the append, which is the new record's index, and
    // current is set to the same value.
    count = short(records.size() - 1);
    current = count;
    return records.last();
}

// Records each message-box request in order and answers all of them with the same value, mb::Yes
// unless a test sets answer first.
struct AskedBoxes {
    QList<MsgBoxRequest> asked;
    int answer = mb::Yes;
    MsgBoxResponder responder()
    {
        // The lambda captures this, so it keeps pointing at the same AskedBoxes object; init
        // assigns m_boxes in place, so its address does not change.
        return [this](const MsgBoxRequest &r) {
            asked.append(r);
            return answer;
        };
    }
};

// Printer runner that prints into a PDF file instead of asking.
PrintDialogRunner pdfRunner(const QString &path, int *calls = nullptr)
{
    // Returning true makes the caller go on as if OK were pressed; calls, when given, counts how
    // often the dialog would have been shown.
    return [path, calls](QPrinter &printer, QWidget *) {
        if (calls)
            ++*calls;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        return true;
    };
}

int pdfPageCount(const QByteArray &pdf)
{
    // The \b after Page stops the match on "/Pages", the page-tree node, so only leaf pages count;
    // Latin-1 maps every byte to a character, so binary streams cannot break the scan.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page\\b"));
    return int(QString::fromLatin1(pdf).count(page));
}

// Text of a PDF when pdftotext is installed; a null string otherwise.
QString pdfText(const QString &path)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (tool.isEmpty())
        return {};
    QProcess p;
    // The "-" argument makes pdftotext write to standard output; after the 30-second wait,
    // whatever output has been read so far is returned.
    p.start(tool, {path, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The question strPrint_Text asks when a terminal with no selection is printed.
const QString Question = QStringLiteral("Include Scroll Back Lines?");

} // namespace

class TestFileOps : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void getFileThroughRunner_data();
    void getFileThroughRunner();
    void getFileFollowsTerminalDevice();
    void realDialog_data();
    void realDialog();

    void printText_data();
    void printText();
    void printEditWindowToPdf();
    void printTerminalToPdf();
    void printPaginatesAndWraps();
    void printCancelledPrintsNothing();
    void printFailureIsReported();

private:
    AskedBoxes m_boxes;
    // Built once with the test object, so every test shares one directory and a file name used
    // twice is overwritten.
    QTemporaryDir m_dir;
};

void TestFileOps::init()
{
    test::resetProcessState();
    // Clears the recorded requests and sets answer back to mb::Yes.
    m_boxes = {};
    setMsgBoxResponder(m_boxes.responder());
    QVERIFY(m_dir.isValid());
}

void TestFileOps::cleanup()
{
    // Deleting a parent widget also deletes its children, such as a TermScreen; a QPointer whose
    // widget is already gone yields null, which delete ignores.
    for (QPointer<QWidget> &w : G().EditWindows)
        delete w.data();
    for (QPointer<QWidget> &w : G().CommWindows)
        delete w.data();
    test::resetProcessState();
}

void TestFileOps::getFileThroughRunner_data()
{
    QTest::addColumn<int>("purpose");
    QTest::addColumn<FileDialogMode>("mode");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("mustExist");

    // An empty answer stands for Cancel; mustExist is the value each purpose and mode combination
    // is expected to request.
    QTest::newRow("new file, open, OK") << int(FilePurpose::NewFile) << FileDialogMode::Open << "/p/new.kvx" << false;
    QTest::newRow("new file, cancel") << int(FilePurpose::NewFile) << FileDialogMode::Open << "" << false;
    QTest::newRow("transfer, save, OK") << int(FilePurpose::CommTransfer) << FileDialogMode::Save << "/p/t.kvx" << false;
    QTest::newRow("transfer, open, cancel") << int(FilePurpose::CommTransfer) << FileDialogMode::Open << "" << true;
    QTest::newRow("preferences, open, OK") << int(FilePurpose::Preferences) << FileDialogMode::Open << "/p/a.ttm" << true;
    QTest::newRow("edit name, save, OK") << int(FilePurpose::EditProgram) << FileDialogMode::Save << "/p/e.fdx" << false;
    QTest::newRow("edit name, save, cancel") << int(FilePurpose::EditProgram) << FileDialogMode::Save << "" << false;
}

void TestFileOps::getFileThroughRunner()
{
    QFETCH(int, purpose);
    QFETCH(FileDialogMode, mode);
    QFETCH(QString, answer);
    QFETCH(bool, mustExist);
    // The purpose travels through the data table as an int and is cast back here.
    const auto p = FilePurpose(purpose);
    GlobalState &g = G();
    addCurrentSlot(g.EditDocs, g.EditWindows, g.DocCt, g.CurEditIdx);
    // The stored name must show up as the dialog's initial name and must survive a cancel.
    Store_Selected_File(p, QStringLiteral("/old/name.kvx"));

    QList<FileDialogRequest> requests;
    setFileDialogRunner([&](const FileDialogRequest &req, QWidget *) {
        requests.append(req);
        return answer;
    });
    // bGet_File reports success exactly when the runner returned a non-empty path, and it shows
    // the dialog once.
    QCOMPARE(bGet_File(p, mode), !answer.isEmpty());
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].params.initialName, QStringLiteral("/old/name.kvx"));
    QCOMPARE(requests[0].params.save, mode == FileDialogMode::Save);
    QCOMPARE(requests[0].mustExist, mustExist);
    // OK stores the answer as given; Cancel keeps /old/name.kvx.
    QCOMPARE(strSelected_File(p), answer.isEmpty() ? QStringLiteral("/old/name.kvx") : answer);
}

void TestFileOps::getFileFollowsTerminalDevice()
{
    GlobalState &g = G();
    // With no DeviceKind passed, the current terminal slot's Device picks the default extension,
    // giving .mvt for Device 6; passing DeviceKind::Ferdane gives .fdx instead. The runner cancels
    // both times.
    addCurrentSlot(g.CommDocs, g.CommWindows, g.CommCt, g.CurCommIdx).Device = 6;
    QString ext;
    setFileDialogRunner([&](const FileDialogRequest &req, QWidget *) {
        ext = req.params.defaultExtension;
        return QString();
    });
    QVERIFY(!bGet_File(FilePurpose::UploadDownload, FileDialogMode::Open));
    QCOMPARE(ext, QStringLiteral(".mvt"));
    QVERIFY(!bGet_File(FilePurpose::UploadDownload, FileDialogMode::Open, DeviceKind::Ferdane));
    QCOMPARE(ext, QStringLiteral(".fdx"));
}

void TestFileOps::realDialog_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("OK") << true;
    QTest::newRow("Cancel") << false;
}

// The real dialog, answered from a timer once it runs modally.
void TestFileOps::realDialog()
{
    QFETCH(bool, accept);
    const QString old = m_dir.filePath(QStringLiteral("old.kvx"));
    Store_Selected_File(FilePurpose::CommTransfer, old);
    QString title, shownDir;
    QTimer poll;
    poll.setInterval(20);
    // bGet_File blocks in the dialog's modal loop, so this 20 ms timer is what acts on the dialog;
    // it stops itself first so it acts only once.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        poll.stop();
        title = dlg->windowTitle();
        shownDir = dlg->directory().absolutePath();
        if (accept) {
            // A name without an extension, so accept() must add the default .kvx.
            dlg->selectFile(m_dir.filePath(QStringLiteral("out")));
            static_cast<QDialog *>(dlg)->accept(); // validates like the OK button
        } else {
            dlg->reject();
        }
    });
    poll.start();
    const bool chosen = bGet_File(FilePurpose::CommTransfer, FileDialogMode::Save);
    QCOMPARE(title, QStringLiteral("Select Program File"));
    // The dialog opens in the directory of the previously stored name.
    QCOMPARE(shownDir, QDir(m_dir.path()).absolutePath());
    QCOMPARE(chosen, accept);
    // The default extension of the Korvex settings is added to a bare name.
    QCOMPARE(strSelected_File(FilePurpose::CommTransfer),
             accept ? QDir::toNativeSeparators(m_dir.filePath(QStringLiteral("out.kvx"))) : old);
}

void TestFileOps::printText_data()
{
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<QString>("selection");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("printed");
    QTest::addColumn<bool>("asked");

    // A selection is printed without asking; with no selection the terminal asks, and Yes puts
    // scrollBack before screen while No prints screen alone.
    QTest::newRow("edit window") << false << "" << int(mb::Yes) << "EDIT" << false;
    QTest::newRow("terminal selection") << true << "SEL" << int(mb::Yes) << "SEL" << false;
    QTest::newRow("terminal, scroll-back") << true << "" << int(mb::Yes) << "SB1\r\nSB2\r\nSCR" << true;
    QTest::newRow("terminal, screen only") << true << "" << int(mb::No) << "SCR" << true;
}

void TestFileOps::printText()
{
    QFETCH(bool, terminal);
    QFETCH(QString, selection);
    QFETCH(int, answer);
    QFETCH(QString, printed);
    QFETCH(bool, asked);
    PrintSource src;
    src.terminal = terminal;
    src.text = QStringLiteral("EDIT");
    src.selection = selection;
    src.scrollBack = QStringLiteral("SB1\r\nSB2\r\n");
    src.screen = QStringLiteral("SCR");
    m_boxes.answer = answer;
    QCOMPARE(strPrint_Text(src), printed);
    QCOMPARE(m_boxes.asked.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(m_boxes.asked[0].text, Question);
        QCOMPARE(m_boxes.asked[0].style, mb::YesNo | mb::Question);
    }
}

void TestFileOps::printEditWindowToPdf()
{
    GlobalState &g = G();
    auto *w = new FakeEditWindow;
    SourceViewParams params;
    params.SetFontName(QStringLiteral("Print Test Mono"));
    params.SetFontSize(11);
    // params is a local that the view is given by address, and it lives until this test returns.
    w->view->setParams(&params);
    w->view->setText(QStringLiteral("PRINTME edit line 1\r\nline 2\r\n"));
    // Registering the window lets printSource(ChildKind::Edit) find it and lets cleanup delete it.
    addCurrentSlot(g.EditDocs, g.EditWindows, g.DocCt, g.CurEditIdx, w);
    const QString pdf = m_dir.filePath(QStringLiteral("edit.pdf"));
    setPrintDialogRunner(pdfRunner(pdf));

    const std::optional<PrintSource> src = printSource(ChildKind::Edit);
    QVERIFY(src);
    QVERIFY(!src->terminal);
    // The editor's own font settings, not whatever family the widget resolved.
    QCOMPARE(src->font.name, QStringLiteral("Print Test Mono"));
    QCOMPARE(src->font.size, 11.0);
    // The PDF runner takes the dialog's place; two short lines fit on one page, and edit windows
    // ask no question.
    QVERIFY(Print_File(ChildKind::Edit));
    const QByteArray bytes = readFile(pdf);
    QVERIFY(bytes.startsWith("%PDF"));
    QCOMPARE(pdfPageCount(bytes), 1);
    QVERIFY(m_boxes.asked.isEmpty());
    const QString text = pdfText(pdf);
    // Skipped when pdftotext is not installed, because pdfText then returns a null string.
    if (!text.isNull())
        QVERIFY(text.contains(QStringLiteral("PRINTME")));
}

void TestFileOps::printTerminalToPdf()
{
    GlobalState &g = G();
    auto *w = new QWidget;
    auto *screen = new TermScreen(w);
    screen->SetDisplayFont(QStringLiteral("Monospace"), 9);
    screen->SetFontBold(true);
    screen->WriteText("TERMTEXT one\r\ntwo");
    addCurrentSlot(g.CommDocs, g.CommWindows, g.CommCt, g.CurCommIdx, w);
    const QString pdf = m_dir.filePath(QStringLiteral("comm.pdf"));
    setPrintDialogRunner(pdfRunner(pdf));
    // No prints the screen without the scroll-back lines.
    m_boxes.answer = mb::No;

    const std::optional<PrintSource> src = printSource(ChildKind::Terminal);
    QVERIFY(src);
    QVERIFY(src->terminal);
    QVERIFY(src->font.bold);
    QCOMPARE(src->font.size, 9.0);
    // Only the start is checked, so whatever the capture adds after the written text is ignored.
    QVERIFY(src->screen.startsWith(QStringLiteral("TERMTEXT one\r\ntwo")));
    QVERIFY(Print_File(ChildKind::Terminal));
    QCOMPARE(m_boxes.asked.size(), 1);
    QCOMPARE(m_boxes.asked[0].text, Question);
    QVERIFY(readFile(pdf).startsWith("%PDF"));
    const QString text = pdfText(pdf);
    if (!text.isNull())
        QVERIFY(text.contains(QStringLiteral("TERMTEXT")));

    // No window of the kind: nothing to print, no dialog.
    g.CurCommIdx = 0;
    int dialogs = 0;
    // The counting runner shows that the dialog is never reached when there is nothing to print.
    setPrintDialogRunner(pdfRunner(pdf, &dialogs));
    QVERIFY(!Print_File(ChildKind::Terminal));
    QVERIFY(!Print_File(ChildKind::None));
    QCOMPARE(dialogs, 0);
}

void TestFileOps::printPaginatesAndWraps()
{
    const PrintFont font{QStringLiteral("Courier New"), 10, false, false};
    const auto pages = [&](const QString &text) {
        const QString pdf = m_dir.filePath(QStringLiteral("pages.pdf"));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        QString error;
        // Print_Text is called directly on a PDF printer, with no dialog; -1 on failure makes each
        // comparison below fail.
        if (!Print_Text(printer, text, font, &error))
            return -1;
        return pdfPageCount(readFile(pdf));
    };
    QStringList lines;
    // 300 short lines must span more than two pages; empty text and one line still make exactly
    // one page.
    for (int i = 0; i < 300; ++i)
        lines << QStringLiteral("line %1").arg(i);
    const int many = pages(lines.join(QStringLiteral("\r\n")));
    QCOMPARE(pages(QString()), 1);
    QCOMPARE(pages(QStringLiteral("one\r\n")), 1);
    // On failure, the message shows the page count that was found.
    QVERIFY2(many > 2, qPrintable(QString::number(many)));
    // A line far wider than the page wraps instead of running off it.
    QVERIFY(pages(QString(300 * 80, u'x')) > 1);
}

void TestFileOps::printCancelledPrintsNothing()
{
    PrintSource src;
    src.terminal = true;
    src.screen = QStringLiteral("SCR");
    int dialogs = 0;
    // Returning false acts as Cancel on the print dialog.
    setPrintDialogRunner([&](QPrinter &, QWidget *) {
        ++dialogs;
        return false;
    });
    QVERIFY(!Print_Source(src));
    QCOMPARE(dialogs, 1);
    QVERIFY(m_boxes.asked.isEmpty()); // the question comes after the dialog
}

void TestFileOps::printFailureIsReported()
{
    PrintSource src;
    src.text = QStringLiteral("text");
    // The directory does not exist, so QPainter cannot begin; ignoreMessage stops the expected Qt
    // warning from failing the test.
    setPrintDialogRunner(pdfRunner(m_dir.filePath(QStringLiteral("missing/dir/out.pdf"))));
    QTest::ignoreMessage(QtWarningMsg, "QPainter::begin(): Returned false");
    QVERIFY(!Print_Source(src));
    // The failure is reported once, as an OK-only critical box.
    QCOMPARE(m_boxes.asked.size(), 1);
    QCOMPARE(m_boxes.asked[0].style, mb::OKOnly | mb::Critical);
}

QTEST_MAIN(TestFileOps)
#include "tst_fileops.moc"
