#include "commwindow.h"

#include "capture.h"
#include "msgbox.h"
#include "pdqcomm.h"
#include "reconnect.h"
#include "sendpath.h"
#include "cp1252.h"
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

constexpr int FuncKeyCount = 10;
constexpr int MessageClearMs = 5000;

// Names of the device kinds as the operator picks them.
QString deviceName(DeviceKind device)
{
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

PaceClock *s_paceClock = nullptr;

const QString PanelKeys[] = {
    QStringLiteral("connect"), QStringLiteral("comm"), QStringLiteral("device"), QStringLiteral("can"),
    QStringLiteral("group"), QStringLiteral("capture"), QStringLiteral("msg"),
};

} // namespace

frmCommWindow::frmCommWindow(QWidget *parent)
    : ChildFrame(parent)
    , m_idx(G().LoadingIdx)
{
    setObjectName(QStringLiteral("frmCommWindow"));
    setWindowTitle(QStringLiteral("Terminal"));

    picComm = new QFrame(this);
    picComm->setObjectName(QStringLiteral("picComm"));
    picComm->setAutoFillBackground(true);
    pdqComm = new TermScreen(picComm);
    pdqComm->setObjectName(QStringLiteral("pdqComm"));
    setFocusProxy(pdqComm);

    sspTerminal = new QFrame(this);
    sspTerminal->setObjectName(QStringLiteral("sspTerminal"));
    sspTerminal->setFrameShape(QFrame::StyledPanel);
    for (int i = 0; i < FuncKeyCount; ++i) {
        auto *button = new QPushButton(QStringLiteral("F%1").arg(i + 1), sspTerminal);
        button->setObjectName(QStringLiteral("cmdFunc_%1").arg(i));
        button->setFocusPolicy(Qt::NoFocus);
        QFont font(QStringLiteral("Arial"));
        font.setPointSize(8);
        button->setFont(font);
        cmdFunc.append(button);
    }

    sbrTerminal = new QStatusBar(this);
    sbrTerminal->setObjectName(QStringLiteral("sbrTerminal"));
    sbrTerminal->setSizeGripEnabled(false);
    for (const QString &key : PanelKeys) {
        auto *label = new QLabel(sbrTerminal);
        label->setObjectName(key);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        sbrTerminal->addWidget(label, key == QLatin1String("msg") ? 1 : 0);
        label->installEventFilter(this);
        m_panels.insert(key, label);
    }
    m_panels.value(QStringLiteral("connect"))->setText(QStringLiteral("Disconnected "));
    // Greyed out without a CAN interface; an empty panel could not be seen or clicked.
    m_panels.value(QStringLiteral("can"))->setText(QStringLiteral("CAN"));
    m_panels.value(QStringLiteral("msg"))->setToolTip(QStringLiteral("Messages"));

    Timer3 = new QTimer(this);
    Timer3->setObjectName(QStringLiteral("Timer3"));
    Timer3->setSingleShot(true);
    Timer3->setInterval(MessageClearMs);
    connect(Timer3, &QTimer::timeout, this, [this] { setFKeyMessage(QString()); });

    m_port = new PDQComm(this);
    connect(m_port, &PDQComm::CommEvent, this, &frmCommWindow::pdqComm_CommEvent);
    m_reconnect = new ReconnectWatch(m_port, [this] { return m_port->devicePath(); }, this);
    m_reconnect->setAllowed([] { return G().AutoReconnect != 0; });
    connect(m_reconnect, &ReconnectWatch::lost, this, &frmCommWindow::portLost);
    connect(m_reconnect, &ReconnectWatch::reconnected, this, &frmCommWindow::portBack);
    connect(m_reconnect, &ReconnectWatch::abandoned, this,
            [this] { setStatusPanel(QStringLiteral("connect"), QStringLiteral("Disconnected ")); });

    m_rx.hooks.show = [this](const QByteArray &text) { pdqComm->WriteText(text); };
    m_rx.hooks.modeChanged = [this](ReceiveMode) { m_send->ReplyStateChanged(); };

    // The record is looked up at each use: the options dialog may change it.
    m_send = new SendPath(m_port, [this]() -> const CommRec & {
        static const CommRec none;
        const CommRec *rec = record();
        return rec ? *rec : none;
    }, s_paceClock, this);
    SendHooks hooks;
    hooks.receiveMode = [this] { return m_rx.mode(); };
    hooks.setReceiveMode = [this](ReceiveMode mode) { m_rx.setMode(mode); };
    hooks.clearReceiveBuffer = [this] { m_rx.clearReceiveBuffer(); };
    hooks.disconnect = [this] { Connect_Comm(false); };
    m_send->setHooks(std::move(hooks));
    m_send->setNoDevice(G().SwitchNoDevice != vbFalse);
    connect(m_send, &SendPath::sendFailed, this, [this](SendFailure failure, const QString &portError) {
        if (failure == SendFailure::TypedChar)
            showMessage(Message::CommPortError, {}, this);
        else
            showMessage(Message::PortWriteFailed, {portError}, this);
    });
    m_keys = new FuncKeyRunner(m_send, this, this);

    connect(pdqComm, &TermScreen::KeyPress, this,
            [this](int code) { m_send->Send_Typed(QChar(AnsiToUnicode((unsigned char)code))); });
    connect(pdqComm, &TermScreen::KeyDown, this, &frmCommWindow::pdqComm_KeyDown, Qt::DirectConnection);
    connect(pdqComm, &TermScreen::MouseDown, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers, int, int) { pdqComm_MouseDown(button); });
    connect(pdqComm, &TermScreen::MouseMove, this,
            [this](Qt::MouseButtons buttons, Qt::KeyboardModifiers, int, int) { pdqComm_MouseMove(buttons); });
    connect(pdqComm, &TermScreen::MouseUp, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y) { pdqComm_MouseUp(button, x, y); });
    setAcceptDrops(true);
    for (QPushButton *button : std::as_const(cmdFunc))
        button->installEventFilter(this);

    connect(&CaptureFile::instance(), &CaptureFile::stateChanged, this, &frmCommWindow::showCaptureState);
    showCaptureState();
}

