// Two command lines changing one archive at once: both changes are kept, and a command that
// finds the archive held too long says so and leaves it alone.
#include "CliSupport.h"
#include "ExtractSupport.h"
#include "engine/io/ArchiveLock.h"

#include <gtest/gtest.h>

namespace {

struct WritersCase
{
    const char *label;
    bool archiveExists;     // else both commands find no archive and create it
    const char *secondWork; // the second command, after "velarczip-cli" (ARCHIVE for the archive)
    std::map<std::string, std::string> after;
};
std::ostream &operator<<(std::ostream &os, const WritersCase &c)
{
    return os << c.label;
}

const WritersCase kWriters[] = {
    {"two adds into a new archive",
     false,
     "add ARCHIVE two.txt",
     {{"one.txt", "one"}, {"two.txt", "two"}}},
    {"two adds",
     true,
     "add ARCHIVE two.txt",
     {{"old.txt", "old"}, {"one.txt", "one"}, {"two.txt", "two"}}},
    {"add beside delete", true, "delete ARCHIVE old.txt", {{"one.txt", "one"}}},
};

class CliWritersTest : public testing::TestWithParam<WritersCase>
{
};

TEST_P(CliWritersTest, BothCommandsStartedTogetherKeepTheirChanges)
{
    const WritersCase &c = GetParam();
    TTempDir dir;
    WriteFileBytes(dir / "old.txt", "old");
    WriteFileBytes(dir / "one.txt", "one");
    WriteFileBytes(dir / "two.txt", "two");
    const std::string cli = VELARC_CLI;
    for (int round = 0; round < 8; ++round) {
        const std::string archive = dir / ("round" + std::to_string(round) + ".zip");
        if (c.archiveExists) {
            ASSERT_EQ(Cli("add " + Quote(archive) + " " + Quote(dir / "old.txt") + " --base "
                          + Quote(dir.Path()))
                          .status,
                      0);
        }
        std::string second = c.secondWork;
        second.replace(second.find("ARCHIVE"), 7, Quote(archive));
        // Each command prints its status when it ends; both run from the files' folder.
        const std::string both = "cd " + Quote(dir.Path()) + " && { (" + cli + " add "
                                 + Quote(archive) + " one.txt >/dev/null 2>&1; echo first $?) & ("
                                 + cli + " " + second
                                 + " >/dev/null 2>&1; echo second $?) & wait; }";
        const std::string statuses = RunProgram(both);
        EXPECT_NE(statuses.find("first 0"), std::string::npos) << statuses;
        EXPECT_NE(statuses.find("second 0"), std::string::npos) << statuses;
        TZipArchive check;
        check.Open(archive);
        ASSERT_EQ(ReadAll(check), c.after) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, CliWritersTest, testing::ValuesIn(kWriters));

TEST(CliLock, ArchiveHeldByAnotherProgramIsLeftAlone)
{
    TTempDir dir;
    WriteFileBytes(dir / "a.txt", "a");
    const std::string archive = dir / "held.zip";
    ASSERT_EQ(
        Cli("add " + Quote(archive) + " " + Quote(dir / "a.txt") + " --base " + Quote(dir.Path()))
            .status,
        0);
    const std::string before = ReadFileBytes(archive);
    TArchiveLock other;
    ASSERT_EQ(other.TryLock(archive), TArchiveLock::laTaken);
    // The command waits its whole time (ten seconds) for the lock, then gives up.
    const TRun run = Cli("delete " + Quote(archive) + " a.txt");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "velarczip-cli: delete: Cannot change \"" + archive
                           + "\": another program is changing the archive; try again later\n");
    EXPECT_EQ(ReadFileBytes(archive), before);
}

} // namespace
