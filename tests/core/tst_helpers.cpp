/*
 * Tests the qmx helper routines: hex parsing, line-end trimming, file titles and display names,
 * fitting a path to a pixel width, token styles, twip conversion, terminal window sizing, and the
 * save and save-changes flow of edit windows. Each test runs on a freshly reset process state with
 * G().Main pointing at FakeMain, whose File_Save_As counts calls and can mark the document saved.
 * Message boxes are recorded in m_boxes and answered with m_answer. Edit windows come from
 * addEditWindow, which loads content from a file into a FakeEditWindow and appends it as the next
 * edit slot; cleanup deletes them.
 */
#include "testfiles.h"
#include "processstate.h"
#include "helpers.h"
#include "msgbox.h"
#include "sourceview.h"
#include "twips.h"

#include <QFontMetrics>
#include <QTemporaryDir>
#include <QtTest>

#include "fakeeditwindow.h"
#include "stubcommwindow.h"

#include <unistd.h>

using namespace qmx;

using qmx::test::readFile;

namespace {

using test::FakeEditWindow;

// Terminal window double that reports a chosen normal state and metrics and keeps the last layout
// it was given, so a test can see whether sizing applied one and with what values.
class FakeCommWindow : public test::StubCommWindow {
public:
    bool normal = true;
    CommWindowMetrics metrics;
    // Stays empty until applyCommLayout runs, which tells a skipped sizing apart from an applied
    // one.
    std::optional<CommWindowLayout> applied;
    bool isNormalState() const override { return normal; }
    CommWindowMetrics commMetrics() const override { return metrics; }
    void applyCommLayout(const CommWindowLayout &l) override { applied = l; }
};

class FakeMain : public MainWindowApi {
public:
    int saveAsCalls = 0;
    bool saveAsSucceeds = false;
    int idx = 1;
    // Counts calls and, when saveAsSucceeds is set, clears the Modified flag of slot idx the way a
    // finished Save As would.
    void File_Save_As() override
    {
        ++saveAsCalls;
        if (saveAsSucceeds)
            G().EditDocs[idx].Modified = vbFalse;
    }
};

} // namespace

class TestHelpers : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void hexToLong_data();
    void hexToLong();
    void trimLineEnds_data();
    void trimLineEnds();
    void fileTitleAndDisplayName();
    void fitPath_data();
    void fitPath();
    void compactPathOnlyWithFullNames();
    void tokenStyle();
    void twipsRoundTrip();
    void sizeCommWindow();
    void saveEditFile_data();
    void saveEditFile();
    void failedSaveKeepsOldFileAndModified();
    void saveChangesAnswers_data();
    void saveChangesAnswers();

private:
    FakeEditWindow *addEditWindow(const QByteArray &content, const QString &name);
    QTemporaryDir m_dir;
    FakeMain m_main;
    QList<MsgBoxRequest> m_boxes;
    int m_answer = mb::OK;
};

void TestHelpers::init()
{
    test::resetProcessState();
    // Main is set before the fake is reset; assigning FakeMain{} clears the counters of the same
    // object, so the pointer stays valid.
    G().Main = &m_main;
    m_main = FakeMain{};
    m_boxes.clear();
    // Each box is recorded and answered with m_answer, so a test chooses the user's reply before
    // calling the code.
    setMsgBoxResponder([this](const MsgBoxRequest &r) {
        m_boxes << r;
        return m_answer;
    });
}

void TestHelpers::cleanup()
{
    // addEditWindow creates windows with new, so they are deleted here before the state reset
    // drops the table.
    for (auto &w : G().EditWindows)
        delete w.data();
    test::resetProcessState();
}

FakeEditWindow *TestHelpers::addEditWindow(const QByteArray &content, const QString &name)
{
    // Content reaches the view through LoadFile, so the view holds what a real file load produces.
    const QString src = m_dir.filePath(QStringLiteral("load.tmp"));
    QFile f(src);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(content);
    f.close();
    auto *w = new FakeEditWindow;
    w->view->LoadFile(src);
    EditDocRec doc;
    doc.Name = name;
    G().EditDocs << doc;
    G().EditWindows << w;
    // DocCt excludes template slot 0, so on a reset state the first window added becomes slot 1,
    // the index the tests use.
    G().DocCt = short(G().EditDocs.size() - 1);
    return w;
}

