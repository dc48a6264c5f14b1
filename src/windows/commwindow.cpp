/*
 * Shows one terminal: a TermScreen above an optional bar of ten function-key buttons in two rows
 * and a status bar of seven panels, all driven by the comm record at m_idx in the global state. A
 * TerminalSession does the port work: its signals write received bytes to the screen and refresh
 * the panels, while typed characters, scroll and function keys, mouse events and button releases
 * go back to it or its function-key handler. Form_Load runs on show until it has a record,
 * Set_Terminal applies record changes, Form_Resize lays the parts out in twips turned into pixels,
 * and closeEvent with Unload gives the slot back.
 */
#include "commwindow.h"

#include "cp1252.h"
#include "msgbox.h"
#include "pdqcomm.h"
#include "startup.h"
#include "terminalsession.h"
#include "terminalshared.h"
#include "terminaltransfer.h"
#include "messages.h"
#include "palettecolor.h"
#include "termscreen.h"
#include "twips.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>

#include <utility>

namespace qmx {

namespace {

// Ten buttons, laid out in Form_Resize as two rows of five.
constexpr int FuncKeyCount = 10;
// How long a function-key message stays in the msg panel before m_msgTimer clears it.
constexpr int MessageClearMs = 5000;

// Names of the device kinds as the operator picks them.
QString deviceName(DeviceKind device)
{
    // Unlisted kinds give an empty name.
    switch (device) {
    case DeviceKind::UTavo: return QStringLiteral("uTavo");
    case DeviceKind::Other740J: return QStringLiteral("Other");
    case DeviceKind::Hmi: return QStringLiteral("HMI");
    case DeviceKind::Korvex: return QStringLiteral("KVI");
    case DeviceKind::Ferdane: return QStringLiteral("MVI");
    case DeviceKind::Marovelt: return QStringLiteral("MV");
    default: return QString();
    }
}

// Used by windows built afterwards that create their own session; a session passed in ignores it.
PaceClock *s_paceClock = nullptr;

// Object names of the status panels, in display order; msg alone is stretched to fill the bar.
const QString PanelKeys[] = {
    QStringLiteral("connect"), QStringLiteral("comm"), QStringLiteral("device"), QStringLiteral("can"),
    QStringLiteral("group"), QStringLiteral("capture"), QStringLiteral("msg"),
};

} // namespace

frmCommWindow::frmCommWindow(short recordIndex, QWidget *parent, TerminalSession *session)
    : ChildFrame(parent)
    , m_session(session)
    , m_idx(recordIndex)
{
    setObjectName(QStringLiteral("frmCommWindow"));
    setWindowTitle(QStringLiteral("Terminal"));

    m_screenFrame = new QFrame(this);
    m_screenFrame->setObjectName(QStringLiteral("picComm"));
    m_screenFrame->setAutoFillBackground(true);
    m_screen = new TermScreen(m_screenFrame);
    m_screen->setObjectName(QStringLiteral("termScreen"));
    // Focus given to the window goes to the screen, so typing reaches it.
    setFocusProxy(m_screen);

    m_keyBar = new QFrame(this);
    m_keyBar->setObjectName(QStringLiteral("sspTerminal"));
    m_keyBar->setFrameShape(QFrame::StyledPanel);
    for (int i = 0; i < FuncKeyCount; ++i) {
        auto *button = new QPushButton(QStringLiteral("F%1").arg(i + 1), m_keyBar);
        button->setObjectName(QStringLiteral("cmdFunc_%1").arg(i));
        // Buttons never take focus, so clicking one leaves keyboard input on the screen.
        button->setFocusPolicy(Qt::NoFocus);
        QFont font(QStringLiteral("Arial"));
        font.setPointSize(8);
        button->setFont(font);
        m_keyButtons.append(button);
    }

    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("sbrTerminal"));
    m_statusBar->setSizeGripEnabled(false);
    for (const QString &key : PanelKeys) {
        auto *label = new QLabel(m_statusBar);
        label->setObjectName(key);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        m_statusBar->addWidget(label, key == QLatin1String("msg") ? 1 : 0);
        // Clicks on the panels are handled in eventFilter through sbrTerminal_Event.
        label->installEventFilter(this);
        m_panels.insert(key, label);
    }
    m_panels.value(QStringLiteral("connect"))->setText(QStringLiteral("Disconnected "));
    // Greyed out without a CAN interface; an empty panel could not be seen or clicked.
    m_panels.value(QStringLiteral("can"))->setText(QStringLiteral("CAN"));
    m_panels.value(QStringLiteral("msg"))->setToolTip(QStringLiteral("Messages"));

