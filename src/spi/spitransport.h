#pragma once

#include "spiengine.h"
#include "spiports.h"
#include "spiresult.h"
#include "usbspi.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>

namespace qmx {

class BytePort;

// The SPI window's transport: the chosen port entry decides between the
// parallel port (bit-banged, over when start() returns) and the USB adapter
// on a serial port (over after ticks). Failures come back as values.
class SpiTransport {
public:
    struct ParallelOpening {
        std::unique_ptr<SpiPortAccess> port;
        SpiOutcome outcome;
    };
    using ParallelOpener = std::function<ParallelOpening(int lpt)>;
    // Sets the adapter port's serial port number (COMn); false when refused.
    using AdapterPortSetter = std::function<bool(int com)>;

    // adapter is the serial port component the USB adapter is reached
    // through (not owned; outlives the transport). Without an opener the
    // system's parallel ports are used (Parport).
    SpiTransport(BytePort &adapter, AdapterPortSetter setAdapterPort, ParallelOpener opener = {});
    ~SpiTransport();
    SpiTransport(const SpiTransport &) = delete;
    SpiTransport &operator=(const SpiTransport &) = delete;

    static ParallelOpening openParallelPort(int lpt);

    // The busy-wait lengths, from Calibrate_SPI_Delays at window start.
    void setDelays(SpiDelays delays);
    SpiDelays delays() const { return m_delays; }
    // What the adapter's reply wait adds to the line time
    // (usbspi::LatencyMarginMs).
    void setReplyMargin(int marginMs) { m_link.setMargin(marginMs); }

    // Chooses entry 1-40 (spiports.h) and lets go of the port used before. A
    // parallel port is claimed at once and set idle (CS high); the adapter's
    // port only gets its number, the first frame opens it and it stays open
    // until close(), another port or a failure of the port. A failure is also
    // retried by the next frame.
    SpiOutcome selectPort(int number);
    std::optional<SpiPortEntry> port() const { return m_entry; }

    // Starts one frame. True while it runs: then call tick() every
    // usbspi::TickMs until it returns true. False when it is over already.
    bool start(const QByteArray &frame);
    bool tick();
    bool busy() const { return m_link.busy(); }
    // Ends a running frame now with what has come (the run is stopped);
    // false when its request had not gone out yet (no result then).
    bool stop();
    // The last frame's outcome, once over.
    SpiFrameResult result() const { return m_result; }

    // Ends a running frame and lets go of both ports (the window closes).
    void close();

private:
    SpiOutcome openParallel();
    void releaseParallel();

    AdapterPortSetter m_setAdapterPort;
    ParallelOpener m_opener;
    UsbSpiLink m_link;
    SpiDelays m_delays;
    std::optional<SpiPortEntry> m_entry;
    std::unique_ptr<SpiPortAccess> m_parallel;
    std::unique_ptr<SpiEngine> m_engine;
    SpiFrameResult m_result;
};

} // namespace qmx
