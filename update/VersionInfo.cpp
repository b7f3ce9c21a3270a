/*
 * Builds a window with a button and a label; a click on the button runs ShowVersionClicked, which
 * writes the four build-time version numbers into the label, where other code can read them.
 */
#include "update/VersionInfo.h"

#include <QVBoxLayout>

TVersionInfo::TVersionInfo(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("versionInfo"));
    ShowVersionButton = new QPushButton(QStringLiteral("Button1"), this);
    ShowVersionButton->setObjectName(QStringLiteral("showVersionButton"));
    VersionLabel = new QLabel(this);
    VersionLabel->setObjectName(QStringLiteral("versionLabel"));
    // Given the window as parent, the layout installs itself, so no setLayout call is needed.
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ShowVersionButton);
    layout->addWidget(VersionLabel);
    connect(ShowVersionButton, &QPushButton::clicked, this, &TVersionInfo::ShowVersionClicked);
}

void TVersionInfo::ShowVersionClicked()
{
    // The version is the one the build gives the program file.
    VersionLabel->setText(QStringLiteral("%1.%2.%3.%4")
                              .arg(VELARC_VERSION_MAJOR)
                              .arg(VELARC_VERSION_MINOR)
                              .arg(VELARC_VERSION_RELEASE)
                              .arg(VELARC_VERSION_BUILD));
}
