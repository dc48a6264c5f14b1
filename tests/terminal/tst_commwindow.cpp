/*
 * Tests the terminal child window of the MDI application. Each test opens windows through open(),
 * which takes a comm slot, stores the window in the global CommWindows table, adds it to a
 * QMdiArea and runs Form_Load. The window then takes its settings from template record 0 of
 * CommDocs into its own slot record. init resets the globals, points G().Main at a FakeMain that
 * logs each activated child kind, and answers every message box with OK while logging it. The
 * tests check geometry, status panels, port state and what a slot record keeps after a close.
 */
#include "commwindow.h"
#include "devsimprocess.h"
#include "documents.h"
#include "editwindow.h"
#include "helpers.h"
#include "msgbox.h"
#include "pdqcomm.h"
#include "termscreen.h"
#include "twips.h"

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

using namespace qmx;
using qmx::test::DevsimProcess;

namespace {

// Stands in for the main window: saving does nothing, and each activation appends its kind, so a
// test can check the order, such as {2, 1, 2}.
struct FakeMain : MainWindowApi {
    QList<short> activated;
    void File_Save_As() override {}
    void Child_Activated(short kind) override { activated.append(kind); }
};

} // namespace

class TestCommWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void loadAppliesRecord();
    void caption_data();
    void caption();
    void connectsAndShowsReceivedText();
    void failedConnectLeavesDisconnected();
    void exitKeepsStateOperatorFreesSlot();
    void activationSwitchesKind();
    void minimisedLoadKeepsCurrentTerminal();
    void snapFitsScreen();
    void fontChangeKeepsText();
    void translationChangeRedrawsHistory();

private:
    frmCommWindow *open();
    frmEditWindow *openEdit();

    std::unique_ptr<QMdiArea> m_area;
    FakeMain m_main;
    QStringList m_messages;
};

// resetGlobals runs first so no slot or record leaks from an earlier test; each box is logged as
// "style|text" and answered OK, so a test can count boxes and read their text.
void TestCommWindow::init()
{
    resetGlobals();
    G().Main = &m_main;
    m_main.activated.clear();
    m_messages.clear();
    setMsgBoxResponder([this](const MsgBoxRequest &r) {
        m_messages << QStringLiteral("%1|%2").arg(r.style).arg(r.text);
        return int(mb::OK);
    });
    m_area = std::make_unique<QMdiArea>();
    m_area->resize(1000, 800);
    m_area->show();
}

// The area is reset before the globals, so its sub-windows are deleted while their slot records
// still exist.
void TestCommWindow::cleanup()
{
    setMsgBoxResponder({});
    m_area.reset();
    resetGlobals();
}

frmCommWindow *TestCommWindow::open()
{
    // The first call in a test gives slot 1 and the second gives slot 2, as loadAppliesRecord
    // checks; the window is in CommWindows and in the area before Form_Load runs.
    const short i = New_Comm_Slot();
    auto *w = new frmCommWindow;
    G().CommWindows[i] = w;
    m_area->addSubWindow(w);
    w->Form_Load();
    return w;
}

frmEditWindow *TestCommWindow::openEdit()
{
    const short i = New_Edit_Slot();
    auto *w = new frmEditWindow;
    G().EditWindows[i] = w;
    m_area->addSubWindow(w);
    w->Form_Load();
    return w;
}