frmCommWindow::~frmCommWindow() = default;

void frmCommWindow::setPaceClock(PaceClock *clock)
{
    s_paceClock = clock;
}

CommRec *frmCommWindow::record() const
{
    GlobalState &g = G();
    if (m_idx < 1 || m_idx >= g.CommDocs.size())
        return nullptr;
    return &g.CommDocs[m_idx];
}

QString frmCommWindow::panelText(const QString &key) const
{
    const QLabel *label = m_panels.value(key);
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
    return rec->AutoName != 0 ? QStringLiteral("Terminal %1").arg(m_idx) : rec->Name;
}

void frmCommWindow::Form_Load()
{
    if (loaded() || unloaded())
        return;
    GlobalState &g = G();
    CommRec *rec = record();
    if (!rec)
        return;
    m_panels.value(QStringLiteral("group"))->setVisible(true);
    setCaption(captionText());
    openFrame(*rec);
    Set_Terminal(TerminalChange::Display | TerminalChange::Connection);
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
    if (!rec || frame()->isMinimized())
        return;

    if (changes & TerminalChange::Display) {
        const int row = pdqComm->CursorRow();
        const int col = pdqComm->CursorColumn();
        const QString screen = pdqComm->ScreenText();
        const QString scrollBack = pdqComm->ScrollBackText();
        pdqComm->SetDisplayFont(rec->Font, rec->Size);
        pdqComm->SetFontBold(rec->Bold != 0);
        pdqComm->SetFontItalic(rec->Italic != 0);
        pdqComm->SetForeColorIndex(rec->Forecolor);
        pdqComm->SetBackColorIndex(rec->Backcolor);
        // The history stays: it is what a later translation change redraws.
        clearScreen();
        // Blank rows at the bottom would scroll real lines away when the
        // screen got fewer rows; the cursor is put back anyway.
        QString text = scrollBack + screen;
        while (text.endsWith(QLatin1String("\r\n")))
            text.chop(2);
        if (!text.isEmpty())
            pdqComm->SetScreenText(text);
        pdqComm->SetCursorRow(row);
        pdqComm->SetCursorColumn(col);
    }

    if (changes & TerminalChange::Connection) {
        const bool wasWaiting = m_reconnect->waiting();
        m_reconnect->stop();
        if (m_port->PortOpen())
            m_port->SetPortOpen(false);
        if (CaptureFile::instance().state() != CaptureFile::State::Stopped)
            CaptureFile::instance().stop();
        m_rx.setMode(ReceiveMode::Terminal);
        m_port->SetReceiveThreshold(1);
        m_port->SetInputLength(0);
        m_port->SetPortNumber(rec->Port);
        m_port->SetSettings(rec->Settings);
        pdqComm->SetBlockCursor(rec->BlockCursor);
        setStatusPanel(QStringLiteral("connect"), QStringLiteral("Disconnected "));
        m_port->setPortMap(&G().Ports);
        // New settings while a lost device is still away: wait on for it
        // rather than report it missing and forget the operator's wish.
        if (rec->Connected != 0 && wasWaiting && !ReconnectWatch::deviceExists(m_port->devicePath())
            && m_reconnect->resume())
            showWaiting();
        else if (rec->Connected != 0)
            openPort();
        m_port->SetRtsLine(rec->RTSActive != 0);
        m_port->SetDtrLine(rec->DTRActive != 0);
        // A group beyond the key groups (the count was lowered) falls back to the first.
        if (rec->FGroup / 10 + 1 > rec->FGroupCt)
            rec->FGroup = 0;
    }

    // The caption with the key group's name.
    Fill_Func_Keys();
    QPalette pal = picComm->palette();
    pal.setColor(QPalette::Window, PaletteColor(rec->Backcolor));
    picComm->setPalette(pal);
    setStatusPanel(QStringLiteral("comm"),
                   QStringLiteral("%1 : %2").arg(rec->Port).arg(rec->Settings.section(u',', 0, 0)));
    setStatusPanel(QStringLiteral("device"), QStringLiteral(" ") + deviceName(deviceKind(rec->Device)));
    m_panels.value(QStringLiteral("can"))->setEnabled(rec->CANInterface != 0);
    pdqComm->SetRows(rec->Rows);
    pdqComm->SetColumns(rec->Columns);
    pdqComm->SetScrollRows(rec->ScrollRows);
    m_rx.setHistoryLimit(qsizetype(rec->Rows) * rec->Columns);
    // A new display translation shows what was received in its new form; other
    // changes keep the screen and scroll-back as they are.
    const TranslateFlags translation = TranslateFlags::fromRecord(*rec);
    if (!(translation == m_rx.translation().flags())) {
        m_rx.setTranslation(translation);
        clearScreen();
        const QByteArray shown = m_rx.translatedHistory();
        if (!shown.isEmpty())
            pdqComm->WriteText(shown);
    }
    Form_Resize();
}

