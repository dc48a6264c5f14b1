// The terminal window end to end: a simulated controller on a pseudo-terminal,
// the real window drawn offscreen, keys typed and clicked as an operator would.
#include "capture.h"
#include "processstate.h"
#include "simlog.h"
#include "formchild.h"
#include "commwindow.h"
#include "devsimprocess.h"
#include "documents.h"
#include "filedialogs.h"
#include "funckeyrun.h"
#include "mainwindow.h"
#include "msgbox.h"
#include "options.h"
#include "pdqcomm.h"
#include "profile.h"
#include "reconnect.h"
#include "sendpath.h"
#include "termscreen.h"
#include "testfiles.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace qmx;
using qmx::test::DevsimProcess;
using qmx::test::readFile;
using qmx::test::writeFile;

namespace {

struct FakeMain : MainWindowApi {
    void File_Save_As() override {}
};

// What the simulator received, from its traffic log.
QByteArray deviceReceived(const QString &logPath)
{
    // Keeps only the log lines tagged " IN  ", which are the bytes the simulator read from the
    // port. Tests compare these bytes exactly, so init deletes the log before each simulator
    // starts, and bytes from an earlier test never lead the result.
    return qmx::test::simLogBytes(logPath, " IN  ");
}

} // namespace

// Each private slot is one test, run between init and cleanup. They share the simulator, the
// temporary directory and the recorded message boxes. The global state in G() is reset on both
// sides of every test.
class TestTerminalE2E : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void typedCharactersReachDeviceAndEchoShows();
    void pasteWithCharDelaySendsEveryByte();
    void functionKeySendsAndReplyShows_data();
    void functionKeySendsAndReplyShows();
    void captureKeepsReceivedBytes();
    void deviceVanishingEndsWhatRuns_data();
    void deviceVanishingEndsWhatRuns();
    void transferMenuDrivesCapture();
    void replugReconnectsWithTheSameState();
    void manualDisconnectIsNeverUndone_data();
    void manualDisconnectIsNeverUndone();
    void lostDeviceIsRemembered();

private:
    // Opens a terminal straight into the MDI area without the main window. Whether its port is
    // open comes only from the template's Connected flag set in init. When the port fails to open
    // it still returns the window after logging the messages, so each caller must check portOpen
    // itself.
    frmCommWindow *openConnected();
    // The real main window on a preferences file whose terminal template
    // connects to the simulator; View › New Terminal Window opens terminal 1.
    frmCommWindow *openMainTerminal(const QByteArray &setup, const QByteArray &terminal);
    // The simulator's link: what the port map names.
    QString linkPath() const { return m_dir.filePath(QStringLiteral("usb-Korvex_KVI-if00-port0")); }
    QString logPath() const { return m_dir.filePath(QStringLiteral("devsim.log")); }
    QString prefsPath() const { return m_dir.filePath(QStringLiteral("tavoterm.ttm")); }
    // Scrollback and visible screen are joined so that text which has already scrolled off the top
    // still counts as shown.
    QString screen(frmCommWindow *w) const { return w->termScreen()->ScrollBackText() + w->termScreen()->ScreenText(); }

    // Holds the simulator's link, its log, the preferences file and capture files. G().AppPath
    // points here, so a capture started by a key lands in this directory.
    QTemporaryDir m_dir;
    // Hosts the windows from openConnected; cleanup resets it after the main window and before the
    // simulator.
    std::unique_ptr<QMdiArea> m_area;
    std::unique_ptr<DevsimProcess> m_sim;
    FakeMain m_main;
    // Set only by openMainTerminal; tests that use openConnected leave it empty.
    std::unique_ptr<mdiTavo_Term> m_mainWindow;
    // Each message box request is recorded as "style|title|text", and the responder always answers
    // OK. Tests count these entries to prove that a loss is reported once and that typing into a
    // dead terminal reports nothing.
    QStringList m_messages;
};

