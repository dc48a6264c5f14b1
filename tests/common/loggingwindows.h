#pragma once

#include "globals.h"
#include "stubcommwindow.h"
#include "processstate.h"
#include "windowrecords.h"

#include <QStringList>
#include <QWidget>

namespace qmx::test {

// Windows that only note which refreshes reached them, in one shared log.
class LoggingEditWindow : public QWidget, public EditWindowApi {
public:
    LoggingEditWindow(int idx, QStringList *log) : m_idx(idx), m_log(log) {}
    SourceView *editor() override { return nullptr; }
    void Set_Editor() override { m_log->append(QStringLiteral("editor%1").arg(m_idx)); }
    void Form_Resize() override { m_log->append(QStringLiteral("layout%1").arg(m_idx)); }

private:
    int m_idx;
    QStringList *m_log;
};

class LoggingCommWindow : public StubCommWindow {
public:
    LoggingCommWindow(int idx, QStringList *log) : m_idx(idx), m_log(log) {}
    void applyCommLayout(const CommWindowLayout &) override { m_log->append(QStringLiteral("size%1").arg(m_idx)); }
    void Set_Terminal(TerminalChanges changes) override
    {
        m_log->append(QStringLiteral("term%1:%2").arg(m_idx).arg(changes.toInt()));
    }
    void Fill_Func_Keys() override { m_log->append(QStringLiteral("keys%1").arg(m_idx)); }

private:
    int m_idx;
    QStringList *m_log;
};

// Fresh global state with `edits` edit windows and `comms` terminals
// (records 1..n, terminal i on port i), the given one current.
inline void setupWindows(int edits, int comms, QStringList *log, int curEdit = 1, int curComm = 1)
{
    resetProcessState();
    GlobalState &g = G();
    setupWindowRecords(g, edits, comms, curEdit, curComm);
    for (int i = 1; i <= edits; ++i)
        g.EditWindows.append(new LoggingEditWindow(i, log));
    for (int i = 1; i <= comms; ++i)
        g.CommWindows.append(new LoggingCommWindow(i, log));
}

// After each test: the windows deleted, the state fresh, the log empty.
inline void cleanupWindows(QStringList *log)
{
    for (auto &w : G().EditWindows)
        delete w.data();
    for (auto &w : G().CommWindows)
        delete w.data();
    resetProcessState();
    log->clear();
}

} // namespace qmx::test