    m_msgTimer = new QTimer(this);
    m_msgTimer->setObjectName(QStringLiteral("Timer3"));
    m_msgTimer->setSingleShot(true);
    m_msgTimer->setInterval(MessageClearMs);
    // Single-shot: the message is cleared once, MessageClearMs after the last restartMessageTimer.
    connect(m_msgTimer, &QTimer::timeout, this, [this] { setFKeyMessage(QString()); });

    if (m_session) {
        // A session passed in is adopted as a child, so it is deleted with the window.
        m_session->setParent(this);
    } else {
        // The record is looked up at each use: the options dialog may change it.
        TerminalSession::Setup setup;
        setup.shared = G().Terminals;
        setup.clock = s_paceClock;
        // The map and the switches live in the global state, which tests may replace.
        setup.portMap = [] { return &G().Ports; };
        // The no-device switch is read once here; the port map and auto-reconnect are read through
        // functions at each use.
        setup.noDevice = G().SwitchNoDevice != vbFalse;
        setup.autoReconnect = [] { return G().AutoReconnect != 0; };
        // The session reaches the record through record(), which gives nullptr once the index no
        // longer names a slot.
        m_session = new TerminalSession([this] { return record(); }, std::move(setup), this);
    }
    m_transfer = new TerminalTransfer(m_session, this);
    connectSession();

    connect(m_screen, &TermScreen::KeyPress, this,
            [this](int code) { m_session->sendTyped(QChar(AnsiToUnicode((unsigned char)code))); });
    // Direct, because screen_KeyDown may set keyCode to 0 to stop the screen's KeyPress; a queued
    // call would come too late.
    connect(m_screen, &TermScreen::KeyDown, this, &frmCommWindow::screen_KeyDown, Qt::DirectConnection);
    connect(m_screen, &TermScreen::MouseDown, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers, int, int) { screen_MouseDown(button); });
    connect(m_screen, &TermScreen::MouseMove, this,
            [this](Qt::MouseButtons buttons, Qt::KeyboardModifiers, int, int) { screen_MouseMove(buttons); });
    connect(m_screen, &TermScreen::MouseUp, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y) { screen_MouseUp(button, x, y); });
    setAcceptDrops(true);
    for (QPushButton *button : std::as_const(m_keyButtons))
        button->installEventFilter(this);
    showCaptureState();
}

// What the session signals, shown; what the function keys ask, answered.
void frmCommWindow::connectSession()
{
    TerminalSession *s = m_session;
    s->setKeyHost(this);
    connect(s, &TerminalSession::showText, m_screen, &TermScreen::WriteText);
    connect(s, &TerminalSession::linkStateChanged, this, &frmCommWindow::showLinkState);
    connect(s, &TerminalSession::openFailed, this,
            [this](const QString &description) { MsgBox(description, mb::Information, QString(), this); });
    connect(s, &TerminalSession::portLost, this, &frmCommWindow::portLost);
    connect(s, &TerminalSession::reconnected, this, &frmCommWindow::portBack);
    connect(s, &TerminalSession::settingsChanged, this, &frmCommWindow::showCommPanel);
    connect(s, &TerminalSession::sendFailed, this, [this](SendFailure failure, const QString &portError) {
        if (failure == SendFailure::TypedChar)
            showMessage(Message::CommPortError, {}, this);
        else
            showMessage(Message::PortWriteFailed, {portError}, this);
    });
    // The capture belongs to the session's shared state; its changes refresh this window's capture
    // panel.
    connect(&s->shared().capture, &CaptureFile::stateChanged, this, &frmCommWindow::showCaptureState);
}

frmCommWindow::~frmCommWindow() = default;

void frmCommWindow::setPaceClock(PaceClock *clock)
{
    s_paceClock = clock;
}

CommRec *frmCommWindow::record() const
{
    GlobalState &g = G();
    // Index 0 and indices past the end give nullptr, which callers treat as no record.
    if (m_idx < 1 || m_idx >= g.CommDocs.size())
        return nullptr;
    return &g.CommDocs[m_idx];
}

