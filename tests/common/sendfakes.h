#pragma once

#include "fakeport.h"
#include "msgbox.h"
#include "sendpath.h"

#include <QList>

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

// Message boxes answered OK and kept for the test to look at.
class MsgBoxRecorder {
public:
    QList<MsgBoxRequest> boxes;
    MsgBoxRecorder()
    {
        setMsgBoxResponder([this](const MsgBoxRequest &r) {
            boxes.append(r);
            return mb::OK;
        });
    }
    ~MsgBoxRecorder() { setMsgBoxResponder({}); }
    MsgBoxRecorder(const MsgBoxRecorder &) = delete;
    MsgBoxRecorder &operator=(const MsgBoxRecorder &) = delete;
};

} // namespace qmx::test
