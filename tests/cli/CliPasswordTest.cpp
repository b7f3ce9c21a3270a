// Passwords on the command line: --password-file for reading and adding, --encryption, and
// what happens without a password when standard input is no terminal.
#include "CliSupport.h"

#include <gtest/gtest.h>

namespace {

// The password files end in a newline that zip never saw, so reading only works if the line end is
// dropped. The wrong password differs from the right one in letter case alone.
TEST(CliPassword, ReadsWithThePasswordFileAndTellsUnverifiedEntries)
{
    TTempDir dir;
    WriteFileBytes(dir / "a.txt", std::string(3000, 'a'));
    WriteFileBytes(dir / "pw", "pw\n");
    WriteFileBytes(dir / "wrong", "pW\n");
    // Traditional zip encryption checks a password against a single byte, so a wrong one passes
    // about once in 256 archives. The header is random, so the archive is made again until "pW" is
    // refused; otherwise the expected output below would vary between runs.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::filesystem::remove(dir / "z.zip");
        int status = -1;
        RunProgram("cd '" + dir.Path() + "' && zip -q -P pw z.zip a.txt", &status);
        ASSERT_EQ(status, 0);
        if (CheckByteRefuses(dir / "z.zip", "a.txt", "pW"))
            break;
    }
    const std::string zip = Quote(dir / "z.zip");

    TRun run = Cli("test --password-file " + Quote(dir / "pw") + " " + zip);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "OK a.txt\nFile Zip senza errori.\n");
    // The empty string runs without any password, and the null device keeps a prompt from waiting.
    // Both runs must end alike: status 1 and the entry told as unverified.
    for (const std::string &without : {std::string(), "--password-file " + Quote(dir / "wrong")}) {
        run = Cli("test " + without + " " + zip + " </dev/null");
        EXPECT_EQ(run.status, 1) << without;
        EXPECT_EQ(run.out, "NON VERIFICATO a.txt\n1 file non verificato: password non fornita.\n")
            << without;
        run = Cli("extract " + without + " " + zip + " " + Quote(dir / "out") + " </dev/null");
        EXPECT_EQ(run.status, 1) << without;
        EXPECT_NE(run.out.find("Skipped \"a.txt\""), std::string::npos) << run.out;
        // The successful extraction further down uses the same folder, so the file found there can
        // only come from that run.
        EXPECT_FALSE(std::filesystem::exists(dir / "out/a.txt"));
    }
    run =
        Cli("extract --password-file " + Quote(dir / "pw") + " " + zip + " " + Quote(dir / "out"));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(ReadFileBytes(dir / "out/a.txt"), std::string(3000, 'a'));
}

TEST(CliPassword, AddEncryptsWithThePasswordFile)
{
    TTempDir dir;
    WriteFileBytes(dir / "a.txt", std::string(3000, 'a'));
    WriteFileBytes(dir / "pw", "segreta\n");
    // The empty string leaves the choice of encryption to the program's default.
    for (const char *encryption : {"", "--encryption=zipcrypto"}) {
        const std::string zip = Quote(dir / (std::string("w") + encryption + ".zip"));
        TRun run = Cli(std::string("add ") + encryption + " --password-file " + Quote(dir / "pw")
                       + " " + zip + " " + Quote(dir / "a.txt") + " --base " + Quote(dir.Path()));
        ASSERT_EQ(run.status, 0) << run.out;
        int status = -1;
        RunProgram("7zz t -psegreta " + zip + " >/dev/null 2>&1", &status);
        EXPECT_EQ(status, 0) << encryption;
        // 7zz ignores a password on plain entries, so only this failure proves that the data were
        // encrypted.
        RunProgram("7zz t -pnope " + zip + " >/dev/null 2>&1", &status);
        EXPECT_NE(status, 0) << encryption;
    }
    // The password is never an argument, and --encryption alone has nothing to encrypt with.
    EXPECT_EQ(
        Cli("add --password=segreta " + Quote(dir / "x.zip") + " " + Quote(dir / "a.txt")).status,
        2);
    EXPECT_EQ(Cli("add --encryption=aes256 " + Quote(dir / "x.zip") + " " + Quote(dir / "a.txt")
                  + " </dev/null")
                  .status,
              2);
}

} // namespace
