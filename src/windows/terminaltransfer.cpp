/*
 * Connects a TransferEngine to one terminal's session. The constructor installs hooks on the
 * session that forward download echoes, upload lines and time-outs to the engine; the destructor
 * removes them. The TransferLink methods forward to the session, and each one does nothing when
 * the QPointer shows the session is gone.
 */
#include "terminaltransfer.h"

#include "cp1252.h"
#include "terminalsession.h"

namespace qmx {

TerminalTransfer::TerminalTransfer(TerminalSession *session, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_engine(this)
{
    // nowMs() counts milliseconds from this point.
    m_clock.start();
    TransferHooks hooks;
    hooks.downloadEcho = [this] { m_engine.downloadEcho(); };
    hooks.uploadLine = [this](const QByteArray &line) { m_engine.uploadLine(line); };
    hooks.timeout = [this] { return m_engine.timeout(); };
    session->setTransferHooks(std::move(hooks));
}

TerminalTransfer::~TerminalTransfer()
{
    // The hooks capture this, so they are cleared before the engine is destroyed along with this
    // object.
    if (m_session)
        m_session->setTransferHooks({});
}

bool TerminalTransfer::sendLine(const QByteArray &line, char lineEnd)
{
    // A cancel ends the line being sent at once.
    return m_session
           && m_session->sendLine(cp1252::decode(line), QChar::fromLatin1(lineEnd), [this] { return !m_engine.busy(); });
}

void TerminalTransfer::setReceiveMode(ReceiveMode mode)
{
    if (!m_session)
        return;
    // A transfer starts on empty buffers: nothing said before belongs to it.
    if (mode == ReceiveMode::Downloading || mode == ReceiveMode::Uploading) {
        m_session->receivePath().clearReceiveBuffer();
        m_session->receivePath().clearLineBuffer();
    }
    m_session->setReceiveMode(mode);
}

void TerminalTransfer::setLineEnd(char lineEnd)
{
    if (m_session)
        m_session->receivePath().setLineEnd(QByteArray(1, lineEnd));
}

void TerminalTransfer::stopTimeout()
{
    if (m_session)
        m_session->sendPath()->Stop_Response_Timeout();
}

QByteArray TerminalTransfer::takeReceiveRest()
{
    if (!m_session)
        return {};
    // Copied and then cleared, so each received byte is returned at most once.
    const QByteArray rest = m_session->receivePath().receiveBuffer();
    m_session->receivePath().clearReceiveBuffer();
    return rest;
}

} // namespace qmx