void TestHelpers::hexToLong_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint32>("value");
    QTest::addColumn<bool>("ok");
    // Per the rows, "1f" is 1*16+15 = 31, 'G' counts 16 and U+4E00 counts 0x4E00-55, and a blank
    // counts -16, so " 1" is -16*16+1 = -255. A value past 0x7FFFFFFF fails with 0, while leading
    // zeros alone do not.
    QTest::newRow("empty") << "" << 0 << true;
    QTest::newRow("1f") << "1f" << 31 << true;
    QTest::newRow("FF") << "FF" << 255 << true;
    QTest::newRow("G counts 16") << "G" << 16 << true;
    QTest::newRow("largest") << "7FFFFFFF" << 2147483647 << true;
    QTest::newRow("80000000 is beyond the range") << "80000000" << 0 << false;
    QTest::newRow("nine digits") << "100000000" << 0 << false;
    QTest::newRow("very long") << QString(500, 'F') << 0 << false;
    QTest::newRow("leading zeros") << QString(40, '0') + "A" << 10 << true;
    QTest::newRow("blank counts -16") << " 1" << -255 << true;
    QTest::newRow("wide character") << QString(QChar(0x4E00)) << 0x4E00 - 55 << true;
}

void TestHelpers::hexToLong()
{
    QFETCH(QString, text);
    QFETCH(qint32, value);
    QFETCH(bool, ok);
    // gotOk starts as the opposite of the expected flag, so the check proves that the call sets
    // it.
    bool gotOk = !ok;
    QCOMPARE(lHex_To_Long(text, &gotOk), value);
    QCOMPARE(gotOk, ok);
}

void TestHelpers::trimLineEnds_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // Only blanks directly before a CR LF, an LF or a lone CR are removed; blanks after the last
    // break and tabs stay.
    QTest::newRow("blanks before CR LF and lone CR") << "ab  \r\ncd \ref" << "ab\r\ncd\ref";
    QTest::newRow("LF only") << "x   \ny\n" << "x\ny\n";
    QTest::newRow("tail keeps its blanks") << "x \r\ny  " << "x\r\ny  ";
    QTest::newRow("no breaks") << "  a  " << "  a  ";
    QTest::newRow("blank lines") << "   \r\n \r\n" << "\r\n\r\n";
    QTest::newRow("tabs are not blanks") << "a\t\r\n" << "a\t\r\n";
    QTest::newRow("empty") << "" << "";
}

void TestHelpers::trimLineEnds()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QString text = in;
    // The call returns the trimmed text and also changes its argument in place.
    QCOMPARE(strTrim_Line_Ends(text), out);
    QCOMPARE(text, out);
}

void TestHelpers::fileTitleAndDisplayName()
{
    QCOMPARE(strFile_Title(QStringLiteral("C:\\dir\\prog.kvx")), QStringLiteral("prog.kvx"));
    QCOMPARE(strFile_Title(QStringLiteral("/home/op/prog.kvx")), QStringLiteral("prog.kvx"));
    QCOMPARE(strFile_Title(QStringLiteral("prog.kvx")), QStringLiteral("prog.kvx"));
    // Both '\\' and '/' separate folders, and a path ending in a separator has an empty title.
    QCOMPARE(strFile_Title(QStringLiteral("dir\\")), QString());

    const QString path = QStringLiteral("/home/op/prog.kvx");
    struct Case { short use, full; QString path, expect; };
    // use and full set UseFileName and FullName. Without the file name the default caption shows;
    // with it, either the full path or just the title. An empty path gives the default only when
    // titles are used.
    const QList<Case> cases = {
        {0, 1, path, QStringLiteral("Program")},
        {1, 1, path, path},
        {1, 0, path, QStringLiteral("prog.kvx")},
        {1, 0, QString(), QStringLiteral("Program")},
        {1, 1, QString(), QString()},
    };
    for (const Case &c : cases) {
        G().UseFileName = c.use;
        G().FullName = c.full;
        QCOMPARE(strDisplay_Name(c.path, QStringLiteral("Program")), c.expect);
    }
}

