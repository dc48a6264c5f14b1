#pragma once

#include "transferengine.h"
#include "transferlink.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

namespace qmx {

class TerminalSession;

// The transfer engine of one terminal, talking through the terminal's
// session: lines go out through Send_To_Comm, the receive path hands in the
// download echoes and upload lines, the response time-out moves uploads on.
class TerminalTransfer : public QObject, public TransferLink {
    Q_OBJECT
public:
    explicit TerminalTransfer(TerminalSession *session, QObject *parent = nullptr);
    ~TerminalTransfer() override;

    TransferEngine *engine() { return &m_engine; }
    TerminalSession *session() const { return m_session; }

    // TransferLink
    bool sendLine(const QByteArray &line, char lineEnd) override;
    void setReceiveMode(ReceiveMode mode) override;
    void setLineEnd(char lineEnd) override;
    void stopTimeout() override;
    QByteArray takeReceiveRest() override;
    qint64 nowMs() const override { return m_clock.elapsed(); }

private:
    QPointer<TerminalSession> m_session;
    QElapsedTimer m_clock;
    TransferEngine m_engine;
};

} // namespace qmx
