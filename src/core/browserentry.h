#pragma once

class QMdiArea;

namespace qmx {

// What the tutorials browser module gives the program. The browser carries
// Qt WebEngine, which takes longer to load than the rest of the program, so
// the program loads the module only when Help opens the browser.
struct BrowserEntry {
    int version;
    void (*showTutorials)(QMdiArea *area);
    void (*unloadWithMain)();
};

constexpr int BrowserEntryVersion = 1;
// The module's one exported function, returning its BrowserEntry.
constexpr const char *BrowserEntrySymbol = "qmx_browser_entry";
// Its file beside the program: <program dir>/../lib/qmxterm/modules/, as installed
// and in the build tree.
constexpr const char *BrowserModulePath = "../lib/qmxterm/modules/qmxterm-browser";

} // namespace qmx
