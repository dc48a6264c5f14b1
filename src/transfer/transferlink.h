#pragma once

#include "kinds.h"

#include <QByteArray>
#include <QtGlobal>

namespace qmx {

// What a transfer needs of the terminal it runs on. The terminal hands the
// engine what its receive path reports in the transfer modes (the echo of a
// download line end, each complete upload line) and the firing of its
// response time-out; see TransferEngine.
class TransferLink {
public:
    virtual ~TransferLink() = default;

    // Sends one framed line with the pacing of Send_To_Comm and line delays,
    // lineEnd being strLine_End for the call; the response time-out is armed
    // afterwards. Events run meanwhile. False when a write failed or the
    // terminal cut the send short (the terminal has reported it).
    virtual bool sendLine(const QByteArray &line, char lineEnd) = 0;
    virtual void setReceiveMode(ReceiveMode mode) = 0;
    // The character whose echo asks for the next download line.
    virtual void setLineEnd(char lineEnd) = 0;
    virtual void stopTimeout() = 0;
    // Uploading: what arrived after the last LF, taken out of the receive
    // buffer (an HMI block is bytes, not a line).
    virtual QByteArray takeReceiveRest() = 0;
    // A monotonic clock in milliseconds, for the progress figures.
    virtual qint64 nowMs() const = 0;
};

} // namespace qmx
