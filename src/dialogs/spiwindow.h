#pragma once

#include "childframe.h"
#include "pdqcomm.h"
#include "spisender.h"
#include "spitransport.h"

#include <QPointer>

#include <array>

class QComboBox;
class QLabel;
class QLineEdit;
class QMdiArea;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace qmx {

// "SPI Communications": a frame typed in hexadecimal is sent over the chosen
// SPI port once, a number of times or until stopped, and every frame sent
// and received is shown (and captured while the application's capture is
// on). A view over SpiSender and SpiTransport; its settings are the "SPI
// Configuration" of the global state.
//
// Controls by object name: "cboPORT", "mskSPI_Output", "txtSPI_Count" and
// "txtSPI_Rate" (each with its up-down arrows), "txtSPI_Input" (the display),
// "cmdSPI_0" Send/Stop, "cmdSPI_1" Capture, "cmdSPI_2" Clr Comm.,
// "cmdSPI_3" Done; labels "lblPORT", "lblSPI_Output", "lblSPI_Count",
// "lblSPI_Rate", "lblSPI_Input".
class frmSPI_Comm : public ChildFrame {
    Q_OBJECT
public:
    enum class Command { Send = 0, Capture = 1, Clear = 2, Done = 3 };
    // The display keeps at most this many lines, the newest.
    static constexpr int DisplayLines = 3000;

    explicit frmSPI_Comm(QWidget *parent = nullptr);

    // Places and shows the window from the settings and chooses the port.
    void Form_Load();
    void cmdSPI_Click(Command command);
    bool sending() const { return m_sender.running(); }
    QPushButton *button(Command command) const { return cmdSPI[size_t(command)]; }

    // Test seams, for the windows opened after the call: the parallel ports
    // (an SPI device behind the port-access interface in place of
    // /dev/parportN) and the margin the adapter's reply wait adds to the line
    // time (a loaded machine may answer later than the real 0.2 s allow);
    // 0 restores the real one.
    static void setParallelOpener(SpiTransport::ParallelOpener opener);
    static void setReplyMarginMs(int marginMs);

Q_SIGNALS:
    // The window has closed; the main window unchecks its item.
    void windowClosed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void frameActivated() override {}
    void frameGeometryChanged() override;

private:
    void cboPORT_Click(int index);
    void txtSPI_Count_Change(int value);
    void txtSPI_Rate_Change(int value);
    void sendOrStop();
    void startOrEndCapture();
    void frameDone(const SpiFrameResult &result);
    void sendingFinished(const SpiFrameResult &failure);
    void showSending();
    void showCapture();
    void captureFailed(const QString &file, const QString &reason);
    void appendLines(const QStringList &lines);
    void storeSettings();

    PDQComm Comm1;
    SpiTransport m_transport;
    SpiSender m_sender;

    QComboBox *cboPORT = nullptr;
    QLineEdit *mskSPI_Output = nullptr;
    QSpinBox *txtSPI_Count = nullptr;
    QSpinBox *txtSPI_Rate = nullptr;
    QPlainTextEdit *txtSPI_Input = nullptr;
    std::array<QPushButton *, 4> cmdSPI{};
};

// The SPI window: the open one brought to the front, else a new one in the
// area (a window of its own without one).
frmSPI_Comm *Show_SPI_Window(QMdiArea *area);
// The open SPI window, if any.
frmSPI_Comm *spiWindow();

} // namespace qmx
