#pragma once

#include "fakeport.h"
#include "globals.h"
#include "sendfakes.h"
#include "terminalsession.h"

#include <QWidget>

#include <memory>

namespace qmx::test {

// A terminal window without a screen for tests of its callers: its session
// runs on a fake port and a fake clock over the CommDocs record of the slot
// the window sits in; the window requests do nothing unless a test's
// subclass notes them.
class StubCommWindow : public QWidget, public CommWindowApi {
public:
    FakePort port;
    FakePaceClock clock;

    StubCommWindow()
    {
        TerminalSession::Setup setup;
        setup.shared = G().Terminals;
        setup.port = &port;
        setup.clock = &clock;
        m_session = std::make_unique<TerminalSession>(
            [this]() -> CommRec * {
                GlobalState &g = G();
                const qsizetype idx = g.CommWindows.indexOf(this);
                return idx > 0 && idx < g.CommDocs.size() ? &g.CommDocs[idx] : nullptr;
            },
            std::move(setup));
    }

    TerminalSession *session() const override { return m_session.get(); }
    bool isNormalState() const override { return true; }
    CommWindowMetrics commMetrics() const override { return {}; }
    void applyCommLayout(const CommWindowLayout &) override {}
    void Form_Resize() override {}
    void setClosingForExit(bool) override {}
    void Set_Terminal(TerminalChanges) override {}
    void Fill_Func_Keys() override {}
    void Clear_Comm_Window() override {}
    bool hasSelection() const override { return false; }
    void copySelection() override {}
    void selectAllText() override {}

private:
    std::unique_ptr<TerminalSession> m_session;
};

} // namespace qmx::test
