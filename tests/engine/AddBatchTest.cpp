// Additions whose names the caller chooses, run as one batch.
#include "EditSupport.h"

namespace {

// However the batch ends, the archive is whole and the change is reported once; a failure
// reaches the caller with what was added before it kept.
TEST(AddBatch, CompletesTheArchiveAndReportsOnceEvenWhenAnAddFails)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing" : "whole");
        TTempDir dir;
        WriteFileBytes(dir / "one.txt", "1");
        WriteFileBytes(dir / "two.txt", "2");
        TZipArchive zip;
        CreateAndOpen(zip, dir / "a.zip");
        std::vector<int> changes;
        zip.OnZipChange = [&](TZipArchive *, int ChangeType) { changes.push_back(ChangeType); };
        auto adds = [&] {
            zip.Entries().AddFileAs(dir / "one.txt", "in/deep/one.txt");
            zip.Entries().AddFolderChain("in/empty/", 0x10, DateTimeFromUnix(1100000000));
            EXPECT_TRUE(zip.InBatch());
            if (fails)
                throw EZipError({.Code = ecUnexpected, .Detail = "stop"});
            zip.Entries().AddFileAs(dir / "two.txt", "two.txt");
        };
        if (fails)
            EXPECT_THROW(zip.Entries().AddBatch(adds), EZipError);
        else
            zip.Entries().AddBatch(adds);
        EXPECT_EQ(changes, std::vector<int>{2});
        EXPECT_FALSE(zip.InBatch());
        std::map<std::string, std::string> expected{
            {"in/", ""}, {"in/deep/", ""}, {"in/deep/one.txt", "1"}, {"in/empty/", ""}};
        if (!fails)
            expected["two.txt"] = "2";
        EXPECT_EQ(PythonRead(dir / "a.zip"), expected);
    }
}

} // namespace
