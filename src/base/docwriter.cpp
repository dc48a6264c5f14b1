#include "docwriter.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef Q_OS_WIN
#include <io.h>
#include <qt_windows.h>
#else
#include <unistd.h>
#endif

namespace qmx {

namespace {

WriteFaultHook &faultHook()
{
    static WriteFaultHook hook;
    return hook;
}

int injectedError(WriteStep step, int count)
{
    return faultHook() ? faultHook()(step, count) : 0;
}

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// ---- The few system calls, per platform --------------------------------

#ifdef Q_OS_WIN
const wchar_t *nativePath(const QString &path)
{
    return reinterpret_cast<const wchar_t *>(path.utf16());
}
int openNew(const QString &path)
{
    return ::_wopen(nativePath(QDir::toNativeSeparators(path)), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
}
qint64 writeSome(int fd, const char *data, qsizetype n) { return ::_write(fd, data, unsigned(n)); }
int syncFile(int fd) { return ::_commit(fd); }
int closeFile(int fd) { return ::_close(fd); }
void removeFile(const QString &path) { ::_wunlink(nativePath(QDir::toNativeSeparators(path))); }
void keepPermissions(int, const QString &) {}
// Empty on success, else the reason.
QString replaceFile(const QString &from, const QString &to)
{
    if (::MoveFileExW(nativePath(QDir::toNativeSeparators(from)), nativePath(QDir::toNativeSeparators(to)),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    return qt_error_string(int(::GetLastError()));
}
void syncFolder(const QString &) {}
#else
QByteArray nativePath(const QString &path) { return QFile::encodeName(path); }
int openNew(const QString &path)
{
    return ::open(nativePath(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
qint64 writeSome(int fd, const char *data, qsizetype n) { return ::write(fd, data, size_t(n)); }
int syncFile(int fd) { return ::fsync(fd); }
int closeFile(int fd) { return ::close(fd); }
void removeFile(const QString &path) { ::unlink(nativePath(path).constData()); }
// The new file takes the old one's mode; a new name gets the usual one (umask).
void keepPermissions(int fd, const QString &old)
{
    struct stat st {};
    if (::stat(nativePath(old).constData(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777);
}
QString replaceFile(const QString &from, const QString &to)
{
    if (::rename(nativePath(from).constData(), nativePath(to).constData()) == 0)
        return {};
    return errnoText(errno);
}
// The renames themselves reach the disk; a folder that cannot be synced
// (some file systems refuse) still holds the complete file.
void syncFolder(const QString &dir)
{
    const int fd = ::open(nativePath(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
#endif

// A name no file in the folder has yet, short whatever the document's name.
QString tempName(const QString &dir)
{
    return QDir(dir).filePath(QStringLiteral(".qmxsave-%1")
                                  .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
}

// The temporary file being written: removed again unless it was put in place.
class TempFile {
public:
    ~TempFile()
    {
        if (m_fd >= 0)
            closeFile(m_fd);
        if (!m_path.isEmpty())
            removeFile(m_path);
    }
    // 0 or the errno of the failure.
    int create(const QString &dir)
    {
        for (int tries = 0; tries < 100; ++tries) {
            const QString name = tempName(dir);
            m_fd = openNew(name);
            if (m_fd >= 0) {
                m_path = name;
                return 0;
            }
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    }
    int fd() const { return m_fd; }
    const QString &path() const { return m_path; }
    // 0 or the errno of the failure; the descriptor is gone either way.
    int close()
    {
        const int fd = std::exchange(m_fd, -1);
        return closeFile(fd) == 0 ? 0 : errno;
    }
    void release() { m_path.clear(); }

private:
    int m_fd = -1;
    QString m_path;
};

// Every byte or the reason why not.
int writeAll(int fd, QByteArrayView bytes, int &calls)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const qsizetype chunk = std::min(bytes.size() - done, DocumentWriteChunk);
        if (const int err = injectedError(WriteStep::Write, ++calls))
            return err;
        const qint64 n = writeSome(fd, bytes.data() + done, chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        done += n;
    }
    return 0;
}

// Why path may not be written, or empty; *target is the file to replace
// (a symbolic link's target).
QString checkTarget(const QString &path, QString *target)
{
    const QFileInfo link(path);
    *target = link.isSymLink() ? link.symLinkTarget() : path;
    const QFileInfo old(*target);
    if (old.exists() && !old.isFile())
        return old.isDir() ? errnoText(EISDIR) : QStringLiteral("it is not a regular file");
    // The rename below would replace it whatever its mode says.
    if (isReadOnlyFile(*target))
        return QStringLiteral("it is read-only");
    return {};
}

} // namespace

struct DocumentStream::Temp : TempFile {
    int writes = 0;
};

DocumentStream::DocumentStream() = default;

DocumentStream::~DocumentStream() = default;

bool DocumentStream::open(const QString &path, QString *reason)
{
    discard();
    QString why = checkTarget(path, &m_target);
    if (why.isEmpty()) {
        auto tmp = std::make_unique<Temp>();
        const QFileInfo old(m_target);
        if (const int err = tmp->create(old.absolutePath()))
            why = errnoText(err);
        else if (old.exists())
            keepPermissions(tmp->fd(), m_target);
        if (why.isEmpty())
            m_tmp = std::move(tmp);
    }
    if (reason)
        *reason = why;
    return why.isEmpty();
}

bool DocumentStream::write(QByteArrayView bytes, QString *reason)
{
    if (!m_tmp) {
        if (reason)
            *reason = errnoText(EBADF);
        return false;
    }
    const int err = writeAll(m_tmp->fd(), bytes, m_tmp->writes);
    if (err != 0) {
        discard();
        if (reason)
            *reason = errnoText(err);
        return false;
    }
    return true;
}

bool DocumentStream::commit(KeepBackup backup, QString *reason)
{
    const QString why = commitReason(backup);
    discard();
    if (reason)
        *reason = why;
    return why.isEmpty();
}

QString DocumentStream::commitReason(KeepBackup backup)
{
    if (!m_tmp)
        return errnoText(EBADF);
    int err = injectedError(WriteStep::Sync, 1);
    if (err == 0 && syncFile(m_tmp->fd()) != 0)
        err = errno;
    if (err != 0)
        return errnoText(err);
    err = injectedError(WriteStep::Close, 1);
    const int closeErr = m_tmp->close();
    if (err == 0)
        err = closeErr;
    if (err != 0)
        return errnoText(err);

    // The new content is complete: only now does the backup move on.
    QString reason;
    if (backup == KeepBackup::Yes && !Backup_File(m_target, &reason))
        return reason;
    reason = replaceFile(m_tmp->path(), m_target);
    if (!reason.isEmpty())
        return reason;
    m_tmp->release();
    syncFolder(QFileInfo(m_target).absolutePath());
    return {};
}

void DocumentStream::discard()
{
    m_tmp.reset();
}

WriteFaultHook setWriteFaultHook(WriteFaultHook hook)
{
    return std::exchange(faultHook(), std::move(hook));
}

bool writeDocument(const QString &path, QByteArrayView bytes, KeepBackup backup, QString *reason)
{
    DocumentStream stream;
    return stream.open(path, reason) && stream.write(bytes, reason) && stream.commit(backup, reason);
}

bool Backup_File(const QString &path, QString *reason)
{
    if (reason)
        reason->clear();
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return true;
    const QString bak = strBackup_Name(path);
    if (QFileInfo(bak).absoluteFilePath() == info.absoluteFilePath())
        return true;
    const auto fail = [&](const QString &why) {
        if (reason)
            *reason = QStringLiteral("its backup %1 could not be made (%2)").arg(QDir::toNativeSeparators(bak), why);
        return false;
    };
#ifndef Q_OS_WIN
    // A second name for the file, then moved over the older backup in one
    // step: at no moment is either of them missing.
    int err = EEXIST;
    for (int tries = 0; tries < 100 && err == EEXIST; ++tries) {
        const QString linked = tempName(info.absolutePath());
        if (::link(nativePath(path).constData(), nativePath(linked).constData()) != 0) {
            err = errno;
            continue;
        }
        const QString why = replaceFile(linked, bak);
        if (why.isEmpty())
            return true;
        removeFile(linked);
        return fail(why);
    }
    // File systems without a second name for a file get a copy instead.
    if (err != EPERM && err != EOPNOTSUPP && err != ENOSYS && err != EMLINK)
        return fail(errnoText(err));
#endif
    QFile old(path);
    if (!old.open(QIODevice::ReadOnly))
        return fail(old.errorString());
    const QByteArray bytes = old.readAll();
    if (old.error() != QFileDevice::NoError)
        return fail(old.errorString());
    QString why;
    if (!writeDocument(bak, bytes, KeepBackup::No, &why))
        return fail(why);
    return true;
}

bool isReadOnlyFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    const auto anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    return !info.isWritable() || !(info.permissions() & anyWrite);
}

} // namespace qmx
