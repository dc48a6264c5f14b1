/*
 * Tests the terminal child window frmCommWindow: how it loads its settings record and connects its
 * serial port, and how it handles keys, mouse, clipboard and drops. It also covers the status
 * panels and function keys, and what the window saves or keeps on close. Settings go into the
 * template record G().CommDocs[0] before a window opens; the first window then owns slot 1, so
 * checks read G().CommDocs[1] or recordIndex(). Port 1 is the far end of a pseudo-terminal, so
 * bytes the terminal sends can be read back with PtyPeer::received, and a fake pace clock records
 * waits instead of sleeping. Message boxes and file dialogs are answered by responders set in each
 * test.
 */
#include "commwindow.h"
#include "processstate.h"
#include "devsimprocess.h"
#include "documents.h"
#include "editwindow.h"
#include "filedialogs.h"
#include "helpers.h"
#include "mainwindow.h"
#include "msgbox.h"
#include "pdqcomm.h"
#include "sendfakes.h"
#include "terminalshared.h"
#include "sourceview.h"
#include "termscreen.h"
#include "twips.h"

#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using namespace qmx;
using qmx::test::DevsimProcess;

namespace {

// Stands in for the main window: it records each activation, options page and group menu request
// instead of acting on it.
struct FakeMain : MainWindowApi {
    QList<ChildKind> activated;
    QList<OptionsPage> optionPages;
    QStringList groupItems;
    int groupCurrent = -1;
    void File_Save_As() override {}
    void Child_Activated(ChildKind kind) override { activated.append(kind); }
    void Get_Options(OptionsPage page) override { optionPages.append(page); }
    void showGroupMenu(const QPoint &, const QStringList &items, int current) override
    {
        groupItems = items;
        groupCurrent = current;
    }
};

// The far end of a pseudo-terminal: the terminal's port opens the other end
// and the test reads what it wrote.
class PtyPeer {
public:
    PtyPeer()
    {
        // Opens the master side of a new pseudo-terminal. If grant, unlock or non-blocking mode
        // fails, the descriptor is closed and ok() returns false.
        m_fd = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_fd >= 0 && (grantpt(m_fd) != 0 || unlockpt(m_fd) != 0 || fcntl(m_fd, F_SETFL, O_NONBLOCK) != 0)) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~PtyPeer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // The object owns the descriptor, so copying is not allowed.
    PtyPeer(const PtyPeer &) = delete;
    PtyPeer &operator=(const PtyPeer &) = delete;
    bool ok() const { return m_fd >= 0; }
    // The name of the slave side, which the terminal's port opens.
    QString path() const { return m_fd >= 0 ? QString::fromLocal8Bit(ptsname(m_fd)) : QString(); }
    // Everything received so far.
    QByteArray received()
    {
        // Reads until nothing more is waiting and returns every byte received since construction,
        // not only the new ones.
        char buf[256];
        for (ssize_t n; m_fd >= 0 && (n = ::read(m_fd, buf, sizeof buf)) > 0;)
            m_got.append(buf, n);
        return m_got;
    }

private:
    int m_fd = -1;
    QByteArray m_got;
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
    void sendFailuresAreShown();
    void exitKeepsStateOperatorFreesSlot();
    void activationSwitchesKind();
    void minimisedLoadKeepsCurrentTerminal();
    void snapFitsScreen();
    void fontChangeKeepsText();
    void translationChangeRedrawsHistory();
    void screenKeysScrollAndAreNotSent_data();
    void screenKeysScrollAndAreNotSent();
    void clipboardKeys_data();
    void clipboardKeys();
    void pasteKeys_data();
    void pasteKeys();
    void dropSendsEditorSelectionWithLfLineEnds();
    void contextMenuShowsTerminalItems_data();
    void contextMenuShowsTerminalItems();
    void statusPanelClicks();
    void groupMenuSwitchesGroup();
    void stopwatchKeyShowsSeconds();
    void closeAsksToSaveContents_data();
    void closeAsksToSaveContents();
    void fileOpenWithoutPortAborts();
    void mainWindowCopiesAndFollowsCapture();
    void lentPortIsShown();

private:
    frmCommWindow *open();
    frmEditWindow *openEdit();
    // Port 1 is the far end of m_pty; no pacing delays.
    frmCommWindow *openConnected();
    // The real main window, shown and active, with a terminal in it.
    frmCommWindow *openInMain(bool connected);

