#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace qmx {

// Event codes reported through LastEvent() while CommEvent is raised.
enum CommEventCode : short {
    comEvSend = 1,
    comEvReceive = 2,
    comEventBreak = 1001,
    comEventCTSTO = 1002,
    comEventDSRTO = 1003,
    comEventFrame = 1004,
    comEventOverrun = 1006,
    comEventCDTO = 1007,
    comEventRxOver = 1008,
    comEventRxParity = 1009,
    comEventTxFull = 1010,
    // Not a line error: the device went away (USB adapter unplugged, pty closed).
    // The port reads as closed afterwards.
    comEventPortLost = 1100,
};

// The byte-level side of a serial connection. Protocol code (transfers, the
// upgrade dialogue, probes) talks to this, so tests can drive it with a fake.
class BytePort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~BytePort() override = default;

    virtual bool PortOpen() const = 0;
    // Opens or closes; false with ErrorDescription() set when it failed.
    virtual bool SetPortOpen(bool open) = 0;

    // Everything that waits, removed from the queue.
    virtual QByteArray Input() = 0;
    virtual int InputCount() const = 0;
    // Sends the bytes unchanged; false (ErrorDescription() set) when the port is closed or the write failed.
    virtual bool Output(const QByteArray &data) = 0;

    virtual short LastEvent() const = 0;
    virtual QString ErrorDescription() const = 0;

    // Line settings such as "9600,N,8,1"; false (ErrorDescription() set) when
    // refused. A port without line settings reports the default and refuses all.
    virtual QString Settings() const { return QStringLiteral("9600,N,8,1"); }
    virtual bool SetSettings(const QString &settings) { return false; }

Q_SIGNALS:
    // Raised on the owner's thread; LastEvent() tells why. With ReceiveThreshold 1,
    // one event may stand for many received characters.
    void CommEvent();
};

// Baud rate of a settings string such as "9600,N,8,1" (0 when unreadable).
inline qint32 BaudOfSettings(const QString &settings)
{
    return settings.section(u',', 0, 0).trimmed().toInt();
}

} // namespace qmx
