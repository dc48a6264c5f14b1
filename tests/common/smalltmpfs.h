#pragma once

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace qmx::test {

// A small tmpfs of its own, in a mount namespace of this thread only, so
// nothing is left mounted when the test ends however it ends.
class SmallTmpfs {
public:
    explicit SmallTmpfs(const QString &mountPoint, int kib) : m_path(mountPoint)
    {
        const QByteArray options = "size=" + QByteArray::number(kib) + "k";
        if (::unshare(CLONE_NEWNS) != 0)
            m_error = QStringLiteral("unshare: ") + QString::fromLocal8Bit(std::strerror(errno));
        else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            m_error = QStringLiteral("private mounts: ") + QString::fromLocal8Bit(std::strerror(errno));
        else if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                         options.constData())
                 != 0)
            m_error = QStringLiteral("mount tmpfs: ") + QString::fromLocal8Bit(std::strerror(errno));
        else
            m_mounted = true;
    }
    ~SmallTmpfs()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }

    // Fills the file system, then gives back `bytes` (whole pages).
    bool fillLeaving(const QString &filler, qint64 bytes)
    {
        const int fd = ::open(QFile::encodeName(filler).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'f');
        qint64 size = 0;
        for (qint64 n; (n = ::write(fd, block.constData(), size_t(block.size()))) > 0;)
            size += n;
        const bool ok = errno == ENOSPC && ::ftruncate(fd, size - bytes) == 0;
        ::close(fd);
        return ok;
    }

private:
    QString m_path;
    QString m_error;
    bool m_mounted = false;
};

} // namespace qmx::test
