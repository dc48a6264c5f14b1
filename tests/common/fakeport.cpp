/*
 * Backs FakePort with in-memory buffers. Writes are recorded and passed to an optional responder,
 * whose answer arrives later from the event loop. Events go out through CommEvent after LastEvent
 * is set.
 */
#include "fakeport.h"

#include "pdqcomm.h"

#include <QPointer>
#include <QTimer>

#include <utility>

namespace qmx::test {

FakePort::FakePort(QObject *parent) : BytePort(parent) {}

bool FakePort::SetPortOpen(bool open)
{
    // A queued failure hits a single closed-to-open attempt and is then cleared. Changing state
    // drops received bytes, while a repeated open or close keeps them.
    if (open && !m_open && !m_openFailure.isEmpty()) {
        m_error = m_openFailure;
        m_openFailure.clear();
        return false;
    }
    if (open != m_open)
        m_rx.clear();
    m_open = open;
    return true;
}

QByteArray FakePort::Input()
{
    return std::exchange(m_rx, {});
}

bool FakePort::Output(const QByteArray &data)
{
    if (!m_open) {
        m_error = QStringLiteral("Port is not open");
        return false;
    }
    m_written.append(data);
    if (m_responder) {
        const QByteArray reply = m_responder(data);
        if (!reply.isEmpty()) {
            // Delivered once control returns to the event loop, and only if the port is still open
            // then. The port is the timer's context, so a port deleted first gets nothing.
            QTimer::singleShot(0, this, [this, reply] {
                if (m_open)
                    receive(reply);
            });
        }
    }
    return true;
}

bool FakePort::SetSettings(const QString &settings)
{
    // m_error is handed to parseSettings for its reason. A refused string leaves the settings and
    // history unchanged.
    if (!PDQComm::parseSettings(settings, &m_error))
        return false;
    m_settings = settings;
    m_settingsHistory.append(settings);
    return true;
}

void FakePort::receive(const QByteArray &bytes, bool raiseEvent)
{
    m_rx += bytes;
    if (raiseEvent)
        raise(comEvReceive);
}

void FakePort::raise(short code)
{
    // Stored before emitting, so handlers that read LastEvent() see this code.
    m_lastEvent = code;
    emit CommEvent();
}

void FakePort::vanish()
{
    // Closed before raising, so a handler already finds PortOpen() false. Queued received bytes
    // stay.
    m_open = false;
    m_error = QStringLiteral("Lost the connection: the device went away");
    raise(comEventPortLost);
}

} // namespace qmx::test