void TestCommWindow::loadAppliesRecord()
{
    CommRec &tpl = G().CommDocs[0];
    tpl.Left = 600;
    tpl.Top = 450;
    tpl.Width = 7200;
    tpl.Height = 5400;
    tpl.Rows = 20;
    tpl.Columns = 50;
    tpl.ScrollRows = 100;
    tpl.Backcolor = 1;
    tpl.Forecolor = 14;
    tpl.Bold = vbTrue;
    tpl.Settings = QStringLiteral("19200,N,8,1");
    tpl.Device = 1;
    tpl.CANInterface = vbFalse;
    open();
    frmCommWindow *w = open();   // slot 2: cascaded, port 2

    QCOMPARE(w->recordIndex(), 2);
    // The second window is cascaded 350 twips on each axis from the template: 600 + 350 = 950 and
    // 450 + 350 = 800, while its size stays 7200 by 5400 twips.
    QCOMPARE(w->frame()->geometry(), Twips::forWidget(w).toPx(600 + 350, 450 + 350, 7200, 5400));
    TermScreen *s = w->pdqComm;
    QCOMPARE(s->Rows(), 20);
    QCOMPARE(s->Columns(), 50);
    QCOMPARE(s->ScrollRows(), 100);
    QCOMPARE(s->BackColorIndex(), 1);
    QCOMPARE(s->ForeColorIndex(), 14);
    QVERIFY(s->FontBold());
    // The port number follows the slot, 2, and the comm panel joins it with the baud rate from
    // Settings as "2 : 19200".
    QCOMPARE(w->port()->PortNumber(), 2);
    QCOMPARE(w->port()->Settings(), QStringLiteral("19200,N,8,1"));
    QVERIFY(!w->portOpen());
    QCOMPARE(w->panelText(QStringLiteral("connect")), QStringLiteral("Disconnected "));
    QCOMPARE(w->panelText(QStringLiteral("comm")), QStringLiteral("2 : 19200"));
    QCOMPARE(w->panelText(QStringLiteral("device")), QStringLiteral(" uTavo"));
    // CANInterface set to vbFalse leaves the can panel disabled.
    QVERIFY(!w->panel(QStringLiteral("can"))->isEnabled());
    QCOMPARE(w->panel(QStringLiteral("msg"))->toolTip(), QStringLiteral("Messages"));
    QCOMPARE(G().ActiveKind, 2);
    QCOMPARE(G().CurCommIdx, 2);
    QVERIFY(m_main.activated.contains(2));
    // The screen's frame sits above the function keys, inside the window.
    QVERIFY(w->picComm->geometry().bottom() < w->sspTerminal->geometry().top());
    QVERIFY(w->sspTerminal->geometry().bottom() < w->sbrTerminal->geometry().top());
    // Button 5 starts one pixel below the bottom of button 0, so the function keys from index 5 on
    // form a second row.
    QCOMPARE(w->cmdFunc.at(5)->y(), w->cmdFunc.at(0)->geometry().bottom() + 1);
}

void TestCommWindow::caption_data()
{
    QTest::addColumn<bool>("autoName");
    QTest::addColumn<bool>("keys");
    QTest::addColumn<QString>("expect");
    // With AutoName set, the Name is ignored and the caption is "Terminal" plus the slot number;
    // FKeyEn appends the function key group to a named caption.
    QTest::newRow("auto") << true << false << "Terminal 1";
    QTest::newRow("named") << false << false << "Lab bench";
    QTest::newRow("named, keys") << false << true << "Lab bench :: Function Key Group Number 1";
}

void TestCommWindow::caption()
{
    QFETCH(bool, autoName);
    QFETCH(bool, keys);
    QFETCH(QString, expect);
    G().CommDocs[0].AutoName = autoName ? vbTrue : vbFalse;
    G().CommDocs[0].FKeyEn = keys ? vbTrue : vbFalse;
    G().CommDocs[0].Name = QStringLiteral("Lab bench");
    frmCommWindow *w = open();
    QCOMPARE(w->caption(), expect);
    QCOMPARE(w->frame()->windowTitle(), expect);
}

void TestCommWindow::connectsAndShowsReceivedText()
{
    // Slot 1's port path is pointed at the simulator's pty, and Connected in the template makes
    // Form_Load open the port, with no message box.
    DevsimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    G().Ports.setPath(1, sim.ptyPath());
    G().CommDocs[0].Connected = vbTrue;
    frmCommWindow *w = open();
    QVERIFY(w->portOpen());
    QCOMPARE(w->panelText(QStringLiteral("connect")), QStringLiteral("Connected "));
    QVERIFY(m_messages.isEmpty());

    QVERIFY(w->port()->Output("abcdef\r"));
    // QTRY_VERIFY keeps the event loop running until the text sent out comes back onto the screen.
    QTRY_VERIFY(w->pdqComm->ScreenText().contains(QStringLiteral("abcdef")));

    // The operator closes it: the port closes and the slot is free.
    QPointer<PDQComm> port = w->port();
    w->frame()->close();
    // The port may already be deleted once the frame closes, so the QPointer is checked for null
    // first.
    QVERIFY(!port || !port->PortOpen());
    // An operator close frees the slot (State -1) but keeps Connected.
    QCOMPARE(G().CommDocs[1].State, -1);
    QCOMPARE(G().CommDocs[1].Connected, vbTrue);   // reconnects next time
}

