/*
 * Builds one terminal's port, receive path, send path, function-key runner and reconnect watch,
 * and keeps the link state its window shows. The constructor wires them together. Received data
 * feeds ReceivePath, and its mode changes wake a running reply wait in SendPath. The watch's loss
 * and return signals detach and reattach the send path's port. The record's Connected holds the
 * operator's wish; m_state holds what happened. Between takePort and givePort, connecting,
 * reconfiguring, sending and reading return early.
 */
#include "terminalsession.h"

#include "pdqcomm.h"
#include "reconnect.h"
#include "terminalshared.h"

namespace qmx {

namespace {

// Stands in for a window until the session has one: the keys still run.
class NoKeyHost final : public FuncKeyHost {
public:
    // Discards key messages; this one static instance serves every session without a window, and
    // setKeyHost falls back to it on nullptr.
    void setFKeyMessage(const QString &) override {}
};

NoKeyHost s_noKeyHost;

} // namespace

TerminalSession::TerminalSession(RecordFn record, Setup setup, QObject *parent)
    : QObject(parent)
    , m_record(std::move(record))
    , m_shared(setup.shared ? std::move(setup.shared) : std::make_shared<TerminalShared>())
    , m_portMap(std::move(setup.portMap))
{
    BytePort *port = setup.port;
    // A port made here has the session as parent and is deleted with it; any port is held through
    // QPointer, which turns null if the port is destroyed.
    if (!port)
        port = new PDQComm(this);
    m_port = port;
    // The watch listens to the same signal: this slot takes received data, the watch takes port
    // loss.
    connect(port, &BytePort::CommEvent, this, &TerminalSession::onCommEvent);

    std::function<QString()> devicePath = std::move(setup.devicePath);
    // Without a path source the watch asks the serial port; for any other port type the path is
    // empty, and resume then never starts waiting.
    if (!devicePath)
        devicePath = [this] {
            const PDQComm *pdq = serialPort();
            return pdq ? pdq->devicePath() : QString();
        };
    m_reconnect = new ReconnectWatch(port, std::move(devicePath), this);
    if (setup.autoReconnect)
        m_reconnect->setAllowed(std::move(setup.autoReconnect));
    connect(m_reconnect, &ReconnectWatch::lost, this, &TerminalSession::onLost);
    connect(m_reconnect, &ReconnectWatch::reconnected, this, &TerminalSession::onBack);
    connect(m_reconnect, &ReconnectWatch::abandoned, this, [this] { setState(LinkState::Disconnected); });

    m_rx.setCapture(&m_shared->capture);
    m_rx.setCanReply(&m_shared->canReply);
    m_rx.hooks.show = [this](const QByteArray &text) { Q_EMIT showText(text); };
    // These hooks read m_send only when called, after it is created below; a mode change quits a
    // running reply wait so it looks at the new state at once.
    m_rx.hooks.modeChanged = [this](ReceiveMode) { m_send->ReplyStateChanged(); };
    m_rx.hooks.restartTimeout = [this] { m_send->Restart_Response_Timeout(); };

    m_send = new SendPath(port, [this]() -> const CommRec & {
        static const CommRec none;
        const CommRec *rec = m_record ? m_record() : nullptr;
        return rec ? *rec : none;
    }, setup.clock, this);
    SendHooks hooks;
    hooks.receiveMode = [this] { return m_rx.mode(); };
    hooks.setReceiveMode = [this](ReceiveMode mode) { m_rx.setMode(mode); };
    hooks.clearReceiveBuffer = [this] { m_rx.clearReceiveBuffer(); };
    // A typed character that cannot be written clears Connected and closes the port.
    hooks.disconnect = [this] { setConnected(false); };
    m_send->setHooks(std::move(hooks));
    m_send->setNoDevice(setup.noDevice);
    connect(m_send, &SendPath::sendFailed, this, &TerminalSession::sendFailed);
    m_keys = new FuncKeyRunner(m_send, &s_noKeyHost, &m_shared->keys, this);
}

TerminalSession::~TerminalSession() = default;

PDQComm *TerminalSession::serialPort() const
{
    return qobject_cast<PDQComm *>(m_port.data());
}

void TerminalSession::setKeyHost(FuncKeyHost *host)
{
    m_keys->setHost(host ? host : &s_noKeyHost);
}

bool TerminalSession::connected() const
{
    return m_port && m_port->PortOpen() && !lent();
}

bool TerminalSession::waitingForDevice() const
{
    return m_reconnect->waiting();
}

QString TerminalSession::waitedPath() const
{
    return m_reconnect->path();
}

void TerminalSession::setState(LinkState state)
{
    m_state = state;
    Q_EMIT linkStateChanged(state);
}

void TerminalSession::configurePort(const CommRec &rec)
{
    // Threshold, input length, port number and map apply to the serial port only; the line
    // settings go to any port.
    if (PDQComm *pdq = serialPort()) {
        pdq->SetReceiveThreshold(1);
        pdq->SetInputLength(0);
        pdq->SetPortNumber(rec.Port);
        pdq->setPortMap(m_portMap ? m_portMap() : nullptr);
    }
    m_port->SetSettings(rec.Settings);
}

bool TerminalSession::openPort()
{
    if (!m_port)
        return false;
    // The map is read again before each open, so the record's port number finds the device present
    // now.
    if (PDQComm *pdq = serialPort(); pdq && m_portMap)
        pdq->setPortMap(m_portMap());
    // An already open port counts as success without reopening. A failed open clears Connected,
    // which drops the wish to connect, and reports the port's reason through openFailed.
    if (!m_port->PortOpen() && !m_port->SetPortOpen(true)) {
        if (CommRec *rec = record())
            rec->Connected = vbFalse;
        setState(LinkState::Disconnected);
        Q_EMIT openFailed(m_port->ErrorDescription());
        return false;
    }
    // A loss or a lending may have detached the send path; a successful open attaches it again.
    m_send->setPort(m_port);
    setState(LinkState::Connected);
    return true;
}

void TerminalSession::applyConnection()
{
    CommRec *rec = record();
    if (!rec || !m_port || lent())
        return;
    const bool wasWaiting = m_reconnect->waiting();
    m_reconnect->stop();
    if (m_port->PortOpen())
        m_port->SetPortOpen(false);
    if (m_shared->capture.state() != CaptureFile::State::Stopped)
        m_shared->capture.stop();
    m_rx.setMode(ReceiveMode::Terminal);
    configurePort(*rec);
    // The branch below waits only when the device is still missing at the newly configured path
    // and resume agrees. If reconnecting is refused, an ordinary open follows, which may fail with
    // openFailed.
    setState(LinkState::Disconnected);
    // New settings while a lost device is still away: wait on for it rather
    // than report it missing and forget the operator's wish.
    if (rec->Connected != 0 && wasWaiting && !m_reconnect->present(m_reconnect->devicePath())
        && m_reconnect->resume())
        setState(LinkState::Waiting);
    else if (rec->Connected != 0)
        openPort();
    if (PDQComm *pdq = serialPort()) {
        pdq->SetRtsLine(rec->RTSActive != 0);
        pdq->SetDtrLine(rec->DTRActive != 0);
    }
}

void TerminalSession::setConnected(bool connect)
{
    CommRec *rec = record();
    if (!rec || !m_port || lent())
        return;
    // Either way the operator decides now, not the watch.
    m_reconnect->stop();
    if (!connect) {
        rec->Connected = vbFalse;
        if (m_port->PortOpen())
            m_port->SetPortOpen(false);
        setState(LinkState::Disconnected);
        return;
    }
    // Connected may still be set from a lost device: the port opens all the same.
    rec->Connected = vbTrue;
    if (!m_port->PortOpen())
        openPort();
    else
        setState(LinkState::Connected);
}

bool TerminalSession::reopenAt(const QString &settings)
{
    CommRec *rec = record();
    if (!rec || !m_port || lent())
        return false;
    const bool wasOpen = m_port->PortOpen();
    if (wasOpen)
        m_port->SetPortOpen(false);
    // Even when the settings are refused, an open port is reopened below at its previous settings
    // and the call returns false.
    const bool taken = m_port->SetSettings(settings);
    if (taken) {
        // The record takes the port's own form of the settings, not the argument.
        rec->Settings = m_port->Settings();
        Q_EMIT settingsChanged(rec->Settings);
    }
    // A closed port keeps its state; a lost device waited for comes back at them.
    if (wasOpen)
        return openPort() && taken;
    return taken;
}

void TerminalSession::setTransferHooks(TransferHooks hooks)
{
    // Only the transfer's three hooks change; the constructor's show, modeChanged and
    // restartTimeout stay.
    m_rx.hooks.downloadEcho = std::move(hooks.downloadEcho);
    m_rx.hooks.uploadLine = std::move(hooks.uploadLine);
    m_send->setUploadStepHook(std::move(hooks.timeout));
}

bool TerminalSession::sendLine(const QString &text, QChar lineEnd, const std::function<bool()> &stop)
{
    if (!connected())
        return false;
    return m_send->Send_To_Comm(text, true, lineEnd, stop);
}

bool TerminalSession::sendRaw(const QByteArray &bytes)
{
    if (!connected())
        return false;
    if (bytes.isEmpty())
        return true;
    if (m_port->Output(bytes))
        return true;
    // Unlike a typed character, a failed raw write leaves the connection as it is.
    Q_EMIT sendFailed(SendFailure::Text, m_port->ErrorDescription());
    return false;
}

void TerminalSession::sendTyped(QChar ch)
{
    if (!lent())
        m_send->Send_Typed(ch);
}

bool TerminalSession::delay(qint32 ms)
{
    return m_send->Delay_MSec(ms);
}

void TerminalSession::onCommEvent()
{
    // A lost port comes through the reconnect watch; a lent one is not ours to read.
    if (lent() || !m_port || m_port->LastEvent() != comEvReceive)
        return;
    QPointer<TerminalSession> self(this);
    // Drains the port while it reports pending input, so one event can deliver several chunks.
    // self is checked because a handler of received may destroy the session, and m_port because
    // the port may vanish meanwhile.
    do {
        const QByteArray chunk = m_port->Input();
        Q_EMIT received(chunk);
        if (!self)
            return;
        m_rx.receive(chunk);
    } while (self && m_port && m_port->InputCount() != 0);
}

void TerminalSession::onLost(bool waiting)
{
    // Without a port every running key, paste and wait of the send path ends.
    m_send->setPort(nullptr);
    m_keys->StopKey();
    // Connected stays: it is the operator's wish, which a lost device does not change.
    setState(waiting ? LinkState::Waiting : LinkState::Disconnected);
    Q_EMIT portLost(m_port ? m_port->ErrorDescription() : QString(), waiting);
}

void TerminalSession::onBack()
{
    m_send->setPort(m_port);
    setState(LinkState::Connected);
    Q_EMIT reconnected(m_reconnect->path());
}

BytePort *TerminalSession::takePort()
{
    // nullptr when already lent or the port is gone. The session keeps its pointer and expects the
    // same port back through givePort.
    if (lent() || !m_port)
        return nullptr;
    m_reconnect->stop();
    // Keys, pastes and waits end: the port is no longer theirs.
    m_send->setPort(nullptr);
    m_send->Stop_Response_Timeout();
    m_keys->StopKey();
    // The terminal is not connected while it is without its port; givePort decides.
    if (CommRec *rec = record())
        rec->Connected = vbFalse;
    setState(LinkState::Lent);
    return m_port;
}

void TerminalSession::givePort(const QString &settings)
{
    if (!lent())
        return;
    CommRec *rec = record();
    // Set without a signal so lent() is false for openPort and the calls below; each path then
    // ends in setState, which announces the final state.
    m_state = LinkState::Disconnected;
    if (!rec || !m_port) {
        setState(LinkState::Disconnected);
        return;
    }
    // With new settings an open port closes so that they take effect at the open below; without
    // them an open port stays open.
    if (m_port->PortOpen() && !settings.isEmpty())
        m_port->SetPortOpen(false);
    // The borrower's line settings do not stay behind.
    configurePort(*rec);
    if (!settings.isEmpty()) {
        if (m_port->SetSettings(settings))
            rec->Settings = m_port->Settings();
        // Emitted even when the port refused the settings, carrying the record's unchanged ones;
        // the open that follows may still fail and clear Connected again.
        Q_EMIT settingsChanged(rec->Settings);
        rec->Connected = vbTrue;
        openPort();
        return;
    }
    if (m_port->PortOpen()) {
        rec->Connected = vbTrue;
        m_send->setPort(m_port);
        setState(LinkState::Connected);
    } else {
        rec->Connected = vbFalse;
        setState(LinkState::Disconnected);
    }
}

void TerminalSession::shutdown()
{
    // Closing is set first, so a delay, paced send or reply wait running in a nested loop ends at
    // its next look; a lent port is left to its borrower.
    m_send->setClosing(true);
    m_send->Stop_Response_Timeout();
    m_reconnect->stop();
    if (m_port && m_port->PortOpen() && !lent())
        m_port->SetPortOpen(false);
}

} // namespace qmx