void TestTerminalE2E::init()
{
    // The process state is reset first so that the G() fields set below are not wiped afterwards.
    test::resetProcessState();
    G().Main = &m_main;
    G().AppPath = m_dir.path();
    m_messages.clear();
    setMsgBoxResponder([this](const MsgBoxRequest &r) {
        m_messages << QStringLiteral("%1|%2|%3").arg(r.style).arg(r.title, r.text);
        return int(mb::OK);
    });
    // Removing the old log keeps deviceReceived to this test's traffic only.
    QFile::remove(logPath());
    m_sim = std::make_unique<DevsimProcess>();
    QVERIFY2(m_sim->start({QStringLiteral("--device"), QStringLiteral("korvex"), QStringLiteral("--log"), logPath(),
                           QStringLiteral("--link"), linkPath()}),
             qPrintable(m_sim->errorString()));
    // The port map names the link, so the simulator must report the link path and not the raw
    // pseudo-terminal behind it.
    QCOMPARE(m_sim->ptyPath(), linkPath());
    G().Ports.setPath(1, m_sim->ptyPath());
    // Settings put on CommDocs[0] here and in the tests take effect in the next window opened.
    // That terminal's own record is then read back from CommDocs[1].
    CommRec &tpl = G().CommDocs[0];
    // With Connected set on the template, Form_Load opens the port as soon as the window loads.
    tpl.Connected = vbTrue;
    // Ten entries make FuncKeys[0] and FuncKeys[1] valid for the tests that assign keys.
    tpl.FuncKeys.resize(10);
    m_area = std::make_unique<QMdiArea>();
    m_area->resize(1000, 800);
    // The area is shown so that key and mouse events from QTest reach visible widgets.
    m_area->show();
}

void TestTerminalE2E::cleanup()
{
    // The runner is cleared so an answer captured by reference in transferMenuDrivesCapture cannot
    // outlive its test.
    setFileDialogRunner({});
    // Capture is stopped while the terminals still exist, so the file is closed before their
    // windows are destroyed.
    G().Terminals->capture.stop();
    m_mainWindow.reset();
    m_area.reset();
    // The simulator goes last, after every window that held its port is gone.
    m_sim.reset();
    test::resetProcessState();
}

frmCommWindow *TestTerminalE2E::openConnected()
{
    const short i = New_Comm_Slot();
    auto *w = new frmCommWindow(i);
    // The window is registered in G().CommWindows before Form_Load, so code run during loading can
    // already find it by slot.
    G().CommWindows[i] = w;
    m_area->addSubWindow(w);
    w->Form_Load();
    if (!w->portOpen())
        qWarning() << "not connected:" << m_messages;
    return w;
}

void TestTerminalE2E::typedCharactersReachDeviceAndEchoShows()
{
    // With TranslateCR on, Return puts CR followed by LF on the wire. Typing pr "ok" then Return
    // therefore sends pr "ok"\r\n, and the device's reply ok follows the echoed line.
    G().CommDocs[0].TranslateCR = 1;
    frmCommWindow *w = openConnected();
    QVERIFY(w->portOpen());
    QTest::keyClicks(w->termScreen(), QStringLiteral("pr \"ok\""));
    QTest::keyClick(w->termScreen(), Qt::Key_Return);
    // Nothing is echoed locally: what shows came back from the device.
    QTRY_VERIFY(screen(w).contains(QStringLiteral("pr \"ok\"\r\nok")));
    // With TranslateCR the CR is followed by LF on the wire.
    QTRY_VERIFY(deviceReceived(logPath()).startsWith("pr \"ok\"\r\n"));
    // A clean run raises no message box at all.
    QVERIFY(m_messages.isEmpty());
}

