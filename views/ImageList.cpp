/*
 * Fits pictures to the common size of an index-addressed list, and paints the sort arrows and
 * folder pictures in code on request. FillTreeImages joins the two: it draws folders on white, has
 * the white masked out, and adds two icons of the current style.
 */
#include "views/ImageList.h"

#include <QApplication>
#include <QBitmap>
#include <QPainter>
#include <QPalette>
#include <QPolygon>
#include <QStyle>

#include <cstring>

int TImageList::Add(const QPixmap &Image)
{
    // The size is in the view's units: a picture drawn for a scaled screen keeps its finer
    // pixels and shows as large as any other.
    const qreal ratio = Image.devicePixelRatio();
    // At a ratio of 2, a 16 by 16 list needs 32 by 32 device pixels.
    const QSize pixels = FImageSize * ratio;
    // A null picture is stored unscaled and still takes an index. Proportions are kept: at ratio
    // 1, 32 by 16 becomes 16 by 8 in a 16 by 16 list.
    if (!Image.isNull() && Image.size() != pixels) {
        QPixmap scaled = Image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(ratio);
        FImages.append(scaled);
    } else {
        FImages.append(Image);
    }
    return Count() - 1;
}

int TImageList::AddMasked(const QPixmap &Image, QColor TransparentColor)
{
    QPixmap masked = Image;
    // Only exact matches turn transparent, so masking precedes Add, whose smooth scaling would
    // blend the edges.
    masked.setMask(Image.createMaskFromColor(TransparentColor, Qt::MaskInColor));
    return Add(masked);
}

namespace {

QPixmap Arrow(bool Up)
{
    QImage image(12, 6, QImage::Format_RGB32);
    image.fill(QApplication::palette().color(QPalette::Button));
    const QRgb ink = qRgb(64, 64, 64);
    // Rows of a triangle 11 pixels wide at its base, one pixel narrower on each side per row.
    for (int row = 0; row < 6; ++row) {
        // Row 0 is the base, x 0 to 10, and row 5 the tip at x 5; for Up the base lands on y 5.
        const int y = Up ? 5 - row : row;
        for (int x = row; x <= 10 - row; ++x)
            image.setPixel(x, y, ink);
    }
    return QPixmap::fromImage(image);
}

QPixmap Folder(int Size, bool Open = false)
{
    QPixmap pixmap(Size, Size);
    pixmap.fill(Qt::white);
    QPainter p(&pixmap);
    // At 16 the edges stay hard, leaving no half-white pixels for the mask to miss.
    p.setRenderHint(QPainter::Antialiasing, Size > 16);
    const qreal s = Size / 16.0;
    const QColor edge(150, 110, 20), face(240, 200, 80), front(250, 220, 120);
    p.setPen(QPen(edge, s > 1 ? 1.5 : 1));
    p.setBrush(face);
    p.drawPolygon(QPolygonF{QPointF(1 * s, 3 * s), QPointF(6 * s, 3 * s), QPointF(7 * s, 4.5 * s),
                            QPointF(14.5 * s, 4.5 * s), QPointF(14.5 * s, 13.5 * s),
                            QPointF(1 * s, 13.5 * s)});
    p.setBrush(front);
    if (Open)
        p.drawPolygon(QPolygonF{QPointF(3.5 * s, 7 * s), QPointF(15.5 * s, 7 * s),
                                QPointF(13.5 * s, 13.5 * s), QPointF(1 * s, 13.5 * s)});
    else
        p.drawRect(QRectF(1 * s, 6 * s, 13.5 * s, 7.5 * s));
    return pixmap;
}

} // namespace

QPixmap ResourceBitmap(const char *Name)
{
    if (std::strcmp(Name, "LVUP") == 0)
        return Arrow(true);
    if (std::strcmp(Name, "LVDOWN") == 0)
        return Arrow(false);
    if (std::strcmp(Name, "FOLDER_SMALL") == 0)
        return Folder(16);
    if (std::strcmp(Name, "FOLDER_BIG") == 0)
        return Folder(32);
    // An unknown name, or one in another case, gives a null pixmap.
    return QPixmap();
}

void FillTreeImages(TImageList &Images)
{
    Images.Clear();
    // Set before adding, since Add scales to the current size and stored pictures are not
    // rescaled.
    Images.SetImageSize(QSize(16, 16));
    Images.AddMasked(Folder(16), Qt::white);
    Images.AddMasked(Folder(16, true), Qt::white);
    QStyle *style = QApplication::style();
    Images.Add(style->standardIcon(QStyle::SP_DriveHDIcon).pixmap(16, 16));
    Images.Add(style->standardIcon(QStyle::SP_FileIcon).pixmap(16, 16));
}
