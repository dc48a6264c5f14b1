/*
 * Prints the text of the current edit window or terminal. printSource reads the text and font from
 * the active window through the global state. strPrint_Text picks which terminal text to print,
 * and Print_Text lays each line out with QTextLayout at page width, starting a new page when the
 * next line would not fit. Print_Source and Print_File both go through printAfterDialog, which
 * runs the print dialog (or an installed runner), then fetches the source, chooses the text,
 * prints it and reports a failed job in a message box.
 */
#include "printing.h"

#include "globals.h"
#include "msgbox.h"
#include "sourceview.h"
#include "termscreen.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QTextLayout>

namespace qmx {

namespace {

// A function-local static built on first use; while it is empty, the real QPrintDialog runs.
PrintDialogRunner &runner()
{
    static PrintDialogRunner r;
    return r;
}

bool runPrintDialog(QPrinter &printer, QWidget *parent)
{
    QPrintDialog dlg(&printer, parent);
    return dlg.exec() == QDialog::Accepted;
}

// A size of zero or less falls back to 10 points, and the TypeWriter hint asks for a fixed-pitch
// substitute when the named family is missing.
QFont printerFont(const PrintFont &font)
{
    QFont f(font.name);
    f.setStyleHint(QFont::TypeWriter);
    f.setPointSizeF(font.size > 0 ? font.size : 10);
    f.setBold(font.bold);
    f.setItalic(font.italic);
    return f;
}

SourceView *currentEditor()
{
    const GlobalState &g = G();
    EditWindowApi *w = g.editWindow(g.CurEditIdx);
    return w ? w->editor() : nullptr;
}

const TermScreen *currentScreen()
{
    const GlobalState &g = G();
    const int i = g.CurCommIdx;
    // Only indices from 1 up to size minus 1 are accepted, and a QPointer whose window is gone
    // yields null.
    QWidget *w = i > 0 && i < g.CommWindows.size() ? g.CommWindows.at(i).data() : nullptr;
    // findChild searches every descendant of the window, not just its direct children.
    return w ? w->findChild<TermScreen *>() : nullptr;
}

} // namespace

std::optional<PrintSource> printSource(ChildKind kind)
{
    PrintSource src;
    if (kind == ChildKind::Edit) {
        SourceView *editor = currentEditor();
        if (!editor)
            return std::nullopt;
        // The editor's parameters supply the font when present; otherwise the widget's own font is
        // used.
        if (const SourceViewParams *p = editor->Params())
            src.font = {p->FontName(), p->FontSize(), p->FontBold(), p->FontItalic()};
        else
            src.font = {editor->font().family(), editor->font().pointSizeF(), editor->font().bold(),
                        editor->font().italic()};
        src.text = editor->text();
        return src;
    }
    if (kind == ChildKind::Terminal) {
        const TermScreen *screen = currentScreen();
        if (!screen)
            return std::nullopt;
        src.terminal = true;
        const QFont f = screen->DisplayFont();
        src.font = {f.family(), f.pointSizeF(), screen->FontBold(), screen->FontItalic()};
        src.selection = screen->SelText();
        src.scrollBack = screen->ScrollBackText();
        src.screen = screen->ScreenText();
        return src;
    }
    return std::nullopt;
}

QString strPrint_Text(const PrintSource &source, QWidget *parent)
{
    if (!source.terminal)
        return source.text;
    // A terminal selection is printed without asking anything.
    if (!source.selection.isEmpty())
        return source.selection;
    const int answer = MsgBox(QStringLiteral("Include Scroll Back Lines?"), mb::YesNo | mb::Question, QString(), parent);
    // Yes prints the scroll-back lines followed by the screen; No prints the screen alone.
    return answer == mb::Yes ? source.scrollBack + source.screen : source.screen;
}

bool Print_Text(QPrinter &printer, const QString &text, const PrintFont &font, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QPainter painter;
    if (!painter.begin(&printer))
        return fail(QStringLiteral("The printer could not be started."));
    // Binding the font to the printer makes its metrics, and so lineHeight, come out in printer
    // device units.
    const QFont f(printerFont(font), &printer);
    painter.setFont(f);
    const qreal width = printer.width();
    const qreal height = printer.height();
    const qreal lineHeight = QFontMetricsF(f, &printer).lineSpacing();

    static const QRegularExpression lineEnd(QStringLiteral("\\r\\n|\\r|\\n"));
    QStringList lines = text.split(lineEnd);
    // For example, "a\nb\n" splits into "a", "b" and "", and the trailing "" is dropped; a lone ""
    // stays as one blank line.
    if (lines.size() > 1 && lines.constLast().isEmpty())
        lines.removeLast(); // a final line end starts no further line

    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    qreal y = 0;
    bool ok = true;
    for (const QString &line : std::as_const(lines)) {
        QTextLayout layout(line, f, &printer);
        layout.setTextOption(option);
        layout.beginLayout();
        // Every visual line gets the full page width, so long text breaks at a word boundary or,
        // for an unbroken run, anywhere.
        for (QTextLine tl = layout.createLine(); tl.isValid(); tl = layout.createLine())
            tl.setLineWidth(width);
        layout.endLayout();
        for (int n = 0; n < layout.lineCount() && ok; ++n) {
            const QTextLine tl = layout.lineAt(n);
            // With a page height of 1000 and a lineHeight of 100, lines go at y = 0 through 900,
            // so 10 fit; the 11th would need 1100 and starts a new page. The y > 0 test keeps a
            // line taller than the page from leaving an empty page.
            if (y > 0 && y + lineHeight > height) {
                ok = printer.newPage();
                y = 0;
            }
            // tl.y() is the line's offset inside its layout, so subtracting it draws each wrapped
            // line at the running page position y.
            tl.draw(&painter, QPointF(0, y - tl.y()));
            y += lineHeight;
        }
        if (!ok)
            break;
    }
    // end() runs even after a failed newPage, and the printer's own error state also counts as a
    // failure.
    ok = painter.end() && ok && printer.printerState() != QPrinter::Error;
    // Returns true when ok; otherwise fail stores the message and returns false.
    return ok || fail(QStringLiteral("The print job failed."));
}

PrintDialogRunner setPrintDialogRunner(PrintDialogRunner r)
{
    // The old runner is moved out before the new one is installed, so the caller can restore it
    // later.
    PrintDialogRunner old = std::move(runner());
    runner() = std::move(r);
    return old;
}

namespace {
// The text is taken after the dialog closed, so a terminal prints what it
// shows then.
bool printAfterDialog(const std::function<std::optional<PrintSource>()> &fetch, QWidget *parent)
{
    QPrinter printer(QPrinter::HighResolution);
    const bool accepted = runner() ? runner()(printer, parent) : runPrintDialog(printer, parent);
    if (!accepted)
        return false;
    // The fetch may still return nothing if the window closed while the dialog was open.
    const std::optional<PrintSource> source = fetch();
    if (!source)
        return false;
    const QString text = strPrint_Text(*source, parent);
    QString error;
    if (!Print_Text(printer, text, source->font, &error)) {
        MsgBox(error, mb::OKOnly | mb::Critical, QStringLiteral("Print"), parent);
        return false;
    }
    return true;
}
} // namespace

bool Print_Source(const PrintSource &source, QWidget *parent)
{
    // Capturing source by reference is sound because the lambda runs inside this call.
    return printAfterDialog([&source] { return std::optional<PrintSource>(source); }, parent);
}

bool Print_File(ChildKind kind, QWidget *parent)
{
    // Only whether there is something to print: the text itself is taken after the dialog.
    const bool available = kind == ChildKind::Edit ? currentEditor() != nullptr : kind == ChildKind::Terminal && currentScreen() != nullptr;
    // Checked first so that no print dialog appears when there is nothing to print.
    if (!available)
        return false;
    return printAfterDialog([kind] { return printSource(kind); }, parent);
}

} // namespace qmx
