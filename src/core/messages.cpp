/*
 * Holds a fixed table of failure texts, message box styles and titles keyed by Message, and shows
 * the matching entry through MsgBox with up to two arguments filled in. savePreferences writes the
 * global state's preferences file and, when that fails, reports it through the PreferencesNotSaved
 * entry with the file's absolute native path and the reason.
 */
#include "messages.h"

#include "globals.h"
#include "msgbox.h"
#include "preferences.h"

#include <QDir>
#include <QFileInfo>

namespace qmx {

namespace {

struct FixedMessage {
    Message id;
    const char *text;
    int style;
    const char *title;   // empty: the program's name
};

// Each Message value has one row; the "%1" and "%2" markers are filled from the caller's arguments
// in order.
constexpr FixedMessage Messages[] = {
    {Message::CommPortError, "Comm Port Error", mb::Critical, ""},
    {Message::PortWriteFailed, "%1", mb::Information, ""},
    {Message::CaptureNotOpened, "The capture file %1 could not be opened.\n%2", mb::OKOnly | mb::Critical, "Capture"},
    {Message::CaptureNotWritten, "Capture stopped: the capture file %1 could not be written.\n%2",
     mb::OKOnly | mb::Critical, "Capture"},
    {Message::CommSettingsRefused, "Comm Error: %1 : %2", mb::Critical, "Comm Error"},
    {Message::PreferencesNotSaved, "The preferences could not be saved to %1.\n%2", mb::OKOnly | mb::Critical,
     "Save Preferences"},
    {Message::SpiCommError, "Comm Error\n%1", mb::OKOnly | mb::Critical, "SPI Communications"},
    {Message::SpiFailed, "%1", mb::OKOnly | mb::Critical, "SPI Communications"},
    {Message::SpiFileError, "File Error\n%1\n%2", mb::OKOnly | mb::Critical, "SPI Communications"},
};

} // namespace

int showMessage(Message message, const QStringList &args, QWidget *parent)
{
    // A linear search; an id with no row shows nothing and reads as mb::OK.
    for (const FixedMessage &m : Messages) {
        if (m.id != message)
            continue;
        QString text = QString::fromUtf8(m.text);
        // One pass over the text, so a file name holding "%2" stays as it is.
        if (args.size() == 1)
            text = text.arg(args[0]);
        else if (args.size() >= 2)
            text = text.arg(args[0], args[1]);
        return MsgBox(text, m.style, QString::fromUtf8(m.title), parent);
    }
    return mb::OK;
}

bool savePreferences(int mainWindowState, QWidget *parent)
{
    GlobalState &g = G();
    QString reason;
    if (Save_Preferences(g, mainWindowState, &reason))
        return true;
    showMessage(Message::PreferencesNotSaved,
                {QDir::toNativeSeparators(QFileInfo(g.IniFileName).absoluteFilePath()), reason}, parent);
    return false;
}

} // namespace qmx
