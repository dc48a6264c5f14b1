#pragma once

#include "device.h"

#include "spiengine.h"
#include "spisimdevice.h"

namespace devsim {

// A USB-to-SPI adapter at 19200 baud with an SPI device behind it. Each
// request DLE SOH n <n bytes> DLE EOT is clocked out to the device, and what
// the device shifted back is answered as DLE SOH <n bytes> n DLE EOT. The
// device echoes the previous frame (zeros for the first). Bytes before a
// request or a request with a wrong trailer are skipped; at another baud
// rate everything is ignored, as the adapter's UART would garble it.
// With shortOnce the first reply lacks its last data byte (its count says
// so); a reply to an empty frame is then cut after the header.
class UsbSpiDevice : public Device {
public:
    explicit UsbSpiDevice(bool shortOnce = false);
    QByteArray onBytes(const QByteArray &bytes, const LineSettings &line) override;

    qmx::SpiSimDevice &spiDevice() { return m_spi; }

private:
    QByteArray answer(const QByteArray &frame);

    QByteArray m_buffer;
    bool m_shortOnce;
    qmx::SpiSimDevice m_spi;
    qmx::SpiEngine m_engine;
};

} // namespace devsim
