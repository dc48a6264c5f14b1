/*
 * Ties a port and a single-shot timer to an UpgradeEngine: port receive events become feed()
 * calls, a lost port becomes portLost(), and the timer is set again after each firing and on each
 * deadlineChanged().
 */
#include "upgradedriver.h"

#include <algorithm>

namespace qmx {

UpgradeDriver::UpgradeDriver(UpgradeEngine *engine, const UpgradeClock &clock, QObject *parent)
    : QObject(parent), m_engine(engine), m_port(engine->port()), m_clock(clock)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_engine)
            m_engine->timeout(m_clock.nowMs());
        arm();
    });
    connect(engine, &UpgradeEngine::deadlineChanged, this, &UpgradeDriver::arm);
    if (m_port)
        connect(m_port, &BytePort::CommEvent, this, &UpgradeDriver::onCommEvent);
}

void UpgradeDriver::onCommEvent()
{
    if (!m_engine || !m_port)
        return;
    const short event = m_port->LastEvent();
    if (event == comEvReceive) {
        const QByteArray bytes = m_port->Input();
        if (bytes.isEmpty())
            return;
        emit received(bytes);
        // Checked again: a slot on received() may have destroyed the engine, which the QPointer
        // then reports as null.
        if (m_engine)
            m_engine->feed(bytes);
    } else if (event == comEventPortLost) {
        m_engine->portLost(m_port->ErrorDescription());
    }
}

void UpgradeDriver::arm()
{
    const qint64 deadline = m_engine ? m_engine->nextDeadlineMs() : -1;
    if (deadline < 0) {
        m_timer.stop();
        return;
    }
    // Clamped so an overdue deadline fires at once and a far one fits the int interval; 300 ms
    // left gives start(300), -50 gives start(0).
    m_timer.start(int(std::clamp<qint64>(deadline - m_clock.nowMs(), 0, 24 * 3600 * 1000)));
}

} // namespace qmx