    std::unique_ptr<QMdiArea> m_area;
    std::unique_ptr<mdiTavo_Term> m_shell;
    std::unique_ptr<PtyPeer> m_pty;
    qmx::test::FakePaceClock m_clock;
    FakeMain m_main;
    QStringList m_messages;
    QList<MsgBoxRequest> m_boxes;
    std::function<int(const MsgBoxRequest &)> m_reply;
    QTemporaryDir m_dir;
};

void TestCommWindow::init()
{
    test::resetProcessState();
    // The pointer is set before m_main is reassigned; the assignment resets the same object, so
    // the pointer stays valid.
    G().Main = &m_main;
    m_main = FakeMain();
    m_messages.clear();
    m_boxes.clear();
    m_reply = nullptr;
    setMsgBoxResponder([this](const MsgBoxRequest &r) {
        // Kept as "style|text" so tests can compare style and text in one string.
        m_messages << QStringLiteral("%1|%2").arg(r.style).arg(r.text);
        m_boxes << r;
        // Answered by the test's m_reply when it is set, otherwise with OK.
        return m_reply ? m_reply(r) : int(mb::OK);
    });
    m_clock = qmx::test::FakePaceClock();
    // Pacing waits go to the fake clock, which records them instead of sleeping.
    frmCommWindow::setPaceClock(&m_clock);
    m_pty = std::make_unique<PtyPeer>();
    QVERIFY(m_pty->ok());
    G().Ports.setPath(1, m_pty->path());
    // Cleared so clipboard tests start without earlier text.
    QGuiApplication::clipboard()->clear();
    m_area = std::make_unique<QMdiArea>();
    m_area->resize(1000, 800);
    m_area->show();
}

void TestCommWindow::cleanup()
{
    // The main window goes first, then the MDI area with its terminals, then the pseudo-terminal
    // they may still hold open.
    m_shell.reset();
    m_area.reset();
    m_pty.reset();
    test::resetProcessState();
}

frmCommWindow *TestCommWindow::open()
{
    const short i = New_Comm_Slot();
    auto *w = new frmCommWindow(i);
    G().CommWindows[i] = w;
    m_area->addSubWindow(w);
    // Form_Load applies the record to the window, so any record change a test needs must be made
    // before open().
    w->Form_Load();
    return w;
}

frmCommWindow *TestCommWindow::openConnected()
{
    // With Connected set on the template, the new window opens port 1 at load; zero delays keep
    // sending immediate.
    G().CommDocs[0].Connected = vbTrue;
    G().CommDocs[0].CharDelay = 0;
    G().CommDocs[0].LineDelay = 0;
    frmCommWindow *w = open();
    // Returns nullptr when the port did not open, so callers check the result with QVERIFY.
    return w->portOpen() ? w : nullptr;
}

frmCommWindow *TestCommWindow::openInMain(bool connected)
{
    G().CommDocs[0].Connected = connected ? vbTrue : vbFalse;
    m_shell = std::make_unique<mdiTavo_Term>();
    m_shell->show();
    m_shell->activateWindow();
    // Menu shortcuts and key focus need the main window to be active; returns nullptr if it never
    // becomes active.
    if (!QTest::qWaitForWindowActive(m_shell.get()))
        return nullptr;
    // LoadNewComm returns 0 when no terminal was made.
    const short i = m_shell->LoadNewComm();
    auto *w = i ? qobject_cast<frmCommWindow *>(G().CommWindows.at(i).data()) : nullptr;
    if (w)
        w->termScreen()->setFocus();
    // Also returns nullptr when the port state differs from the one asked for.
    return w && w->portOpen() == connected ? w : nullptr;
}

frmEditWindow *TestCommWindow::openEdit()
{
    const short i = New_Edit_Slot();
    auto *w = new frmEditWindow(i);
    // The same steps as open(), for an editor child.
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
    // The second terminal takes slot 2. Its frame is cascaded 350 twips from the record's
    // position, and its port number follows the slot.
    frmCommWindow *w = open();   // slot 2: cascaded, port 2

    QCOMPARE(w->recordIndex(), 2);
    QCOMPARE(w->frame()->geometry(), Twips::forWidget(w).toPx(600 + 350, 450 + 350, 7200, 5400));
    TermScreen *s = w->termScreen();
    QCOMPARE(s->Rows(), 20);
    QCOMPARE(s->Columns(), 50);
    QCOMPARE(s->ScrollRows(), 100);
    QCOMPARE(s->BackColorIndex(), 1);
    QCOMPARE(s->ForeColorIndex(), 14);
    QVERIFY(s->FontBold());
    QCOMPARE(w->session()->serialPort()->PortNumber(), 2);
    QCOMPARE(w->session()->serialPort()->Settings(), QStringLiteral("19200,N,8,1"));
    QVERIFY(!w->portOpen());
    QCOMPARE(w->panelText(QStringLiteral("connect")), QStringLiteral("Disconnected "));
    QCOMPARE(w->panelText(QStringLiteral("comm")), QStringLiteral("2 : 19200"));
    QCOMPARE(w->panelText(QStringLiteral("device")), QStringLiteral(" uTavo"));
    // The CAN panel is disabled because CANInterface is off.
    QVERIFY(!w->panel(QStringLiteral("can"))->isEnabled());
    QCOMPARE(w->panel(QStringLiteral("msg"))->toolTip(), QStringLiteral("Messages"));
    QCOMPARE(G().ActiveKind, ChildKind::Terminal);
    QCOMPARE(G().CurCommIdx, 2);
    QVERIFY(m_main.activated.contains(ChildKind::Terminal));
    // The screen's frame sits above the function keys, inside the window.
    QVERIFY(w->findChild<QFrame *>(QStringLiteral("picComm"))->geometry().bottom() < w->findChild<QFrame *>(QStringLiteral("sspTerminal"))->geometry().top());
    QVERIFY(w->findChild<QFrame *>(QStringLiteral("sspTerminal"))->geometry().bottom() < w->findChild<QStatusBar *>(QStringLiteral("sbrTerminal"))->geometry().top());
    // cmdFunc_5 starts directly below cmdFunc_0, with no gap.
    QCOMPARE(w->findChild<QPushButton *>(QStringLiteral("cmdFunc_5"))->y(), w->findChild<QPushButton *>(QStringLiteral("cmdFunc_0"))->geometry().bottom() + 1);
}

void TestCommWindow::caption_data()
{
    QTest::addColumn<bool>("autoName");
    QTest::addColumn<bool>("keys");
    QTest::addColumn<QString>("expect");
    QTest::newRow("auto") << true << false << "Terminal 1";
    QTest::newRow("named") << false << false << "Lab bench";
    // A named terminal with function keys adds the current group to its caption.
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
    // A device simulator on its own pseudo-terminal; text written to the port comes back and shows
    // on the screen.
    DevsimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    G().Ports.setPath(1, sim.ptyPath());
    G().CommDocs[0].Connected = vbTrue;
    frmCommWindow *w = open();
    QVERIFY(w->portOpen());
    QCOMPARE(w->panelText(QStringLiteral("connect")), QStringLiteral("Connected "));
    // A good connect shows no message box.
    QVERIFY(m_messages.isEmpty());

    QVERIFY(w->session()->serialPort()->Output("abcdef\r"));
    QTRY_VERIFY(w->termScreen()->ScreenText().contains(QStringLiteral("abcdef")));

    // The operator closes it: the port closes and the slot is free.
    QPointer<PDQComm> port = w->session()->serialPort();
    w->frame()->close();
    QVERIFY(!port || !port->PortOpen());
    // State -1 marks the slot free; Connected stays on, so the next terminal in that slot connects
    // again.
    QCOMPARE(G().CommDocs[1].State, -1);
    QCOMPARE(G().CommDocs[1].Connected, vbTrue);   // reconnects next time
}

void TestCommWindow::failedConnectLeavesDisconnected()
{
    // A path that cannot exist makes the open fail.
    G().Ports.setPath(1, QStringLiteral("/nonexistent/qmx-tty"));
    G().CommDocs[0].Connected = vbTrue;
    frmCommWindow *w = open();
    QVERIFY(!w->portOpen());
    // The failed connect turns off Connected in the record.
    QCOMPARE(G().CommDocs[1].Connected, vbFalse);
    QCOMPARE(w->panelText(QStringLiteral("connect")), QStringLiteral("Disconnected "));
    QCOMPARE(m_messages.size(), 1);
    // Exactly one Information box, carrying the port's own error text, which is not empty.
    QCOMPARE(m_messages.first(), QStringLiteral("%1|%2").arg(mb::Information).arg(w->session()->serialPort()->ErrorDescription()));
    QVERIFY(!w->session()->serialPort()->ErrorDescription().isEmpty());
}

void TestCommWindow::sendFailuresAreShown()
{
    frmCommWindow *w = openConnected();
    QVERIFY(w);
    // The port goes while the terminal still means to be connected: a typed
    // character cannot go out, the terminal disconnects and says so.
    w->session()->serialPort()->SetPortOpen(false);
    QTest::keyClick(w->termScreen(), Qt::Key_X);
    QCOMPARE(G().CommDocs[1].Connected, vbFalse);
    QCOMPARE(m_messages, QStringList{QStringLiteral("%1|Comm Port Error").arg(mb::Critical)});
    // Paced text that fails shows the port's own words.
    m_messages.clear();
    // Emitted directly, as the send path does when a paced text send fails.
    emit w->session()->sendPath()->sendFailed(SendFailure::Text, QStringLiteral("Input/output error"));
    QCOMPARE(m_messages, QStringList{QStringLiteral("%1|Input/output error").arg(mb::Information)});
}

void TestCommWindow::exitKeepsStateOperatorFreesSlot()
{
    frmCommWindow *a = open();
    frmCommWindow *b = open();
    frmCommWindow *c = open();
    // b is minimised so that its kept state differs from c's.
    b->frame()->showMinimized();
    a->frame()->close();
    QCOMPARE(G().CommDocs[1].State, -1);
    QVERIFY(!G().CommWindows[1]);
    // The remaining windows are marked as closing for program exit, so their slots are kept.
    for (frmCommWindow *w : {b, c})
        w->setClosingForExit(true);
    m_area->closeAllSubWindows();
    // At exit the minimised window keeps State 1 and the normal one keeps 0; the slot closed by
    // the operator is -1.
    QCOMPARE(G().CommDocs[2].State, 1);
    QCOMPARE(G().CommDocs[3].State, 0);
    // The next terminal reuses the freed slot.
    QCOMPARE(iFind_Next(ChildKind::Terminal), 1);
}

void TestCommWindow::activationSwitchesKind()
{
    frmCommWindow *t1 = open();
    frmCommWindow *t2 = open();
    frmEditWindow *e = openEdit();
    // The last window opened, an editor, is the active one.
    QCOMPARE(G().ActiveKind, ChildKind::Edit);

    m_main.activated.clear();
    m_area->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(t1->frame()));
    QCOMPARE(G().ActiveKind, ChildKind::Terminal);
    QCOMPARE(G().CurCommIdx, 1);
    m_area->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(e->frame()));
    QCOMPARE(G().ActiveKind, ChildKind::Edit);
    QCOMPARE(G().CurEditIdx, 1);
    QCOMPARE(G().CurCommIdx, 1);   // the terminal stays current for transfers
    m_area->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(t2->frame()));
    QCOMPARE(G().ActiveKind, ChildKind::Terminal);
    QCOMPARE(G().CurCommIdx, 2);
    // Each switch reports its kind to the main window once per activation.
    QCOMPARE(m_main.activated, (QList<ChildKind>{ChildKind::Terminal, ChildKind::Edit, ChildKind::Terminal}));
}