void TestCommWindow::failedConnectLeavesDisconnected()
{
    // The path cannot be opened, so the window clears Connected in its record and shows exactly
    // one Information box with the port's error text.
    G().Ports.setPath(1, QStringLiteral("/nonexistent/qmx-tty"));
    G().CommDocs[0].Connected = vbTrue;
    frmCommWindow *w = open();
    QVERIFY(!w->portOpen());
    QCOMPARE(G().CommDocs[1].Connected, vbFalse);
    QCOMPARE(w->panelText(QStringLiteral("connect")), QStringLiteral("Disconnected "));
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first(), QStringLiteral("%1|%2").arg(mb::Information).arg(w->port()->ErrorDescription()));
    QVERIFY(!w->port()->ErrorDescription().isEmpty());
}

void TestCommWindow::exitKeepsStateOperatorFreesSlot()
{
    frmCommWindow *a = open();
    frmCommWindow *b = open();
    frmCommWindow *c = open();
    // a is closed by the operator, while b (minimised) and c (normal) are closed for exit; exit
    // keeps State as 1 for minimised and 0 for normal.
    b->frame()->showMinimized();
    a->frame()->close();
    QCOMPARE(G().CommDocs[1].State, -1);
    QVERIFY(!G().CommWindows[1]);
    for (frmCommWindow *w : {b, c})
        w->setClosingForExit(true);
    m_area->closeAllSubWindows();
    QCOMPARE(G().CommDocs[2].State, 1);
    QCOMPARE(G().CommDocs[3].State, 0);
    // The next terminal reuses the freed slot.
    QCOMPARE(iFind_Next(2), 1);
}

void TestCommWindow::activationSwitchesKind()
{
    frmCommWindow *t1 = open();
    frmCommWindow *t2 = open();
    frmEditWindow *e = openEdit();
    // The edit window opened last is active, so the active kind is 1; terminals are kind 2.
    QCOMPARE(G().ActiveKind, 1);

    m_main.activated.clear();
    m_area->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(t1->frame()));
    QCOMPARE(G().ActiveKind, 2);
    QCOMPARE(G().CurCommIdx, 1);
    m_area->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(e->frame()));
    QCOMPARE(G().ActiveKind, 1);
    QCOMPARE(G().CurEditIdx, 1);
    QCOMPARE(G().CurCommIdx, 1);   // the terminal stays current for transfers
    m_area->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(t2->frame()));
    QCOMPARE(G().ActiveKind, 2);
    QCOMPARE(G().CurCommIdx, 2);
    // Only three kinds are logged because the list was cleared after the windows opened.
    QCOMPARE(m_main.activated, (QList<short>{2, 1, 2}));
}

void TestCommWindow::minimisedLoadKeepsCurrentTerminal()
{
    open();
    // State 1 in the template makes the next window load minimised; CurCommIdx stays on slot 1,
    // the terminal opened earlier.
    G().CommDocs[0].State = 1;
    G().CommDocs[0].Rows = 12;
    frmCommWindow *w = open();
    QVERIFY(w->frame()->isMinimized());
    QCOMPARE(w->pdqComm->Rows(), 12);   // set up before it went to an icon
    QCOMPARE(G().ActiveKind, 2);
    QCOMPARE(G().CurCommIdx, 1);
    w->frame()->close();
    QCOMPARE(G().CommDocs[2].State, -1);
}

