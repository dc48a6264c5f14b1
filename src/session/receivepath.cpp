#include "receivepath.h"

#include "byteport.h"
#include "capture.h"

#include <utility>

namespace qmx {

void ReceivePath::commEvent(BytePort &port)
{
    // Line errors and send events carry nothing to read here.
    if (port.LastEvent() != comEvReceive)
        return;
    do
        receive(port.Input());
    while (port.InputCount() != 0);
}

void ReceivePath::receive(const QByteArray &chunk)
{
    m_buffer.append(chunk);
    // Before any handling: the file keeps exactly what arrived. A failing
    // capture may show a message, and data received meanwhile is handled
    // there; what is left in the buffer is handled below.
    if (m_capture)
        m_capture->write(chunk);
    handle();
}

void ReceivePath::setHistoryLimit(qsizetype limit)
{
    m_limit = qMax<qsizetype>(0, limit);
    if (m_history.size() > m_limit)
        m_history = m_history.right(m_limit);
}

QByteArray ReceivePath::history() const
{
    return m_history.size() > m_limit ? m_history.right(m_limit) : m_history;
}

// Keeps at most twice the limit, trimming only when that is exceeded, so each
// received byte costs a constant amount however small the chunks are.
void ReceivePath::addHistory(const QByteArray &text)
{
    if (m_limit == 0)
        return;
    if (text.size() >= m_limit) {
        m_history = text.right(m_limit);
        return;
    }
    m_history.append(text);
    if (m_history.size() > 2 * m_limit)
        m_history.remove(0, m_history.size() - m_limit);
}

void ReceivePath::display(const QByteArray &text)
{
    if (text.isEmpty())
        return;
    addHistory(text);
    if (hooks.show)
        hooks.show(m_translation.translate(text));
}

void ReceivePath::changeMode(ReceiveMode mode)
{
    m_mode = mode;
    if (hooks.modeChanged)
        hooks.modeChanged(mode);
}

void ReceivePath::restartTimeout()
{
    if (hooks.restartTimeout)
        hooks.restartTimeout();
}

// Sending the next line waits for its delays and lets events run, so the
// device's next echo can arrive inside the hook. It is counted and served
// when the hook returns instead of sending a line from within the previous
// one (which would nest once per line).
void ReceivePath::download(const QByteArray &text)
{
    if (m_lineEnd.isEmpty() || !text.contains(m_lineEnd) || !hooks.downloadEcho)
        return;
    if (m_inDownloadHook) {
        ++m_echoesPending;
        return;
    }
    m_inDownloadHook = true;
    m_echoesPending = 1;
    while (m_echoesPending > 0 && m_mode == ReceiveMode::Downloading) {
        --m_echoesPending;
        hooks.downloadEcho();
    }
    m_echoesPending = 0;
    m_inDownloadHook = false;
}

// Every branch takes what it consumes out of the buffers before calling a
// hook, so a hook that lets events run sees consistent state.
void ReceivePath::handle()
{
    switch (m_mode) {
    case ReceiveMode::Downloading: {
        restartTimeout();
        const QByteArray text = std::exchange(m_buffer, {});
        display(text);
        download(text);
        break;
    }
    case ReceiveMode::Uploading: {
        restartTimeout();
        const qsizetype lastLf = m_buffer.lastIndexOf('\n');
        if (lastLf < 0)
            break;
        const QByteArray lines = m_buffer.first(lastLf + 1);
        m_buffer.remove(0, lastLf + 1);
        qsizetype pos = 0;
        while (pos < lines.size()) {
            if (m_mode != ReceiveMode::Uploading) {
                // The writer ended the upload: the rest waits for the next mode.
                m_buffer.prepend(lines.sliced(pos));
                break;
            }
            const qsizetype end = lines.indexOf('\n', pos) + 1;
            const QByteArray line = lines.sliced(pos, end - pos);
            pos = end;
            if (hooks.uploadLine)
                hooks.uploadLine(line);
        }
        break;
    }
    case ReceiveMode::Terminal:
        if (!m_buffer.isEmpty())
            display(std::exchange(m_buffer, {}));
        break;
    case ReceiveMode::WaitAck:
        if (std::exchange(m_buffer, {}).contains('\x06'))
            changeMode(ReceiveMode::ReplyComplete);
        break;
    case ReceiveMode::CollectLines: {
        restartTimeout();
        const QByteArray text = std::exchange(m_buffer, {});
        if (!m_can)
            break;
        CanReplyData &can = *m_can;
        qsizetype pos = 0;
        while (pos < text.size()) {
            const qsizetype lf = text.indexOf('\n', pos);
            const qsizetype end = lf < 0 ? text.size() : lf + 1;
            if (can.iCAN_Line >= 0 && can.iCAN_Line < can.strCAN_Lines.size())
                can.strCAN_Lines[can.iCAN_Line].append(QByteArrayView(text).sliced(pos, end - pos));
            if (lf >= 0 && can.iCAN_Line < 32767)
                ++can.iCAN_Line;
            pos = end;
        }
        break;
    }
    case ReceiveMode::WaitPrompt:
        if (std::exchange(m_buffer, {}).contains('*'))
            changeMode(ReceiveMode::ReplyComplete);
        break;
    case ReceiveMode::CheckReplyLine: {
        restartTimeout();
        m_line.append(std::exchange(m_buffer, {}));
        const qsizetype lf = m_line.indexOf('\n');
        if (lf >= 0) {
            const QByteArray reply = m_line.first(lf + 1);
            m_line.remove(0, lf + 1);
            changeMode(m_can && reply == m_can->strCAN_Reply ? ReceiveMode::ReplyComplete : ReceiveMode::ReplyWrong);
        }
        break;
    }
    case ReceiveMode::CollectReply:
        restartTimeout();
        if (m_can)
            m_can->strCAN_Reply.append(m_buffer);
        m_buffer.clear();
        break;
    default:
        // Reply finished or no handling: the text waits in the buffer.
        break;
    }
}

} // namespace qmx
