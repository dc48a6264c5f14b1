#pragma once

#include "spiresult.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace qmx {

class BytePort;

// The USB-to-SPI adapter's serial framing (docs/SPI-USB-ADAPTER.md).
// Request: DLE SOH n, the n bytes as they are (a DLE is not doubled), DLE EOT.
// Reply:   n + 5 characters; received byte k is reply character k + 3
// (counting from 1), through the fourth from last. The two characters before
// the data and the three after it are the adapter's own and are not checked.
namespace usbspi {
inline constexpr char Dle = 0x10;
inline constexpr char Soh = 0x01;
inline constexpr char Eot = 0x04;
inline constexpr int MaxFrame = 255; // the count is one character
inline constexpr int ReplyHeader = 2;
inline constexpr int ReplyTrailer = 3;
inline constexpr char Settings[] = "19200,n,8,1";
inline constexpr qint32 Baud = 19200;
inline constexpr int CharBits = 10; // start, 8 data, stop
// The owner looks at the port every TickMs while a reply is due.
inline constexpr int TickMs = 2;
// Added to the line time of request and reply: a USB serial adapter holds
// received characters back (its latency timer), the host polls the bus in
// frames and a busy computer answers late. Also the least any frame gets.
inline constexpr int LatencyMarginMs = 200;
} // namespace usbspi

// The request for a frame; nothing for a frame longer than usbspi::MaxFrame.
std::optional<QByteArray> usbSpiRequest(const QByteArray &frame);
inline int usbSpiReplyLength(int n)
{
    return usbspi::ReplyHeader + n + usbspi::ReplyTrailer;
}
// How long to wait for the reply to an n-byte frame, from the request's
// write: both directions on the line at baud ((2n + 10) characters of
// usbspi::CharBits bits, rounded up to a millisecond) plus the margin.
int usbSpiReplyBudgetMs(int n, qint32 baud = usbspi::Baud, int marginMs = usbspi::LatencyMarginMs);

// The received bytes of a reply to the n-byte frame sent, judged by its
// length alone: Ok once n + 5 characters came (characters beyond are not
// this frame's), else ShortReply with the bytes found at the data positions
// of what did come (the 3rd character to the 4th from last), never more.
SpiFrameResult usbSpiMapReply(const QByteArray &reply, const QByteArray &sent);

// One frame over the adapter as a state machine, no I/O of its own: begin()
// gives the bytes to write, feed() takes whatever arrived, tick() is told
// the time since the request was written. It is over when the whole reply
// (n + 5 characters) is in or the time is up, never as soon as n characters
// are there.
class UsbSpiExchange {
public:
    explicit UsbSpiExchange(int marginMs = usbspi::LatencyMarginMs) { setMargin(marginMs); }
    // For the next frame.
    void setMargin(int marginMs) { m_marginMs = qMax(0, marginMs); }
    int marginMs() const { return m_marginMs; }

    // Starts a frame; the request to write, or nothing when the frame is too
    // long (then it is over at once, result() says why).
    std::optional<QByteArray> begin(const QByteArray &frame);
    // Received characters; true once over.
    bool feed(const QByteArray &bytes);
    // Milliseconds since the request was written; true once over.
    bool tick(qint64 elapsedMs);
    // Over now, with what has come (the run was stopped).
    void stop();
    bool done() const { return m_done; }
    // The wait the current frame gets.
    int budgetMs() const { return m_budgetMs; }
    const QByteArray &sent() const { return m_sent; }
    const QByteArray &replySoFar() const { return m_reply; }
    // Meaningful once done().
    SpiFrameResult result() const;

private:
    int m_marginMs = usbspi::LatencyMarginMs;
    int m_budgetMs = 0;
    bool m_done = true;
    bool m_stopped = false;
    QByteArray m_sent;
    QByteArray m_reply;
    std::optional<SpiFrameResult> m_failure;
};

// The exchange over a byte port (the adapter's serial port, whose number the
// owner has set). The first frame opens the port at 19200,n,8,1; it stays
// open for the frames after, as opening a USB adapter moves its control
// lines and restarts it, and is closed by close() (the window is done or
// chooses another port) or by a failure of the port. Nothing here waits: the
// owner calls tick() every usbspi::TickMs while busy(), from its own timer.
// After a frame stopped before its whole reply came, the next request waits
// until the rest of that reply is in or its time is up, so no frame takes
// another's characters for its own.
class UsbSpiLink {
public:
    // Milliseconds on a steady clock; the system's when none is given.
    using Clock = std::function<qint64()>;
    explicit UsbSpiLink(BytePort &port, Clock clock = {});
    // For the next frame.
    void setMargin(int marginMs) { m_exchange.setMargin(marginMs); }

    // False when the frame is already over (nothing sent, or not all of it).
    bool start(const QByteArray &frame);
    // True once the frame is over.
    bool tick();
    bool busy() const { return m_busy; }
    SpiFrameResult result() const { return m_result; }
    // Ends a running frame now with what has come; the port stays open.
    // False when its request had not gone out yet (then there is no result).
    bool stop();
    // Ends a running frame and closes the port.
    void close();
    // The port is open for the adapter.
    bool holdsPort() const { return m_holding; }

private:
    bool finish(SpiFrameResult result, bool closePort = false);
    bool failPort(SpiStatus status, const QString &message);
    bool lost();
    bool settled();
    bool send();
    bool readWaiting();

    BytePort &m_port;
    Clock m_clock;
    UsbSpiExchange m_exchange;
    QByteArray m_request;
    bool m_requestSent = false;
    qint64 m_writtenAt = 0;
    bool m_busy = false;
    bool m_holding = false; // opened here and not closed since
    // Characters still due from a reply given up on, and until when.
    qsizetype m_owed = 0;
    qint64 m_owedUntil = 0;
    SpiFrameResult m_result;
};

} // namespace qmx
