#pragma once

#include "device.h"

#include "spiengine.h"
#include "spisimdevice.h"

namespace devsim {

// A USB-to-SPI adapter at 19200 baud with an SPI device behind it. Each
// request DLE SOH n <n bytes> DLE EOT is clocked out to the device, and what
// the device shifted back is answered as DLE SOH <n bytes> n DLE EOT, or
// with other framing: two header characters, the n bytes and three trailer
// characters. The device echoes the previous frame (zeros for the first).
// Bytes before a request or a request with a wrong trailer are skipped; at
// another baud rate everything is ignored, as the adapter's UART would
// garble it. With shortOnce the first reply lacks its last data byte (a
// count in the trailer says so); a reply to an empty frame is then cut
// after the header.
class UsbSpiDevice : public Device {
public:
    struct Framing {
        QByteArray header;  // two characters; empty: DLE SOH
        QByteArray trailer; // three characters; empty: the count, DLE EOT
    };
    explicit UsbSpiDevice(bool shortOnce = false, Framing framing = {});
    QByteArray onBytes(const QByteArray &bytes, const LineSettings &line) override;

    qmx::SpiSimDevice &spiDevice() { return m_spi; }

private:
    QByteArray answer(const QByteArray &frame);

    QByteArray m_buffer;
    bool m_shortOnce;
    Framing m_framing;
    qmx::SpiSimDevice m_spi;
    qmx::SpiEngine m_engine;
};

} // namespace devsim
