#pragma once

#include "capture.h"
#include "funckeyrun.h"
#include "receivepath.h"

namespace qmx {

// What all terminals share: the function keys' running count and stop-all
// request, the CAN configuration's reply data and the one capture file. One
// instance lives with the global state and is handed to every session; a
// test makes its own.
struct TerminalShared {
    FuncKeyShared keys;
    CanReplyData canReply;
    CaptureFile capture;
};

} // namespace qmx
