#pragma once

#include "byteport.h"

#include <QByteArray>
#include <QList>
#include <QSerialPort>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

namespace qmx {

class PortMap;
class PortReader;

// One parsed settings string such as "9600,N,8,1".
struct SerialSettings {
    enum class StopBits { One, OneAndHalf, Two };

    qint32 baud = 9600;
    char parity = 'N'; // N, E, O, M or S
    int dataBits = 8;  // 5..8
    StopBits stopBits = StopBits::One;

    // Canonical form, upper-case parity: "9600,N,8,1", "300,E,5,1.5".
    QString toString() const;
    friend bool operator==(const SerialSettings &, const SerialSettings &) = default;
};

// What the file system says about a device that would not open.
struct DeviceAccess {
    bool exists = true;
    bool readWrite = true;        // access(R_OK | W_OK) allowed for this user
    QString group;                // group owning the device node
    bool groupReadWrite = false;  // its mode gives that group read and write
};

// Why an open port was lost, as the operator is told.
enum class LineLoss { Removed, HungUp, IoError };

// What the checks of an open port found.
struct LineFacts {
    bool pollFailed = false;    // poll() itself failed
    bool hangUp = false;        // POLLHUP
    bool error = false;         // POLLERR or POLLNVAL
    int attrErrno = 0;          // errno of a failing tcgetattr(), 0 when it worked
    bool driverError = false;   // Qt reported a read, write or resource error (no poll there)
    bool deviceExists = true;   // the device path still leads to a device
};

// Receive-side line errors counted by the serial driver.
struct LineErrorCounts {
    int brk = 0;
    int frame = 0;
    int overrun = 0;    // the UART's own buffer
    int bufOverrun = 0; // the driver's receive buffer
    int parity = 0;
};

// The serial port side of the terminal's port component, on QSerialPort.
// Received bytes are collected in an input queue; with ReceiveThreshold 1 each
// arrival raises CommEvent (LastEvent 2) once the stack has unwound, so a
// handler may run nested event loops and still see later arrivals. A device
// that goes away while open raises CommEvent with comEventPortLost, after
// which the port reads as closed and ErrorDescription() names the cause.
class PDQComm : public BytePort {
    Q_OBJECT
public:
    explicit PDQComm(QObject *parent = nullptr);
    ~PDQComm() override;

    // 1 = COM1 (/dev/ttyS0 unless mapped). Refused while the port is open.
    short PortNumber() const { return m_port; }
    bool SetPortNumber(short port);
    // Not owned; must outlive the component. nullptr: default paths.
    void setPortMap(const PortMap *map) { m_map = map; }
    QString devicePath() const;

    // Changes with the port open are applied at once; when the device refuses
    // them the previous settings stay in force and false is returned.
    QString Settings() const override { return m_settings.toString(); }
    bool SetSettings(const QString &settings) override;
    qint32 baudRate() const { return m_settings.baud; }
    // Blanks around fields are allowed, parity in either case. 1.5 stop bits
    // exist only with 5 data bits, and 2 stop bits not with 5 data bits.
    static std::optional<SerialSettings> parseSettings(const QString &text, QString *error);

    bool PortOpen() const override { return m_serial.isOpen(); }
    bool SetPortOpen(bool open) override;

    // 1 (or more): CommEvent when data arrives; 0: none, the caller polls.
    short ReceiveThreshold() const { return m_threshold; }
    void SetReceiveThreshold(short threshold) { m_threshold = threshold; }
    // Most bytes one Input() returns; 0 = all.
    int InputLength() const { return m_inputLength; }
    void SetInputLength(int length) { m_inputLength = qMax(0, length); }

    QByteArray Input() override;
    int InputCount() const override { return int(m_rx.size()); }
    bool Output(const QByteArray &data) override;

    // Modem lines. Kept and applied at open; a device without them (a
    // pseudo-terminal) ignores them, which is not an error for the caller.
    bool RtsLine() const { return m_rts.value_or(true); }
    void SetRtsLine(bool on);
    bool DtrLine() const { return m_dtr.value_or(true); }
    void SetDtrLine(bool on);

    // Bytes waiting in the receive queue; writing 0 discards them (and what
    // the driver still holds). Other values are ignored.
    int InBufferCount() const { return InputCount(); }
    void SetInBufferCount(int count);

    short LastEvent() const override { return m_lastEvent; }
    // Text of the most recent failure; kept until the next one.
    QString ErrorDescription() const override { return m_error; }

    // Operator-facing text for a failed open; pure, so it can be checked for
    // every case without the device. probeDevice() gathers the facts.
    static QString openFailureText(int port, const QString &path, QSerialPort::SerialPortError error,
                                   const QString &systemText, const DeviceAccess &access);
    static DeviceAccess probeDevice(const QString &path);
    // Events for the counters that grew, in the order break, framing,
    // overrun, buffer overflow, parity.
    static QList<short> lineErrorEvents(const LineErrorCounts &before, const LineErrorCounts &after);
    // Whether the facts mean the line is gone, and why: a missing device
    // node is a removed device, whatever else the stale descriptor says.
    static std::optional<LineLoss> lineLoss(const LineFacts &facts);
    static QString lossText(LineLoss loss);

private:
    bool applySettings(const SerialSettings &s);
    void applyModemLines();
    void onReadyRead();
    void arrive(const QByteArray &bytes);
    bool startReader();
    void takeArrivals();
    void onSerialError(QSerialPort::SerialPortError error);
    void checkLine();
    LineFacts readLineFacts() const;
    void loseLine(LineLoss loss);
    void queueEvent(short code);
    void deliverEvents();
    void closeQuietly();
    std::optional<LineErrorCounts> readLineErrorCounts() const;

    QSerialPort m_serial;
    QTimer m_watch;
    const PortMap *m_map = nullptr;
    short m_port = 1;
    SerialSettings m_settings;
    short m_threshold = 0;
    int m_inputLength = 0;
    std::optional<bool> m_rts, m_dtr;
    QByteArray m_rx;
    QList<short> m_events;
    bool m_deliveryQueued = false;
    short m_lastEvent = 0;
    QString m_error;
    int m_quiet = 0; // > 0 while driver errors are expected and ignored
    bool m_lossQueued = false;
    bool m_lost = false; // closed by a loss, not by the owner
    std::optional<LineErrorCounts> m_lineErrors;
    // Unix: reads the port on its own thread while open; Qt's reader stays off.
    std::unique_ptr<PortReader> m_reader;
};

} // namespace qmx
