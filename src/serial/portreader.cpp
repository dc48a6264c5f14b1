/*
 * Runs a thread that reads a port descriptor into a bounded queue for the owner to collect.
 * start() creates a wake pipe and launches run(), which reads and, when nothing is there, polls
 * the port and the pipe together, so stop() can break the wait with one byte. The fields below the
 * mutex are shared: the thread appends to m_pending and calls notify once per batch. take() hands
 * the batch over and re-arms notify, and m_room lets the thread sleep while limit bytes wait.
 * discard() bumps a generation so that a read already under way is dropped.
 */
#include "portreader.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <vector>
#endif

namespace qmx {

PortReader::PortReader(int fd, qsizetype limit, std::function<void()> notify)
    : m_fd(fd), m_limit(limit), m_notify(std::move(notify))
{
}

PortReader::~PortReader()
{
    stop();
}

bool PortReader::start()
{
#ifndef Q_OS_UNIX
    return false; // Qt reads the port itself there
#else
    // Assigning to a joinable std::thread would terminate the program, so a second start() only
    // reports success.
    if (m_thread.joinable())
        return true;
    if (::pipe(m_wake) != 0)
        return false;
    // Non-blocking, so stop()'s write never stalls on a full pipe; close-on-exec keeps the pipe
    // out of spawned processes.
    for (int fd : m_wake) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    {
        // Reset under the lock so a restart after an ended reading begins clean.
        std::lock_guard lock(m_mutex);
        m_stop = false;
        m_ended = false;
        m_error = 0;
    }
    // std::thread throws std::system_error when no thread can be made; the pipe is released and
    // false makes the caller read by itself.
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error &) {
        ::close(m_wake[0]);
        ::close(m_wake[1]);
        m_wake[0] = m_wake[1] = -1;
        return false;
    }
    return true;
#endif
}

void PortReader::stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        // Set before waking, so run() sees it both in the condition wait and after poll() returns.
        m_stop = true;
    }
    m_room.notify_all();
#ifdef Q_OS_UNIX
    const char byte = 0;
    while (::write(m_wake[1], &byte, 1) < 0 && errno == EINTR) {
    }
    // The pipe is closed only after the join, because the thread may still be polling its read
    // end.
    m_thread.join();
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    m_wake[0] = m_wake[1] = -1;
#endif
}

bool PortReader::ended() const
{
    std::lock_guard lock(m_mutex);
    return m_ended;
}

PortReader::Taken PortReader::take()
{
    Taken t;
    {
        std::lock_guard lock(m_mutex);
        t.bytes = std::move(m_pending);
        m_pending = QByteArray();
        t.ended = m_ended;
        t.error = m_error;
        // Cleared so the next arrival calls notify again.
        m_notified = false;
    }
    // The queue is now empty, so a thread waiting at the limit may read again.
    m_room.notify_all();
    return t;
}

void PortReader::discard()
{
    {
        std::lock_guard lock(m_mutex);
        m_pending.clear();
        // A read begun before this finds a different generation when it returns, and drops its
        // bytes.
        ++m_generation;
    }
    m_room.notify_all();
}

// Entered with the mutex held. notify runs after unlocking, so the callback never holds the mutex,
// and it runs only once until take() clears m_notified.
void PortReader::post(std::unique_lock<std::mutex> &lock)
{
    if (m_notified)
        return;
    m_notified = true;
    lock.unlock();
    m_notify();
}

void PortReader::run()
{
#ifdef Q_OS_UNIX
#ifdef Q_OS_LINUX
    pthread_setname_np(pthread_self(), "port reader"); // as debuggers and top show it
#endif
    // A tty read returns at most 4 KiB; more room costs nothing.
    std::vector<char> buf(64 * 1024);
    bool hungUp = false;
    // Marks reading as over and wakes the owner; error 0 stands for a hang-up.
    auto end = [this](int error) {
        std::unique_lock lock(m_mutex);
        m_ended = true;
        m_error = error;
        post(lock);
    };
    for (;;) {
        quint64 generation = 0;
        {
            std::unique_lock lock(m_mutex);
            m_room.wait(lock, [this] { return m_stop || m_pending.size() < m_limit; });
            if (m_stop)
                return;
            // Taken before the read and compared with m_generation after it, under the lock.
            generation = m_generation;
        }
        const ssize_t n = ::read(m_fd, buf.data(), buf.size());
        if (n > 0) {
            hungUp = false;
            std::unique_lock lock(m_mutex);
            if (generation == m_generation) {
                m_pending.append(buf.data(), qsizetype(n));
                post(lock);
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Nothing to read now: EAGAIN, or 0 with VMIN and VTIME 0 (as Qt sets
        // them), which is also what a hung-up line gives; poll tells which.
        if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            // hungUp comes from the previous poll(): POLLHUP, then a read that still returns
            // nothing, ends reading with end(0).
            if (hungUp) { // poll says hung up, yet nothing to read: no more will come
                end(0);
                return;
            }
            pollfd p[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                end(errno);
                return;
            }
            if (p[1].revents)
                continue; // stop() woke us; the loop's top sees it
            // POLLNVAL means the descriptor is not open; it is reported as EBADF.
            if (p[0].revents & POLLNVAL) {
                end(EBADF);
                return;
            }
            hungUp = p[0].revents & (POLLHUP | POLLERR);
            continue;
        }
        // Any other read error ends reading with its errno.
        end(errno);
        return;
    }
#endif
}

} // namespace qmx