void TestTerminalE2E::pasteWithCharDelaySendsEveryByte()
{
    G().CommDocs[0].CharDelay = 3;
    G().CommDocs[0].LineDelay = 20;
    frmCommWindow *w = openConnected();
    QVERIFY(w->portOpen());
    const QString text = QStringLiteral("V1 = 7\rpr V1, \"x\"\rabcdefghijklmnopqrstuvwxyz0123456789\r");
    w->pasteToPort(text);
    QTRY_COMPARE(deviceReceived(logPath()), text.toLatin1());
    QTRY_VERIFY(screen(w).contains(QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789")));
    QVERIFY(m_messages.isEmpty());
}

void TestTerminalE2E::functionKeySendsAndReplyShows_data()
{
    // The same key is fired once by clicking its button and once by pressing F2 on the terminal.
    QTest::addColumn<bool>("keyboard");
    QTest::newRow("button") << false;
    QTest::newRow("F2 key") << true;
}

void TestTerminalE2E::functionKeySendsAndReplyShows()
{
    QFETCH(bool, keyboard);
    CommRec &tpl = G().CommDocs[0];
    tpl.Name = QStringLiteral("Bench");
    tpl.FGrpName = {QStringLiteral("Demo")};
    tpl.FuncKeys[1] = {QStringLiteral("All"), QStringLiteral("pr al^M")};
    frmCommWindow *w = openConnected();
    QVERIFY(w->portOpen());
    QCOMPARE(w->findChild<QPushButton *>(QStringLiteral("cmdFunc_1"))->text(), QStringLiteral("All"));
    QCOMPARE(w->findChild<QPushButton *>(QStringLiteral("cmdFunc_1"))->toolTip(), QStringLiteral("(F2) pr al^M"));
    // The group panel shows the one-based group number followed by a space. The caption joins
    // "Terminal 1" with the group name Demo.
    QCOMPARE(w->panelText(QStringLiteral("group")), QStringLiteral("1 "));
    QCOMPARE(w->caption(), QStringLiteral("Terminal 1 :: Demo"));

    if (keyboard)
        QTest::keyClick(w->termScreen(), Qt::Key_F2);
    else
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("cmdFunc_1")), Qt::LeftButton);
    QTRY_VERIFY(screen(w).contains(QStringLiteral("V2 = G 1500")));
    // After the reply has shown, the key must end fully: not busy, the global running count back
    // to 0, and the button no longer bold.
    QTRY_VERIFY(!w->session()->funcKeys()->busy());
    QCOMPARE(G().Terminals->keys.iFKeys_Running, 0);
    QVERIFY(!w->findChild<QPushButton *>(QStringLiteral("cmdFunc_1"))->font().bold());
    // Only the key's contents went out, not the keyboard's F2.
    QCOMPARE(deviceReceived(logPath()), QByteArray("pr al\r"));
    QVERIFY(m_messages.isEmpty());
}

void TestTerminalE2E::captureKeepsReceivedBytes()
{
    G().CommDocs[0].CRTranslate = 1;   // the screen shows CR as CR LF; the file must not
    // The key's contents begin with ^c, which turns capture on before pr al is sent. No file
    // dialog runs, yet a capture file appears in m_dir.
    G().CommDocs[0].FuncKeys[0] = {QStringLiteral("Cap"), QStringLiteral("^cpr al^M")};
    frmCommWindow *w = openConnected();
    QVERIFY(w->portOpen());
    QCOMPARE(w->panelText(QStringLiteral("capture")), QStringLiteral("Capture "));

    QVERIFY(w->panel(QStringLiteral("capture"))->toolTip().isEmpty());
    w->findChild<QTimer *>(QStringLiteral("Timer3"))->setInterval(600000);   // the message stays until it is read here

    QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("cmdFunc_0")), Qt::LeftButton);
    QTRY_VERIFY(screen(w).contains(QStringLiteral("V3 = G -25")));
    QTRY_VERIFY(!w->session()->funcKeys()->busy());
    // Waiting for the prompt '>' makes sure the whole reply is captured before capture is stopped.
    QTRY_VERIFY(w->session()->receivePath().history().endsWith('>'));
    QCOMPARE(w->panelText(QStringLiteral("capture")), QStringLiteral("Capture ON "));
    const QString file = G().Terminals->capture.fileName();
    QCOMPARE(QFileInfo(file).absolutePath(), QFileInfo(m_dir.path()).absoluteFilePath());
    // The key chose the file: the panels say where it is.
    const QString shown = QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
    QCOMPARE(w->panel(QStringLiteral("capture"))->toolTip(), QStringLiteral("Capture file: ") + shown);
    QCOMPARE(w->panelText(QStringLiteral("msg")), QStringLiteral("Capturing to ") + shown);
    QCOMPARE(w->panel(QStringLiteral("msg"))->toolTip(), QStringLiteral("Capturing to ") + shown);

    G().Terminals->capture.stop();   // Transfer, Stop Capture: every terminal's panel follows
    QCOMPARE(w->panelText(QStringLiteral("capture")), QStringLiteral("Capture "));
    QVERIFY(w->panel(QStringLiteral("capture"))->toolTip().isEmpty());
    const QByteArray captured = readFile(file);
    // The file must equal the raw received history. The CR LF in the next check came from the
    // device itself, not from CRTranslate.
    QCOMPARE(captured, w->session()->receivePath().history());
    QVERIFY(captured.contains("pr al\r\nV1 = G 0\r\n"));
}

