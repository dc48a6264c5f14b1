/*
 * Splits a typed command line into switch and file tokens, then turns those tokens into start
 * options, resolving a relative preferences file name against the start folder.
 */
#include "cmdline.h"

#include <QDir>

namespace qmx {

QStringList Get_Command_Line(const QString &commandLine, short &ArgCount, short MaxArgs)
{
    QStringList args;
    ArgCount = 0;
    const qsizetype n = commandLine.size();
    qsizetype i = 0;
    while (i < n && ArgCount < MaxArgs) {
        const QChar c = commandLine.at(i);
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            ++i;
        } else if (c == QLatin1Char('-')) {
            // A lone dash at the end of the line yields just "-".
            args << commandLine.mid(i, 2);
            ++ArgCount;
            i += 2;
        } else {
            // A file token takes the rest of the line, blanks included, so a path with spaces
            // stays whole, and splitting stops here.
            args << commandLine.mid(i);
            ++ArgCount;
            break;
        }
    }
    return args;
}

QString joinStartDir(const QString &startDir, const QString &name)
{
#ifdef Q_OS_WIN
    const QChar sep = QLatin1Char('\\');
#else
    const QChar sep = QLatin1Char('/');
#endif
    // Keeps a start folder that already ends in the separator from getting a doubled one.
    if (startDir.endsWith(sep))
        return startDir + name;
    return startDir + sep + name;
}

static bool isAbsoluteFileToken(const QString &token)
{
#ifdef Q_OS_WIN
    // Any colon, as in a drive letter, counts as absolute.
    return token.contains(QLatin1Char(':'));
#else
    return QDir::isAbsolutePath(token);
#endif
}

StartOptions parseStartTokens(const QStringList &tokens, const QString &startDir)
{
    StartOptions o;
    // The default name holds unless a file token follows; with several file tokens the last one
    // wins.
    o.PrefsFileName = joinStartDir(startDir, QStringLiteral("tavoterm.ttm"));
    for (const QString &t : tokens) {
        const QString head = t.left(2);
        if (head == QLatin1String("-c"))
            o.SwitchCanExtras = true;
        else if (head == QLatin1String("-d"))
            o.SwitchNoDevice = true;
        else if (head == QLatin1String("-f"))
            o.SwitchFactory = true;
        else if (head == QLatin1String("-s"))
            continue;
        else
            o.PrefsFileName = isAbsoluteFileToken(t) ? t : joinStartDir(startDir, t);
    }
    return o;
}

QString joinArguments(const QStringList &argsWithoutProgram)
{
    return argsWithoutProgram.join(QLatin1Char(' '));
}

} // namespace qmx