QString frmCommWindow::panelText(const QString &key) const
{
    const QLabel *label = m_panels.value(key);
    // Unknown keys give an empty string.
    return label ? label->text() : QString();
}

void frmCommWindow::setStatusPanel(const QString &key, const QString &text)
{
    if (QLabel *label = m_panels.value(key)) {
        label->setText(text);
        // The device waited for may be a long by-id name.
        if (key == QLatin1String("connect"))
            label->setToolTip(text.trimmed());
    }
}

QString frmCommWindow::captionText() const
{
    const CommRec *rec = record();
    if (!rec)
        return windowTitle();
    // AutoName non-zero: the name is built from the index, e.g. Terminal 3; otherwise the stored
    // name is used.
    return rec->AutoName != 0 ? QStringLiteral("Terminal %1").arg(m_idx) : rec->Name;
}

void frmCommWindow::Form_Load()
{
    // A loaded window, or one already unloaded, is left alone; without a record it returns before
    // setLoaded, so the next show tries again.
    if (loaded() || unloaded())
        return;
    GlobalState &g = G();
    CommRec *rec = record();
    if (!rec)
        return;
    m_panels.value(QStringLiteral("group"))->setVisible(true);
    setCaption(captionText());
    openFrame(*rec);
    // This runs before setLoaded, so the Form_Resize inside Set_Terminal returns early; the call
    // after setLoaded does the first layout.
    Set_Terminal(TerminalChange::Display | TerminalChange::Connection);
    // A window restored minimised does not become the current terminal.
    if (windowStateOfCode(rec->State) != WindowState::Minimised)
        g.CurCommIdx = m_idx;
    setLoaded();
    Form_Resize();
    applyWindowState(windowStateOfCode(rec->State));
    announceActive(ChildKind::Terminal);
}

void frmCommWindow::Set_Terminal(TerminalChanges changes)
{
    CommRec *rec = record();
    // A minimised window skips every change, the function-key captions and panel texts included.
    if (!rec || frame()->isMinimized())
        return;

    if (changes & TerminalChange::Display) {
        // The cursor, screen and scroll-back are saved first because clearScreen below empties
        // them.
        const int row = m_screen->CursorRow();
        const int col = m_screen->CursorColumn();
        const QString screen = m_screen->ScreenText();
        const QString scrollBack = m_screen->ScrollBackText();
        m_screen->SetDisplayFont(rec->Font, rec->Size);
        m_screen->SetFontBold(rec->Bold != 0);
        m_screen->SetFontItalic(rec->Italic != 0);
        m_screen->SetForeColorIndex(rec->Forecolor);
        m_screen->SetBackColorIndex(rec->Backcolor);
        // The history stays: it is what a later translation change redraws.
        clearScreen();
        // Blank rows at the bottom would scroll real lines away when the
        // screen got fewer rows; the cursor is put back anyway.
        QString text = scrollBack + screen;
        // Trailing line ends are stripped: text ending in two CRLFs loses both.
        while (text.endsWith(QLatin1String("\r\n")))
            text.chop(2);
        if (!text.isEmpty())
            m_screen->SetScreenText(text);
        m_screen->SetCursorRow(row);
        m_screen->SetCursorColumn(col);
    }

    if (changes & TerminalChange::Connection) {
        m_screen->SetBlockCursor(rec->BlockCursor);
        m_session->applyConnection();
        // A group beyond the key groups (the count was lowered) falls back to the first.
        if (rec->FGroup / 10 + 1 > rec->FGroupCt)
            rec->FGroup = 0;
    }

    // The caption with the key group's name.
    Fill_Func_Keys();
    // The frame around the screen is filled with the screen's background colour, so the margins
    // match it.
    QPalette pal = m_screenFrame->palette();
    pal.setColor(QPalette::Window, PaletteColor(rec->Backcolor));
    m_screenFrame->setPalette(pal);
    showCommPanel();
    // The device panel starts with a space, e.g. " HMI"; unknown kinds give a lone space.
    setStatusPanel(QStringLiteral("device"), QStringLiteral(" ") + deviceName(deviceKind(rec->Device)));
    m_panels.value(QStringLiteral("can"))->setEnabled(rec->CANInterface != 0);
    // Set again here so a change without the Display part also takes the record's size; changing
    // it keeps the content.
    m_screen->SetRows(rec->Rows);
    m_screen->SetColumns(rec->Columns);
    m_screen->SetScrollRows(rec->ScrollRows);
    ReceivePath &rx = m_session->receivePath();
    // The history limit is one screen's cell count, e.g. 24 x 80 = 1920.
    rx.setHistoryLimit(qsizetype(rec->Rows) * rec->Columns);
    // A new display translation shows what was received in its new form; other
    // changes keep the screen and scroll-back as they are.
    const TranslateFlags translation = TranslateFlags::fromRecord(*rec);
    if (!(translation == rx.translation().flags())) {
        rx.setTranslation(translation);
        clearScreen();
        // The kept history is rewritten through the new translation onto the emptied screen.
        const QByteArray shown = rx.translatedHistory();
        if (!shown.isEmpty())
            m_screen->WriteText(shown);
    }
    Form_Resize();
}

