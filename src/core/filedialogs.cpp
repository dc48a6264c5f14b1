/*
 * Runs the core's file dialogs. fileDialogRequest builds a request from fileDialogParams plus
 * whether the file must already exist. bGet_File hands that request to the installed runner, or
 * else to a QFileDialog, and stores a non-empty result in the purpose's holder.
 * setFileDialogRunner swaps the function-local runner.
 */
#include "filedialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace qmx {

namespace {

// Non-native, so it looks the same everywhere and tests can drive it.
QString runFileDialog(const FileDialogRequest &req, QWidget *parent)
{
    const FileDialogParams &p = req.params;
    QFileDialog dlg(parent, p.title);
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(p.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(req.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // QFileDialog's default suffix is written without the dot, so ".kvx" becomes "kvx".
    QString suffix = p.defaultExtension;
    if (suffix.startsWith(u'.'))
        suffix.remove(0, 1);
    dlg.setDefaultSuffix(suffix);
    dlg.setNameFilter(p.filter);
    if (!p.selectedFilter.isEmpty())
        dlg.selectNameFilter(p.selectedFilter);
    // A folder opens the dialog there. A file name is preselected, and its folder is used only
    // when it exists.
    if (!p.initialName.isEmpty()) {
        const QFileInfo initial(p.initialName);
        if (initial.isDir()) {
            dlg.setDirectory(initial.absoluteFilePath());
        } else {
            if (initial.absoluteDir().exists())
                dlg.setDirectory(initial.absolutePath());
            dlg.selectFile(initial.fileName());
        }
    }
    if (dlg.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dlg.selectedFiles();
    // Separators are converted, for example to backslashes on Windows, before the path goes to the
    // holder.
    return files.isEmpty() ? QString() : QDir::toNativeSeparators(files.constFirst());
}

FileDialogRunner &runner()
{
    static FileDialogRunner r;
    return r;
}

} // namespace

FileDialogRunner setFileDialogRunner(FileDialogRunner r)
{
    // The old runner is moved out first, so the caller can put it back later.
    FileDialogRunner old = std::move(runner());
    runner() = std::move(r);
    return old;
}

FileDialogRequest fileDialogRequest(FilePurpose purpose, FileDialogMode mode, DeviceKind device)
{
    FileDialogRequest req;
    req.purpose = purpose;
    req.params = fileDialogParams(purpose, mode, device, G().SwitchFactory != 0);
    // The new-file dialog names files that need not exist yet.
    req.mustExist = !req.params.save && purpose != FilePurpose::NewFile;
    return req;
}

bool bGet_File(FilePurpose purpose, FileDialogMode mode, DeviceKind device, QWidget *parent)
{
    const FileDialogRequest req = fileDialogRequest(purpose, mode, device);
    // An empty std::function means no runner is installed, so the built-in dialog runs.
    const QString path = runner() ? runner()(req, parent) : runFileDialog(req, parent);
    if (path.isEmpty())
        return false;
    Store_Selected_File(purpose, path);
    return true;
}

bool bGet_File(FilePurpose purpose, FileDialogMode mode, QWidget *parent)
{
    return bGet_File(purpose, mode, iDialog_Device(), parent);
}

bool bSelect_Upgrade_File(DeviceKind device, QWidget *parent)
{
    return bGet_File(FilePurpose::Upgrade, FileDialogMode::Open, device, parent);
}

} // namespace qmx
