#pragma once

#include "transferengine.h"
#include "transferlink.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <functional>

namespace qmx::test {

// The terminal as the engine sees it: records what goes out and plays the
// receive path's side of the transfer modes.
class FakeTransferLink : public TransferLink {
public:
    QList<QByteArray> sent;
    QList<ReceiveMode> modes;
    char lineEnd = '\r';
    int timeoutStops = 0;
    QByteArray rest;           // upload: received after the last LF
    qint64 now = 0;
    bool failSend = false;
    int depth = 0;
    int maxDepth = 0;
    // Runs while a line goes out (an echo arriving in its line delay).
    std::function<void(const QByteArray &)> duringSend;

    bool sendLine(const QByteArray &line, char end) override
    {
        sent.append(line);
        lastEnd = end;
        maxDepth = std::max(maxDepth, ++depth);
        if (duringSend)
            duringSend(line);
        --depth;
        return !failSend;
    }
    void setReceiveMode(ReceiveMode mode) override { modes.append(mode); }
    void setLineEnd(char end) override { lineEnd = end; }
    void stopTimeout() override { ++timeoutStops; }
    QByteArray takeReceiveRest() override { return std::exchange(rest, {}); }
    qint64 nowMs() const override { return now; }

    ReceiveMode mode() const { return modes.isEmpty() ? ReceiveMode::Terminal : modes.back(); }
    char lastEnd = 0;
};

// What the receive path does in upload mode: complete lines to the engine,
// the rest kept for the next chunk.
inline void receiveUpload(TransferEngine &engine, FakeTransferLink &link, const QByteArray &chunk)
{
    link.rest += chunk;
    qsizetype lf;
    while (engine.busy() && (lf = link.rest.indexOf('\n')) >= 0) {
        const QByteArray line = link.rest.first(lf + 1);
        link.rest.remove(0, lf + 1);
        engine.uploadLine(line);
    }
}

// Runs an upload against a device given as command -> answer (the framed
// command as it went out); the device's silence after each answer fires
// the response time-out.
inline void runUpload(TransferEngine &engine, FakeTransferLink &link,
                      const std::function<QByteArray(const QByteArray &)> &device, int limit = 1000)
{
    for (int i = 0; engine.busy() && i < limit; ++i) {
        receiveUpload(engine, link, device(link.sent.back()));
        if (engine.busy())
            engine.timeout();
    }
}

} // namespace qmx::test
