#pragma once

#include <QFlags>
#include <QtCore/qnamespace.h>
#include <QtGlobal>

namespace qmx {

// The kind of child window that was activated last (ActiveKind).
enum class ChildKind : short { None = 0, Edit = 1, Terminal = 2 };

// A window's state as the records store it (their State; a negative State
// marks a free slot).
enum class WindowState : short { Normal = 0, Minimised = 1, Maximised = 2 };

constexpr short stateCode(WindowState state) { return short(state); }
// A stored State read as a window state; a free slot and unknown codes read
// as normal.
constexpr WindowState windowStateOfCode(short code)
{
    return code == 1 ? WindowState::Minimised : code == 2 ? WindowState::Maximised : WindowState::Normal;
}
constexpr bool isFreeSlot(short state) { return state < 0; }
// The State that frees a slot.
constexpr short FreeSlot = -1;

// The state of a window from Qt's flags (minimised before maximised).
WindowState windowStateOf(Qt::WindowStates states);
// The same as the records store it.
inline short windowStateCode(Qt::WindowStates states) { return stateCode(windowStateOf(states)); }

// What a terminal does with received text.
enum class ReceiveMode : short {
    ReplyWrong = -1,
    ReplyComplete = 0,
    Downloading = 1,
    Uploading = 2,
    Terminal = 3,
    WaitAck = 6,
    CollectLines = 7,
    WaitPrompt = 8,
    CheckReplyLine = 9,
    CollectReply = 10,
};
// A reply wait has ended, with the reply or a wrong one.
constexpr bool replyFinished(ReceiveMode mode) { return mode <= ReceiveMode::ReplyComplete; }

// The page the preferences dialog opens at, as its callers ask for it.
enum class OptionsPage : short {
    TextEditor = 1,
    TerminalFormat = 2,
    CommSettings = 4,
    TextEditorForTerminal = 8,   // the text editor's page, asked by a terminal
    General = 16,
    ProgramEditor = 512,
};

// Device kind of a terminal, a program file, a keyword file or a transfer.
// Records keep the 16-bit code (CommRec::Device, EditDocRec::FileType).
enum class DeviceKind : short {
    Text = 0,        // plain text documents
    UTavo = 1,
    Other740J = 2,   // the 740J family of indexers, offered as "Other"
    Hmi = 3,
    Korvex = 4,
    Ferdane = 5,
    Marovelt = 6,
};
constexpr DeviceKind deviceKind(short code) { return DeviceKind(code); }
constexpr short deviceCode(DeviceKind kind) { return short(kind); }

// What Set_Terminal applies again from a terminal's record.
enum class TerminalChange {
    Display = 1,      // font, colours, screen size, translation
    Connection = 2,   // port, settings, control lines, device
};
Q_DECLARE_FLAGS(TerminalChanges, TerminalChange)
Q_DECLARE_OPERATORS_FOR_FLAGS(TerminalChanges)

// Upload from the device or download to it.
enum class TransferDirection : short { Upload = 0, Download = 1 };

// The CAN configuration window's mode as the records store it (CanState).
enum class CanMode : short { None = 0, Module = 1, Dongle = 2, Monitor = 3 };
constexpr CanMode canModeOfCode(short code) { return code >= 1 && code <= 3 ? CanMode(code) : CanMode::None; }

} // namespace qmx
