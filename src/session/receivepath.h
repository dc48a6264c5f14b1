#pragma once

#include "displaytranslation.h"
#include "kinds.h"

#include <QByteArray>
#include <QList>
#include <functional>

namespace qmx {

class BytePort;
class CaptureFile;

// Reply data shared by all terminals: the CAN configuration fills and reads it.
struct CanReplyData {
    QByteArray strCAN_Reply;            // expected reply (mode 9) or collected reply (mode 10)
    QList<QByteArray> strCAN_Lines;     // reply lines (mode 7), indices 0..size()-1
    short iCAN_Line = 0;                // line the next characters go to
};

// What one terminal does with received bytes: the receive buffer, the line
// buffer, the screen history and the receive mode. The window feeds it the
// chunks it drains from the port; results come out through the hooks.
class ReceivePath {
public:
    struct Hooks {
        // Translated text for the screen (TermScreen::WriteText).
        std::function<void(const QByteArray &)> show;
        // Switch the response time-out off and on again.
        std::function<void()> restartTimeout;
        // Mode 1: the device echoed the line end; send the next line.
        std::function<void()> downloadEcho;
        // Mode 2: one complete line, with its LF, for the upload writer.
        std::function<void(const QByteArray &)> uploadLine;
        // The mode was changed here (6, 8, 9 reaching 0 or -1).
        std::function<void(ReceiveMode)> modeChanged;
    };

    Hooks hooks;

    // The receive event: ignores anything but data, then reads everything
    // waiting, chunk by chunk, until the port's queue is empty.
    void commEvent(BytePort &port);
    // One chunk as read from the port.
    void receive(const QByteArray &chunk);

    ReceiveMode mode() const { return m_mode; }
    // Set by the window, the transfer code and the reply waits; no hook runs.
    void setMode(ReceiveMode mode) { m_mode = mode; }

    // Raw bytes go here while it is on; nullptr (the default): no capture.
    void setCapture(CaptureFile *capture) { m_capture = capture; }
    // The reply data of the CAN configuration; nullptr (the default): the
    // reply modes 7, 9 and 10 collect nothing and compare with nothing.
    void setCanReply(CanReplyData *data) { m_can = data; }
    CanReplyData *canReply() const { return m_can; }

    void setTranslation(const TranslateFlags &flags) { m_translation.setFlags(flags); }
    const DisplayTranslation &translation() const { return m_translation; }

    // The character after which the device's echo asks for the next
    // download line; CR unless the window says otherwise.
    void setLineEnd(const QByteArray &lineEnd) { m_lineEnd = lineEnd; }
    QByteArray lineEnd() const { return m_lineEnd; }

    QByteArray receiveBuffer() const { return m_buffer; }
    void clearReceiveBuffer() { m_buffer.clear(); }
    QByteArray lineBuffer() const { return m_line; }
    void clearLineBuffer() { m_line.clear(); }

    // Screen history: the last historyLimit() characters received for the
    // screen (Rows x Columns).
    void setHistoryLimit(qsizetype limit);
    qsizetype historyLimit() const { return m_limit; }
    QByteArray history() const;
    void clearHistory() { m_history.clear(); }
    // The history through the display translation, for rebuilding the screen.
    QByteArray translatedHistory() const { return m_translation.translate(history()); }

private:
    void handle();
    void display(const QByteArray &text);
    void addHistory(const QByteArray &text);
    void changeMode(ReceiveMode mode);
    void restartTimeout();
    void download(const QByteArray &text);

    ReceiveMode m_mode = ReceiveMode::Terminal;
    QByteArray m_buffer;
    QByteArray m_line;
    QByteArray m_history;
    qsizetype m_limit = 32 * 60;
    QByteArray m_lineEnd{"\r"};
    DisplayTranslation m_translation;
    CaptureFile *m_capture = nullptr;
    CanReplyData *m_can = nullptr;
    // Echoes that arrived while the download hook was still sending.
    int m_echoesPending = 0;
    bool m_inDownloadHook = false;
};

} // namespace qmx
