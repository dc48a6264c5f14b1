#pragma once

#include <QString>
#include <QStringList>

namespace qmx {

// The start procedure's first steps: version, directories, command line,
// preferences path, switches and the editor-support sets. Separate from
// showing the main window so tests can run it.
void Start_Globals(const QString &appPath, const QString &startDir, const QStringList &arguments);

} // namespace qmx
