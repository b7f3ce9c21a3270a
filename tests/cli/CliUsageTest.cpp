// What velarczip-cli says about itself: help and version on standard output with status 0, and
// a usage error on standard error with status 2.
#include "CliSupport.h"

#include <gtest/gtest.h>

namespace {

struct UsageCase
{
    const char *label;
    const char *arguments;
    int status;
    const char *out; // a part of standard output; nullptr: it stays empty
    const char *err; // a part of standard error; nullptr: it stays empty
};
std::ostream &operator<<(std::ostream &os, const UsageCase &c)
{
    return os << c.label;
}

const UsageCase kUsage[] = {
    {"help", "--help", 0, "usage: velarczip-cli COMMAND", nullptr},
    {"version", "--version", 0, "velarczip-cli " VELARC_VERSION "\n", nullptr},
    {"command help", "extract --help", 0, "usage: velarczip-cli extract [--here]", nullptr},
    {"help among the arguments", "list a.zip --help", 0, "usage: velarczip-cli list", nullptr},
    {"no command", "", 2, nullptr, "usage: velarczip-cli COMMAND"},
    {"unknown command", "unpack a.zip", 2, nullptr, "unknown command \"unpack\""},
    {"unknown option", "list --colour a.zip", 2, nullptr, "unknown option --colour"},
    {"missing archive", "extract", 2, nullptr, "usage: extract [--here]"},
    {"missing argument", "rename a.zip old.txt", 2, nullptr, "usage: rename"},
    {"unknown overwrite answer", "extract --overwrite=maybe a.zip", 2, nullptr, "usage: extract"},
};

class CliUsage : public testing::TestWithParam<UsageCase>
{
};

TEST_P(CliUsage, GoesToTheRightStreamWithItsStatus)
{
    const UsageCase &c = GetParam();
    const TRun run = Cli(c.arguments, true);
    EXPECT_EQ(run.status, c.status);
    if (c.out)
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    else
        EXPECT_EQ(run.out, "");
    if (c.err)
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    else
        EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Cli, CliUsage, testing::ValuesIn(kUsage));

// Every command has its own usage, and the program's usage names every command.
TEST(CliUsage, EveryCommandHasItsHelp)
{
    const std::string all = Cli("--help", true).out;
    for (const char *command :
         {"list", "test", "extract", "add", "delete", "rename", "mkdir", "create", "repair"}) {
        SCOPED_TRACE(command);
        const TRun run = Cli(std::string(command) + " --help", true);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.rfind(std::string("usage: velarczip-cli ") + command + " ", 0), 0u)
            << run.out;
        EXPECT_NE(all.find(std::string("\n  ") + command + " "), std::string::npos) << all;
    }
}

} // namespace
