// The archive builder the tests craft their archives with: what it writes when nothing is
// overridden is a sound archive that other programs and the engine read alike.
#include "EditSupport.h"

namespace {

TEST(ZipBuilder, OthersReadWhatItWritesByDefault)
{
    TTempDir dir;
    const std::string text = "deflated text, deflated text, deflated text";
    TZipBuilder b;
    b.Add("stored.txt", "stored");
    b.Add("deflated.txt", text).Method(8);
    b.Add("signed.txt", text).Method(8).WithDescriptor();
    b.Add("unsigned.txt", "no signature").Method(8).WithDescriptor(false);
    b.Add("run.sh", "#!/bin/sh\n").Unix(0100755);
    b.Add("big.bin", "sixteen bytes!!!").Zip64().Comment("entry comment");
    b.Zip64End = true; // and the end record sends the reader to it
    b.End.DiskEntries = b.End.Entries = 0xFFFF;
    b.End.CentralOffset = 0xFFFFFFFF;
    b.Comment = "archive comment";
    const std::string bytes = b.Build();
    WriteFileBytes(dir / "b.zip", bytes);

    ExpectOthersAccept(dir / "b.zip");
    const std::map<std::string, std::string> expected = {
        {"stored.txt", "stored"},  {"deflated.txt", text},
        {"signed.txt", text},      {"unsigned.txt", "no signature"},
        {"run.sh", "#!/bin/sh\n"}, {"big.bin", "sixteen bytes!!!"}};
    EXPECT_EQ(PythonRead(dir / "b.zip"), expected);

    TZipArchive zip;
    zip.Open(dir / "b.zip");
    ASSERT_TRUE(zip.IsZipFile());
    EXPECT_TRUE(zip.IsZip64());
    EXPECT_FALSE(zip.HasDamagedEntries());
    EXPECT_EQ(ReadAll(zip), expected);
    EXPECT_EQ(zip.Comment(), TStringList{"archive comment"});
    EXPECT_EQ((zip.Entries()[4]->Attributes() >> 16) & 0777, 0755u);
    EXPECT_EQ(zip.Entries()[5]->EntryComment(), "entry comment");

    // The local headers and descriptors alone, as the header scan reads them.
    TZipArchive scanned;
    OpenBytes(scanned, bytes.substr(0, b.CentralAt));
    ASSERT_EQ(scanned.Entries().Count(), 6);
    for (int i = 0; i < scanned.Entries().Count(); ++i)
        EXPECT_TRUE(scanned.Entries()[i]->Test()) << scanned.Entries()[i]->ArchiveName();
    EXPECT_EQ(ReadAll(scanned), expected);
}

} // namespace
