#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace qmx {

// Failures that the engines and the preferences file report as values; the
// windows show them with these fixed texts.
enum class Message {
    CommPortError,          // a typed character could not be written
    PortWriteFailed,        // paced text could not be written: the port's description
    CaptureNotOpened,       // file, reason
    CaptureNotWritten,      // file, reason
    CommSettingsRefused,    // error number, the port's description
    PreferencesNotSaved,    // file, reason
    SpiCommError,           // the USB SPI adapter's port did not open: the reason
    SpiFailed,              // an SPI frame failed: the transport's words
    SpiFileError,           // the SPI window's capture: file, reason
};

// The message box of a failure, its texts filled in from args in order.
int showMessage(Message message, const QStringList &args = {}, QWidget *parent = nullptr);

// Save_Preferences for the global state; a failure is shown naming the file
// and the reason. True when the file was written.
bool savePreferences(int mainWindowState, QWidget *parent = nullptr);

} // namespace qmx
