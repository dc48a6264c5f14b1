// The entry point of the browser module the program loads on first use.
#include "browser.h"
#include "browserentry.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT const qmx::BrowserEntry *qmx_browser_entry()
{
    static const qmx::BrowserEntry entry{
        qmx::BrowserEntryVersion,
        [](QMdiArea *area) { qmx::Show_Tutorials(area); },
        qmx::Unload_Browser_With_Main,
    };
    return &entry;
}
