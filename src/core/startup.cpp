/*
 * Runs the first start-up steps into the global state: version text and its number, directories,
 * command-line switches and the preferences path, then the editor-support objects; it also decides
 * where the program keeps files it makes by itself. SwitchFactory is reset before the command line
 * is parsed, so only this run's switches can set it, while SwitchCanExtras and SwitchNoDevice are
 * only ever raised here.
 */
#include "startup.h"

#include "cmdline.h"
#include "globals.h"
#include "version.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace qmx {

float versionNumber(const QString &versionText)
{
    // Keeps the longest prefix of digits with at most one dot: "2.13.5" gives "2.13" and 2.13; a
    // text starting with a letter gives "" and 0.
    qsizetype end = 0;
    bool dot = false;
    while (end < versionText.size()) {
        const QChar c = versionText.at(end);
        if (c == QLatin1Char('.') && !dot)
            dot = true;
        else if (!c.isDigit())
            break;
        ++end;
    }
    return versionText.left(end).toFloat();
}

QString programDataDir(const QString &appPath)
{
#ifndef Q_OS_WIN
    // An installed program (bin/ beside share/qmxterm) writes nothing into its
    // prefix; the build tree looks the same but carries a marker and keeps
    // its files beside the program.
    const QDir app(appPath);
    const QString share = app.filePath(QStringLiteral("../share/qmxterm"));
    // Installed means three things together: the program sits in a directory named bin,
    // ../share/qmxterm exists, and that directory has no .build-tree marker.
    if (app.dirName() == QLatin1String("bin") && QFileInfo(share).isDir()
        && !QFileInfo::exists(share + QStringLiteral("/.build-tree")))
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
#endif
    return appPath;
}

void Start_Globals(const QString &appPath, const QString &startDir, const QStringList &arguments)
{
    GlobalState &g = G();
    g.VersionStr = programVersion();
    g.VersionNum = versionNumber(g.VersionStr);
    g.AppPath = appPath;
    g.StartDir = startDir;
    g.SwitchFactory = vbFalse;

    short argCount = 0;
    // The arguments are joined into one line and split again by Get_Command_Line; argCount is
    // filled but not used afterwards.
    const QStringList tokens = Get_Command_Line(joinArguments(arguments), argCount, 4);
    const StartOptions o = parseStartTokens(tokens, startDir);
    g.PrefsFileName = o.PrefsFileName;
    if (o.SwitchCanExtras)
        g.SwitchCanExtras = vbTrue;
    if (o.SwitchNoDevice)
        g.SwitchNoDevice = vbTrue;
    if (o.SwitchFactory)
        g.SwitchFactory = vbTrue;

    // The editor-support objects are created last, after the paths and switches are in place.
    g.createEditorSupport();
}

} // namespace qmx
