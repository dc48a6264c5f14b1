#pragma once

#include "kinds.h"

#include <QString>
#include <functional>
#include <optional>

class QPrinter;
class QWidget;

namespace qmx {

struct PrintFont {
    QString name;
    qreal size = 10;           // points
    bool bold = false;
    bool italic = false;
};

// What one window offers to print, with the window's font.
struct PrintSource {
    bool terminal = false;
    PrintFont font;
    QString text;              // edit window: the whole text
    QString selection;         // terminal: the selected text, the lines
    QString scrollBack;        // above the screen (each ending in CR LF)
    QString screen;            // and the visible screen
};

// The current edit window (kind 1) or terminal (kind 2); none for any other
// kind or when that window is gone.
std::optional<PrintSource> printSource(ChildKind kind);

// The text to print: an edit window's whole text; a terminal's selection,
// or without one, after "Include Scroll Back Lines?" (Yes/No), the
// scroll-back with the screen (Yes) or the screen alone (No).
QString strPrint_Text(const PrintSource &source, QWidget *parent = nullptr);

// Prints text in the font, page after page; CR LF, LF or CR end a line and
// lines too long for the page wrap. False with *error when the printer
// could not take the job.
bool Print_Text(QPrinter &printer, const QString &text, const PrintFont &font, QString *error = nullptr);

// Shows the print dialog for the printer; false when cancelled.
using PrintDialogRunner = std::function<bool(QPrinter &printer, QWidget *parent)>;
// Installs a runner in place of the dialog (tests); an empty one restores
// the dialog. Returns the previous runner.
PrintDialogRunner setPrintDialogRunner(PrintDialogRunner runner);

// The print dialog (Cancel ends the command), then the text chosen by
// strPrint_Text in the source's font. A failed job is reported in a message
// box. True when the text was printed.
bool Print_Source(const PrintSource &source, QWidget *parent = nullptr);
// Print_Source for the current edit window (kind 1) or terminal (kind 2).
bool Print_File(ChildKind kind, QWidget *parent = nullptr);

} // namespace qmx
