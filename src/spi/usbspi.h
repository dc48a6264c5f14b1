#pragma once

#include "spiresult.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace qmx {

class BytePort;

// The USB-to-SPI adapter's serial framing (docs/SPI-USB-ADAPTER.md).
// Request: DLE SOH n, the n bytes as they are (a DLE is not doubled), DLE EOT.
// Reply:   DLE SOH, the n bytes shifted back, n, DLE EOT (n + 5 characters):
// received byte k is reply character k + 3, counting from 1.
namespace usbspi {
inline constexpr char Dle = 0x10;
inline constexpr char Soh = 0x01;
inline constexpr char Eot = 0x04;
inline constexpr int MaxFrame = 255; // the count is one character
inline constexpr int ReplyHeader = 2;
inline constexpr int ReplyTrailer = 3;
inline constexpr char Settings[] = "19200,n,8,1";
// The reply wait: a budget of 1000, lowered after every wait of TickMs
// without the whole reply by 10 (55 on systems of the old Windows family).
inline constexpr int TickMs = 2;
inline constexpr int Budget = 1000;
inline constexpr int BudgetStep = 10;
inline constexpr int BudgetStepOld = 55;
} // namespace usbspi

// The request for a frame; nothing for a frame longer than usbspi::MaxFrame.
std::optional<QByteArray> usbSpiRequest(const QByteArray &frame);
inline int usbSpiReplyLength(int n)
{
    return usbspi::ReplyHeader + n + usbspi::ReplyTrailer;
}

// The received bytes of a reply to an n-byte frame, with the status:
// Ok for a whole, well-formed reply; GarbledReply when its header or trailer
// is wrong (the bytes at the data positions are still given); ShortReply when
// fewer than n + 5 characters came: then only the bytes that really arrived
// (all of a well-formed shorter reply, else those after the header).
SpiFrameResult usbSpiMapReply(const QByteArray &reply, const QByteArray &sent);

// One frame over the adapter as a state machine, no I/O of its own: begin()
// gives the bytes to write, feed() takes whatever arrived, tick() is called
// after each wait of usbspi::TickMs that did not complete the reply. It is
// over when the whole reply (header, n bytes, trailer) is in or the budget
// is spent, never as soon as n characters are there.
class UsbSpiExchange {
public:
    explicit UsbSpiExchange(int budgetStep = usbspi::BudgetStep, int budget = usbspi::Budget);
    // For the next frame.
    void setBudget(int budgetStep, int budget = usbspi::Budget);

    // Starts a frame; the request to write, or nothing when the frame is too
    // long (then it is over at once, result() says why).
    std::optional<QByteArray> begin(const QByteArray &frame);
    // Received characters; true once over.
    bool feed(const QByteArray &bytes);
    // True once over.
    bool tick();
    bool done() const { return m_done; }
    int budgetLeft() const { return m_left; }
    const QByteArray &replySoFar() const { return m_reply; }
    // Meaningful once done().
    SpiFrameResult result() const;

private:
    int m_step = usbspi::BudgetStep;
    int m_budget = usbspi::Budget;
    int m_left = 0;
    bool m_done = true;
    QByteArray m_sent;
    QByteArray m_reply;
    std::optional<SpiFrameResult> m_failure;
};

// The exchange over a byte port (the adapter's serial port, whose number the
// owner has set): opens it at 19200,n,8,1 when closed, writes the request,
// reads what arrived on each tick and closes the port when the frame is over.
// Nothing here waits: the owner calls tick() every usbspi::TickMs while
// busy(), from its own timer.
class UsbSpiLink {
public:
    explicit UsbSpiLink(BytePort &port, int budgetStep = usbspi::BudgetStep, int budget = usbspi::Budget);
    // For the next frame.
    void setBudget(int budgetStep, int budget = usbspi::Budget) { m_exchange.setBudget(budgetStep, budget); }

    // False when the frame is already over (nothing sent, or not all of it).
    bool start(const QByteArray &frame);
    // True once the frame is over.
    bool tick();
    bool busy() const { return m_busy; }
    SpiFrameResult result() const { return m_result; }
    // Ends a running frame (its window is closing) and closes the port.
    void abort();

private:
    bool finish(SpiFrameResult result);
    bool readWaiting();

    BytePort &m_port;
    UsbSpiExchange m_exchange;
    bool m_busy = false;
    SpiFrameResult m_result;
};

} // namespace qmx