void TestCommWindow::minimisedLoadKeepsCurrentTerminal()
{
    open();
    // State 1 in the template makes the next window load minimised.
    G().CommDocs[0].State = 1;
    G().CommDocs[0].Rows = 12;
    frmCommWindow *w = open();
    QVERIFY(w->frame()->isMinimized());
    QCOMPARE(w->termScreen()->Rows(), 12);   // set up before it went to an icon
    QCOMPARE(G().ActiveKind, ChildKind::Terminal);
    // Loading minimised does not make the window current, so terminal 1 stays current.
    QCOMPARE(G().CurCommIdx, 1);
    w->frame()->close();
    QCOMPARE(G().CommDocs[2].State, -1);
}

void TestCommWindow::snapFitsScreen()
{
    G().CommDocs[0].Width = 3000;   // far too small for the screen
    G().CommDocs[0].Height = 2500;
    frmCommWindow *w = open();
    // A window this small pushes the screen frame above its top edge.
    QVERIFY(w->findChild<QFrame *>(QStringLiteral("picComm"))->y() < 0);
    // Size_Comm_Window(1) grows window 1 to fit its screen frame, with the screen inside the
    // frame.
    Size_Comm_Window(1);
    QVERIFY(w->findChild<QFrame *>(QStringLiteral("picComm"))->y() >= 0);
    QVERIFY(w->findChild<QFrame *>(QStringLiteral("picComm"))->geometry().right() < w->width());
    QVERIFY(w->termScreen()->geometry().right() < w->findChild<QFrame *>(QStringLiteral("picComm"))->width());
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
    // Set_Terminal on a minimised window does not apply the new row count.
    w->Set_Terminal(TerminalChange::Display | TerminalChange::Connection);
    QCOMPARE(w->termScreen()->Rows(), 32);
}