void frmCommWindow::showCommPanel()
{
    // The comm panel shows the port and the first comma-separated field of the settings, e.g. port
    // 3 with settings 9600,n,8,1 gives "3 : 9600".
    if (const CommRec *rec = record())
        setStatusPanel(QStringLiteral("comm"),
                       QStringLiteral("%1 : %2").arg(rec->Port).arg(rec->Settings.section(u',', 0, 0)));
}

void frmCommWindow::Clear_Comm_Window()
{
    // History is cleared first, so a later translation change has nothing old to redraw.
    m_session->receivePath().clearHistory();
    clearScreen();
}

void frmCommWindow::clearScreen()
{
    const CommRec *rec = record();
    m_screen->SetScreenText(QString());
    // Zero scroll-back lines empty the scroll-back, so the size changes below have no old lines to
    // pull back.
    m_screen->SetScrollRows(0);
    if (rec) {
        m_screen->SetRows(rec->Rows);
        m_screen->SetColumns(rec->Columns);
        m_screen->SetScrollRows(rec->ScrollRows);
    }
    // The cursor starts on the bottom row at column 1.
    m_screen->SetCursorRow(m_screen->Rows());
    m_screen->SetCursorColumn(1);
}

bool frmCommWindow::portOpen() const { return m_session->connected(); }

bool frmCommWindow::waitingForDevice() const { return m_session->waitingForDevice(); }

void frmCommWindow::Connect_Comm(bool connect)
{
    m_session->setConnected(connect);
}

void frmCommWindow::showLinkState(LinkState state)
{
    QString text;
    switch (state) {
    case LinkState::Connected:
        text = QStringLiteral("Connected ");
        // A trace mark is written only when the session has a serial port to name.
        if (const PDQComm *port = m_session->serialPort())
            G().Trace->mark(QStringLiteral("terminal %1 connected").arg(m_idx), port->devicePath());
        break;
    case LinkState::Disconnected: text = QStringLiteral("Disconnected "); break;
    case LinkState::Waiting: text = QStringLiteral("Waiting for %1 ").arg(m_session->waitedPath()); break;
    case LinkState::Lent: text = QStringLiteral("Port in use "); break;
    }
    setStatusPanel(QStringLiteral("connect"), text);
}

void frmCommWindow::portLost(const QString &description, bool waiting)
{
    // One message per loss; a device that comes and goes while it is still
    // open adds no more boxes.
    if (m_lossShown)
        return;
    m_lossShown = true;
    const QString advice = waiting ? QStringLiteral("The terminal reconnects by itself when the device returns.")
                                   : QStringLiteral("Check the cable or adapter, then connect again.");
    // The window can be deleted while MsgBox is open; the QPointer is null then, and the flag is
    // left untouched.
    const QPointer<frmCommWindow> self(this);
    MsgBox(description + QStringLiteral("\n") + advice, mb::Information, QStringLiteral("Comm Error"), this);
    if (!self)
        return;
    // Reset only after the box is closed, so the next loss shows again.
    m_lossShown = false;
}

void frmCommWindow::portBack(const QString &path)
{
    setFKeyMessage(QStringLiteral("Reconnected to %1").arg(path));
    restartMessageTimer();
    Set_Comm_Edits();
}

