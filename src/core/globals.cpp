/*
 * Holds the single GlobalState in a function-local static unique_ptr. G() dereferences it and
 * resetGlobals() replaces it, so a reference taken before a reset points at the discarded state.
 * Window lookups cast a table's widget pointer to the wanted interface.
 */
#include "globals.h"

#include "sourceview.h"

namespace qmx {

namespace {
std::unique_ptr<GlobalState> &instance()
{
    static std::unique_ptr<GlobalState> state = std::make_unique<GlobalState>();
    return state;
}

template <typename Api>
Api *windowAt(const QList<QPointer<QWidget>> &windows, int idx)
{
    if (idx < 0 || idx >= windows.size())
        return nullptr;
    // Null for a slot without a window, for a destroyed window (QPointer clears itself) or for a
    // widget that lacks the interface.
    return dynamic_cast<Api *>(windows.at(idx).data());
}
} // namespace

GlobalState &G() { return *instance(); }

void resetGlobals() { instance() = std::make_unique<GlobalState>(); }

MainWindowHooks &mainWindowHooks() { return G().Hooks; }

// at() throws std::out_of_range for a set outside 0..4.
SourceViewParams *GlobalState::SvParams(int set) const { return Sv.at(set).params.get(); }
SourceLex *GlobalState::SvLex(int set) const { return Sv.at(set).lex.get(); }
SourceTokenInfo *GlobalState::SvTokenInfo(int set) const { return Sv.at(set).tokenInfo.get(); }

void GlobalState::createEditorSupport()
{
    for (auto &set : Sv) {
        set.params = std::make_shared<SourceViewParams>();
        set.lex = std::make_shared<SourceLex>();
        set.tokenInfo = std::make_shared<SourceTokenInfo>();
    }
}

void GlobalState::growWindowTables()
{
    // The tables only grow; records removed later leave their window slots in place.
    if (EditWindows.size() < EditDocs.size())
        EditWindows.resize(EditDocs.size());
    if (CommWindows.size() < CommDocs.size())
        CommWindows.resize(CommDocs.size());
}

EditWindowApi *GlobalState::editWindow(int idx) const { return windowAt<EditWindowApi>(EditWindows, idx); }
CommWindowApi *GlobalState::commWindow(int idx) const { return windowAt<CommWindowApi>(CommWindows, idx); }

} // namespace qmx
