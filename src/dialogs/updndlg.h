#pragma once

#include "kinds.h"
#include "transferengine.h"

#include <QDialog>
#include <QPointer>

#include <array>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;
class QWidget;

namespace qmx {

class frmCommWindow;

// The upload/download dialog of one terminal: where the data goes or comes
// from (a file or the current edit window), the data types, the file name,
// the start address and the device name; then, while the transfer runs, only
// "Uploading" / "Downloading" with the progress and Cancel. It closes when
// the transfer ends; closing it any other way is Cancel.
//
// Controls by object name: "fraUpDnLd_SD", "optWhere_0" (File),
// "optWhere_1" (Edit Window), "chkType_0".."chkType_2" (types 1, 2, 4),
// "txtFile", "cmdBrowse", "txtAddr", "txtDevName", "cmdGo", "cmdCancel",
// "lblRunning", "prgXfer", "lblFigures".
class frmUpDnLd : public QDialog {
    Q_OBJECT
public:
    frmUpDnLd(TransferDirection direction, short commIndex, QWidget *parent = nullptr);
    ~frmUpDnLd() override;

    bool running() const;
    void cmdGo_Click();
    void cmdCancel_Click();
    void reject() override;

    // "uTavo " ... per device, then "Upload" / "Download".
    static QString captionFor(DeviceKind device, TransferDirection direction);
    // The data-type labels per device (types 1, 2, 4); empty: hidden.
    static std::array<QString, 3> typeLabels(DeviceKind device);
    // "uTavo", "740J", "HMI", "Korvex", "Ferdane", "MV[C,M,O,T]".
    static QString deviceName(DeviceKind device);

private:
    void optWhere_Click(int index);
    void cmdBrowse_Click();
    void showRunning(bool running);
    void showProgress();
    void transferFinished(TransferEnd end, const QString &message);
    bool showStartFailure(TransferStart result, const TransferRequest &request);
    QString sectionName(int section) const;

    TransferDirection m_direction;
    short m_commIdx;
    short m_editIdx = 0;
    DeviceKind m_device = DeviceKind::Korvex;
    QPointer<frmCommWindow> m_terminal;
    QPointer<TransferEngine> m_engine;

    QGroupBox *fraUpDnLd_SD = nullptr;
    std::array<QRadioButton *, 2> optWhere{};
    std::array<QCheckBox *, 3> chkType{};
    QLineEdit *txtFile = nullptr;
    QPushButton *cmdBrowse = nullptr;
    QLineEdit *txtAddr = nullptr;
    QLineEdit *txtDevName = nullptr;
    QPushButton *cmdGo = nullptr;
    QPushButton *cmdCancel = nullptr;
    QWidget *m_fields = nullptr;
    QWidget *m_runView = nullptr;
    QLabel *lblRunning = nullptr;
    QProgressBar *prgXfer = nullptr;
    QLabel *lblFigures = nullptr;
    QTimer *m_poll = nullptr;
};

// The Transfer menu's dialog for the current terminal, modal.
void Show_Transfer_Dialog(QWidget *parent, TransferDirection direction);

// The toolbar tip of a transfer: "Upload to <place> from <device>" or
// "Download from <place> to <device>"; a place longer than 22 characters
// keeps its first 10 and last 13 around "...".
QString transferTip(TransferDirection direction, const QString &place, DeviceKind device);
// The tip of the last transfer started in each direction; empty before one.
QString lastTransferTip(TransferDirection direction);

} // namespace qmx
