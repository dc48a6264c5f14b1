// Measures how long paced sending really takes: 1000 characters with a 1 ms
// character delay, and the line delay after CR, through a pipe whose far end
// is drained by a thread. A plain 1 ms timer per character is shown beside.
#include "sendpath.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <unistd.h>

using namespace qmx;

namespace {

class PipePort : public BytePort {
public:
    PipePort()
    {
        if (::pipe(m_fd) != 0)
            std::perror("pipe");
        m_drain = std::thread([fd = m_fd[0]] {
            char buf[4096];
            while (::read(fd, buf, sizeof buf) > 0) {
            }
        });
        m_clock.start();
    }
    ~PipePort() override
    {
        ::close(m_fd[1]);
        m_drain.join();
        ::close(m_fd[0]);
    }
    bool PortOpen() const override { return true; }
    bool SetPortOpen(bool) override { return true; }
    QByteArray Input() override { return {}; }
    int InputCount() const override { return 0; }
    bool Output(const QByteArray &data) override
    {
        stamps.push_back(m_clock.nsecsElapsed());
        return ::write(m_fd[1], data.constData(), size_t(data.size())) == data.size();
    }
    short LastEvent() const override { return 0; }
    QString ErrorDescription() const override { return {}; }

    std::vector<qint64> stamps;

private:
    int m_fd[2] = {-1, -1};
    std::thread m_drain;
    QElapsedTimer m_clock;
};

struct Gaps {
    double minMs = 1e9, maxMs = 0;
    int over1_1 = 0, over2 = 0;   // gaps longer than 1.1 ms and 2 ms
};

Gaps gaps(const std::vector<qint64> &stamps)
{
    Gaps g;
    for (size_t i = 1; i < stamps.size(); ++i) {
        const double ms = double(stamps[i] - stamps[i - 1]) / 1e6;
        g.minMs = std::min(g.minMs, ms);
        g.maxMs = std::max(g.maxMs, ms);
        g.over1_1 += ms > 1.1;
        g.over2 += ms > 2;
    }
    return g;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CommRec rec;
    PipePort port;
    SendPath send(&port, [&rec]() -> const CommRec & { return rec; });

    // 1000 characters, CharDelay 1.
    rec.CharDelay = 1;
    const QString text(1000, u'x');
    QElapsedTimer t;
    t.start();
    send.Send_To_Comm(text, true);
    const double paced = double(t.nsecsElapsed()) / 1e6;
    const Gaps g = gaps(port.stamps);
    std::printf("Send_To_Comm 1000 chars, CharDelay 1: %.1f ms (ratio %.3f, goal <= 1.05)\n"
                "  gaps %.3f..%.3f ms; %d over 1.1 ms, %d over 2 ms\n",
                paced, paced / 1000.0, g.minMs, g.maxMs, g.over1_1, g.over2);

    // LineDelay 500 after CR: 510 ms.
    rec.CharDelay = 0;
    rec.LineDelay = 500;
    t.restart();
    send.Send_To_Comm(QStringLiteral("\r"), true);
    const double line = double(t.nsecsElapsed()) / 1e6;
    std::printf("Send_To_Comm CR, LineDelay 500: %.2f ms (goal 510 within 2)\n", line);

    // For comparison: a fresh 1 ms precise timer per character.
    t.restart();
    for (int i = 0; i < 1000; ++i) {
        QEventLoop loop;
        QTimer::singleShot(1, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
    std::printf("1000 x 1 ms timer waits (relative): %.1f ms\n", double(t.nsecsElapsed()) / 1e6);
    return 0;
}