void TestTerminalE2E::deviceVanishingEndsWhatRuns_data()
{
    // The first two rows put contents on a key that keeps it running, by waiting or by repeating.
    // The third row, with an empty key, pastes slowly instead.
    QTest::addColumn<QString>("key");   // empty: a slow paste
    QTest::newRow("key in a delay") << QStringLiteral("pr al^M^d30000x");
    QTest::newRow("repeating key") << QStringLiteral("pr al^M^r");
    QTest::newRow("paste") << QString();
}

void TestTerminalE2E::deviceVanishingEndsWhatRuns()
{
    QFETCH(QString, key);
    // The device does not come back here; the waiting has tests of its own.
    G().AutoReconnect = vbFalse;
    G().CommDocs[0].FuncKeys[0] = {QStringLiteral("K"), key};
    // Only the paste is slowed: 400 bytes at 50 ms each take about 20 s. That is longer than the
    // 15 s allowed for the kill, so the device always vanishes mid-paste.
    G().CommDocs[0].CharDelay = key.isEmpty() ? 50 : 0;
    frmCommWindow *w = openConnected();
    QVERIFY(w->portOpen());
    const bool repeating = key.endsWith(QLatin1String("^r"));
    // The device is pulled only once the run has visibly started: the first echoed characters of
    // the paste, or the key's reply line.
    const QString marker = key.isEmpty() ? QStringLiteral("aaaa") : QStringLiteral("V2 = G 1500");

    // The key and the paste run in nested event loops, so the device is
    // pulled from under them by a timer that runs inside those loops.
    bool killed = false;
    bool closeRefused = false;
    QTimer watch;
    watch.setInterval(20);
    // The timer checks every 20 ms. For a repeating key it also waits until the message panel ends
    // in " - Continuous". It then tries to close the terminal, and records the close as refused if
    // the window stayed up with exactly one message box, the Exiting warning.
    connect(&watch, &QTimer::timeout, this, [&] {
        if (killed || !screen(w).contains(marker))
            return;
        if (repeating) {
            if (!w->panelText(QStringLiteral("msg")).endsWith(QLatin1String(" - Continuous")))
                return;
            // A repeating key keeps its terminal open.
            w->frame()->close();
            closeRefused = !w->isHidden() && m_messages.size() == 1;
        }
        killed = true;
        m_sim->kill();
    });
    watch.start();

    bool pasteDone = false;
    if (key.isEmpty()) {
        // The paste is queued so that it starts inside the event loop QTRY spins. The blocking
        // pasteToPort returns only after the loss, which then sets pasteDone.
        QMetaObject::invokeMethod(
            w, [w, &pasteDone] {
                w->pasteToPort(QString(400, u'a'));
                pasteDone = true;
            },
            Qt::QueuedConnection);
    } else {
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("cmdFunc_0")), Qt::LeftButton);
    }
    QTRY_VERIFY_WITH_TIMEOUT(killed, 15000);
    // Once the port is gone, the panel must say Disconnected and the key, the paste and the
    // running counters must all have unwound.
    QTRY_COMPARE(w->panelText(QStringLiteral("connect")), QStringLiteral("Disconnected "));
    QVERIFY(!w->portOpen());
    QTRY_VERIFY(!w->session()->funcKeys()->busy());
    if (key.isEmpty())
        QTRY_VERIFY(pasteDone);
    if (repeating) {
        QVERIFY(closeRefused);
        // The Critical "Exiting" message for the repeating key is taken off first, so that only
        // Information messages remain for the checks below.
        QCOMPARE(m_messages.takeFirst(), QStringLiteral("%1|Exiting|Repeating Function Key in %2")
                                             .arg(mb::Critical)
                                             .arg(w->caption()));
    }
    QCOMPARE(G().Terminals->keys.iFKeys_Running, 0);
    QCOMPARE(G().Terminals->keys.bFKey_Stop, false);
    QVERIFY(!w->findChild<QPushButton *>(QStringLiteral("cmdFunc_0"))->font().bold());
    // The operator's wish stands: a lost device is not a disconnect.
    QCOMPARE(G().CommDocs[1].Connected, vbTrue);
    // With AutoReconnect off, a lost device leaves the terminal idle rather than waiting for the
    // device.
    QVERIFY(!w->waitingForDevice());
    // The operator is told why, in the port's own words (a write that failed
    // just before the loss was noticed may have said so too).
    const QString why = w->session()->serialPort()->ErrorDescription();
    QVERIFY2(why.contains(PDQComm::lossText(LineLoss::Removed)), qPrintable(why));
    QVERIFY(!m_messages.isEmpty());
    // The newest message is the Comm Error, made of the port's own error text plus advice to
    // reconnect.
    QCOMPARE(m_messages.last(), QStringLiteral("%1|Comm Error|%2\nCheck the cable or adapter, then connect again.")
                                    .arg(mb::Information)
                                    .arg(why));
    // Every message left after the Exiting warning is informational, so a lost device never raises
    // an error-style box.
    for (const QString &m : std::as_const(m_messages))
        QVERIFY2(m.startsWith(QStringLiteral("%1|").arg(mb::Information)), qPrintable(m));
    // Typing into the dead terminal sends nothing and says nothing.
    const qsizetype told = m_messages.size();
    QTest::keyClick(w->termScreen(), Qt::Key_A);
    QCOMPARE(m_messages.size(), told);
    // And it closes normally.
    w->frame()->close();
    QCOMPARE(G().CommDocs[1].State, -1);
}

