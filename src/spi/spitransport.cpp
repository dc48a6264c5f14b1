/*
 * Routes each SPI frame to the port the chosen entry names. For a parallel port it opens the port
 * through the opener, wraps it in an SpiEngine and bit-bangs the whole frame inside start(). For a
 * USB adapter it hands the frame to the UsbSpiLink and copies its result once tick() or stop()
 * reports the frame over. Both ports are let go by selectPort() and close(), and the last frame's
 * result stays in m_result.
 */
#include "spitransport.h"

#include "parport.h"

#include <QCoreApplication>

namespace qmx {

SpiTransport::SpiTransport(BytePort &adapter, AdapterPortSetter setAdapterPort, ParallelOpener opener)
    : m_setAdapterPort(std::move(setAdapterPort)),
      m_opener(opener ? std::move(opener) : ParallelOpener(&SpiTransport::openParallelPort)),
      m_link(adapter)
{
}

SpiTransport::~SpiTransport()
{
    close();
}

SpiTransport::ParallelOpening SpiTransport::openParallelPort(int lpt)
{
    auto port = std::make_unique<Parport>();
    ParallelOpening opening;
    // The port is kept only when it opened; on failure it is destroyed here and only the outcome
    // goes back.
    opening.outcome = port->open(lpt);
    if (opening.outcome.ok())
        opening.port = std::move(port);
    return opening;
}

void SpiTransport::setDelays(SpiDelays delays)
{
    m_delays = delays;
    if (m_engine)
        m_engine->setDelays(delays);
}

void SpiTransport::releaseParallel()
{
    // The engine goes first because it was built on the port released next.
    m_engine.reset();
    m_parallel.reset();
}

SpiOutcome SpiTransport::openParallel()
{
    releaseParallel();
    // m_entry is set whenever this runs: selectPort checks it first and start returns early
    // without it.
    ParallelOpening opening = m_opener(m_entry->device);
    if (!opening.outcome.ok() || !opening.port)
        return opening.outcome;
    m_parallel = std::move(opening.port);
    m_engine = std::make_unique<SpiEngine>(*m_parallel, m_delays);
    m_engine->idle();
    return {};
}

SpiOutcome SpiTransport::selectPort(int number)
{
    m_link.close();
    releaseParallel();
    // A number out of range leaves m_entry empty, so start() fails with PortMissing until a valid
    // entry is chosen.
    m_entry = spiPortEntry(number);
    if (!m_entry) {
        return {SpiStatus::PortMissing,
                QCoreApplication::translate("qmx::SpiTransport", "There is no SPI port entry %1 (1 to %2).")
                    .arg(number)
                    .arg(kSpiPortEntries)};
    }
    if (m_entry->kind == SpiTransportKind::ParallelPort)
        return openParallel();
    // Without a setter the adapter keeps whatever port number it already had.
    if (m_setAdapterPort && !m_setAdapterPort(m_entry->device)) {
        return {SpiStatus::CommError,
                QCoreApplication::translate("qmx::SpiTransport", "Serial port %1 for the USB SPI adapter cannot be chosen.")
                    .arg(m_entry->device)};
    }
    return {};
}

bool SpiTransport::start(const QByteArray &frame)
{
    m_result = {};
    m_result.sent = frame;
    if (!m_entry) {
        m_result.status = SpiStatus::PortMissing;
        m_result.message = QCoreApplication::translate("qmx::SpiTransport", "No SPI port is chosen.");
        return false;
    }
    if (m_entry->kind == SpiTransportKind::UsbAdapter) {
        const bool running = m_link.start(frame);
        if (!running)
            m_result = m_link.result();
        return running;
    }
    // A released or never opened parallel port is reopened here, which is how a port failure gets
    // retried by the next frame.
    if (!m_engine) {
        const SpiOutcome opened = openParallel();
        if (!opened.ok()) {
            // Copies only the status and message into the result's base part, so sent stays filled
            // in.
            static_cast<SpiOutcome &>(m_result) = opened;
            return false;
        }
    }
    const QByteArray received = m_engine->SPI_Frame(frame);
    const QString failure = m_parallel->failure();
    if (failure.isEmpty()) {
        m_result.received = received;
    } else {
        // What was read is noise; the next frame opens the port afresh.
        m_result.status = SpiStatus::PortFailed;
        m_result.message = failure;
        releaseParallel();
    }
    // A parallel frame is always over by now, so the caller never ticks it.
    return false;
}

bool SpiTransport::tick()
{
    // Parallel frames and finished adapter frames report over at once and leave m_result as it is.
    if (!m_link.busy())
        return true;
    if (!m_link.tick())
        return false;
    m_result = m_link.result();
    return true;
}

bool SpiTransport::stop()
{
    if (!m_link.stop())
        return false;
    m_result = m_link.result();
    return true;
}

void SpiTransport::close()
{
    m_link.close();
    releaseParallel();
}

} // namespace qmx
