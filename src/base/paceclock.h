#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

#include <functional>

namespace qmx {

// Monotonic time and the wait that pacing rests on. Tests replace it with a
// clock that records the waits and moves on at once.
class PaceClock {
public:
    virtual ~PaceClock() = default;
    virtual qint64 nowNs() const = 0;
    // Lets events run until nowNs() reaches deadlineNs or stop() turns true
    // (checked between events). True when the deadline was reached.
    virtual bool waitUntil(qint64 deadlineNs, const std::function<bool()> &stop) = 0;
};

// The real clock. A precise timer covers the coarse part of a wait and a short
// spin (events still processed) the last stretch, so a wait never ends before
// its deadline and overshoots by microseconds, not by a timer tick.
class SystemPaceClock final : public PaceClock {
public:
    SystemPaceClock();
    qint64 nowNs() const override { return m_clock.nsecsElapsed(); }
    bool waitUntil(qint64 deadlineNs, const std::function<bool()> &stop) override;
    static SystemPaceClock &instance();

private:
    QElapsedTimer m_clock;
};

} // namespace qmx