void TestTerminalE2E::transferMenuDrivesCapture()
{
    const QString prefs = m_dir.filePath(QStringLiteral("tavoterm.ttm"));
    // A preferences file with no documents and no terminals, so the main window starts empty.
    writeFile(prefs, "[Setup]\r\nState=0\r\nDocCt=0\r\nCommCt=0\r\n");
    G().StartDir = m_dir.path();
    G().PrefsFileName = prefs;
    G().createEditorSupport();
    QString answer;
    // Each Capture click receives whatever answer holds at that moment in place of a real file
    // dialog.
    setFileDialogRunner([&answer](const FileDialogRequest &, QWidget *) { return answer; });
    std::unique_ptr<mdiTavo_Term> main(new mdiTavo_Term);
    // Opens terminal 1, which is then found at CommWindows[1].
    main->mnuView_Click(ViewCmd::NewTerminalWindow);
    auto *w = qobject_cast<frmCommWindow *>(G().CommWindows.value(1).data());
    QVERIFY(w);
    QAction *capture = main->action(XferCmd::Capture);
    QAction *pause = main->action(XferCmd::PauseCapture);
    QAction *stop = main->action(XferCmd::StopCapture);
    // Checks the Transfer menu state: Capture enabled, Pause visible with the given text, and Stop
    // visible.
    const auto menuIs = [&](bool captureEnabled, bool pauseVisible, const QString &pauseText, bool stopVisible) {
        return capture->isEnabled() == captureEnabled && pause->isVisible() == pauseVisible &&
               pause->text() == pauseText && stop->isVisible() == stopVisible;
    };
    QVERIFY(menuIs(true, false, QStringLiteral("&Pause Capture"), false));

    // A file that cannot be created: the operator is told, nothing starts.
    answer = m_dir.filePath(QStringLiteral("no/such/dir/cap.txt"));
    main->mnuXfer_Click(XferCmd::Capture);
    QCOMPARE(G().Terminals->capture.state(), CaptureFile::State::Stopped);
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(w->panelText(QStringLiteral("capture")), QStringLiteral("Capture "));

    answer = m_dir.filePath(QStringLiteral("cap.txt"));
    main->mnuXfer_Click(XferCmd::Capture);
    QCOMPARE(w->panelText(QStringLiteral("capture")), QStringLiteral("Capture ON "));
    QVERIFY(w->panel(QStringLiteral("capture"))->isEnabled());
    QVERIFY(menuIs(false, true, QStringLiteral("&Pause Capture"), true));
    // Bytes are fed directly into the receive path, bypassing the port. The final file
    // "one\rtwo\r\n" shows that CR is kept raw and that "skipped", which arrived while paused, is
    // left out.
    w->session()->receivePath().receive("one\r");

    // The same Pause command toggles between pause and resume; its text changes to "&Resume
    // Capture" while paused.
    main->mnuXfer_Click(XferCmd::PauseCapture);
    QCOMPARE(w->panelText(QStringLiteral("capture")), QStringLiteral("Capture OFF "));
    QVERIFY(menuIs(false, true, QStringLiteral("&Resume Capture"), true));
    w->session()->receivePath().receive("skipped");

    main->mnuXfer_Click(XferCmd::PauseCapture);
    QCOMPARE(w->panelText(QStringLiteral("capture")), QStringLiteral("Capture ON "));
    w->session()->receivePath().receive("two\r\n");

    main->mnuXfer_Click(XferCmd::StopCapture);
    QCOMPARE(w->panelText(QStringLiteral("capture")), QStringLiteral("Capture "));
    // After Stop, the capture panel is disabled, unlike while a capture runs.
    QVERIFY(!w->panel(QStringLiteral("capture"))->isEnabled());
    QVERIFY(menuIs(true, false, QStringLiteral("&Pause Capture"), false));
    QCOMPARE(readFile(answer), QByteArray("one\rtwo\r\n"));
}

