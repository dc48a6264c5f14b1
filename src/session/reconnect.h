#pragma once

#include "byteport.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

namespace qmx {

// Brings a port back after its device went away (a USB adapter unplugged and
// plugged in again). When the port reports comEventPortLost and reconnecting
// is allowed, it looks for the device path about once a second and reopens
// the port as soon as the device is there and opens; the port keeps its own
// settings and control lines, so they return with it. Each look is one timer
// tick, nothing blocks. stop() (a manual disconnect, new connection settings,
// a closing window) ends the watching; only a loss starts it.
class ReconnectWatch : public QObject {
    Q_OBJECT
public:
    using DeviceProbe = std::function<bool(const QString &path)>;
    static constexpr int DefaultIntervalMs = 1000;

    // devicePath: what the port opens, asked when the port is lost.
    ReconnectWatch(BytePort *port, std::function<QString()> devicePath, QObject *parent = nullptr);

    // Asked at the loss and at every look; false (the preference is off)
    // leaves the port closed. Allowed when never set.
    void setAllowed(std::function<bool()> allowed) { m_allowed = std::move(allowed); }
    // Whether the device is present; the default asks the file system.
    void setProbe(DeviceProbe probe) { m_probe = std::move(probe); }
    void setIntervalMs(int ms) { m_timer.setInterval(ms); }
    int intervalMs() const { return m_timer.interval(); }

    bool waiting() const { return m_timer.isActive(); }
    // The device waited for (or last waited for).
    QString path() const { return m_path; }
    void stop();
    // Watches again for the device the port now names, without a loss (its
    // settings were applied again while the device was still away). False
    // when reconnecting is not allowed.
    bool resume();
    // One look, as the timer does it.
    void check();

    // The path leads to something (a dangling link does not).
    static bool deviceExists(const QString &path);
    // Whether the device is there, as a look asks it (the probe or the file system).
    bool present(const QString &path) const { return m_probe ? m_probe(path) : deviceExists(path); }
    // The device the port would open now.
    QString devicePath() const { return m_devicePath ? m_devicePath() : QString(); }

Q_SIGNALS:
    // The port was lost; waiting tells whether its return is watched for.
    void lost(bool waiting);
    // The port is open again.
    void reconnected();
    // Watching ended without the port because reconnecting is no longer allowed.
    void abandoned();

private:
    void onCommEvent();
    bool allowed() const { return !m_allowed || m_allowed(); }

    QPointer<BytePort> m_port;
    std::function<QString()> m_devicePath;
    std::function<bool()> m_allowed;
    DeviceProbe m_probe;
    QTimer m_timer;
    QString m_path;
};

} // namespace qmx