void TestCommWindow::fontChangeKeepsText()
{
    G().CommDocs[0].Rows = 4;
    G().CommDocs[0].Columns = 20;
    frmCommWindow *w = open();
    TermScreen *s = w->termScreen();
    // Six lines on four rows put "one" and "two" into the scroll-back.
    s->WriteText("one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix");
    const QString screen = s->ScreenText();
    const QString scrollBack = s->ScrollBackText();
    QCOMPARE(scrollBack, QStringLiteral("one\r\ntwo\r\n"));
    const int row = s->CursorRow(), col = s->CursorColumn();

    G().CommDocs[1].Size = 14;
    G().CommDocs[1].Italic = vbTrue;
    // Display changes rebuild the font but keep the scroll-back, the screen and the cursor.
    w->Set_Terminal(TerminalChange::Display);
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
    // The history limit is rows times columns: 4 × 20 = 80 here, and later 4 × 24 = 96.
    QCOMPARE(w->session()->receivePath().historyLimit(), 80);
    // Bytes given to the receive path are interpreted, so the escape sequence clears the screen
    // before A and B.
    w->session()->receivePath().receive(QByteArray("\x1b[2JA\r\nB"));
    QCOMPARE(w->termScreen()->ScreenText().trimmed(), QStringLiteral("A\r\nB"));

    CommRec &rec = G().CommDocs[1];
    // ControlHEX shows control bytes as <hex> text; applying it redraws the screen from the
    // received history.
    rec.ControlHEX = 1;
    w->Set_Terminal(TerminalChange::Display);
    QCOMPARE(w->termScreen()->ScreenText().trimmed(), QStringLiteral("<1B>[2JA<0D><0A>B"));
    // What was received stays as it came.
    QCOMPARE(w->session()->receivePath().history(), QByteArray("\x1b[2JA\r\nB"));

    rec.Columns = 24;
    w->Set_Terminal(TerminalChange::Display | TerminalChange::Connection);
    QCOMPARE(w->session()->receivePath().historyLimit(), 96);
    // Clearing the window empties the history as well as the screen.
    w->Clear_Comm_Window();
    QVERIFY(w->session()->receivePath().history().isEmpty());
    QVERIFY(w->termScreen()->ScreenText().trimmed().isEmpty());
}

// 24 lines on a 4-row screen: 20 of them in the scroll-back; at the bottom
// the view's top line is 20.
void TestCommWindow::screenKeysScrollAndAreNotSent_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<bool>("fromTop");
    QTest::addColumn<int>("expectTop");
    const int ctrl = Qt::ControlModifier;
    // Up and Down move one line and the Page keys one screen of 4 rows; Ctrl+Home and Ctrl+End go
    // to the top and bottom. End, Left and Right do not scroll.
    QTest::newRow("up") << int(Qt::Key_Up) << 0 << false << 19;
    QTest::newRow("down at the bottom") << int(Qt::Key_Down) << 0 << false << 20;
    QTest::newRow("page up") << int(Qt::Key_PageUp) << 0 << false << 16;
    QTest::newRow("ctrl+home") << int(Qt::Key_Home) << ctrl << false << 0;
    QTest::newRow("down") << int(Qt::Key_Down) << 0 << true << 1;
    QTest::newRow("page down") << int(Qt::Key_PageDown) << 0 << true << 4;
    QTest::newRow("ctrl+end") << int(Qt::Key_End) << ctrl << true << 20;
    QTest::newRow("end") << int(Qt::Key_End) << 0 << true << 0;
    QTest::newRow("left") << int(Qt::Key_Left) << 0 << true << 0;
    QTest::newRow("right") << int(Qt::Key_Right) << 0 << true << 0;
}

void TestCommWindow::screenKeysScrollAndAreNotSent()
{
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(bool, fromTop);
    QFETCH(int, expectTop);
    G().CommDocs[0].Rows = 4;
    G().CommDocs[0].ScrollRows = 100;
    frmCommWindow *w = openConnected();
    QVERIFY(w);
    QStringList lines;
    for (int i = 1; i <= 24; ++i)
        lines << QStringLiteral("L%1").arg(i);
    w->termScreen()->WriteText(lines.join(QStringLiteral("\r\n")).toLatin1());
    // 24 lines on 4 rows leave 20 in the scroll-back.
    QCOMPARE(w->termScreen()->scrollBackCount(), 20);
    if (fromTop)
        w->termScreen()->scrollToTop();
    QCOMPARE(w->termScreen()->topLine(), fromTop ? 0 : 20);

    QTest::keyClick(w->termScreen(), Qt::Key(key), Qt::KeyboardModifiers(mods));
    QCOMPARE(w->termScreen()->topLine(), expectTop);
    // A character typed after it is all that went out.
    QTest::keyClick(w->termScreen(), Qt::Key_X);
    // Only "x" reaches the port, so the scrolling key itself sent nothing.
    QTRY_COMPARE(m_pty->received(), QByteArray("x"));
}