frmCommWindow *TestTerminalE2E::openMainTerminal(const QByteArray &setup, const QByteArray &terminal)
{
    // The preferences file gets the caller's extra [Setup] lines and a [Comm_0] template with
    // Connected=-1 plus the caller's terminal lines. Its Port Map sends COM1 to the simulator's
    // link. For example, setup "AutoReconnect=0\r\n" ends up inside [Setup].
    writeFile(prefsPath(), "[Setup]\r\nState=0\r\nDocCt=0\r\nCommCt=0\r\n" + setup
                               + "\r\n[Comm_0]\r\nConnected=-1\r\n" + terminal + "\r\n[Port Map]\r\nCOM1="
                               + QFile::encodeName(linkPath()) + "\r\n");
    // Drops the FakeMain set in init before the real main window is built.
    G().Main = nullptr;
    G().StartDir = m_dir.path();
    G().PrefsFileName = prefsPath();
    G().createEditorSupport();
    m_mainWindow.reset(new mdiTavo_Term);
    m_mainWindow->resize(1000, 800);
    m_mainWindow->show();
    // The menu action opens terminal 1 from the template, so its record is CommDocs[1] and its
    // window CommWindows[1].
    m_mainWindow->action(ViewCmd::NewTerminalWindow)->trigger();
    auto *w = qobject_cast<frmCommWindow *>(G().CommWindows.value(1).data());
    if (w && !w->portOpen())
        qWarning() << "not connected:" << m_messages;
    return w;
}

