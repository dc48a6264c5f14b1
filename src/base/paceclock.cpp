#include "paceclock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace qmx {

namespace {
// The last stretch of a wait is not left to a timer, which may fire a tenth of
// a millisecond late each time: one short sleep, then a busy wait with events.
constexpr qint64 kSpinNs = 1'500'000;
constexpr qint64 kSleepAboveNs = 400'000;
constexpr qint64 kSpinTailNs = 300'000;
constexpr int kStopPollMs = 10;
} // namespace

SystemPaceClock::SystemPaceClock()
{
    m_clock.start();
}

SystemPaceClock &SystemPaceClock::instance()
{
    static SystemPaceClock clock;
    return clock;
}

bool SystemPaceClock::waitUntil(qint64 deadlineNs, const std::function<bool()> &stop)
{
    const auto stopped = [&stop] { return stop && stop(); };
    const qint64 remain = deadlineNs - nowNs();
    if (remain > kSpinNs) {
        QEventLoop loop;
        QTimer coarse;
        coarse.setTimerType(Qt::PreciseTimer);
        coarse.setSingleShot(true);
        QObject::connect(&coarse, &QTimer::timeout, &loop, &QEventLoop::quit);
        QTimer poll;
        poll.setTimerType(Qt::PreciseTimer);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (stopped())
                loop.quit();
        });
        coarse.start(int((remain - kSpinNs) / 1'000'000));
        poll.start(kStopPollMs);
        if (!stopped())
            loop.exec();
    }
    for (;;) {
        if (stopped())
            return false;
        const qint64 left = deadlineNs - nowNs();
        if (left <= 0)
            return true;
        QCoreApplication::processEvents();
        // One sleep close to the deadline, then a busy wait: yielding in a loop
        // on a loaded machine hands the processor away for whole time slices.
        if (left > kSleepAboveNs)
            QThread::usleep(qulonglong(left - kSpinTailNs) / 1000);
    }
}

} // namespace qmx