void TestCommWindow::clipboardKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<bool>("select");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("selectionKept");
    const int ctrl = Qt::ControlModifier;
    const int shift = Qt::ShiftModifier;
    const QString copied = QStringLiteral("one\r\ntwo");
    const QString before = QStringLiteral("before");
    // With a selection, Ctrl+C, Ctrl+Insert and Shift+Delete copy and clear it. Without one,
    // Ctrl+C sends 0x03. Delete clears the selection without copying, and F11 leaves both the
    // clipboard and the selection alone.
    QTest::newRow("ctrl+c copies") << int(Qt::Key_C) << ctrl << true << copied << QByteArray() << false;
    QTest::newRow("ctrl+c breaks") << int(Qt::Key_C) << ctrl << false << before << QByteArray("\x03") << false;
    QTest::newRow("ctrl+insert") << int(Qt::Key_Insert) << ctrl << true << copied << QByteArray() << false;
    QTest::newRow("shift+delete") << int(Qt::Key_Delete) << shift << true << copied << QByteArray() << false;
    QTest::newRow("delete") << int(Qt::Key_Delete) << 0 << true << before << QByteArray() << false;
    QTest::newRow("f11") << int(Qt::Key_F11) << 0 << true << before << QByteArray() << true;
}

// Through the real main window: its menu shortcuts must not take the keys.
void TestCommWindow::clipboardKeys()
{
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(bool, select);
    QFETCH(QString, clipboard);
    QFETCH(QByteArray, sent);
    QFETCH(bool, selectionKept);
    frmCommWindow *w = openInMain(true);
    QVERIFY(w);
    w->termScreen()->WriteText("one  \r\ntwo");
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    if (select) {
        w->termScreen()->SetSelStart(0);
        // Eight characters from the start of the text, across the first line break.
        w->termScreen()->SetSelLength(8);
    }

    QTest::keyClick(w->termScreen(), Qt::Key(key), Qt::KeyboardModifiers(mods));
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
    QCOMPARE(w->termScreen()->SelLength() != 0, selectionKept);
    QTest::keyClick(w->termScreen(), Qt::Key_X);
    // Whatever the key sent comes before the "x" typed after it.
    QTRY_COMPARE(m_pty->received(), sent + "x");
}

void TestCommWindow::pasteKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<bool>("paced");
    // Ctrl+V sends with character and line delays; Shift+Insert sends at once.
    QTest::newRow("ctrl+v: line delays") << int(Qt::Key_V) << int(Qt::ControlModifier) << true;
    QTest::newRow("shift+insert: at once") << int(Qt::Key_Insert) << int(Qt::ShiftModifier) << false;
}

void TestCommWindow::pasteKeys()
{
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(bool, paced);
    frmCommWindow *w = openInMain(true);
    QVERIFY(w);
    G().CommDocs[w->recordIndex()].CharDelay = 5;
    G().CommDocs[w->recordIndex()].LineDelay = 50;
    // The clipboard mixes CR and LF, so the recorded waits show which one the line delay follows.
    QGuiApplication::clipboard()->setText(QStringLiteral("a\rb\nc"));
    // Five characters, each followed by a wait: 5 ms after a, 50 + 10 = 60 ms after the CR, then 5
    // ms each after b, LF and c.
    QTest::keyClick(w->termScreen(), Qt::Key(key), Qt::KeyboardModifiers(mods));
    QTRY_COMPARE(m_pty->received(), QByteArray("a\rb\nc"));
    // The line delay (+10 ms) follows the CR.
    QCOMPARE(m_clock.waits, paced ? (QList<qint32>{5, 60, 5, 5, 5}) : QList<qint32>());
}

