// TTrayPopup, a notification that slides in at the edge of the work area, and its window.
#pragma once

#include <QColor>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>

class QPropertyAnimation;
class TTrayPopup;

// Opens a web address in the user's browser; tests hand in one that records the address.
using TUrlOpener = std::function<void(const QUrl &Url)>;

// The popup's text: red and underlined while the mouse is over it, and a click on it counts.
class TPopUpLink : public QLabel
{
    Q_OBJECT

public:
    TPopUpLink(const QColor &TextColor, const QColor &HoverColor, QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void SetHot(bool Hot);

    QColor FTextColor;
    QColor FHoverColor;
};

// One notification on screen. It slides in, stays while the mouse rests on it or until its time
// is up, slides out again and deletes itself.
class TPopUpWindow : public QWidget
{
    Q_OBJECT

public:
    TPopUpWindow(const TTrayPopup &Owner, int Slot);

    int Slot() const { return FSlot; }
    QLabel *TitleLabel;
    TPopUpLink *TextLabel;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void SlideTo(const QPoint &Target, bool CloseWhenDone);
    void TextClicked();

    int FSlot;
    QString FURL;
    TUrlOpener FOpener;
    QColor FGradientStart;
    QColor FGradientEnd;
    QPoint FOutside;
    QTimer FStayTimer;
    QPropertyAnimation *FAnimation;
};

class TTrayPopup : public QObject
{
    Q_OBJECT

public:
    explicit TTrayPopup(QObject *parent = nullptr);
    ~TTrayPopup() override;

    QString Title;
    QString Text; // a CR LF pair breaks the line
    QString URL;  // opened by a click on the text
    int Width = 200;
    int Height = 121;
    QColor GradientStart = Qt::white;
    QColor GradientEnd = QColor(255, 128, 0);
    QColor TextColor = Qt::black;
    QColor HoverColor = Qt::red;
    int TimeToShowMs = 6000;
    int AnimationMs = 400;
    TUrlOpener Opener; // the desktop's browser unless set

    // Shows a new notification with the current title and text. Notifications still on screen
    // stay where they are; the new one stacks above them.
    void ShowPopUp();

    // The notifications now on screen, oldest first.
    QList<TPopUpWindow *> PopUps() const;

private:
    QList<QPointer<TPopUpWindow>> FPopUps;
};
