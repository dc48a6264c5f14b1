#include "spisender.h"

#include "spitransport.h"
#include "texthelpers.h"
#include "usbspi.h"

namespace qmx {

namespace {

// A reply that came short or was cut off by Stop is shown with its frame;
// anything else that went wrong means no frame can get through, so sending
// ends.
bool endsSending(SpiStatus status)
{
    return status != SpiStatus::Ok && status != SpiStatus::ShortReply && status != SpiStatus::Stopped;
}

void addByteLines(QStringList &lines, const QString &prefix, const QByteArray &bytes)
{
    QString line = prefix;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (i > 0 && i % SpiSender::BytesPerLine == 0) {
            lines << line;
            line.clear();
        }
        line += QStringLiteral(" %1").arg(quint8(bytes[i]), 2, 16, QLatin1Char('0')).toUpper();
    }
    lines << line;
}

} // namespace

QByteArray SpiSender::buildFrame(const QString &hexText)
{
    QByteArray frame;
    frame.reserve((hexText.size() + 1) / 2);
    for (qsizetype i = 0; i < hexText.size(); i += 2)
        frame += char(quint8(lHex_To_Long(hexText.mid(i, 2))));
    return frame;
}

QStringList SpiSender::frameLines(const QByteArray &sent, const QByteArray &received)
{
    QStringList lines;
    addByteLines(lines, QStringLiteral("> "), sent);
    addByteLines(lines, QStringLiteral("< "), received);
    return lines;
}

qint32 SpiSender::periodUs(qint32 rate)
{
    return rate > 0 ? qint32(1'000'000 / rate) : 0;
}

int SpiSender::pacingMs(qint32 rate)
{
    return int(periodUs(rate) / 1000);
}

SpiSender::SpiSender(SpiTransport &transport, QObject *parent)
    : QObject(parent)
    , m_transport(transport)
{
    m_pace.setSingleShot(true);
    m_pace.setTimerType(Qt::PreciseTimer);
    connect(&m_pace, &QTimer::timeout, this, &SpiSender::nextFrame);
    m_ticker.setTimerType(Qt::PreciseTimer);
    m_ticker.setInterval(usbspi::TickMs);
    connect(&m_ticker, &QTimer::timeout, this, &SpiSender::tick);
    m_clock.start();
}

SpiSender::~SpiSender()
{
    abort();
}

bool SpiSender::start(const QByteArray &frame, qint32 count, qint32 rate)
{
    if (m_running)
        return false;
    m_frames.clear();
    if (rate == 0 && frame.size() > 1) {
        // "One char at a time": each byte is a frame of its own.
        for (const char byte : frame)
            m_frames << QByteArray(1, byte);
    } else {
        m_frames << frame;
    }
    m_count = qMax(0, count);
    m_pacingMs = pacingMs(rate);
    m_repetition = 0;
    m_index = 0;
    m_running = true;
    nextFrame();
    return true;
}

void SpiSender::setRate(qint32 rate)
{
    m_pacingMs = pacingMs(rate);
    if (m_pace.isActive())
        pace();
}

void SpiSender::stop()
{
    if (!m_running)
        return;
    m_ticker.stop();
    // A frame whose request went out is shown with what came of its reply.
    if (m_transport.busy() && m_transport.stop() && !report(m_transport.result()))
        return;
    finish({});
}

void SpiSender::abort()
{
    m_pace.stop();
    m_ticker.stop();
    if (m_running)
        m_transport.close();
    m_running = false;
}

void SpiSender::nextFrame()
{
    if (!m_running)
        return;
    m_lastStart = m_clock.elapsed();
    if (m_transport.start(m_frames.at(m_index)))
        m_ticker.start();
    else
        frameOver();
}

void SpiSender::tick()
{
    if (m_transport.tick()) {
        m_ticker.stop();
        frameOver();
    }
}

// Shows a frame, or ends sending with its failure; true while still running
// (a receiver may have stopped or aborted it).
bool SpiSender::report(const SpiFrameResult &result)
{
    if (endsSending(result.status)) {
        finish(result);
        return false;
    }
    Q_EMIT frameDone(result);
    return m_running;
}

void SpiSender::frameOver()
{
    if (!report(m_transport.result()))
        return;
    if (++m_index == m_frames.size()) {
        m_index = 0;
        ++m_repetition;
    }
    if (m_count > 0 && m_repetition >= m_count) {
        finish({});
        return;
    }
    pace();
}

void SpiSender::pace()
{
    // From the start of the frame before, so the rate holds however long a
    // frame takes; a zero wait still lets events in.
    m_pace.start(int(qMax<qint64>(0, m_pacingMs - (m_clock.elapsed() - m_lastStart))));
}

void SpiSender::finish(const SpiFrameResult &failure)
{
    m_pace.stop();
    m_ticker.stop();
    m_running = false;
    Q_EMIT finished(failure);
}

} // namespace qmx
