#pragma once

#include "byteport.h"
#include "kinds.h"
#include "paceclock.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>


namespace qmx {

// One speed the finder tries, with how long a reply to a probe may take at it.
struct FindCommRate {
    qint32 baud;
    qint32 replyWaitMs;
};
// In the order tried.
inline constexpr std::array<FindCommRate, 5> kFindCommRates{{
    {9600, 60}, {19200, 25}, {38400, 13}, {115200, 7}, {4800, 150}}};

// The four probes for a device kind as they are logged. Probes 2 and 4
// (indices 1 and 3) go out after a LF that the search sends first.
QList<QByteArray> FindCommProbes(DeviceKind device);
// Text that marks a reply at this baud rate as the device's answer; empty
// (any reply matches) for the kinds that print no baud code.
QString FindCommMatchText(DeviceKind device, qint32 baud);
// Bytes as the log shows them: NULs dropped, codes below 32 or above 127 as
// "<XX>" in upper-case hex, the rest as they are.
QString FindCommDisplay(const QByteArray &bytes);

// The Ctl+C delay choices "0.5 sec" .. "4.5 sec".
QStringList CtlCDelayItems();
// The choice a device starts with: 1.5 s, or 3.0 s for a uTavo that needs longer.
int CtlCDelayStartIndex(DeviceKind device);
inline qint32 CtlCDelayMs(int index) { return (index + 1) * 500; }

// Log colours, Windows colour values 0x00BBGGRR; kLogPlain is the box's own colour.
namespace findlog {
inline constexpr qint32 kLogPlain = -1;
inline constexpr qint32 kLogHeading = 0x800000;
inline constexpr qint32 kLogSent = 32768;
inline constexpr qint32 kLogMatched = 0x800000;
inline constexpr qint32 kLogOther = 0xFF0000;
inline constexpr qint32 kLogError = 128;
} // namespace findlog

// Where the search writes what it did; positions are those of the log itself.
class FindCommLog {
public:
    virtual ~FindCommLog() = default;
    virtual void clear() = 0;
    virtual qint64 endPosition() const = 0;
    // Text with CR LF line ends, in a colour of findlog.
    virtual void append(const QString &text, qint32 colour) = 0;
    virtual void scrollToEnd() {}
};

// The probe search on an open port: at each baud rate the device is woken with
// Ctrl+C, then asked in the plain, party-line, checksum and party-line checksum
// forms; the reply (or its absence) is logged. The first reply of any kind is
// recorded as the answer and each matching reply replaces it. Every wait lets
// events run, so a stop request or the closing of the window is seen.
class FindCommSearch : public QObject {
    Q_OBJECT
public:
    // The "Comm Error" number for a baud rate the port refuses (invalid property value).
    static constexpr int kSettingsRefused = 380;

    FindCommSearch(BytePort *port, FindCommLog *log, PaceClock *clock = nullptr, QObject *parent = nullptr);

    void setDevice(DeviceKind device) { m_device = device; }
    DeviceKind device() const { return m_device; }
    void setCtlCDelayMs(qint32 ms) { m_ctlCDelayMs = ms; }

    // Runs the search to its end or to a stop request; true when an answer was
    // recorded. A write that fails (the port went away) is logged and ends it.
    bool Find();
    // The running search sends no further probe; the current one finishes.
    void Stop() { m_stop = true; }
    // The window is closing: a pending wait ends at once and nothing more is sent.
    void Close() { m_closing = true; }

    bool searching() const { return m_searching; }
    bool stopRequested() const { return m_stop; }
    // Baud rate of the recorded answer, 0 when none (cleared by each search).
    qint32 foundBaud() const { return m_found; }
    // Log position where the found baud rate's section starts, -1 when none.
    qint64 answerPosition() const { return m_answerPos; }
    // Waits with events running; false when the window closed meanwhile.
    bool Wait(qint32 ms);

Q_SIGNALS:
    // The port refused a baud rate (code kSettingsRefused, why its
    // description); the search goes on with the next rate.
    void settingsRefused(int code, const QString &why);

private:
    enum class Step { Next, Failed, Closed };
    Step probe(int k, const FindCommRate &rate, const QString &match, qint64 section);
    Step send(const QByteArray &bytes);

    QPointer<BytePort> m_port;
    FindCommLog *m_log;
    PaceClock *m_clock;
    DeviceKind m_device = DeviceKind::Korvex;
    qint32 m_ctlCDelayMs = 1500;
    QList<QByteArray> m_probes;
    bool m_searching = false;
    bool m_stop = false;
    bool m_closing = false;
    qint32 m_found = 0;
    qint64 m_answerPos = -1;
};

} // namespace qmx
