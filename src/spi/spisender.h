#pragma once

#include "spiresult.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace qmx {

class SpiTransport;

// What the SPI window sends: the frame typed in hexadecimal, sent once, a
// number of times or until stopped, paced by the rate. Driven by timers only
// (no wait loop), so the window stays responsive and can close at any time.
class SpiSender : public QObject {
    Q_OBJECT
public:
    // The output text as a frame: consecutive pairs of hex digits, each one
    // byte; a final single digit is a byte of its own value.
    static QByteArray buildFrame(const QString &hexText);
    // The display lines of one frame: "> " and "< " followed by each byte as
    // a blank and two upper-case hex digits, a new line after every 20 bytes.
    static QStringList frameLines(const QByteArray &sent, const QByteArray &received);
    static constexpr int BytesPerLine = 20;
    // The period between sends in microseconds for a rate above 0
    // (sends per second), and the wait between two sends in milliseconds.
    static qint32 periodUs(qint32 rate);
    static int pacingMs(qint32 rate);

    explicit SpiSender(SpiTransport &transport, QObject *parent = nullptr);
    ~SpiSender() override;

    // Starts sending frame count times (0: until stopped) at rate sends per
    // second; a rate of 0 sends one byte per frame with no wait. False when
    // already running.
    bool start(const QByteArray &frame, qint32 count, qint32 rate);
    // A changed rate: sets the wait before the next frame on, the one being
    // waited for too (counted from the start of the frame before). How the
    // output is split into frames stays as started.
    void setRate(qint32 rate);
    // Ends sending now: no other frame starts, a frame waiting for the
    // adapter's reply ends with what has come (frameDone), finished() follows.
    void stop();
    // Ends at once, a frame in progress too (the window is closing); no
    // signal follows.
    void abort();
    bool running() const { return m_running; }
    // More than one frame was asked for (the window's Stop button): a count
    // other than 1, or an output sent one byte per frame.
    bool repeating() const { return m_running && (m_count != 1 || m_frames.size() > 1); }

Q_SIGNALS:
    // One frame is over: what was sent and what came back. A short or
    // stopped reply of the adapter comes here too, with its message.
    void frameDone(const qmx::SpiFrameResult &result);
    // Sending ended; failure is Ok when it ran out or was stopped, otherwise
    // the frame whose failure ended it (nothing was received for it).
    void finished(const qmx::SpiFrameResult &failure);

private:
    void nextFrame();
    void tick();
    void frameOver();
    void pace();
    bool report(const SpiFrameResult &result);
    void finish(const SpiFrameResult &failure);

    SpiTransport &m_transport;
    QTimer m_pace;
    QTimer m_ticker;
    QElapsedTimer m_clock;
    QList<QByteArray> m_frames; // one repetition
    qint32 m_count = 1;
    int m_pacingMs = 0;
    qint64 m_repetition = 0;
    qsizetype m_index = 0;
    qint64 m_lastStart = 0;
    bool m_running = false;
};

} // namespace qmx
