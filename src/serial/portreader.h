#pragma once

#include <QByteArray>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace qmx {

// Reads an open port's descriptor on a thread of its own. A tty hands out at
// most 4 KiB a read, and each read costs a wake-up and a kernel round trip;
// on their own thread those run beside the screen's work instead of in turn
// with it. What arrives waits here until the owner takes it; at `limit`
// bytes waiting the thread stops reading, so a slow owner holds the device
// back (the driver's buffer fills) instead of memory growing.
class PortReader {
public:
    // `notify` runs on the reader thread when bytes come to wait where none
    // waited (or reading ends) and the owner has not taken since: it should
    // only post a call to the owner's thread.
    PortReader(int fd, qsizetype limit, std::function<void()> notify);
    ~PortReader();
    PortReader(const PortReader &) = delete;
    PortReader &operator=(const PortReader &) = delete;

    // False when the thread cannot be started (the caller reads itself).
    bool start();
    // Ends the thread; the descriptor stays open (not ours).
    void stop();
    // Reading stopped by a hang-up or an error (until the next start()).
    bool ended() const;

    struct Taken {
        QByteArray bytes;
        bool ended = false; // reading stopped: hang-up (error 0) or a read error
        int error = 0;
    };
    Taken take();
    // Drops what waits and whatever a read now under way brings back.
    void discard();

private:
    void run();
    void post(std::unique_lock<std::mutex> &lock);

    const int m_fd;
    const qsizetype m_limit;
    const std::function<void()> m_notify;
    int m_wake[2] = {-1, -1}; // a pipe that breaks the thread's poll()
    std::thread m_thread;

    mutable std::mutex m_mutex;
    std::condition_variable m_room;
    QByteArray m_pending;
    quint64 m_generation = 0; // bumped by discard()
    bool m_stop = false;
    bool m_ended = false;
    int m_error = 0;
    bool m_notified = false;
};

} // namespace qmx
