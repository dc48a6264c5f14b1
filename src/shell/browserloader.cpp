#include "browserloader.h"

#include "browserentry.h"
#include "globals.h"
#include "msgbox.h"
#include "startuptrace.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QOpenGLContext>

// Qt Gui's own (declared in its private headers): the context Qt WebEngine
// shares its textures through.
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace qmx {

namespace {

// Qt WebEngine expects the shared context that Qt::AA_ShareOpenGLContexts
// makes with the application, and looks for it as soon as it is loaded. The
// program does not set that attribute: making the context at start costs
// a few hundred milliseconds on some machines. It is made here instead,
// before the module (and with it WebEngine) is loaded.
void ensureShareContext()
{
    if (qt_gl_global_share_context())
        return;
    auto *context = new QOpenGLContext(QCoreApplication::instance());
    context->create();
    qt_gl_set_global_share_context(context);
}

const BrowserEntry *s_entry = nullptr;

// Loads the module once; it stays loaded (Qt WebEngine does not unload).
const BrowserEntry *browserEntry(QString *error)
{
    if (s_entry)
        return s_entry;
    ensureShareContext();
    QLibrary lib(QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(BrowserModulePath))));
    lib.setLoadHints(QLibrary::PreventUnloadHint);
    using EntryFn = const BrowserEntry *(*)();
    const auto fn = reinterpret_cast<EntryFn>(lib.resolve(BrowserEntrySymbol));
    const BrowserEntry *entry = fn ? fn() : nullptr;
    if (!entry || entry->version != BrowserEntryVersion) {
        *error = fn ? QStringLiteral("%1 is of another version.").arg(lib.fileName()) : lib.errorString();
        return nullptr;
    }
    G().Trace->mark(QStringLiteral("browser loaded"), lib.fileName());
    s_entry = entry;
    return s_entry;
}

} // namespace

void Show_Tutorials_From_Module(QMdiArea *area)
{
    QString error;
    if (const BrowserEntry *entry = browserEntry(&error))
        entry->showTutorials(area);
    else
        MsgBox(QStringLiteral("The tutorials browser could not be loaded: %1").arg(error),
               mb::OKOnly | mb::Exclamation, QStringLiteral("QMX Internet Tutorials"));
}

void Unload_Browser_Module_With_Main()
{
    // Never loaded: no browser was opened.
    if (s_entry)
        s_entry->unloadWithMain();
}

} // namespace qmx
