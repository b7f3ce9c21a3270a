// velarczip-cli: the archive engine from the command line.
#include "Commands.h"
#include "Commands_Edit.h"
#include "Commands_Extract.h"

#include <cstring>
#include <exception>
#include <iostream>
#include <map>

namespace {

int Usage()
{
    std::cerr << "usage: velarczip-cli COMMAND [OPTIONS] ARGUMENTS\n"
                 "commands: list [--json] ARCHIVE\n"
                 "          test ARCHIVE\n"
                 "          extract [--overwrite=skip|all] ARCHIVE FOLDER [NAME...]\n"
                 "          add [--save=fast|rebuild] [--level=LEVEL] ARCHIVE PATH... [--base DIR] "
                 "[--no-recurse]\n"
                 "          delete ARCHIVE NAME...\n"
                 "          rename ARCHIVE OLD NEW\n"
                 "          mkdir ARCHIVE FOLDER\n"
                 "          create ARCHIVE [--force]\n"
                 "          repair ARCHIVE OUTPUT\n";
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return Usage();
    const std::string command = argv[1];
    TCliOptions options;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--json")
            options.Json = true;
        else if (arg == "--quiet")
            options.Quiet = true;
        else if (arg.rfind("--overwrite=", 0) == 0)
            options.Overwrite = arg.substr(12);
        else if (arg == "--temp-files")
            options.TempFiles = true;
        else if (arg.rfind("--save=", 0) == 0)
            options.Save = arg.substr(7);
        else if (arg.rfind("--level=", 0) == 0)
            options.Level = arg.substr(8);
        else if (arg == "--base" && i + 1 < argc)
            options.Base = argv[++i];
        else if (arg.rfind("--base=", 0) == 0)
            options.Base = arg.substr(7);
        else if (arg == "--no-recurse")
            options.NoRecurse = true;
        else if (arg == "--force")
            options.Force = true;
        else if (arg.rfind("--", 0) == 0 && arg.size() > 2) {
            std::cerr << "velarczip-cli: unknown option " << arg << '\n';
            return 2;
        } else
            options.Arguments.push_back(arg);
    }
    const std::map<std::string, int (*)(const TCliOptions &)> commands = {
        {"list", CommandList},   {"test", CommandTest},     {"extract", CommandExtract},
        {"add", CommandAdd},     {"delete", CommandDelete}, {"rename", CommandRename},
        {"mkdir", CommandMkdir}, {"create", CommandCreate}, {"repair", CommandRepair},
    };
    const auto found = commands.find(command);
    if (found == commands.end())
        return Usage();
    try {
        return found->second(options);
    } catch (const std::exception &e) {
        std::cerr << "velarczip-cli: " << command << ": " << e.what() << '\n';
        return 2;
    }
}