// Unplugged: the operator is told once why, the terminal waits; plugged in
// again: it carries on with the same settings, lines and key group, untouched.
void TestTerminalE2E::replugReconnectsWithTheSameState()
{
    // The template sets 19200 baud, RTS raised and DTR lowered, and two key groups starting on the
    // second. F11 is the key later clicked as cmdFunc_0, which sends pr bd.
    frmCommWindow *w = openMainTerminal(
        {}, "Settings=19200,N,8,1\r\nRTSActive=-1\r\nDTRActive=0\r\nFGroupCt=2\r\nFGroup=10\r\n"
            "F11=Baud\tpr bd^M\r\n");
    QVERIFY(w);
    QVERIFY(w->portOpen());
    QCOMPARE(w->panelText(QStringLiteral("connect")), QStringLiteral("Connected "));
    QCOMPARE(w->panelText(QStringLiteral("group")), QStringLiteral("2 "));
    w->findChild<QTimer *>(QStringLiteral("Timer3"))->setInterval(600000);

    QVERIFY2(m_sim->unplug(), qPrintable(m_sim->errorString()));
    const QString waiting = QStringLiteral("Waiting for %1 ").arg(linkPath());
    // While the device is missing, the connect panel names the path being watched, followed by a
    // space.
    QTRY_COMPARE(w->panelText(QStringLiteral("connect")), waiting);
    QVERIFY(!w->portOpen());
    QVERIFY(w->waitingForDevice());
    QCOMPARE(G().CommDocs[1].Connected, vbTrue);
    // The loss is reported exactly once, with the path, port 1 and the removal text.
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().startsWith(QStringLiteral("%1|Comm Error|Lost the connection on %2 (port 1): %3.\n")
                                               .arg(mb::Information)
                                               .arg(linkPath(), PDQComm::lossText(LineLoss::Removed))),
             qPrintable(m_messages.first()));
    // Typing meanwhile goes nowhere and says nothing.
    QTest::keyClick(w->termScreen(), Qt::Key_A);
    QCOMPARE(m_messages.size(), 1);
    // New comm settings meanwhile (Terminal › Preferences..., OK): still waiting, no complaint.
    bool dialogSeen = false;
    // A zero timeout fires inside the modal dialog's own event loop. There it moves to the fourth
    // tab, raises the line delay by one step to 1 and presses OK.
    QTimer::singleShot(0, this, [&] {
        auto *d = qobject_cast<frmOptions *>(QApplication::activeModalWidget());
        if (!d)
            return;
        dialogSeen = true;
        test::formChild<QTabBar>(*d, "tbsOptions")->setCurrentIndex(3);
        test::formChild<UpDown>(*d, "udLineDelay")->up->click();
        test::formChild<QPushButton>(*d, "cmdOK")->click();
    });
    m_mainWindow->action(CommCmd::Preferences)->trigger();
    // dialogSeen proves the timer found the dialog rather than returning early.
    QVERIFY(dialogSeen);
    QCOMPARE(G().CommDocs[1].LineDelay, 1);
    QCOMPARE(w->panelText(QStringLiteral("connect")), waiting);
    QVERIFY(w->waitingForDevice());
    QCOMPARE(G().CommDocs[1].Connected, vbTrue);
    QCOMPARE(m_messages.size(), 1);

    QVERIFY2(m_sim->plugIn(), qPrintable(m_sim->errorString()));
    // The device is back; the reconnect may take up to 15 s.
    QTRY_COMPARE_WITH_TIMEOUT(w->panelText(QStringLiteral("connect")), QStringLiteral("Connected "), 15000);
    QVERIFY(w->portOpen());
    QVERIFY(!w->waitingForDevice());
    QCOMPARE(w->panelText(QStringLiteral("msg")), QStringLiteral("Reconnected to ") + linkPath());
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(w->panelText(QStringLiteral("group")), QStringLiteral("2 "));
    // The RTS and DTR levels from the preferences come back with the port.
    QVERIFY(w->session()->serialPort()->RtsLine());
    QVERIFY(!w->session()->serialPort()->DtrLine());

    // The key of the second group asks the device its baud rate: 19200 again.
    QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("cmdFunc_0")), Qt::LeftButton);
    QTRY_VERIFY(screen(w).contains(QStringLiteral("pr bd\r\n19\r\n>")));
    QVERIFY(deviceReceived(logPath()).endsWith("pr bd\r"));
    // And typed keys flow as before.
    QTest::keyClicks(w->termScreen(), QStringLiteral("pr \"back\""));
    QTest::keyClick(w->termScreen(), Qt::Key_Return);
    QTRY_VERIFY(screen(w).contains(QStringLiteral("pr \"back\"\r\nback")));
    QCOMPARE(m_messages.size(), 1);
}

void TestTerminalE2E::manualDisconnectIsNeverUndone_data()
{
    QTest::addColumn<bool>("whileWaiting");
    // The rows cover disconnecting by panel or by main window while waiting for the device, and
    // disconnecting by main window before the device goes away.
    QTest::addColumn<bool>("byPanel");   // else the main window's Disconnect
    QTest::newRow("panel double-click while waiting") << true << true;
    QTest::newRow("Disconnect while waiting") << true << false;
    QTest::newRow("Disconnect, then unplugged") << false << false;
}