void frmCommWindow::Clear_Comm_Window()
{
    m_rx.clearHistory();
    clearScreen();
}

void frmCommWindow::clearScreen()
{
    const CommRec *rec = record();
    pdqComm->SetScreenText(QString());
    pdqComm->SetScrollRows(0);
    if (rec) {
        pdqComm->SetRows(rec->Rows);
        pdqComm->SetColumns(rec->Columns);
        pdqComm->SetScrollRows(rec->ScrollRows);
    }
    pdqComm->SetCursorRow(pdqComm->Rows());
    pdqComm->SetCursorColumn(1);
}

bool frmCommWindow::openPort()
{
    CommRec *rec = record();
    // The map lives in the global state, which tests may replace.
    m_port->setPortMap(&G().Ports);
    if (!m_port->PortOpen() && !m_port->SetPortOpen(true)) {
        if (rec)
            rec->Connected = vbFalse;
        setStatusPanel(QStringLiteral("connect"), QStringLiteral("Disconnected "));
        MsgBox(m_port->ErrorDescription(), mb::Information, QString(), this);
        return false;
    }
    m_send->setPort(m_port);
    setStatusPanel(QStringLiteral("connect"), QStringLiteral("Connected "));
    return true;
}

bool frmCommWindow::portOpen() const { return m_port->PortOpen(); }

