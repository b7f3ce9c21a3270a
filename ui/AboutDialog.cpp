/*
 * Builds a box that stacks logo, program name, version, description, owner and contact links in
 * one column above an OK button. The constructor settles the final size, and Execute runs the box
 * modally. On showing, showEvent takes the geometry reached by then as the end of a short growing
 * animation, so the size has to be set beforehand.
 */
#include "ui/AboutDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

TAboutDialog::TAboutDialog(QWidget *Owner)
    : QDialog(Owner)
{
    setObjectName("aboutDialog");
    setWindowTitle("Velarc Zip");
    auto *column = new QVBoxLayout(this);

    auto *logo = new QLabel(this);
    logo->setPixmap(QPixmap(":/images/logo.jpg")
                        .scaled(206, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setAlignment(Qt::AlignCenter);
    column->addWidget(logo);

    auto *name = new QLabel("<b style='font-size:16pt'>Velarc Zip</b>", this);
    name->setObjectName("programName");
    name->setAlignment(Qt::AlignCenter);
    column->addWidget(name);

    // The version macro must expand to a string literal, since QStringLiteral builds its text at
    // compile time.
    auto *version =
        new QLabel(QStringLiteral("Versione %1").arg(QStringLiteral(VELARC_VERSION)), this);
    version->setObjectName("version");
    version->setAlignment(Qt::AlignCenter);
    column->addWidget(version);

    auto *description =
        new QLabel("Velarc Zip è un semplice gestore di archivi compressi ZIP.", this);
    description->setObjectName("description");
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignCenter);
    column->addWidget(description);

    auto *owner = new QLabel("Proprietario: Velarc Software", this);
    owner->setObjectName("owner");
    owner->setAlignment(Qt::AlignCenter);
    column->addWidget(owner);

    auto *mail = new QLabel("<a href='mailto:info@velarc.example'>info@velarc.example</a>", this);
    mail->setObjectName("email");
    // Without this the label would only emit linkActivated and open nothing itself.
    mail->setOpenExternalLinks(true);
    mail->setAlignment(Qt::AlignCenter);
    column->addWidget(mail);

    auto *web = new QLabel("<a href='https://www.velarc.example/'>www.velarc.example</a>", this);
    web->setObjectName("webLink");
    web->setOpenExternalLinks(true);
    web->setAlignment(Qt::AlignCenter);
    column->addWidget(web);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // accept() closes the dialog, which ends the exec() loop in Execute with the Accepted result.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    column->addWidget(buttons);
    // No minimum size, so the opening animation can start from a point.
    column->setSizeConstraint(QLayout::SetNoConstraint);
    // Width is at least 340 and height comes from the hint alone: a hint of 300 by 250 gives 340
    // by 250.
    resize(sizeHint().expandedTo(QSize(340, 0)));
}

int TAboutDialog::Execute()
{
    return exec();
}

void TAboutDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The box explodes out of a point in its centre to its full size.
    const QRect full = geometry();
    auto *grow = new QPropertyAnimation(this, "geometry", this);
    grow->setDuration(250);
    grow->setStartValue(QRect(full.center(), QSize(1, 1)));
    // full was copied before the animation started, so the changing geometry cannot shift its own
    // target.
    grow->setEndValue(full);
    // OutBack runs slightly past the end value and returns, so the box is briefly larger than
    // full.
    grow->setEasingCurve(QEasingCurve::OutBack);
    // The animation deletes itself when it stops, so repeated showings do not pile up finished
    // ones under the dialog.
    grow->start(QPropertyAnimation::DeleteWhenStopped);
}
