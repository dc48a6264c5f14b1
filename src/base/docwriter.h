#pragma once

#include <QByteArrayView>
#include <QFileInfo>
#include <QString>
#include <functional>
#include <memory>

namespace qmx {

// The one way a file reaches the disk (programs, terminal contents, the
// preferences file, upload files): every save goes through writeDocument or,
// written as it arrives, a DocumentStream.

// The extension of the file name replaced by "bak"; ".bak" appended when the
// file name has no ".".
inline QString strBackup_Name(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return path + QStringLiteral(".bak");
    return path.left(path.size() - name.size() + dot + 1) + QStringLiteral("bak");
}

enum class KeepBackup : bool { No, Yes };

// Writes bytes as the new content of path. They go to a temporary file
// beside it, unbuffered, every write checked, then to the disk (fsync) and
// closed, both checked. Only when the new content is complete is the old
// file kept under its backup name (with KeepBackup::Yes, replacing an older
// backup) and the new file put in its place with the old file's permissions.
// A symbolic link is followed: its target is written. A read-only file is
// never replaced.
// On failure the file and its backup are exactly as they were, no temporary
// file is left, and *reason says why in the system's words ("No space left on
// device").
bool writeDocument(const QString &path, QByteArrayView bytes, KeepBackup backup, QString *reason);

// A document written piece by piece, as writeDocument writes it whole: the
// pieces go to a temporary file beside path, every write checked; commit()
// puts the complete file in place. Until then path is untouched; a failed
// write or commit, discard() and the destructor remove the temporary file.
class DocumentStream {
public:
    DocumentStream();
    ~DocumentStream();
    DocumentStream(const DocumentStream &) = delete;
    DocumentStream &operator=(const DocumentStream &) = delete;

    // False with *reason when path may not be written or no temporary file
    // can be made beside it.
    bool open(const QString &path, QString *reason);
    bool isOpen() const { return m_tmp != nullptr; }
    bool write(QByteArrayView bytes, QString *reason);
    bool commit(KeepBackup backup, QString *reason);
    void discard();

private:
    struct Temp;
    QString commitReason(KeepBackup backup);

    QString m_target;
    std::unique_ptr<Temp> m_tmp;
};

// Keeps the content of an existing file under its backup name, replacing an
// older backup; the file itself stays in place. True when there was nothing
// to do (no such file, or its name already is its backup name) or the backup
// was made; false with *reason otherwise, and then the file and any older
// backup are as they were.
bool Backup_File(const QString &path, QString *reason = nullptr);

// An existing file that must not be overwritten: its permissions allow no
// one to write it (which root would otherwise ignore), or we may not.
bool isReadOnlyFile(const QString &path);

// Test seam: consulted before every write, the fsync and the close of the
// file being written (count from 1 within one writeDocument call); a non-zero
// result makes that call fail with that errno value. Returns the previous hook.
enum class WriteStep { Write, Sync, Close };
using WriteFaultHook = std::function<int(WriteStep step, int count)>;
WriteFaultHook setWriteFaultHook(WriteFaultHook hook);

// Largest single write; bigger documents take several.
constexpr qsizetype DocumentWriteChunk = 64 * 1024;

} // namespace qmx