void TestTerminalE2E::manualDisconnectIsNeverUndone()
{
    QFETCH(bool, whileWaiting);
    QFETCH(bool, byPanel);
    frmCommWindow *w = openMainTerminal({}, {});
    QVERIFY(w);
    QVERIFY(w->portOpen());
    const auto disconnect = [&] {
        if (byPanel)
            QTest::mouseDClick(w->panel(QStringLiteral("connect")), Qt::LeftButton);
        else
            m_mainWindow->tbrButton(ToolButton::Discon)->trigger();
    };

    if (whileWaiting) {
        QVERIFY(m_sim->unplug());
        QTRY_VERIFY(w->waitingForDevice());
        disconnect();
    } else {
        disconnect();
        QVERIFY(!w->portOpen());
        QVERIFY(m_sim->unplug());
    }
    QCOMPARE(w->panelText(QStringLiteral("connect")), QStringLiteral("Disconnected "));
    QVERIFY(!w->waitingForDevice());
    QCOMPARE(G().CommDocs[1].Connected, vbFalse);

    QVERIFY(m_sim->plugIn());
    // Several looks' worth of time: nothing reopens the port.
    QTest::qWait(3 * ReconnectWatch::DefaultIntervalMs);
    QVERIFY(!w->portOpen());
    QVERIFY(!w->waitingForDevice());
    QCOMPARE(w->panelText(QStringLiteral("connect")), QStringLiteral("Disconnected "));
    QCOMPARE(G().CommDocs[1].Connected, vbFalse);
    // The loss is reported only when the device vanished while connected; a port closed first has
    // nothing to lose.
    QCOMPARE(m_messages.size(), whileWaiting ? 1 : 0);

    // Connecting is still the operator's to do, the same way.
    if (byPanel)
        QTest::mouseDClick(w->panel(QStringLiteral("connect")), Qt::LeftButton);
    else
        m_mainWindow->tbrButton(ToolButton::Con)->trigger();
    QVERIFY2(w->portOpen(), qPrintable(m_messages.join(QLatin1Char('\n'))));
    QCOMPARE(G().CommDocs[1].Connected, vbTrue);
}

// Reconnecting turned off: the loss is reported with its cause and title,
// Connected stays for the next start, and connecting by hand works.
void TestTerminalE2E::lostDeviceIsRemembered()
{
    // AutoReconnect=0 lands in [Setup], so a loss ends in Disconnected rather than waiting.
    frmCommWindow *w = openMainTerminal("AutoReconnect=0\r\n", {});
    QVERIFY(w);
    QCOMPARE(G().AutoReconnect, vbFalse);
    QVERIFY(w->portOpen());

    QVERIFY(m_sim->unplug());
    QTRY_COMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first(), QStringLiteral("%1|Comm Error|Lost the connection on %2 (port 1): %3.\n"
                                                "Check the cable or adapter, then connect again.")
                                     .arg(mb::Information)
                                     .arg(linkPath(), PDQComm::lossText(LineLoss::Removed)));
    QCOMPARE(w->panelText(QStringLiteral("connect")), QStringLiteral("Disconnected "));
    QVERIFY(!w->waitingForDevice());

    // Terminal menu › Save Preferences: the terminal still wants its device.
    m_mainWindow->action(CommCmd::SavePreferences)->trigger();
    const Profile saved = Profile::load(prefsPath());
    QCOMPARE(saved.getString(u"Comm_1", u"Connected"), QStringLiteral("-1"));
    QCOMPARE(saved.getString(u"Setup", u"AutoReconnect"), QStringLiteral("0"));

    QVERIFY(m_sim->plugIn());
    // Two intervals with the device back show that nothing reopens the port when reconnecting is
    // off.
    QTest::qWait(2 * ReconnectWatch::DefaultIntervalMs);
    QVERIFY(!w->portOpen());

    // A double-click on the connect panel reconnects by hand, with no further message box.
    QTest::mouseDClick(w->panel(QStringLiteral("connect")), Qt::LeftButton);
    QVERIFY(w->portOpen());
    QCOMPARE(w->panelText(QStringLiteral("connect")), QStringLiteral("Connected "));
    QTest::keyClicks(w->termScreen(), QStringLiteral("pr \"ok\""));
    QTest::keyClick(w->termScreen(), Qt::Key_Return);
    QTRY_VERIFY(screen(w).contains(QStringLiteral("pr \"ok\"\r\nok")));
    QCOMPARE(m_messages.size(), 1);
}

QTEST_MAIN(TestTerminalE2E)
#include "tst_terminal_e2e.moc"