void TestCommWindow::dropSendsEditorSelectionWithLfLineEnds()
{
    frmEditWindow *e = openEdit();
    e->editor()->setText(QStringLiteral("x\ny\rz\n"));
    e->editor()->setSelection(0, 0, 1, 2);   // "x\ny\r"
    G().CommDocs[0].CharDelay = 5;
    G().CommDocs[0].LineDelay = 50;
    frmCommWindow *w = open();
    QVERIFY(!w->portOpen());
    QVERIFY(w->acceptDrops());

    // The dragged data says "elsewhere", yet the drop sends the editor's selection.
    QMimeData mime;
    mime.setText(QStringLiteral("elsewhere"));
    // Sends a drag-enter or drop event straight to the window and reports whether it was accepted.
    const auto drag = [&](QEvent::Type type) {
        std::unique_ptr<QDropEvent> ev;
        if (type == QEvent::DragEnter)
            ev = std::make_unique<QDragEnterEvent>(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        else
            ev = std::make_unique<QDropEvent>(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, ev.get());
        return ev->isAccepted();
    };
    // Both are refused while the port is closed.
    QVERIFY(!drag(QEvent::DragEnter));
    QVERIFY(!drag(QEvent::Drop));

    w->Connect_Comm(true);
    QVERIFY(w->portOpen());
    QVERIFY(drag(QEvent::DragEnter));
    QVERIFY(drag(QEvent::Drop));
    // Four characters: 5 ms after x, 60 ms after the LF, then 5 ms after y and after the CR.
    QTRY_COMPARE(m_pty->received(), QByteArray("x\ny\r"));
    // The line delay follows the LF, not the CR.
    QCOMPARE(m_clock.waits, (QList<qint32>{5, 60, 5, 5}));
}

void TestCommWindow::contextMenuShowsTerminalItems_data()
{
    QTest::addColumn<bool>("select");
    QTest::addColumn<bool>("connected");
    QTest::newRow("nothing selected") << false << false;
    QTest::newRow("selection, connected") << true << true;
}

void TestCommWindow::contextMenuShowsTerminalItems()
{
    QFETCH(bool, select);
    QFETCH(bool, connected);
    frmCommWindow *w = openInMain(connected);
    QVERIFY(w);
    w->termScreen()->WriteText("hello");
    if (select)
        w->selectAllText();
    // Every terminal item of the Comm menu, in menu order.
    const QList<CommCmd> all{CommCmd::Copy,          CommCmd::Paste,      CommCmd::SelectAll,
                             CommCmd::ConnectSeparator, CommCmd::Connect,  CommCmd::Disconnect,
                             CommCmd::SnapSeparator, CommCmd::Snap,       CommCmd::Preferences,
                             CommCmd::SavePreferences, CommCmd::SavePreferencesAs};
    const auto visibleItems = [&] {
        QList<CommCmd> out;
        for (const CommCmd cmd : all) {
            if (m_shell->action(cmd)->isVisible())
                out << cmd;
        }
        return out;
    };
    QList<CommCmd> shown;
    // These start opposite to the expected values, so the checks fail if the menu never opened.
    bool copy = !select, connectOn = connected, disconnectOn = !connected;
    QObject probe;
    QMenu *menu = m_shell->menu(MainMenu::Comm);
    QObject::connect(menu, &QMenu::aboutToShow, &probe, [&] {
        shown = visibleItems();
        copy = m_shell->action(CommCmd::Copy)->isEnabled();
        connectOn = m_shell->action(CommCmd::Connect)->isEnabled();
        disconnectOn = m_shell->action(CommCmd::Disconnect)->isEnabled();
        // Closed from the event loop, because the menu is still opening inside this handler.
        QTimer::singleShot(0, menu, &QMenu::close);
    });
    // Set to 0 so the check below shows that the right click made this terminal current.
    G().CurCommIdx = 0;
    QTest::mouseClick(w->termScreen()->viewport(), Qt::RightButton, {}, QPoint(10, 10));

    // In the right-click menu Select All is hidden and every other terminal item shows; Copy is
    // enabled only when there is a selection.
    QCOMPARE(shown, (QList<CommCmd>{CommCmd::Copy, CommCmd::Paste, CommCmd::ConnectSeparator, CommCmd::Connect,
                                    CommCmd::Disconnect, CommCmd::SnapSeparator, CommCmd::Snap,
                                    CommCmd::Preferences, CommCmd::SavePreferences, CommCmd::SavePreferencesAs}));
    QCOMPARE(copy, select);
    QCOMPARE(connectOn, !connected);
    QCOMPARE(disconnectOn, connected);
    QCOMPARE(G().CurCommIdx, w->recordIndex());
    // Once the menu has closed, only the edit and preference items stay visible.
    QCOMPARE(visibleItems(), (QList<CommCmd>{CommCmd::Copy, CommCmd::Paste, CommCmd::Preferences,
                                             CommCmd::SavePreferences, CommCmd::SavePreferencesAs}));
    QCOMPARE(m_shell->tbrButton(ToolButton::Copy)->isEnabled(), select);

    // Moving with the right button held drops the selection.
    w->selectAllText();
    const QPointF at(12, 12);
    // The right button is held during the move; no button changes state.
    QMouseEvent move(QEvent::MouseMove, at, w->termScreen()->viewport()->mapToGlobal(at), Qt::NoButton, Qt::RightButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w->termScreen()->viewport(), &move);
    QCOMPARE(w->termScreen()->SelLength(), 0);
}

void TestCommWindow::statusPanelClicks()
{
    G().CommDocs[0].CANInterface = vbTrue;
    frmCommWindow *w = open();
    QVERIFY(!w->portOpen());
    // Double-clicking the connect panel toggles the port.
    QTest::mouseDClick(w->panel(QStringLiteral("connect")), Qt::LeftButton);
    QVERIFY(w->portOpen());
    QCOMPARE(w->panelText(QStringLiteral("connect")), QStringLiteral("Connected "));
    QTest::mouseDClick(w->panel(QStringLiteral("connect")), Qt::LeftButton);
    QVERIFY(!w->portOpen());
    QCOMPARE(w->panelText(QStringLiteral("connect")), QStringLiteral("Disconnected "));

    for (const char *key : {"comm", "device", "can", "capture"})
        QTest::mouseDClick(w->panel(QString::fromLatin1(key)), Qt::LeftButton);
    // Four panels are double-clicked, and the communication settings page is opened three times.
    QCOMPARE(m_main.optionPages, QList<OptionsPage>(3, OptionsPage::CommSettings));

    CommRec &rec = G().CommDocs[1];
    rec.FGroupCt = 3;
    rec.FGroup = 20;
    // FGroup holds ten times the group index, so 20 is the third group, index 2.
    QTest::mouseClick(w->panel(QStringLiteral("group")), Qt::LeftButton);
    // The group menu request carries the record's menu items.
    QCOMPARE(m_main.groupItems, GroupMenuItems(rec));
    QCOMPARE(m_main.groupCurrent, 2);
}

void TestCommWindow::groupMenuSwitchesGroup()
{
    CommRec &tpl = G().CommDocs[0];
    tpl.FKeyEn = vbTrue;
    tpl.FGroupCt = 2;
    // Two named groups; FuncKeys[10] is the first key of the second group.
    tpl.FGrpName = {QStringLiteral("Main"), QStringLiteral("Setup")};
    tpl.FuncKeys.resize(30);
    tpl.FuncKeys[10].Label = QStringLiteral("Home");
    frmCommWindow *w = openInMain(false);
    QVERIFY(w);
    QStringList items;
    QList<bool> checked;
    QObject probe;
    QMenu *groups = m_shell->menu(MainMenu::Groups);
    QObject::connect(groups, &QMenu::aboutToShow, &probe, [&] {
        for (QAction *a : groups->actions()) {
            items << a->text();
            checked << a->isChecked();
        }
        // Closed from the event loop; the second group's action is then triggered as if the
        // operator chose it.
        QTimer::singleShot(0, groups, [this, groups] {
            groups->close();
            m_shell->groupItems().at(1)->trigger();   // the second group
        });
    });
    QTest::mouseClick(w->panel(QStringLiteral("group")), Qt::LeftButton);
    QCOMPARE(items, (QStringList{"Group 1 - Main", "Group 2 - Setup"}));
    QCOMPARE(checked, (QList<bool>{true, false}));
    // The choice is made after the menu closes, so the check retries.
    QTRY_COMPARE(G().CommDocs[w->recordIndex()].FGroup, short(10));
    QCOMPARE(w->panelText(QStringLiteral("group")), QStringLiteral("2 "));
    // The first function key now shows the second group's first label.
    QCOMPARE(w->findChild<QPushButton *>(QStringLiteral("cmdFunc_0"))->text(), QStringLiteral("Home"));

    // Applying the connection settings keeps a group that exists and drops
    // one beyond a lowered group count.
    CommRec &rec = G().CommDocs[w->recordIndex()];
    w->Set_Terminal(TerminalChange::Connection);
    QCOMPARE(rec.FGroup, short(10));
    QCOMPARE(w->panelText(QStringLiteral("group")), QStringLiteral("2 "));
    // With one group, group 2 no longer exists and the record falls back to group 1.
    rec.FGroupCt = 1;
    w->Set_Terminal(TerminalChange::Connection);
    QCOMPARE(rec.FGroup, short(0));
    QCOMPARE(w->panelText(QStringLiteral("group")), QStringLiteral("1 "));
}

void TestCommWindow::stopwatchKeyShowsSeconds()
{
    CommRec &tpl = G().CommDocs[0];
    tpl.FuncKeys.resize(10);
    tpl.FuncKeys[0].Command = QStringLiteral("^t1^p^t0");
    frmCommWindow *w = openConnected();
    QVERIFY(w);
    QStringList during;
    // Called during each pacing wait, to sample the message panel while the key's command runs.
    m_clock.duringWait = [&] {
        during << w->panelText(QStringLiteral("msg")) << w->panel(QStringLiteral("msg"))->toolTip();
    };
    w->cmdFunc_MouseUp(0, Qt::LeftButton);
    // Both samples taken during the wait, panel text and tooltip, read 0.0 Sec.
    QCOMPARE(during, (QStringList{"0.0 Sec", "0.0 Sec"}));
    const QString shown = w->panelText(QStringLiteral("msg"));
    // Afterwards the panel shows seconds to three decimal places, the tooltip matches it, and the
    // stopwatch is off.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d{3} Sec$")).match(shown).hasMatch(), qPrintable(shown));
    QCOMPARE(w->panel(QStringLiteral("msg"))->toolTip(), shown);
    QVERIFY(!w->stopwatchRunning());
}

void TestCommWindow::closeAsksToSaveContents_data()
{
    QTest::addColumn<bool>("text");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("chooseFile");
    QTest::addColumn<bool>("exit");
    QTest::addColumn<bool>("closes");
    // text: the screen has content; answer: the reply to the save question; chooseFile: the file
    // dialog returns a path; exit: the main window is closed instead of the terminal; closes: the
    // terminal is gone afterwards.
    QTest::newRow("yes saves") << true << int(mb::Yes) << true << false << true;
    QTest::newRow("yes, no file chosen") << true << int(mb::Yes) << false << false << false;
    QTest::newRow("no") << true << int(mb::No) << false << false << true;
    QTest::newRow("cancel") << true << int(mb::Cancel) << false << false << false;
    QTest::newRow("empty screen") << false << int(mb::Cancel) << false << false << true;
    QTest::newRow("exit, no") << true << int(mb::No) << false << true << true;
    QTest::newRow("exit, cancel") << true << int(mb::Cancel) << false << true << false;
}

void TestCommWindow::closeAsksToSaveContents()
{
    QFETCH(bool, text);
    QFETCH(int, answer);
    QFETCH(bool, chooseFile);
    QFETCH(bool, exit);
    QFETCH(bool, closes);
    G().CommDocs[0].Rows = 3;
    frmCommWindow *w = openInMain(false);
    QVERIFY(w);
    const short idx = w->recordIndex();
    if (text)
        w->termScreen()->WriteText("one\r\ntwo\r\nthree\r\nfour");
    // The saved file holds the scroll-back, then the screen, then a final CR LF.
    const QString expect = w->termScreen()->ScrollBackText() + w->termScreen()->ScreenText() + QStringLiteral("\r\n");
    const QString path = m_dir.filePath(QStringLiteral("screen.txt"));
    // Removed so that saved.exists() reflects this run only.
    QFile::remove(path);
    setFileDialogRunner([&](const FileDialogRequest &, QWidget *) { return chooseFile ? path : QString(); });
    m_reply = [answer](const MsgBoxRequest &r) {
        // The scroll-back question is always answered Yes; every other box gets the row's answer.
        return r.text == QLatin1String("Include Scroll Back Lines?") ? int(mb::Yes) : answer;
    };

    if (exit)
        m_shell->close();
    else
        w->frame()->close();
    // A closed terminal leaves its slot in G().CommWindows empty.
    QCOMPARE(!G().CommWindows.at(idx), closes);
    // The operator's close frees the slot; at exit the terminal is kept for the next start.
    QCOMPARE(G().CommDocs[idx].State, short(closes && !exit ? -1 : 0));
    // The main window goes only when exiting and the terminal agreed to close.
    QCOMPARE(m_shell->isVisible(), !(exit && closes));
    if (text) {
        QCOMPARE(m_boxes.first().text, QStringLiteral("Save Terminal Contents to a File?"));
        QCOMPARE(m_boxes.first().title, QStringLiteral("Save Comm Screen"));
        QCOMPARE(m_boxes.first().style, mb::YesNoCancel | mb::Question);
    } else {
        // An empty screen closes without asking.
        QVERIFY(m_boxes.isEmpty());
    }
    QFile saved(path);
    // A file is written only for Yes with a chosen path.
    QCOMPARE(saved.exists(), answer == mb::Yes && chooseFile);
    if (saved.open(QIODevice::ReadOnly))
        QCOMPARE(QString::fromLatin1(saved.readAll()), expect);
}

void TestCommWindow::fileOpenWithoutPortAborts()
{
    QVERIFY(openInMain(false));
    // File Open with the terminal disconnected stops with one critical box.
    m_shell->action(FileCmd::Open)->trigger();
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().text, QStringLiteral("Aborting OPEN\r\nCOMM Port is not Connected!"));
    QCOMPARE(m_boxes.first().title, QStringLiteral("Comm Connection"));
    QCOMPARE(m_boxes.first().style, mb::OKOnly | mb::Critical);
}

