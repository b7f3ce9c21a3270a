#include "update/VersionInfo.h"

#include <QVBoxLayout>

TVersionInfo::TVersionInfo(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("Form_FileVersion"));
    Button1 = new QPushButton(QStringLiteral("Button1"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    lblfileversion = new QLabel(this);
    lblfileversion->setObjectName(QStringLiteral("lblfileversion"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Button1);
    layout->addWidget(lblfileversion);
    connect(Button1, &QPushButton::clicked, this, &TVersionInfo::Button1Click);
}

void TVersionInfo::Button1Click()
{
    // The version is the one the build gives the program file.
    lblfileversion->setText(QStringLiteral("%1.%2.%3.%4")
                                .arg(VELARC_VERSION_MAJOR)
                                .arg(VELARC_VERSION_MINOR)
                                .arg(VELARC_VERSION_RELEASE)
                                .arg(VELARC_VERSION_BUILD));
}
