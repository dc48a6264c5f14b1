#pragma once

#include <QByteArray>
#include <QString>

namespace qmx {

// What became of opening a port or exchanging a frame. Everything but Ok
// comes with a message for the operator that names the cause.
enum class SpiStatus {
    Ok,
    // Parallel port (Linux: /dev/parportN through the ppdev driver).
    PortMissing,      // no device node, or no such parallel port
    PortBusy,         // another driver or program holds the port
    PortNotPermitted, // no read and write rights on the device node
    PortNotAvailable, // no parallel-port access on this system
    PortFailed,       // a register access failed (the port went away)
    // USB adapter on a serial port.
    CommError,        // the adapter's serial port did not open: nothing was sent
    CommPortNotOpen,  // the port closed under the transfer
    FrameTooLong,     // more bytes than the adapter's count character can say
    ShortReply,       // the time ran out before the whole reply arrived
    Stopped,          // the run was stopped before the whole reply arrived
};

struct SpiOutcome {
    SpiStatus status = SpiStatus::Ok;
    QString message;
    bool ok() const { return status == SpiStatus::Ok; }
};

// One frame: what was sent and what really came back. received never holds
// bytes of an earlier frame: after a short or stopped reply it is shorter than sent.
struct SpiFrameResult : SpiOutcome {
    QByteArray sent;
    QByteArray received;
};

} // namespace qmx
