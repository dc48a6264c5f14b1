/*
 * Qt Test cases for frmEditWindow, driven through the global records in G(). Before each test,
 * init resets the globals and sets a FakeMain as G().Main, so it records activations. It also
 * creates a fresh visible MDI area, and open() puts each new window into the next EditDocs slot
 * inside a sub-window. Windows take their placement, state and name from their slot. The tests
 * check that captions, status panels, close prompts and frame moves write back into that same
 * slot. Message boxes are answered by a responder each test installs, and cleanup clears it.
 */
#include "documents.h"
#include "editwindow.h"
#include "msgbox.h"
#include "sourceview.h"
#include "twips.h"

#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace qmx;

namespace {

// Main window seen by the edit windows: File_Save_As does nothing, and each Child_Activated kind
// is appended, so tests can assert which kinds were reported and how many times.
struct FakeMain : MainWindowApi {
    QList<short> activated;
    void File_Save_As() override {}
    void Child_Activated(short kind) override { activated.append(kind); }
};

// Gives "<missing>" when the file cannot be opened, so a comparison fails visibly instead of
// matching empty content.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class TestEditWindow : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function and data row, so slot numbers start over each time and the
    // first open() gets slot 1.
    void init();
    void cleanup();

    void loadPlacesFrameFromSlot();
    void caption_data();
    void caption();
    void modifiedMarker();
    void closeAsksToSave_data();
    void closeAsksToSave();
    void exitKeepsStateOperatorFreesSlot();
    void activationSelectsWindow();
    void placementFollowsFrame();
    void worksWithoutSubWindow();

private:
    // A new window in the next slot, in a sub-window of the area.
    frmEditWindow *open(const QString &name = QString());
    // Always writes prog.kvx in the temporary directory, which is why captions in the tests read
    // "prog.kvx".
    QString writeFixture(const QByteArray &bytes);

    // Held by unique_ptr so cleanup can destroy the area and its sub-windows at a chosen point,
    // before the globals are reset.
    std::unique_ptr<QMdiArea> m_area;
    std::unique_ptr<QTemporaryDir> m_dir;
    FakeMain m_main;
};

void TestEditWindow::init()
{
    // The reset must come first: setting Main before it would have the reset clear it again.
    resetGlobals();
    G().Main = &m_main;
    m_main.activated.clear();
    m_area = std::make_unique<QMdiArea>();
    m_area->resize(900, 700);
    m_area->show();
    m_dir = std::make_unique<QTemporaryDir>();
}

void TestEditWindow::cleanup()
{
    // An empty responder replaces the test's lambda, so no later message box calls into a lambda
    // that captured a finished test's locals by reference, as closeAsksToSave does.
    setMsgBoxResponder({});
    // Left-over windows must not ask questions.
    for (QPointer<QWidget> &w : G().EditWindows) {
        // Slots whose QPointer is already null, because their window was closed and deleted, are
        // skipped by the cast.
        if (auto *e = qobject_cast<frmEditWindow *>(w.data()))
            e->svwEditor->setModified(false);
    }
    // The area and its windows go before the globals are reset, so windows closing with it still
    // find their slots in G().
    m_area.reset();
    resetGlobals();
}

