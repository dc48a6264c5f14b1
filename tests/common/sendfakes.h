#pragma once

#include "fakeport.h"
#include "sendpath.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace qmx::test {

// Time stands still except for the waits, which are recorded and pass at once.
class FakePaceClock : public PaceClock {
public:
    qint64 now = 0;
    QList<qint32> waits;
    std::function<void()> duringWait;
    qint64 nowNs() const override { return now; }
    bool waitUntil(qint64 deadlineNs, const std::function<bool()> &stop) override
    {
        waits.append(qint32((deadlineNs - now) / 1'000'000));
        if (duringWait)
            duringWait();
        if (stop && stop())
            return false;
        now = std::max(now, deadlineNs);
        return true;
    }
};

// An open port whose writes fail after okWrites of them.
class FailingPort : public FakePort {
public:
    int okWrites = 0;
    bool Output(const QByteArray &data) override
    {
        if (okWrites-- > 0)
            return FakePort::Output(data);
        return false;
    }
    QString ErrorDescription() const override { return QStringLiteral("Write failed"); }
};

// An open port that refuses 115200 baud, as an adapter without it does.
class NoFastPort : public FakePort {
public:
    bool SetSettings(const QString &s) override
    {
        return !s.startsWith(QLatin1String("115200")) && FakePort::SetSettings(s);
    }
    QString ErrorDescription() const override { return QStringLiteral("Invalid baud rate"); }
};

// What a send path reported as failed: "typed" for a typed character, else
// the port's description. Declare it after the send path it watches.
class SendFailures {
public:
    QStringList seen;
    explicit SendFailures(SendPath &send)
    {
        QObject::connect(&send, &SendPath::sendFailed, &send, [this](SendFailure f, const QString &why) {
            seen.append(f == SendFailure::TypedChar ? QStringLiteral("typed") : why);
        });
    }
    SendFailures(const SendFailures &) = delete;
    SendFailures &operator=(const SendFailures &) = delete;
};

} // namespace qmx::test
