#pragma once

#include "globals.h"
#include "sourceview.h"

#include <QWidget>

namespace qmx::test {

// The least an edit window must be for the shared helpers: a widget with an editor.
class FakeEditWindow : public QWidget, public EditWindowApi {
public:
    FakeEditWindow() : view(new SourceView(this)) {}
    SourceView *editor() override { return view; }
    SourceView *view;
};

} // namespace qmx::test
