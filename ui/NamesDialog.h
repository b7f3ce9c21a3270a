// TNamesDialog: the choice of the code page an open archive's names are read in, with a preview
// of its names decoded each way.
#pragma once

#include <QDialog>
#include <QStringList>

#include <string>
#include <vector>

class QDialogButtonBox;
class QListWidget;
class QTableWidget;
class TZipArchive;

class TNamesDialog : public QDialog
{
    Q_OBJECT

public:
    // Shows Archive's code pages with its current one chosen; the archive itself is not changed.
    TNamesDialog(const TZipArchive &Archive, QWidget *Parent);

    // Every code page with the first non-ASCII name decoded in it, the current one selected.
    QTableWidget *CodePageList;
    // The first non-ASCII names decoded in the selected code page.
    QListWidget *PreviewList;
    QDialogButtonBox *Buttons;

    // The id of the selected code page (kAutoCodePage, "CP866", ...).
    std::string SelectedCodePage() const;
    // The names PreviewList shows, in order.
    QStringList PreviewNames() const;

    // How many names the preview takes: a few are enough to tell the right code page.
    static constexpr int kPreviewNames = 8;

private:
    // The stored bytes and flags of the archive's first non-ASCII names.
    struct TSample
    {
        std::string Bytes;
        std::uint16_t Flags;
    };
    std::vector<TSample> FSamples;

    void UpdatePreview();
};
