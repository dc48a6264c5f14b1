#pragma once

#include <QString>
#include <QStringList>

namespace qmx {

// Splits a command line as typed: "-x" switch tokens (the dash and one
// character), blanks and tabs between them skipped; any other character
// starts a file token that runs to the end of the line. At most MaxArgs
// tokens; ArgCount gets the number returned.
QStringList Get_Command_Line(const QString &commandLine, short &ArgCount, short MaxArgs = 10);

struct StartOptions {
    QString PrefsFileName;
    bool SwitchCanExtras = false;
    bool SwitchNoDevice = false;
    bool SwitchFactory = false;
};

// Applies the switch and file-token rules to the tokens of the command line.
// A file token that is not an absolute path (on Windows: has no ':') is
// resolved against startDir.
StartOptions parseStartTokens(const QStringList &tokens, const QString &startDir);

// The command line as typed: the arguments joined with single blanks.
QString joinArguments(const QStringList &argsWithoutProgram);

// startDir joined with a relative name using the platform's separator.
QString joinStartDir(const QString &startDir, const QString &name);

} // namespace qmx
