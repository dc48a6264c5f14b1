#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace devsim {

// The line settings the client last put on the pseudo-terminal (read from
// its termios), so a device can behave like one strapped to a baud rate.
struct LineSettings {
    int baud = 0; // 0 when not a standard rate
    int dataBits = 8;
    char parity = 'N';
    int stopBits = 1;
};

// A simulated device behind the serial line. The program feeds it what the
// client sent and writes back what it returns; it knows nothing of ptys.
class Device {
public:
    virtual ~Device() = default;
    // Bytes from the client, in whatever chunks they arrived.
    virtual QByteArray onBytes(const QByteArray &bytes, const LineSettings &line) = 0;
    // Devices that talk on their own (streaming) ask for a periodic tick.
    virtual int tickIntervalMs() const { return 0; }
    virtual QByteArray onTick(const LineSettings &line) { return {}; }
    // Devices that stream hand out the next piece (at most maxBytes) each
    // time the line has taken everything before; empty while nothing is due.
    virtual QByteArray pull(qsizetype /*maxBytes*/) { return {}; }
    // A stream was started and all of it handed out.
    virtual bool streamEnded() const { return false; }
    // Lines for the log beyond the bytes (what a device made of them), taken
    // after every chunk; finish() is called once when the simulator ends.
    virtual QList<QByteArray> takeNotes() { return {}; }
    virtual void finish() {}
};

struct DeviceType {
    QString name;
    QString description;
    std::function<std::unique_ptr<Device>()> create;
};

// Every device the simulator offers; a new device is one more entry here.
const std::vector<DeviceType> &deviceTypes();
// nullptr for an unknown name.
std::unique_ptr<Device> createDevice(const QString &name);

} // namespace devsim