QString TestEditWindow::writeFixture(const QByteArray &bytes)
{
    const QString path = m_dir->filePath(QStringLiteral("prog.kvx"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

frmEditWindow *TestEditWindow::open(const QString &name)
{
    // Slot 0 serves as the template, so after init this returns 1, as loadPlacesFrameFromSlot
    // checks.
    const short i = New_Edit_Slot();
    G().EditDocs[i].Name = name;
    auto *w = new frmEditWindow;
    // The window is registered in its slot and placed in a sub-window before Form_Load, so loading
    // can find both its record and its frame.
    G().EditWindows[i] = w;
    m_area->addSubWindow(w);
    w->Form_Load();
    return w;
}

void TestEditWindow::loadPlacesFrameFromSlot()
{
    // Template values are in twips. A new slot takes them, and the frame's pixel geometry is
    // converted with Twips::forWidget for this widget's screen.
    EditDocRec &tpl = G().EditDocs[0];
    tpl.Left = 1500;
    tpl.Top = 300;
    tpl.Width = 6000;
    tpl.Height = 4500;
    tpl.State = -1;   // a closed template still gives an open window
    frmEditWindow *w = open(QStringLiteral("/work/a.kvx"));
    QCOMPARE(w->recordIndex(), 1);
    QVERIFY(w->frame() != w);
    QCOMPARE(w->frame()->geometry(), Twips::forWidget(w).toPx(1500, 300, 6000, 4500));
    // The new slot is set to normal state (0), even though the template was -1.
    QCOMPARE(G().EditDocs[1].State, 0);
    QCOMPARE(G().ActiveKind, 1);
    QCOMPARE(G().CurEditIdx, 1);
    // Status panel 5 shows the insert mode; modifiedMarker sees it turn to "OVR" after the Insert
    // key.
    QCOMPARE(w->panelText(5), QStringLiteral("INS"));
    QVERIFY(m_main.activated.contains(1));
    // The editor fills the window above the status bar.
    QCOMPARE(w->svwEditor->geometry().bottom() + 1, w->sbrEditor->geometry().top());

    // A record that asks for a maximised window gets one.
    G().EditDocs[0].State = 2;
    frmEditWindow *w2 = open(QStringLiteral("/work/b.kvx"));
    // State 2 in the template yields a maximised frame, and windowStateCode reads it back as 2.
    QVERIFY(w2->frame()->isMaximized());
    QCOMPARE(w2->windowStateCode(), 2);
}

void TestEditWindow::caption_data()
{
    // Each row sets UseFileName and FullName and gives a document name and the expected caption.
    // With names on, "/work/progs/a.kvx" shows as "a.kvx" or as the full path. Names off, or an
    // empty name, give "Program".
    QTest::addColumn<short>("useFileName");
    QTest::addColumn<short>("fullName");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expect");
    QTest::newRow("file name") << short(1) << short(0) << "/work/progs/a.kvx" << "a.kvx";
    QTest::newRow("full path") << short(1) << short(1) << "/work/progs/a.kvx" << "/work/progs/a.kvx";
    QTest::newRow("names off") << short(0) << short(0) << "/work/progs/a.kvx" << "Program";
    QTest::newRow("untitled") << short(1) << short(0) << "" << "Program";
}

void TestEditWindow::caption()
{
    QFETCH(short, useFileName);
    QFETCH(short, fullName);
    QFETCH(QString, name);
    QFETCH(QString, expect);
    G().UseFileName = useFileName;
    G().FullName = fullName;
    G().EditDocs[0].Width = 12000;   // wide enough for the whole path
    frmEditWindow *w = open(name);
    QCOMPARE(w->caption(), expect);
    // The caption is also set as the frame's window title.
    QCOMPARE(w->frame()->windowTitle(), expect);
}

void TestEditWindow::modifiedMarker()
{
    // The file has CRLF line ends, and the last check expects the text to come back byte for byte
    // after both edits are undone.
    const QString path = writeFixture("a = 1\r\nb = 2\r\n");
    frmEditWindow *w = open(path);
    QVERIFY(w->loadFile(path));
    SourceView *ed = w->svwEditor;
    QCOMPARE(w->caption(), QStringLiteral("prog.kvx"));
    QCOMPARE(G().EditDocs[1].Modified, vbFalse);

    ed->setFocus();
    // The caret starts at the file's start, so the first line becomes "xa = 1". closeAsksToSave
    // relies on this when it expects the saved file to begin with "x".
    QTest::keyClick(ed, Qt::Key_X);
    QCOMPARE(w->caption(), QStringLiteral("prog.kvx *"));
    // A second change elsewhere: its own undo step, no second mark.
    QTest::keyClick(ed, Qt::Key_End);
    QTest::keyClick(ed, Qt::Key_Y);
    QCOMPARE(w->caption(), QStringLiteral("prog.kvx *"));
    QCOMPARE(G().EditDocs[1].Modified, vbTrue);

    // A resize rebuilds the caption but keeps the unsaved mark.
    w->frame()->resize(w->frame()->size() + QSize(40, 0));
    QCOMPARE(w->caption(), QStringLiteral("prog.kvx *"));

    // Caret panels count from 1.
    QTRY_COMPARE(w->panelText(7), QStringLiteral("8"));
    QCOMPARE(w->panelText(6), QStringLiteral("1"));

    // Alt+Backspace undoes one step. The first removes the "y", and the mark stays because one
    // change remains.
    QTest::keyClick(ed, Qt::Key_Backspace, Qt::AltModifier);
    QCOMPARE(w->caption(), QStringLiteral("prog.kvx *"));
    QTest::keyClick(ed, Qt::Key_Backspace, Qt::AltModifier);
    // With nothing left to undo, the mark and Modified clear: the unsaved state follows the undo
    // history, not whether any key was pressed.
    QCOMPARE(ed->CanUndo(), false);
    QCOMPARE(w->caption(), QStringLiteral("prog.kvx"));
    QCOMPARE(G().EditDocs[1].Modified, vbFalse);
    QCOMPARE(ed->text(), QStringLiteral("a = 1\r\nb = 2\r\n"));

    QTest::keyClick(ed, Qt::Key_Insert);
    QCOMPARE(w->panelText(5), QStringLiteral("OVR"));
}

void TestEditWindow::closeAsksToSave_data()
{
    // Yes saves the typed "x" and closes, No closes without writing, and Cancel keeps both the
    // window and the file unchanged.
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QByteArray>("fileAfter");
    QTest::newRow("yes") << mb::Yes << true << QByteArray("xa = 1\r\n");
    QTest::newRow("no") << mb::No << true << QByteArray("a = 1\r\n");
    QTest::newRow("cancel") << mb::Cancel << false << QByteArray("a = 1\r\n");
}

void TestEditWindow::closeAsksToSave()
{
    QFETCH(int, answer);
    QFETCH(bool, closes);
    QFETCH(QByteArray, fileAfter);
    const QString path = writeFixture("a = 1\r\n");
    frmEditWindow *w = open(path);
    QVERIFY(w->loadFile(path));
    w->svwEditor->setFocus();
    QTest::keyClick(w->svwEditor, Qt::Key_X);
    QVERIFY(G().EditDocs[1].Modified);
    // Snapshot of the slot, so the cancel row can prove that the refused close changed nothing.
    const EditDocRec before = G().EditDocs[1];

    QStringList asked;
    // Every prompt is recorded as "text|title", so the check below proves exactly one prompt,
    // naming the full path.
    setMsgBoxResponder([&](const MsgBoxRequest &r) {
        asked << r.text + QLatin1Char('|') + r.title;
        return answer;
    });
    // The QPointer turns null once the sub-window is deleted, which QTRY_VERIFY waits for, since
    // deletion can be deferred.
    QPointer<QMdiSubWindow> sub = qobject_cast<QMdiSubWindow *>(w->frame());
    sub->close();
    QCOMPARE(asked, QStringList{QStringLiteral("Save Changes to %1?|Save Changes").arg(path)});
    QCOMPARE(readFile(path), fileAfter);
    if (closes) {
        QTRY_VERIFY(!sub);
        QCOMPARE(G().EditDocs[1].State, -1);
        QVERIFY(!G().EditWindows[1]);
        // With its only window closed, both the open count and the current edit index fall to 0.
        QCOMPARE(G().DocCt, 0);
        QCOMPARE(G().CurEditIdx, 0);
    } else {
        QVERIFY(sub && sub->isVisible());
        QCOMPARE(G().EditWindows[1].data(), w);
        const EditDocRec &now = G().EditDocs[1];
        QCOMPARE(now.State, before.State);
        QCOMPARE(now.Modified, before.Modified);
        QCOMPARE(now.Name, before.Name);
        QCOMPARE(w->caption(), QStringLiteral("prog.kvx *"));
        // An exit refused here leaves a window the operator closes later.
        w->setClosingForExit(true);
        // The responder still answers Cancel, so this close is refused again and the sub-window
        // survives. After the answer switches to No, the next close frees the slot.
        sub->close();
        QVERIFY(sub);
        setMsgBoxResponder([](const MsgBoxRequest &) { return int(mb::No); });
        sub->close();
        QCOMPARE(G().EditDocs[1].State, -1);
    }
}

void TestEditWindow::exitKeepsStateOperatorFreesSlot()
{
    frmEditWindow *a = open(QStringLiteral("/w/a.kvx"));
    frmEditWindow *b = open(QStringLiteral("/w/b.kvx"));
    frmEditWindow *c = open(QStringLiteral("/w/c.kvx"));
    Q_UNUSED(c);
    QCOMPARE(G().DocCt, 3);
    // Minimised, b should keep state 1 when the application exits.
    b->frame()->showMinimized();

    // The operator closes the first: its slot is free, the count still
    // covers the windows above it.
    a->frame()->close();
    QCOMPARE(G().EditDocs[1].State, -1);
    QCOMPARE(G().DocCt, 3);

    // The application exits: the others keep their state.
    for (frmEditWindow *w : {b, c})
        w->setClosingForExit(true);
    m_area->closeAllSubWindows();
    QCOMPARE(G().EditDocs[2].State, 1);
    QCOMPARE(G().EditDocs[3].State, 0);
    QCOMPARE(G().DocCt, 0);
}

void TestEditWindow::activationSelectsWindow()
{
    frmEditWindow *a = open(QStringLiteral("/w/a.kvx"));
    frmEditWindow *b = open(QStringLiteral("/w/b.kvx"));
    Q_UNUSED(b);
    // Kind 2 and an empty list are set first, so the checks prove that activating a's sub-window
    // alone sets kind 1 and index 1 and reports exactly one activation.
    G().ActiveKind = 2;
    m_main.activated.clear();
    m_area->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(a->frame()));
    QCOMPARE(G().ActiveKind, 1);
    QCOMPARE(G().CurEditIdx, 1);
    QCOMPARE(m_main.activated, QList<short>{1});
}

void TestEditWindow::placementFollowsFrame()
{
    frmEditWindow *w = open(QStringLiteral("/w/a.kvx"));
    const Twips tw = Twips::forWidget(w);
    const EditDocRec before = G().EditDocs[1];
    w->frame()->move(w->frame()->pos() + QPoint(30, 15));
    // A 30-pixel move is stored by converting the old Left to pixels, adding 30 and converting
    // back, so it may round. Sides that did not change are not recomputed.
    QCOMPARE(G().EditDocs[1].Left, tw.fromPxX(tw.toPxX(before.Left) + 30));
    QCOMPARE(G().EditDocs[1].Top, tw.fromPxY(tw.toPxY(before.Top) + 15));
    // Unchanged sides keep their twips exactly.
    QCOMPARE(G().EditDocs[1].Width, before.Width);

    // A maximised window leaves the normal placement alone.
    const EditDocRec normal = G().EditDocs[1];
    // Neither maximising nor closing while maximised overwrites the normal placement stored in the
    // slot.
    w->frame()->showMaximized();
    QCOMPARE(G().EditDocs[1].Width, normal.Width);
    w->frame()->close();
    QCOMPARE(G().EditDocs[1].Left, normal.Left);
    QCOMPARE(G().EditDocs[1].Width, normal.Width);
}

void TestEditWindow::worksWithoutSubWindow()
{
    // Here the window is a top-level widget with no sub-window, so frame() is the window itself.
    const short i = New_Edit_Slot();
    G().EditDocs[i].Name = QStringLiteral("/w/free.kvx");
    frmEditWindow w;
    G().EditWindows[i] = &w;
    w.show();   // showing loads it
    QVERIFY(w.loaded());
    QCOMPARE(w.frame(), &w);
    const EditDocRec &rec = G().EditDocs[i];
    // Where a top-level window lands is up to the window system; its size is ours.
    QCOMPARE(w.size(), Twips::forWidget(&w).toPx(rec.Left, rec.Top, rec.Width, rec.Height).size());
    QCOMPARE(w.windowTitle(), QStringLiteral("free.kvx"));
    // The window lives on the stack and is not deleted, yet closing still frees the slot and
    // clears its EditWindows entry.
    w.close();
    QCOMPARE(G().EditDocs[i].State, -1);
    QVERIFY(!G().EditWindows[i]);
}

QTEST_MAIN(TestEditWindow)
#include "tst_editwindow.moc"
