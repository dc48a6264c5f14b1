#pragma once

#include "documents.h"

#include <QString>
#include <functional>

class QWidget;

namespace qmx {

// One run of a file dialog: what to show and what may be chosen.
struct FileDialogRequest {
    FilePurpose purpose = FilePurpose::EditProgram;
    FileDialogParams params;
    bool mustExist = false;    // open dialogs for existing files only
};

// Shows the dialog and returns the chosen path, "" when cancelled.
using FileDialogRunner = std::function<QString(const FileDialogRequest &, QWidget *parent)>;

// Installs a runner in place of the dialog (tests); an empty one restores
// the dialog. Returns the previous runner.
FileDialogRunner setFileDialogRunner(FileDialogRunner runner);

// The file dialog for a purpose, to open or to save.
// On OK the path goes into the purpose's holder (strSelected_File) and the
// result is true; Cancel changes nothing and gives false. The device kind
// (program-file extension and filter entry, upgrade-file title) is the
// current terminal's, Korvex without one; the second form names it.
bool bGet_File(FilePurpose purpose, FileDialogMode mode, QWidget *parent = nullptr);
bool bGet_File(FilePurpose purpose, FileDialogMode mode, DeviceKind device, QWidget *parent = nullptr);

// The upgrade wizard's file choice: the open dialog titled for the device,
// .qmx files (and .hex with the -f switch). True with the path stored in the
// upgrade purpose's holder; false when cancelled.
bool bSelect_Upgrade_File(DeviceKind device, QWidget *parent = nullptr);

// The request bGet_File hands to the runner.
FileDialogRequest fileDialogRequest(FilePurpose purpose, FileDialogMode mode, DeviceKind device);

} // namespace qmx
