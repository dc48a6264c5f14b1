/*
 * Maps Qt window-state flags to the state that the records store.
 */
#include "kinds.h"

namespace qmx {

WindowState windowStateOf(Qt::WindowStates states)
{
    // A window minimised from maximised carries both flags and reads as minimised.
    if (states & Qt::WindowMinimized)
        return WindowState::Minimised;
    if (states & Qt::WindowMaximized)
        return WindowState::Maximised;
    return WindowState::Normal;
}

} // namespace qmx
