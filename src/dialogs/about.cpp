/*
 * Builds the modal About dialog: title, version from the QMX_VERSION_* macros, description, notice
 * and an icon. The constructor creates and lays out the widgets, then calls Form_Load to fill
 * them. The icon comes from themeIcon, given a theme name and drawProgramIcon as the painter for
 * the program's own picture. Show_About runs the box on the stack and returns once it closes.
 */
#include "about.h"

#include "themeicon.h"
#include "version.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>

namespace qmx {

QString programTitle()
{
    return QStringLiteral("QMX Terminal");
}

QString aboutNotice()
{
    return QStringLiteral(
        "Copyright \u00A9 the QMX Terminal developers. This program is provided \"as is\", "
        "without warranty of any kind. Check every program, setting and upgrade file before "
        "you send it to a machine: you run it at your own risk.");
}

namespace {

// A terminal screen with a prompt: our own picture for the program.
void drawProgramIcon(QPainter &p, const QRectF &r)
{
    // Every size is a multiple of a sixteenth of the width, so the picture scales: at 48 pixels u
    // is 3, the screen is inset 3 pixels at the sides and 6 at the top and bottom.
    const qreal u = r.width() / 16;
    const QRectF screen = r.adjusted(u, 2 * u, -u, -2 * u);
    p.setPen(QPen(QColor(60, 60, 60), u));
    p.setBrush(QColor(20, 40, 70));
    p.drawRoundedRect(screen, 1.5 * u, 1.5 * u);
    p.setPen(QPen(QColor(120, 230, 120), 1.2 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath prompt;
    // The prompt is a ">" chevron from 3u below the screen's top to its middle and back to 3u
    // above its bottom; the line after it sits on that bottom height.
    prompt.moveTo(screen.left() + 2.5 * u, screen.top() + 3 * u);
    prompt.lineTo(screen.left() + 5 * u, screen.center().y());
    prompt.lineTo(screen.left() + 2.5 * u, screen.bottom() - 3 * u);
    p.setBrush(Qt::NoBrush);
    p.drawPath(prompt);
    p.drawLine(QPointF(screen.left() + 6.5 * u, screen.bottom() - 3 * u),
               QPointF(screen.left() + 10 * u, screen.bottom() - 3 * u));
}

} // namespace

frmAbout::frmAbout(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    setModal(true);

    picIcon = new QLabel(this);
    picIcon->setObjectName(QStringLiteral("picIcon"));
    lblTitle = new QLabel(this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont titleFont = lblTitle->font();
    titleFont.setBold(true);
    // The title is 1.4 times the label's default point size.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    lblTitle->setFont(titleFont);
    lblVersion = new QLabel(this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblDescription = new QLabel(this);
    lblDescription->setObjectName(QStringLiteral("lblDescription"));
    lblDescription->setWordWrap(true);
    lblDisclaimer = new QLabel(this);
    lblDisclaimer->setObjectName(QStringLiteral("lblDisclaimer"));
    lblDisclaimer->setWordWrap(true);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);

    auto *grid = new QGridLayout(this);
    // The icon spans the title, version and description rows in the first column.
    grid->addWidget(picIcon, 0, 0, 3, 1, Qt::AlignTop);
    grid->addWidget(lblTitle, 0, 1);
    grid->addWidget(lblVersion, 1, 1);
    grid->addWidget(lblDescription, 2, 1);
    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    grid->addWidget(rule, 3, 0, 1, 2);
    grid->addWidget(lblDisclaimer, 4, 0, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    grid->addLayout(buttons, 5, 0, 1, 2);
    // The text column takes all spare width; the icon column stays at its natural size.
    grid->setColumnStretch(1, 1);
    setMinimumWidth(420);

    Form_Load();
}

void frmAbout::Form_Load()
{
    setWindowTitle(QStringLiteral("About ") + programTitle());
    lblVersion->setText(QStringLiteral("Version %1.%2.%3")
                            .arg(QMX_VERSION_MAJOR)
                            .arg(QMX_VERSION_MINOR)
                            .arg(QMX_VERSION_PATCH));
    lblTitle->setText(programTitle());
    lblDescription->setText(QStringLiteral(
        "A communications, programming, and upgrade utility for the QMX Motion Control Product Family."));
    lblDisclaimer->setText(aboutNotice());
    const QIcon icon = themeIcon(QStringLiteral("utilities-terminal"), drawProgramIcon);
    // The 48 by 48 pixmap is the size drawProgramIcon is scaled to when the theme has no icon of
    // that name.
    picIcon->setPixmap(icon.pixmap(48, 48));
    setWindowIcon(icon);
}

void frmAbout::cmdOK_Click()
{
    accept();
}

void Show_About(QWidget *parent)
{
    frmAbout box(parent);
    // Runs modally on the stack; the box is destroyed when this returns.
    box.exec();
}

} // namespace qmx
