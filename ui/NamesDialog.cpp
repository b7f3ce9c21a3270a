/*
 * Lets the user pick the code page in which an archive's stored names are decoded and compare the
 * results before committing. The constructor copies the raw bytes and flags of a few non-ASCII
 * names into FSamples; moving through the table decodes them again into the preview without
 * touching the archive. NameEncodingClicked runs the dialog and applies the chosen id only after
 * OK, and only if it differs from the current one.
 */
#include "ui/NamesDialog.h"

#include "engine/ZipArchive.h"
#include "ui/MainWindow.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Compares unsigned values because char may be signed: byte 0x82 would otherwise count as -126 and
// pass for ASCII. An empty name counts as ASCII.
bool IsPlainAscii(const std::string &Bytes)
{
    for (char c : Bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

TNamesDialog::TNamesDialog(const TZipArchive &Archive, QWidget *Parent)
    : QDialog(Parent)
{
    setObjectName("namesDialog");
    setWindowTitle("Codifica dei nomi");
    resize(620, 440);

    // Only names that are not plain ASCII read differently from one code page to the next.
    const TZipEntries &entries = Archive.Entries();
    // Stops at kPreviewNames samples or at the last entry: of ten non-ASCII names the first eight
    // are kept. With none, FSamples stays empty and both the second column and the preview are
    // blank.
    for (int i = 0; i < entries.Count() && static_cast<int>(FSamples.size()) < kPreviewNames; ++i) {
        const TCentralDirectoryFile &c = entries[i]->CentralRecord;
        if (!IsPlainAscii(c.FileName))
            FSamples.push_back({c.FileName, c.GeneralPurposeBitFlag});
    }

    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel("Codifica in cui leggere i nomi dei file dell'archivio:", this);
    label->setObjectName("codePageLabel");
    layout->addWidget(label);

    const std::vector<TCodePage> &pages = SupportedCodePages();
    CodePageList = new QTableWidget(static_cast<int>(pages.size()), 2, this);
    CodePageList->setObjectName("codePageList");
    CodePageList->setHorizontalHeaderLabels({"Codifica", "Primo nome"});
    CodePageList->verticalHeader()->hide();
    CodePageList->setSelectionBehavior(QAbstractItemView::SelectRows);
    CodePageList->setSelectionMode(QAbstractItemView::SingleSelection);
    CodePageList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CodePageList->horizontalHeader()->setStretchLastSection(true);
    CodePageList->setColumnWidth(0, 260);
    // Row 0 stays the choice if no page's id equals the archive's code page.
    int current = 0;
    for (int row = 0; row < static_cast<int>(pages.size()); ++row) {
        const TCodePage &page = pages[static_cast<std::size_t>(row)];
        auto *name = new QTableWidgetItem(QString::fromUtf8(page.DisplayName));
        // The id travels with the row, so SelectedCodePage reads it back without parsing the
        // display text.
        name->setData(Qt::UserRole, QString::fromLatin1(page.Id));
        CodePageList->setItem(row, 0, name);
        const QString first = FSamples.empty() ? QString()
                                               : QString::fromStdString(DecodeNameBytes(
                                                   FSamples[0].Bytes, page.Id, FSamples[0].Flags));
        CodePageList->setItem(row, 1, new QTableWidgetItem(first));
        if (Archive.NamesCodePage() == page.Id)
            current = row;
    }
    layout->addWidget(CodePageList, 3);

    auto *previewLabel = new QLabel("Anteprima dei nomi:", this);
    previewLabel->setObjectName("previewLabel");
    layout->addWidget(previewLabel);
    PreviewList = new QListWidget(this);
    PreviewList->setObjectName("previewList");
    layout->addWidget(PreviewList, 2);

    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Buttons->setObjectName("buttons");
    layout->addWidget(Buttons);
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(CodePageList, &QTableWidget::currentCellChanged, this,
            [this](int, int, int, int) { UpdatePreview(); });

    // The handler is already connected, so selecting the row can itself fill the preview. The
    // direct call after it covers a selection that changes nothing; a second run gives the same
    // list, because UpdatePreview clears it first.
    CodePageList->setCurrentCell(current, 0);
    UpdatePreview();
}

std::string TNamesDialog::SelectedCodePage() const
{
    // With no current row currentRow() is -1, item() returns null and the answer is kAutoCodePage.
    const QTableWidgetItem *item = CodePageList->item(CodePageList->currentRow(), 0);
    return item ? item->data(Qt::UserRole).toString().toStdString() : std::string(kAutoCodePage);
}

QStringList TNamesDialog::PreviewNames() const
{
    QStringList names;
    for (int i = 0; i < PreviewList->count(); ++i)
        names << PreviewList->item(i)->text();
    return names;
}

void TNamesDialog::UpdatePreview()
{
    const std::string page = SelectedCodePage();
    PreviewList->clear();
    for (const TSample &sample : FSamples)
        PreviewList->addItem(
            QString::fromStdString(DecodeNameBytes(sample.Bytes, page, sample.Flags)));
}

void TMainWindow::NameEncodingClicked()
{
    if (!Archive->IsZipFile())
        return;
    TNamesDialog dialog(*Archive, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const std::string chosen = dialog.SelectedCodePage();
    if (chosen == Archive->NamesCodePage())
        return;
    // Set before ArchiveChanged, so that the call runs with the new code page already in place.
    Archive->SetNamesCodePage(chosen);
    ArchiveChanged(Archive.get(), zcOpened);
}