void TestHelpers::fitPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reference");   // the width to fit is this text's width
    QTest::addColumn<QString>("expect");
    // reference sets the pixel width, so each row expects exactly the text that fits that width.
    QTest::newRow("fits") << "/a/b/c.txt" << "/a/b/c.txt" << "/a/b/c.txt";
    QTest::newRow("drops middle folders") << "C:\\alpha\\beta\\gamma\\file.kvx" << "C:\\alpha\\...\\file.kvx"
                                         << "C:\\alpha\\...\\file.kvx";
    QTest::newRow("keeps only the root") << "/home/operator/projects/file.kvx" << "/.../file.kvx" << "/.../file.kvx";
}

void TestHelpers::fitPath()
{
    QFETCH(QString, path);
    QFETCH(QString, reference);
    QFETCH(QString, expect);
    const QFontMetrics fm(QFont(QStringLiteral("Monospace"), 10));
    QCOMPARE(strFit_Path(path, fm, fm.horizontalAdvance(reference)), expect);
}

void TestHelpers::compactPathOnlyWithFullNames()
{
    const QFontMetrics fm(QFont(QStringLiteral("Monospace"), 10));
    QString huge;
    for (int i = 0; i < 5000; ++i)
        huge += QStringLiteral("/folder%1").arg(i);
    huge += QStringLiteral("/last.kvx");

    // With FullName off the path comes back whole, whatever the width.
    G().FullName = 0;
    QCOMPARE(strCompact_Path(huge, 6000, fm), huge);

    G().FullName = 1;
    // With FullName on, the path must fit 6000 twips less 2300, converted to pixels, and must keep
    // the file name and an ellipsis.
    const int px = Twips::forWidget().toPxX(6000 - 2300);
    const QString shortened = strCompact_Path(huge, 6000, fm);
    QVERIFY(fm.horizontalAdvance(shortened) <= px);
    QVERIFY(shortened.endsWith(QStringLiteral("/last.kvx")));
    QVERIFY(shortened.contains(QStringLiteral("...")));

    // Narrower than the file name itself: still fits, elided in the middle.
    const QString tiny = strFit_Path(huge, fm, fm.horizontalAdvance(QStringLiteral("abcdef")));
    QVERIFY(fm.horizontalAdvance(tiny) <= fm.horizontalAdvance(QStringLiteral("abcdef")));
    // At width 0 the result equals Qt's middle elision of the whole path.
    QCOMPARE(strFit_Path(huge, fm, 0), fm.elidedText(huge, Qt::ElideMiddle, 0));
}

void TestHelpers::tokenStyle()
{
    // Style 2's Bold and Italic flags combine as 1 for bold, 2 for italic and 3 for both; unset
    // tokens and other styles give 0.
    DocStyleRec &r = G().DocStyles[2];
    r.Bold[2] = vbTrue;
    r.Italic[3] = vbTrue;
    r.Bold[5] = vbTrue;
    r.Italic[5] = vbTrue;
    QCOMPARE(iToken_Style(2, 2), short(1));
    QCOMPARE(iToken_Style(2, 3), short(2));
    QCOMPARE(iToken_Style(2, 5), short(3));
    QCOMPARE(iToken_Style(2, 4), short(0));
    QCOMPARE(iToken_Style(1, 2), short(0));
    QCOMPARE(iToken_Style(3, 0), short(0));
    QCOMPARE(iToken_Style(2, 10), short(0));
}

