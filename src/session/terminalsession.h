#pragma once

#include "funckeyrun.h"
#include "receivepath.h"
#include "sendpath.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace qmx {

class PaceClock;
class PDQComm;
class PortMap;
class ReconnectWatch;
struct TerminalShared;

// What a running upload or download takes from the terminal: the echo of a
// download line end, each complete upload line and the firing of the
// response time-out (true when the transfer took it).
struct TransferHooks {
    std::function<void()> downloadEcho;
    std::function<void(const QByteArray &)> uploadLine;
    std::function<bool()> timeout;
};

// Where the session's port stands, as its window shows it.
enum class LinkState {
    Disconnected,
    Connected,
    Waiting,   // lost; the reconnect watch looks for the device
    Lent,      // taken by a comm finder or an upgrade for their own use
};

// One terminal without its window: the port, the receive path, the send path
// with its time-outs, the function-key runner and the reconnect watch, all
// driven by the terminal's CommRec (looked up at each use, so the options
// dialog may change it). Failures and changes come out as signals; nothing
// here shows anything.
class TerminalSession : public QObject {
    Q_OBJECT
public:
    using RecordFn = std::function<CommRec *()>;

    struct Setup {
        std::shared_ptr<TerminalShared> shared;   // nullptr: a set of its own, shared with none
        BytePort *port = nullptr;                 // nullptr: a serial port of its own
        PaceClock *clock = nullptr;               // nullptr: the system clock
        std::function<const PortMap *()> portMap; // port numbers to devices (serial port only)
        bool noDevice = false;                    // the -d switch: reply waits always answered
        std::function<bool()> autoReconnect;      // the AutoReconnect preference; unset: allowed
        std::function<QString()> devicePath;      // unset: the serial port's device
    };

    TerminalSession(RecordFn record, Setup setup, QObject *parent = nullptr);
    ~TerminalSession() override;

    CommRec *record() const { return m_record(); }
    TerminalShared &shared() const { return *m_shared; }
    BytePort *port() const { return m_port; }
    // The port as a serial port; nullptr when the session was given another one.
    PDQComm *serialPort() const;
    ReceivePath &receivePath() { return m_rx; }
    const ReceivePath &receivePath() const { return m_rx; }
    SendPath *sendPath() const { return m_send; }
    FuncKeyRunner *funcKeys() const { return m_keys; }
    ReconnectWatch *reconnectWatch() const { return m_reconnect; }
    // What the function keys ask of their terminal's window.
    void setKeyHost(FuncKeyHost *host);

    // --- connection ---
    LinkState linkState() const { return m_state; }
    // The port is open and the session uses it.
    bool connected() const;
    bool waitingForDevice() const;
    // The device waited for (or last waited for).
    QString waitedPath() const;
    // The record's connection settings, applied anew: the port closes, capture
    // stops, the receive mode returns to terminal display, port number and
    // settings are set and the port opens when the record says Connected (a
    // lost device still away is waited for instead).
    void applyConnection();
    // Connect_Comm: the operator's wish, kept in the record's Connected. An open
    // that fails clears it again and raises openFailed.
    void setConnected(bool connect);
    // New line settings ("19200,N,8,1") for the record and the port; an open
    // port is closed and opened again at them. False when the port refused them
    // or would not open again.
    bool reopenAt(const QString &settings);

    // --- sending ---
    // Send_To_Comm: one character at a time with CharDelay after each and
    // LineDelay + 10 ms after lineEnd, then the response time-out is armed.
    // stop ends the send early (a cancelled transfer).
    bool sendLine(const QString &text, QChar lineEnd = QChar(u'\r'), const std::function<bool()> &stop = {});
    // Bytes at once, no pacing; false (sendFailed) when they could not be written.
    bool sendRaw(const QByteArray &bytes);
    // A typed character (TranslateCR); a failing write disconnects.
    void sendTyped(QChar ch);
    // Delay_MSec; false when the wait was cut short.
    bool delay(qint32 ms);

    // --- receiving ---
    ReceiveMode receiveMode() const { return m_rx.mode(); }
    void setReceiveMode(ReceiveMode mode) { m_rx.setMode(mode); }
    // The transfer's hooks; the session's own receive and send hooks stay.
    void setTransferHooks(TransferHooks hooks);

    // --- lending the port ---
    // The port for someone else's exclusive use, open or closed as it is: the
    // session stops reading it, running keys and waits end, the watch stops
    // and the terminal counts as disconnected (Connected cleared). nullptr
    // when it is lent already.
    BytePort *takePort();
    // Back from the borrower. With settings, the record and the port take them
    // and the terminal connects; without, the record's settings return to the
    // port and the terminal stays connected only if the borrower left the port
    // open.
    void givePort(const QString &settings = QString());
    bool lent() const { return m_state == LinkState::Lent; }

    // The window is closing: every delay and wait ends, nothing more is sent,
    // the watch stops and the port closes.
    void shutdown();

Q_SIGNALS:
    void linkStateChanged(qmx::LinkState state);
    // The port would not open; description is the port's own.
    void openFailed(const QString &description);
    // The device went away; waiting tells whether its return is watched for.
    void portLost(const QString &description, bool waiting);
    void reconnected(const QString &path);
    // The record's line settings changed here (reopenAt, givePort).
    void settingsChanged(const QString &settings);
    // Each chunk as it is read from the port, before the receive mode handles it.
    void received(const QByteArray &chunk);
    // Received text through the display translation, for the screen.
    void showText(const QByteArray &text);
    // A write failed (SendPath::sendFailed).
    void sendFailed(qmx::SendFailure failure, const QString &portError);

private:
    void setState(LinkState state);
    bool openPort();
    void onCommEvent();
    void onLost(bool waiting);
    void onBack();
    void configurePort(const CommRec &rec);

    RecordFn m_record;
    std::shared_ptr<TerminalShared> m_shared;
    QPointer<BytePort> m_port;
    ReconnectWatch *m_reconnect = nullptr;
    SendPath *m_send = nullptr;
    FuncKeyRunner *m_keys = nullptr;
    ReceivePath m_rx;
    std::function<const PortMap *()> m_portMap;
    LinkState m_state = LinkState::Disconnected;
};

} // namespace qmx
