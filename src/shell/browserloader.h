#pragma once

class QMdiArea;

namespace qmx {

// The Help command and the main window's close, through the browser module
// loaded on first use (see browserentry.h).
void Show_Tutorials_From_Module(QMdiArea *area);
void Unload_Browser_Module_With_Main();

} // namespace qmx