void TestHelpers::twipsRoundTrip()
{
    Twips t;
    // Different horizontal and vertical DPI catch swapped axes; 1440 twips make one inch, so 96
    // and 120 pixels.
    t.dpiX = 96;
    t.dpiY = 120;
    QCOMPARE(t.toPxX(1440), 96);
    QCOMPARE(t.toPxY(1440), 120);
    QCOMPARE(t.fromPxX(96), 1440);
    QCOMPARE(t.toPxX(15), 1);     // classic 15 twips per pixel
    // At 96 dpi 15 twips make one pixel, so 5145/15 = 343 and 6720/15 = 448; at 120 dpi 6690/12 =
    // 557.5 rounds to 558.
    QCOMPARE(t.toPx(5145, 0, 6720, 6690), QRect(343, 0, 448, 558));
    // Back from pixels: 10*15 = 150 across and 12*12 = 144 down.
    const auto r = t.fromPx(QRect(10, 12, 448, 558));
    QCOMPARE(r.left, 150);
    QCOMPARE(r.top, 144);
    // A twip count beyond int range clamps to INT_MAX instead of overflowing.
    QCOMPARE(t.toPxX(qint64(1) << 40), std::numeric_limits<int>::max());
}

void TestHelpers::sizeCommWindow()
{
    auto *w = new FakeCommWindow;
    // The panel is expected at 3600+60 high and 4800+120 wide. The window adds 300, 400, 60 and
    // the 700 metric to the height, and the 100 metric and 120 to the width.
    w->metrics = {4800, 3600, 300, 4500, 4100, 700, 100};
    G().CommDocs << CommRec{};
    G().CommWindows << w;
    G().CommCt = 1;
    G().CurCommIdx = 1;

    Size_Comm_Window();
    QVERIFY(w->applied);
    QCOMPARE(w->applied->panelHeight, 3660);
    QCOMPARE(w->applied->panelWidth, 4920);
    QCOMPARE(w->applied->windowHeight, 3660 + 300 + 400 + 60 + 700);
    QCOMPARE(w->applied->windowWidth, 100 + 4920 + 120);

    // With FKeyEn off, the 700 part drops out of the height.
    G().CommDocs[1].FKeyEn = vbFalse;
    Size_Comm_Window(1);
    QCOMPARE(w->applied->windowHeight, 3660 + 300 + 400 + 60);

    w->applied.reset();
    // A window not in its normal state is not resized, and an index with no window is ignored.
    w->normal = false;
    Size_Comm_Window(1);
    QVERIFY(!w->applied);
    Size_Comm_Window(7);   // no such window: nothing happens
    // The window is deleted here because cleanup deletes only edit windows.
    delete w;
}

void TestHelpers::saveEditFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("saved");
    // Saving trims blanks before line ends, writes CR LF for every break, ends the last line with
    // one, and keeps tabs and 8-bit bytes as they were.
    QTest::newRow("CR LF with final break") << QByteArray("a  \r\nb\r\n") << QByteArray("a\r\nb\r\n");
    QTest::newRow("LF becomes CR LF") << QByteArray("a\nb\n") << QByteArray("a\r\nb\r\n");
    QTest::newRow("last line without break is kept") << QByteArray("a\r\nb ") << QByteArray("a\r\nb\r\n");
    QTest::newRow("empty lines stay") << QByteArray("a\r\n\r\n\r\n") << QByteArray("a\r\n\r\n\r\n");
    QTest::newRow("empty document") << QByteArray("") << QByteArray("");
    QTest::newRow("8-bit bytes survive") << QByteArray("x\x95y\xb0\x81\r\n") << QByteArray("x\x95y\xb0\x81\r\n");
    QTest::newRow("tabs kept") << QByteArray("\ta\t\r\n") << QByteArray("\ta\t\r\n");
}

void TestHelpers::saveEditFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, saved);
    FakeEditWindow *w = addEditWindow(content, QString());
    w->view->setModified(true);
    const QString out = m_dir.filePath(QStringLiteral("out.kvx"));
    // A successful save clears the view's Modified flag and shows no message.
    QVERIFY(Save_Edit_File(1, out));
    QCOMPARE(readFile(out), saved);
    QVERIFY(!w->view->Modified());
    QVERIFY(m_boxes.isEmpty());
}