// The main window's Copy and Select All reach the real terminal (lines
// trimmed on the clipboard), and its Transfer menu's capture items show in the
// terminal's panel.
void TestCommWindow::mainWindowCopiesAndFollowsCapture()
{
    frmCommWindow *w = openInMain(true);
    QVERIFY(w);
    w->termScreen()->WriteText("ab  \r\ncd ");
    m_shell->action(CommCmd::SelectAll)->trigger();
    QVERIFY(w->hasSelection());
    QString selected = w->selectedText();
    // Emitted directly so the main window refreshes Copy's enabled state, as it does when the menu
    // is opened.
    emit m_shell->menu(MainMenu::Comm)->aboutToShow();   // the operator opens the menu
    QVERIFY(m_shell->action(CommCmd::Copy)->isEnabled());
    m_shell->action(CommCmd::Copy)->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), strTrim_Line_Ends(selected));
    // Trailing blanks are cut from each line.
    QVERIFY(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("ab\r\ncd\r\n")));
    // Copying drops the selection.
    QVERIFY(!w->hasSelection());

    CaptureFile &capture = G().Terminals->capture;
    QVERIFY(capture.start(m_dir.filePath(QStringLiteral("capture.txt"))));
    QCOMPARE(w->panelText(QStringLiteral("capture")), QStringLiteral("Capture ON "));
    // Pause toggles the capture: first OFF, then ON again.
    m_shell->action(XferCmd::PauseCapture)->trigger();
    QCOMPARE(w->panelText(QStringLiteral("capture")), QStringLiteral("Capture OFF "));
    m_shell->action(XferCmd::PauseCapture)->trigger();   // resumes
    QCOMPARE(w->panelText(QStringLiteral("capture")), QStringLiteral("Capture ON "));
    m_shell->action(XferCmd::StopCapture)->trigger();
    // After Stop the panel loses its state word and is disabled.
    QCOMPARE(w->panelText(QStringLiteral("capture")), QStringLiteral("Capture "));
    QVERIFY(!w->panel(QStringLiteral("capture"))->isEnabled());
}