bool frmCommWindow::waitingForDevice() const { return m_reconnect->waiting(); }

void frmCommWindow::Connect_Comm(bool connect)
{
    CommRec *rec = record();
    if (!rec)
        return;
    // Either way the operator decides now, not the watch.
    m_reconnect->stop();
    if (!connect) {
        rec->Connected = vbFalse;
        if (m_port->PortOpen())
            m_port->SetPortOpen(false);
        setStatusPanel(QStringLiteral("connect"), QStringLiteral("Disconnected "));
        return;
    }
    // Connected may still be set from a lost device: the port opens all the same.
    rec->Connected = vbTrue;
    if (!m_port->PortOpen())
        openPort();
}

void frmCommWindow::pdqComm_CommEvent()
{
    // A lost port comes through the reconnect watch (portLost).
    if (m_port->LastEvent() != comEventPortLost)
        m_rx.commEvent(*m_port);
}

void frmCommWindow::portLost(bool waiting)
{
    // Without a port every running key, paste and wait of the send path ends.
    m_send->setPort(nullptr);
    m_keys->StopKey();
    // Connected stays: it is the operator's wish, which a lost device does not change.
    setStatusPanel(QStringLiteral("connect"), QStringLiteral("Disconnected "));
    // One message per loss; a device that comes and goes while it is still
    // open adds no more boxes.
    if (!m_lossShown) {
        m_lossShown = true;
        const QString advice = waiting ? QStringLiteral("The terminal reconnects by itself when the device returns.")
                                       : QStringLiteral("Check the cable or adapter, then connect again.");
        const QPointer<frmCommWindow> self(this);
        MsgBox(m_port->ErrorDescription() + QStringLiteral("\n") + advice, mb::Information,
               QStringLiteral("Comm Error"), this);
        if (!self)
            return;
        m_lossShown = false;
    }
    if (m_reconnect->waiting())
        showWaiting();
}

void frmCommWindow::showWaiting()
{
    setStatusPanel(QStringLiteral("connect"), QStringLiteral("Waiting for %1 ").arg(m_reconnect->path()));
}

void frmCommWindow::portBack()
{
    m_send->setPort(m_port);
    setStatusPanel(QStringLiteral("connect"), QStringLiteral("Connected "));
    setFKeyMessage(QStringLiteral("Reconnected to %1").arg(m_reconnect->path()));
    restartMessageTimer();
    Set_Comm_Edits();
}

void frmCommWindow::pdqComm_KeyDown(int &keyCode, Qt::KeyboardModifiers shift)
{
    Form_KeyDown(keyCode, shift);
    Set_Comm_Edits();
    if (keyCode == 0)
        return;
    if (screenScrollKey(keyCode, shift)) {
        keyCode = 0;
        return;
    }
    if (keyCode < Qt::Key_F1 || keyCode > Qt::Key_F10)
        return;
    const int index = keyCode - Qt::Key_F1;
    keyCode = 0;
    // Ctrl+F1..F10 would open the key setup; F1..F10 act as a left click. The
    // key runs after the key event has been handled, not inside it.
    const Qt::MouseButton button = (shift & Qt::ControlModifier) ? Qt::RightButton : Qt::LeftButton;
    if (button == Qt::RightButton && m_keys->busy())
        return;
    QMetaObject::invokeMethod(this, [this, index, button] { cmdFunc_MouseUp(index, button); }, Qt::QueuedConnection);
}

