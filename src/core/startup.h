#pragma once

#include <QString>
#include <QStringList>

namespace qmx {

// The start procedure's first steps: version, directories, command line,
// preferences path, switches and the editor-support sets. Separate from
// showing the main window so tests can run it.
// Where the program keeps files it makes by itself (the default capture
// file): its own directory, unless it runs installed (bin/ beside
// share/qmxterm), where that directory belongs to the system and the user's
// data directory serves instead.
QString programDataDir(const QString &appPath);

void Start_Globals(const QString &appPath, const QString &startDir, const QStringList &arguments);

} // namespace qmx
