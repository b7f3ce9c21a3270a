// TImageList: the pictures a view shows for its items and nodes, addressed by index.
#pragma once

#include <QList>
#include <QPixmap>
#include <QSize>

class TImageList
{
public:
    TImageList() = default;
    explicit TImageList(QSize ImageSize)
        : FImageSize(ImageSize)
    {}

    QSize ImageSize() const { return FImageSize; }
    void SetImageSize(QSize Value) { FImageSize = Value; }
    int Count() const { return static_cast<int>(FImages.size()); }
    void Clear() { FImages.clear(); }
    // Scales the picture to the list's size; gives its index.
    int Add(const QPixmap &Image);
    // White parts of Image become transparent.
    int AddMasked(const QPixmap &Image, QColor TransparentColor);
    QPixmap Image(int Index) const
    {
        return Index >= 0 && Index < Count() ? FImages[Index] : QPixmap();
    }

private:
    QSize FImageSize{16, 16};
    QList<QPixmap> FImages;
};

// The program's bitmaps: the sort arrows LVUP (upwards) and LVDOWN (downwards), 12 by 6 on the
// button-face grey, and the folder pictures FOLDER_SMALL (16 by 16) and FOLDER_BIG (32 by 32)
// on white.
QPixmap ResourceBitmap(const char *Name);

// The folder tree's four pictures: collapsed folder, expanded folder, root, file.
void FillTreeImages(TImageList &Images);
