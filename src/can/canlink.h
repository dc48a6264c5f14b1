#pragma once

#include "cancommands.h"

#include <QByteArray>

namespace qmx {

// The two waits of a CAN exchange: the terminal's response time-out, and one
// tick of the configuration window's timer that the module gets after each
// command.
enum class CanTimer { Reply, Settle };

// What the CAN configuration needs of the terminal it talks through. The
// terminal hands everything it receives in a reply mode to CanEngine::feed()
// and calls CanEngine::timeout() when the timer it was asked for fires.
class CanLink {
public:
    virtual ~CanLink() = default;

    // Writes the line at once with the receive side put into mode (its
    // buffers emptied first). False when the port could not take it.
    virtual bool sendLine(const QByteArray &line, CanReplyMode mode) = 0;
    // Back to the terminal display once an exchange is over.
    virtual void setReceiveMode(CanReplyMode mode) = 0;
    // Starts, or starts again, the one timer: the response time-out for a line
    // of chars characters, or the window's settle tick.
    virtual void startTimer(CanTimer timer, int chars) = 0;
    virtual void stopTimer() = 0;

    // The port's rate, and closing it and opening it again at baud ",N,8,1"
    // (the terminal's "comm" panel follows). False when it would not open.
    virtual int baud() const = 0;
    virtual bool reopenAt(int baud) = 0;
    // The interface answered at this rate: it becomes the terminal's setting
    // and the terminal reads "Connected ".
    virtual void keepRate(int baud) = 0;
};

} // namespace qmx