// While another window has the terminal's port, the terminal says so, types
// nothing and gets the port back as it was left.
void TestCommWindow::lentPortIsShown()
{
    frmCommWindow *w = openConnected();
    QVERIFY(w);
    // takePort lends out the terminal's own serial port.
    BytePort *port = w->session()->takePort();
    QCOMPARE(port, w->session()->serialPort());
    QCOMPARE(w->panelText(QStringLiteral("connect")), QStringLiteral("Port in use "));
    QVERIFY(!w->portOpen());
    // Typed and pasted text goes nowhere while the port is lent; only what the borrower writes
    // reaches the far end.
    QTest::keyClicks(w->termScreen(), QStringLiteral("x"));
    w->pasteToPort(QStringLiteral("y"));
    QVERIFY(port->Output("z"));
    QTRY_COMPARE(m_pty->received(), QByteArray("z"));
    // Giving the port back reconnects the terminal, with its record still marked Connected and no
    // message shown.
    w->session()->givePort();
    QCOMPARE(w->panelText(QStringLiteral("connect")), QStringLiteral("Connected "));
    QVERIFY(w->portOpen());
    QCOMPARE(G().CommDocs[w->recordIndex()].Connected, vbTrue);
    QVERIFY(m_messages.isEmpty());
}

QTEST_MAIN(TestCommWindow)
#include "tst_commwindow.moc"