void frmCommWindow::screen_KeyDown(int &keyCode, Qt::KeyboardModifiers shift)
{
    // Form_KeyDown sees every key first and may drop it by zeroing keyCode.
    Form_KeyDown(keyCode, shift);
    Set_Comm_Edits();
    if (keyCode == 0)
        return;
    // Scroll keys move the view and are consumed.
    if (screenScrollKey(keyCode, shift)) {
        keyCode = 0;
        return;
    }
    // Only F1..F10 go on; any other key reaches the screen as a key press.
    if (keyCode < Qt::Key_F1 || keyCode > Qt::Key_F10)
        return;
    // E.g. F3 gives index 2, the third button.
    const int index = keyCode - Qt::Key_F1;
    keyCode = 0;
    // Ctrl+F1..F10 would open the key setup; F1..F10 act as a left click. The
    // key runs after the key event has been handled, not inside it.
    const Qt::MouseButton button = (shift & Qt::ControlModifier) ? Qt::RightButton : Qt::LeftButton;
    // A key-setup request is dropped while the function-key handler is busy.
    if (button == Qt::RightButton && m_session->funcKeys()->busy())
        return;
    QMetaObject::invokeMethod(this, [this, index, button] { cmdFunc_MouseUp(index, button); }, Qt::QueuedConnection);
}

bool frmCommWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Panels are recognised by being in m_panels; the panel handler may consume the event,
    // otherwise the base filter runs.
    if (auto *label = qobject_cast<QLabel *>(watched); label && !m_panels.key(label).isEmpty())
        return sbrTerminal_Event(label, event) || ChildFrame::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonRelease) {
        const int index = m_keyButtons.indexOf(qobject_cast<QPushButton *>(watched));
        const auto *me = static_cast<QMouseEvent *>(event);
        // A release counts only inside the button, so dragging off a button and letting go cancels
        // the press.
        if (index >= 0 && m_keyButtons.at(index)->rect().contains(me->position().toPoint())) {
            const Qt::MouseButton button = me->button();
            // Queued, as for the F keys, so the action runs after event handling.
            QMetaObject::invokeMethod(this, [this, index, button] { cmdFunc_MouseUp(index, button); },
                                      Qt::QueuedConnection);
        }
    }
    return ChildFrame::eventFilter(watched, event);
}

void frmCommWindow::cmdFunc_MouseUp(int index, Qt::MouseButton button)
{
    // Calls arrive queued, so the window may have been unloaded by the time this runs; it then
    // does nothing.
    if (index < 0 || index >= FuncKeyCount || unloaded())
        return;
    // Using a key makes this the current terminal unless the window is minimised.
    if (CommRec *rec = record(); rec && !frame()->isMinimized())
        G().CurCommIdx = m_idx;
    m_session->funcKeys()->cmdFunc_MouseUp(index, button);
}

bool frmCommWindow::repeatingKey() const
{
    return m_session->funcKeys()->repeating();
}

void frmCommWindow::Fill_Func_Keys()
{
    const CommRec *rec = record();
    // The texts come from FuncKeyBarTextsFor: one caption and tooltip per button plus the group
    // panel's text and tooltip.
    if (!rec)
        return;
    const FuncKeyBarTexts t = FuncKeyBarTextsFor(*rec);
    QLabel *group = m_panels.value(QStringLiteral("group"));
    group->setText(t.groupPanel);
    group->setToolTip(t.groupTip);
    // With function keys shown, the caption ends with the group tip, e.g. "Terminal 2 :: "
    // followed by it.
    setCaption(rec->FKeyEn != 0 ? captionText() + QStringLiteral(" :: ") + t.groupTip : captionText());
    for (int i = 0; i < FuncKeyCount; ++i) {
        m_keyButtons[i]->setText(t.keyCaptions[i]);
        m_keyButtons[i]->setToolTip(t.keyTips[i]);
    }
}

void frmCommWindow::setFKeyMessage(const QString &text)
{
    QLabel *msg = m_panels.value(QStringLiteral("msg"));
    msg->setText(text);
    msg->setToolTip(text.isEmpty() ? QStringLiteral("Messages") : text);
}

void frmCommWindow::restartMessageTimer()
{
    m_msgTimer->start();
}

