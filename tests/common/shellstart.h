#pragma once

#include "globals.h"
#include "mainwindow.h"
#include "testfiles.h"

#include <QByteArray>
#include <QDir>
#include <QString>

namespace qmx::test {

// The main window as the program starts it: on a preferences file written
// for the test as dir/tavoterm.ttm, with the editor-support sets in place.
inline mdiTavo_Term *startMainWindow(const QString &dir, const QByteArray &prefs)
{
    const QString path = QDir(dir).filePath(QStringLiteral("tavoterm.ttm"));
    writeFile(path, prefs);
    G().StartDir = dir;
    G().PrefsFileName = path;
    G().createEditorSupport();
    return new mdiTavo_Term;
}

} // namespace qmx::test
