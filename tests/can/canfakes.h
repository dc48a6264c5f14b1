#pragma once

#include "canengine.h"
#include "canlink.h"
#include "device.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>
#include <utility>

// A terminal as the CAN engine sees it. What the line sends goes to an
// answering function (a simulated device, or a script) with the port's rate;
// the answer waits in `pending` until pump() hands it to the engine.
class FakeLink : public qmx::CanLink {
public:
    using Answer = std::function<QByteArray(const QByteArray &line, int baud)>;

    // Answers ACK to every line.
    static Answer ackAll()
    {
        return [](const QByteArray &, int) { return QByteArray("\x06"); };
    }
    // A simulated device at the port's rate.
    static Answer device(devsim::Device &dev)
    {
        return [&dev](const QByteArray &line, int baud) {
            devsim::LineSettings settings;
            settings.baud = baud;
            return dev.onBytes(line, settings);
        };
    }

    explicit FakeLink(Answer answer = ackAll()) : answer(std::move(answer)) {}

    bool sendLine(const QByteArray &line, qmx::CanReplyMode m) override
    {
        events << QStringLiteral("send %1").arg(QString::fromLatin1(line.toPercentEncoding()));
        if (!portTakes)
            return false;
        lines << line;
        modes << m;
        mode = m;
        if (answer)
            pending += answer(line, rate);
        return true;
    }
    void setReceiveMode(qmx::CanReplyMode m) override
    {
        events << QStringLiteral("mode %1").arg(short(m));
        mode = m;
    }
    void startTimer(qmx::CanTimer t, int) override
    {
        timer = t;
        timerRunning = true;
        if (t == qmx::CanTimer::Reply)
            ++replyTimerStarts;
        else
            ++settleTicks;
    }
    void stopTimer() override { timerRunning = false; }
    int baud() const override { return rate; }
    bool reopenAt(int b) override
    {
        events << QStringLiteral("reopen %1").arg(b);
        if (refusedRates.contains(b))
            return false;
        rate = b;
        return true;
    }
    void keepRate(int b) override
    {
        events << QStringLiteral("keep %1").arg(b);
        kept = b;
    }

    // Hands the engine what arrived (in chunks of chunkSize when set) and
    // fires the timer whenever nothing more is coming, until the engine is
    // done or waits for the operator.
    void pump(qmx::CanEngine &engine, int chunkSize = 0)
    {
        for (int guard = 0; guard < 100000 && engine.busy() && !engine.awaitingOperator(); ++guard) {
            if (!pending.isEmpty()) {
                const qsizetype n = chunkSize > 0 ? chunkSize : pending.size();
                const QByteArray chunk = pending.left(n);
                pending.remove(0, n);
                engine.feed(chunk);
            } else if (timerRunning) {
                timerRunning = false;
                engine.timeout();
            } else {
                return; // stuck: the test sees busy()
            }
        }
    }

    Answer answer;
    QList<QByteArray> lines;
    QList<qmx::CanReplyMode> modes;
    QStringList events;
    QByteArray pending;
    qmx::CanReplyMode mode = qmx::CanReplyMode::Terminal;
    qmx::CanTimer timer = qmx::CanTimer::Reply;
    bool timerRunning = false;
    int replyTimerStarts = 0;
    int settleTicks = 0;
    int rate = 9600;
    int kept = 0;
    bool portTakes = true;
    QSet<int> refusedRates;
};
