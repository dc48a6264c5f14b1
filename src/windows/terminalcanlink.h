#pragma once

#include "canengine.h"
#include "canlink.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace qmx {

class TerminalSession;

// The CAN engine's line to its interface through a terminal's session: a
// command goes out at once with the receive side in its reply mode, every
// chunk the terminal receives meanwhile is handed to the engine after the
// terminal has handled it, and one timer serves as the response time-out
// and the module's settle tick. A closed terminal leaves a link that
// refuses to send.
class TerminalCanLink : public QObject, public CanLink {
    Q_OBJECT
public:
    static constexpr int kSettleMs = 100;

    explicit TerminalCanLink(TerminalSession *session, QObject *parent = nullptr);

    // The engine that gets the replies and the timer.
    void setEngine(CanEngine *engine) { m_engine = engine; }
    TerminalSession *session() const { return m_session; }
    // The terminal is connected and its port is free for the exchange.
    bool onLine() const;

    // CanLink
    bool sendLine(const QByteArray &line, CanReplyMode mode) override;
    void setReceiveMode(CanReplyMode mode) override;
    void startTimer(CanTimer timer, int chars) override;
    void stopTimer() override { m_timer.stop(); }
    int baud() const override;
    bool reopenAt(int baud) override;
    void keepRate(int baud) override;

private:
    QPointer<TerminalSession> m_session;
    QPointer<CanEngine> m_engine;
    QTimer m_timer;
};

} // namespace qmx
