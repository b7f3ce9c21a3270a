#include "ui/FindWindow.h"

#include "ui/MainWindow.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMoveEvent>
#include <QPushButton>

TFindWindow::TFindWindow(TMainWindow *Owner)
    : QDialog(Owner)
    , FOwner(Owner)
{
    setObjectName("Form3");
    setWindowTitle("Cerca file");
    setFixedSize(388, 73);
    setModal(false);

    Label1 = new QLabel("&File:", this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(8, 12, 36, 16);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setGeometry(48, 8, 332, 23);
    Label1->setBuddy(Edit1);
    Button1 = new QPushButton("Cerca prossimo", this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(184, 40, 104, 25);
    Button1->setDefault(true);
    Button2 = new QPushButton("&Annulla", this);
    Button2->setObjectName("Button2");
    Button2->setGeometry(296, 40, 84, 25);
    Button2->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, &TFindWindow::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFindWindow::Button2Click);
    Edit1->setFocus();

    // The window lies over the main window's area and keeps its place there when that moves.
    const QRect area = Owner->geometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
    Owner->installEventFilter(this);
}

void TFindWindow::Button1Click()
{
    const QString mask = Edit1->text();
    if (mask.isEmpty())
        return;
    FOwner->RunCommand([&] { FOwner->FindNext(mask, Edit1); });
}

void TFindWindow::Button2Click()
{
    close();
}

bool TFindWindow::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == FOwner && Event->type() == QEvent::Move) {
        const auto *moved = static_cast<QMoveEvent *>(Event);
        move(pos() + moved->pos() - moved->oldPos());
    }
    return QDialog::eventFilter(Watched, Event);
}