void TestCommWindow::snapFitsScreen()
{
    // These sizes leave the screen frame at a negative y until Size_Comm_Window(1) fits the frame
    // to the screen and stores the new size, in twips, in record 1.
    G().CommDocs[0].Width = 3000;   // far too small for the screen
    G().CommDocs[0].Height = 2500;
    frmCommWindow *w = open();
    QVERIFY(w->picComm->y() < 0);
    Size_Comm_Window(1);
    QVERIFY(w->picComm->y() >= 0);
    QVERIFY(w->picComm->geometry().right() < w->width());
    QVERIFY(w->pdqComm->geometry().right() < w->picComm->width());
    // The new size is the window's normal placement now.
    const Twips tw = Twips::forWidget(w);
    QCOMPARE(tw.toPxX(G().CommDocs[1].Width), w->frame()->width());
    QCOMPARE(tw.toPxY(G().CommDocs[1].Height), w->frame()->height());

    // A minimised terminal is left alone.
    w->frame()->showMinimized();
    const QSize before = w->frame()->size();
    Size_Comm_Window(1);
    QCOMPARE(w->frame()->size(), before);
    // ...and so are its settings, until it is restored.
    G().CommDocs[1].Rows = 10;
    // While minimised, Set_Terminal(3) keeps the earlier 32 rows instead of taking the record's
    // 10.
    w->Set_Terminal(3);
    QCOMPARE(w->pdqComm->Rows(), 32);
}

void TestCommWindow::fontChangeKeepsText()
{
    G().CommDocs[0].Rows = 4;
    G().CommDocs[0].Columns = 20;
    frmCommWindow *w = open();
    TermScreen *s = w->pdqComm;
    // Six lines on four rows push "one" and "two" into the scroll-back.
    s->WriteText("one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix");
    const QString screen = s->ScreenText();
    const QString scrollBack = s->ScrollBackText();
    QCOMPARE(scrollBack, QStringLiteral("one\r\ntwo\r\n"));
    const int row = s->CursorRow(), col = s->CursorColumn();

    G().CommDocs[1].Size = 14;
    G().CommDocs[1].Italic = vbTrue;
    // Changing only the font must keep the screen text, the scroll-back and the cursor position.
    w->Set_Terminal(1);
    QCOMPARE(s->DisplayFont().pointSizeF(), 14.0);
    QVERIFY(s->FontItalic());
    QCOMPARE(s->ScreenText(), screen);
    QCOMPARE(s->ScrollBackText(), scrollBack);
    QCOMPARE(s->CursorRow(), row);
    QCOMPARE(s->CursorColumn(), col);
}

void TestCommWindow::translationChangeRedrawsHistory()
{
    G().CommDocs[0].Rows = 4;
    G().CommDocs[0].Columns = 20;
    frmCommWindow *w = open();
    // The history limit tracks the screen size: 80 at 4 rows by 20 columns, and 96 once the
    // columns rise to 24.
    QCOMPARE(w->receivePath().historyLimit(), 80);
    w->receivePath().receive(QByteArray("\x1b[2JA\r\nB"));
    QCOMPARE(w->pdqComm->ScreenText().trimmed(), QStringLiteral("A\r\nB"));

    CommRec &rec = G().CommDocs[1];
    // ControlHEX redraws the kept history with control bytes shown as <hh>, so ESC, CR and LF
    // become <1B>, <0D> and <0A>.
    rec.ControlHEX = 1;
    w->Set_Terminal(1);
    QCOMPARE(w->pdqComm->ScreenText().trimmed(), QStringLiteral("<1B>[2JA<0D><0A>B"));
    // What was received stays as it came.
    QCOMPARE(w->receivePath().history(), QByteArray("\x1b[2JA\r\nB"));

    rec.Columns = 24;
    w->Set_Terminal(3);
    QCOMPARE(w->receivePath().historyLimit(), 96);
    // Clearing empties both the received history and the screen.
    w->Clear_Comm_Window();
    QVERIFY(w->receivePath().history().isEmpty());
    QVERIFY(w->pdqComm->ScreenText().trimmed().isEmpty());
}

QTEST_MAIN(TestCommWindow)
#include "tst_commwindow.moc"