void TestHelpers::failedSaveKeepsOldFileAndModified()
{
    FakeEditWindow *w = addEditWindow("new text\r\n", QString());
    w->view->setModified(true);
    G().EditDocs[1].Modified = vbTrue;

    // A directory we cannot create files in: the old file stays as it was.
    QTemporaryDir ro;
    const QString target = ro.filePath(QStringLiteral("prog.kvx"));
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old text\r\n");
    old.close();
    // Taking write permission away from the folder stops a new file being created there, so saving
    // over prog.kvx must fail.
    QFile::setPermissions(ro.path(), QFile::ReadOwner | QFile::ExeOwner);
    const bool canStillWrite = ::geteuid() == 0;   // root ignores the permission bits

    const QString missingDir = m_dir.filePath(QStringLiteral("no/such/dir/prog.kvx"));
    // A missing folder fails with one "Save" box naming the path, leaves both Modified flags set
    // and creates nothing.
    QVERIFY(!Save_Edit_File(1, missingDir));
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY(m_boxes[0].text.contains(missingDir));
    QCOMPARE(m_boxes[0].title, QStringLiteral("Save"));
    QVERIFY(w->view->Modified());
    QCOMPARE(G().EditDocs[1].Modified, vbTrue);
    QVERIFY(!QFile::exists(missingDir));

    // Checked only where the permission bits hold; the old file must keep its content.
    if (!canStillWrite) {
        QVERIFY(!Save_Edit_File(1, target));
        QCOMPARE(readFile(target), QByteArray("old text\r\n"));
        QVERIFY(w->view->Modified());
    }
    // Write permission is given back so QTemporaryDir can remove the folder.
    QFile::setPermissions(ro.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestHelpers::saveChangesAnswers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("saveAsSucceeds");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("fileWritten");
    QTest::addColumn<int>("saveAsCalls");

    // answer is the user's reply. "Program" and an empty name count as unnamed and go to Save As,
    // whose outcome decides the result.
    QTest::newRow("yes saves to its name") << "prog.kvx" << int(mb::Yes) << false << true << true << 0;
    QTest::newRow("no goes on unsaved") << "prog.kvx" << int(mb::No) << false << true << false << 0;
    QTest::newRow("cancel stops") << "prog.kvx" << int(mb::Cancel) << false << false << false << 0;
    QTest::newRow("Program goes to Save As") << "Program" << int(mb::Yes) << true << true << false << 1;
    QTest::newRow("empty name goes to Save As") << "" << int(mb::Yes) << true << true << false << 1;
    QTest::newRow("cancelled Save As keeps the window") << "Program" << int(mb::Yes) << false << false << false << 1;
}

void TestHelpers::saveChangesAnswers()
{
    QFETCH(QString, name);
    QFETCH(int, answer);
    QFETCH(bool, saveAsSucceeds);
    QFETCH(bool, result);
    QFETCH(bool, fileWritten);
    QFETCH(int, saveAsCalls);

    // Only "prog.kvx" is placed in the temporary folder; the other names are used as they stand.
    const QString path = name == QLatin1String("prog.kvx") ? m_dir.filePath(name) : name;
    // m_dir is shared by all rows, so a file left by an earlier row is removed first.
    QFile::remove(path);
    addEditWindow("line\r\n", path);
    G().EditDocs[1].Modified = vbTrue;
    m_answer = answer;
    m_main.saveAsSucceeds = saveAsSucceeds;

    QCOMPARE(bSave_Changes(1), result);
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].text, QStringLiteral("Save Changes to ") + path + QStringLiteral("?"));
    QCOMPARE(m_boxes[0].title, QStringLiteral("Save Changes"));
    QCOMPARE(m_boxes[0].style, int(mb::YesNoCancel | mb::Question));
    // Only the real path can count as written, so "Program" and the empty name always give false
    // here.
    QCOMPARE(QFile::exists(path) && !path.isEmpty() && path != QLatin1String("Program"), fileWritten);
    QCOMPARE(m_main.saveAsCalls, saveAsCalls);
    // The active child kind is expected to be Edit whenever Save As was called.
    if (saveAsCalls)
        QCOMPARE(G().ActiveKind, ChildKind::Edit);

    // Unmodified: no question at all.
    G().EditDocs[1].Modified = vbFalse;
    QVERIFY(bSave_Changes(1));
    QCOMPARE(m_boxes.size(), 1);
}

QTEST_MAIN(TestHelpers)
#include "tst_helpers.moc"
