#include "reconnect.h"

#include <QFileInfo>

namespace qmx {

ReconnectWatch::ReconnectWatch(BytePort *port, std::function<QString()> devicePath, QObject *parent)
    : QObject(parent), m_port(port), m_devicePath(std::move(devicePath))
{
    m_timer.setInterval(DefaultIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &ReconnectWatch::check);
    if (port)
        connect(port, &BytePort::CommEvent, this, &ReconnectWatch::onCommEvent);
}

bool ReconnectWatch::deviceExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

void ReconnectWatch::onCommEvent()
{
    if (m_port && m_port->LastEvent() == comEventPortLost)
        emit lost(resume());
}

bool ReconnectWatch::resume()
{
    m_path = devicePath();
    const bool wait = m_port && allowed() && !m_path.isEmpty();
    if (wait)
        m_timer.start();
    else
        m_timer.stop();
    return wait;
}

void ReconnectWatch::stop()
{
    m_timer.stop();
}

void ReconnectWatch::check()
{
    if (!waiting())
        return;
    if (!m_port) {
        stop();
        return;
    }
    if (!allowed()) {
        stop();
        emit abandoned();
        return;
    }
    if (m_port->PortOpen()) {
        // Opened by other means meanwhile.
        stop();
        return;
    }
    // A node that is there but not yet usable (its rights still being set)
    // is tried again at the next look, without a word.
    if (!present(m_path) || !m_port->SetPortOpen(true))
        return;
    stop();
    emit reconnected();
}

} // namespace qmx