void frmCommWindow::setKeyBold(int index, bool bold)
{
    // Out-of-range indices are ignored.
    if (index < 0 || index >= FuncKeyCount)
        return;
    QFont font = m_keyButtons[index]->font();
    font.setBold(bold);
    m_keyButtons[index]->setFont(font);
}

void frmCommWindow::focusScreen()
{
    if (!frame()->isMinimized())
        m_screen->setFocus();
}

void frmCommWindow::captureOnFromKey()
{
    CaptureFile &capture = m_session->shared().capture;
    const bool wasOn = capture.isOn();
    // Nothing changes when the capture does not start.
    if (!capture.startFromKey(programDataDir(G().AppPath)))
        return;
    // The key chose the file, not the operator: say where it goes.
    if (!wasOn) {
        setFKeyMessage(QStringLiteral("Capturing to ") + capture.displayName());
        restartMessageTimer();
    }
}

void frmCommWindow::startStopwatch()
{
    m_stopwatch.start();
    m_stopwatchRun = true;
    setFKeyMessage(QStringLiteral("0.0 Sec"));
}

void frmCommWindow::stopStopwatch()
{
    // Stopping an unstarted stopwatch shows 0.000 Sec; a run of 1234 ms shows 1.234 Sec.
    const double secs = m_stopwatchRun ? double(m_stopwatch.elapsed()) / 1000.0 : 0.0;
    m_stopwatchRun = false;
    setFKeyMessage(QStringLiteral("%1 Sec").arg(secs, 0, 'f', 3));
}

void frmCommWindow::captureOff()
{
    CaptureFile &capture = m_session->shared().capture;
    // An already stopped capture is not stopped again.
    if (capture.state() != CaptureFile::State::Stopped)
        capture.stop();
}

void frmCommWindow::showCaptureState()
{
    const CaptureFile &capture = m_session->shared().capture;
    const CaptureUi ui = capture.ui();
    QLabel *panel = m_panels.value(QStringLiteral("capture"));
    panel->setText(ui.panelText);
    panel->setEnabled(ui.panelEnabled);
    panel->setToolTip(capture.state() == CaptureFile::State::Stopped
                          ? QString()
                          : QStringLiteral("Capture file: ") + capture.displayName());
}

void frmCommWindow::pasteToPort(const QString &text)
{
    // Pasted text goes to the session as a line, with a carriage return passed as the line end.
    m_session->sendLine(text, QChar(u'\r'));
}

CommWindowMetrics frmCommWindow::commMetrics() const
{
    // Sizes are returned in twips, converted with the DPI of the window's screen.
    const Twips tw = Twips::forWidget(this);
    const CommRec *rec = record();
    CommWindowMetrics m;
    const QSize screen = m_screen->sizeHint();
    m.displayWidth = tw.fromPxX(screen.width());
    m.displayHeight = tw.fromPxY(screen.height());
    m.statusBarHeight = tw.fromPxY(m_statusBar->sizeHint().height());
    m.windowHeight = tw.fromPxY(frame()->height());
    m.innerHeight = tw.fromPxY(height());
    // The key bar is two button rows plus 60 twips of margin, as in Form_Resize.
    m.funcKeyBarHeight = tw.fromPxY(2 * m_keyButtons.first()->sizeHint().height() + tw.toPxY(60));
    m.panelLeft = tw.fromPxX(m_screenFrame->x());
    m.funcKeysShown = rec && rec->FKeyEn != 0;
    return m;
}

void frmCommWindow::applyCommLayout(const CommWindowLayout &layout)
{
    const Twips tw = Twips::forWidget(this);
    // The layout's size applies to the outer frame; Form_Resize then fits the parts inside.
    frame()->resize(tw.toPxX(layout.windowWidth), tw.toPxY(layout.windowHeight));
    Form_Resize();
}