bool frmCommWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (auto *label = qobject_cast<QLabel *>(watched); label && !m_panels.key(label).isEmpty())
        return sbrTerminal_Event(label, event) || ChildFrame::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonRelease) {
        const int index = cmdFunc.indexOf(qobject_cast<QPushButton *>(watched));
        const auto *me = static_cast<QMouseEvent *>(event);
        if (index >= 0 && cmdFunc.at(index)->rect().contains(me->position().toPoint())) {
            const Qt::MouseButton button = me->button();
            QMetaObject::invokeMethod(this, [this, index, button] { cmdFunc_MouseUp(index, button); },
                                      Qt::QueuedConnection);
        }
    }
    return ChildFrame::eventFilter(watched, event);
}

void frmCommWindow::cmdFunc_MouseUp(int index, Qt::MouseButton button)
{
    if (index < 0 || index >= FuncKeyCount || unloaded())
        return;
    if (CommRec *rec = record(); rec && !frame()->isMinimized())
        G().CurCommIdx = m_idx;
    m_keys->cmdFunc_MouseUp(index, button);
}

bool frmCommWindow::repeatingKey() const
{
    return m_keys->repeating();
}

void frmCommWindow::Fill_Func_Keys()
{
    const CommRec *rec = record();
    if (!rec)
        return;
    const FuncKeyBarTexts t = FuncKeyBarTextsFor(*rec);
    QLabel *group = m_panels.value(QStringLiteral("group"));
    group->setText(t.groupPanel);
    group->setToolTip(t.groupTip);
    setCaption(rec->FKeyEn != 0 ? captionText() + QStringLiteral(" :: ") + t.groupTip : captionText());
    for (int i = 0; i < FuncKeyCount; ++i) {
        cmdFunc[i]->setText(t.keyCaptions[i]);
        cmdFunc[i]->setToolTip(t.keyTips[i]);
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
    Timer3->start();
}

void frmCommWindow::setKeyBold(int index, bool bold)
{
    if (index < 0 || index >= FuncKeyCount)
        return;
    QFont font = cmdFunc[index]->font();
    font.setBold(bold);
    cmdFunc[index]->setFont(font);
}

void frmCommWindow::focusScreen()
{
    if (!frame()->isMinimized())
        pdqComm->setFocus();
}

void frmCommWindow::captureOnFromKey()
{
    CaptureFile &capture = CaptureFile::instance();
    const bool wasOn = capture.isOn();
    if (!capture.startFromKey(G().AppPath))
        return;
    Set_Capture_Mode(true);
    // The key chose the file, not the operator: say where it goes.
    if (!wasOn) {
        setFKeyMessage(QStringLiteral("Capturing to ") + capture.displayName());
        restartMessageTimer();
    }
}

void frmCommWindow::captureOff()
{
    Set_Capture_Mode(false);
}

void frmCommWindow::startStopwatch()
{
    m_stopwatch.start();
    m_stopwatchRun = true;
    setFKeyMessage(QStringLiteral("0.0 Sec"));
}

void frmCommWindow::stopStopwatch()
{
    const double secs = m_stopwatchRun ? double(m_stopwatch.elapsed()) / 1000.0 : 0.0;
    m_stopwatchRun = false;
    setFKeyMessage(QStringLiteral("%1 Sec").arg(secs, 0, 'f', 3));
}

void frmCommWindow::Set_Capture_Mode(bool on)
{
    CaptureFile &capture = CaptureFile::instance();
    if (on && capture.state() == CaptureFile::State::Paused)
        capture.resume();
    else if (!on && capture.state() != CaptureFile::State::Stopped)
        capture.stop();
    showCaptureState();
}

void frmCommWindow::showCaptureState()
{
    const CaptureUi ui = CaptureFile::instance().ui();
    QLabel *panel = m_panels.value(QStringLiteral("capture"));
    panel->setText(ui.panelText);
    panel->setEnabled(ui.panelEnabled);
    const CaptureFile &capture = CaptureFile::instance();
    panel->setToolTip(capture.state() == CaptureFile::State::Stopped
                          ? QString()
                          : QStringLiteral("Capture file: ") + capture.displayName());
}

void frmCommWindow::pasteToPort(const QString &text)
{
    if (!m_port->PortOpen())
        return;
    m_send->Send_To_Comm(text, true, QChar(u'\r'));
}

CommWindowMetrics frmCommWindow::commMetrics() const
{
    const Twips tw = Twips::forWidget(this);
    const CommRec *rec = record();
    CommWindowMetrics m;
    const QSize screen = pdqComm->sizeHint();
    m.displayWidth = tw.fromPxX(screen.width());
    m.displayHeight = tw.fromPxY(screen.height());
    m.statusBarHeight = tw.fromPxY(sbrTerminal->sizeHint().height());
    m.windowHeight = tw.fromPxY(frame()->height());
    m.innerHeight = tw.fromPxY(height());
    m.funcKeyBarHeight = tw.fromPxY(2 * cmdFunc.first()->sizeHint().height() + tw.toPxY(60));
    m.panelLeft = tw.fromPxX(picComm->x());
    m.funcKeysShown = rec && rec->FKeyEn != 0;
    return m;
}

void frmCommWindow::applyCommLayout(const CommWindowLayout &layout)
{
    const Twips tw = Twips::forWidget(this);
    frame()->resize(tw.toPxX(layout.windowWidth), tw.toPxY(layout.windowHeight));
    Form_Resize();
}

void frmCommWindow::Form_Resize()
{
    if (!loaded() || frame()->isMinimized())
        return;
    const Twips tw = Twips::forWidget(this);
    const CommRec *rec = record();
    const int sbH = sbrTerminal->sizeHint().height();
    sbrTerminal->setGeometry(0, height() - sbH, width(), sbH);
    int bottom = height() - sbH;

    const bool keys = rec && rec->FKeyEn != 0;
    sspTerminal->setVisible(keys);
    if (keys) {
        const int buttonH = cmdFunc.first()->sizeHint().height();
        const int panelH = 2 * buttonH + tw.toPxY(60);
        const int panelW = qMax(0, width() - tw.toPxX(60));
        sspTerminal->setGeometry(tw.toPxX(30), bottom - panelH, panelW, panelH);
        const int buttonW = qMax(0, (panelW - tw.toPxX(60)) / 5);
        for (int i = 0; i < FuncKeyCount; ++i) {
            const int col = i % 5;
            const int row = i / 5;
            cmdFunc[i]->setGeometry(tw.toPxX(30) + col * buttonW, tw.toPxY(30) + row * buttonH, buttonW, buttonH);
        }
        bottom -= panelH;
    }

    const QSize screen = pdqComm->sizeHint();
    const int frameH = screen.height() + tw.toPxY(60);
    const int frameW = screen.width() + tw.toPxX(120);
    picComm->setGeometry(0, bottom - tw.toPxY(30) - frameH, frameW, frameH);
    pdqComm->setGeometry(tw.toPxX(60), 0, screen.width(), screen.height());
    if (isActiveChild())
        pdqComm->setFocus();
}

void frmCommWindow::showEvent(QShowEvent *e)
{
    ChildFrame::showEvent(e);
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
    G().CurCommIdx = m_idx;
    if (G().Main)
        G().Main->Show_Func_Keys(index);
}

void frmCommWindow::closeEvent(QCloseEvent *e)
{
    if (unloaded()) {
        e->accept();
        return;
    }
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
    m_send->setClosing(true);
    m_send->Stop_Response_Timeout();
    Timer3->stop();
    m_reconnect->stop();
    if (CommRec *rec = record())
        rec->State = closingForExit() ? stateCode(frameState()) : FreeSlot;
    if (m_port->PortOpen())
        m_port->SetPortOpen(false);
    Unload();
    e->accept();
}

void frmCommWindow::Unload()
{
    GlobalState &g = G();
    frameGeometryChanged();
    setUnloaded();
    if (m_idx < g.CommWindows.size() && g.CommWindows.at(m_idx) == this)
        g.CommWindows[m_idx] = nullptr;
    if (g.CurCommIdx == m_idx)
        g.CurCommIdx = 0;
}

} // namespace qmx
