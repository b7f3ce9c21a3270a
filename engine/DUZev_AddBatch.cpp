// A batch of additions whose names the caller chooses, for files taken from other programs.
#include "DUZev.h"

void TZipEntries::AddBatch(const std::function<void()> &Adds)
{
    TZipArchive &zip = *FParent;
    zip.FInBatch = true;
    BeginAddBatch();
    // Whatever ends the batch, the archive is completed and the views hear of it once.
    auto finish = [&] {
        try {
            EndAddBatch();
        } catch (...) {
            zip.FInBatch = false;
            zip.DoChange(&zip, 2);
            throw;
        }
        zip.FInBatch = false;
        zip.DoChange(&zip, 2);
    };
    try {
        Adds();
    } catch (...) {
        try {
            finish();
        } catch (...) {
        }
        throw;
    }
    finish();
}