void frmCommWindow::Form_Resize()
{
    // Before the load, or while minimised, there is nothing to lay out.
    if (!loaded() || frame()->isMinimized())
        return;
    const Twips tw = Twips::forWidget(this);
    const CommRec *rec = record();
    const int sbH = m_statusBar->sizeHint().height();
    // Parts are stacked from the bottom up: status bar, then the key bar, then the screen frame
    // above them.
    m_statusBar->setGeometry(0, height() - sbH, width(), sbH);
    int bottom = height() - sbH;

    const bool keys = rec && rec->FKeyEn != 0;
    m_keyBar->setVisible(keys);
    if (keys) {
        const int buttonH = m_keyButtons.first()->sizeHint().height();
        // At 96 DPI with 23 px buttons, 60 twips = 4 px, so the bar is 2 * 23 + 4 = 50 px tall.
        const int panelH = 2 * buttonH + tw.toPxY(60);
        const int panelW = qMax(0, width() - tw.toPxX(60));
        m_keyBar->setGeometry(tw.toPxX(30), bottom - panelH, panelW, panelH);
        // Five buttons per row share the bar width less 60 twips of margin; qMax keeps widths from
        // going negative in a narrow window.
        const int buttonW = qMax(0, (panelW - tw.toPxX(60)) / 5);
        for (int i = 0; i < FuncKeyCount; ++i) {
            const int col = i % 5;
            const int row = i / 5;
            // Index i goes to row i / 5 and column i % 5: F7, index 6, is row 1, column 1, the
            // second button of the lower row.
            m_keyButtons[i]->setGeometry(tw.toPxX(30) + col * buttonW, tw.toPxY(30) + row * buttonH, buttonW, buttonH);
        }
        bottom -= panelH;
    }

    const QSize screen = m_screen->sizeHint();
    // The frame adds 60 twips of height and 120 of width around the screen, which sits 60 twips in
    // from its left.
    const int frameH = screen.height() + tw.toPxY(60);
    const int frameW = screen.width() + tw.toPxX(120);
    // The frame's bottom sits 30 twips above the key bar or the status bar.
    m_screenFrame->setGeometry(0, bottom - tw.toPxY(30) - frameH, frameW, frameH);
    m_screen->setGeometry(tw.toPxX(60), 0, screen.width(), screen.height());
    // Only the active child takes focus, so laying out a background window does not steal it.
    if (isActiveChild())
        m_screen->setFocus();
}

void frmCommWindow::showEvent(QShowEvent *e)
{
    ChildFrame::showEvent(e);
    // Shows load the window until Form_Load has succeeded; later shows do nothing here.
    if (!loaded())
        Form_Load();
}

void frmCommWindow::resizeEvent(QResizeEvent *e)
{
    ChildFrame::resizeEvent(e);
    Form_Resize();
}

void frmCommWindow::frameActivated()
{
    if (!frame()->isMinimized())
        G().CurCommIdx = m_idx;
    announceActive(ChildKind::Terminal);
}

void frmCommWindow::frameGeometryChanged()
{
    keepPlacement(record());
}

void frmCommWindow::openKeySetup(int index)
{
    // This window becomes the current terminal before the main window's key setup is shown.
    G().CurCommIdx = m_idx;
    if (G().Main)
        G().Main->Show_Func_Keys(index);
}

void frmCommWindow::closeEvent(QCloseEvent *e)
{
    // A window already unloaded closes without asking again.
    if (unloaded()) {
        e->accept();
        return;
    }
    // A repeating function key blocks closing: the operator is told and the close is refused.
    if (repeatingKey()) {
        MsgBox(QStringLiteral("Repeating Function Key in ") + caption(), mb::Critical, QStringLiteral("Exiting"), this);
        e->ignore();
        return;
    }
    if (!bSave_Contents()) {
        // The exit was called off here; a later close is the operator's.
        setExiting(false);
        e->ignore();
        return;
    }
    // Delays and waits end; a running key stops at its next character.
    m_msgTimer->stop();
    // On program exit the record keeps the window's state, which Form_Load applies; a plain close
    // marks the slot free.
    if (CommRec *rec = record())
        rec->State = closingForExit() ? stateCode(frameState()) : FreeSlot;
    // A transfer ends first, so the send it cuts short is not taken for a port failure.
    m_transfer->engine()->Unload_UpDnLD();
    m_session->shutdown();
    Unload();
    e->accept();
}

void frmCommWindow::Unload()
{
    GlobalState &g = G();
    frameGeometryChanged();
    setUnloaded();
    // The slot is cleared only if it still points at this window.
    if (m_idx < g.CommWindows.size() && g.CommWindows.at(m_idx) == this)
        g.CommWindows[m_idx] = nullptr;
    // Index 0 means no current terminal, as record() treats it.
    if (g.CurCommIdx == m_idx)
        g.CurCommIdx = 0;
}

} // namespace qmx
