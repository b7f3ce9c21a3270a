// Helpers of the command-line tests: velarczip-cli run as a program, and its output.
#pragma once

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

struct TRun
{
    std::string out, err; // err stays empty when both went to out
    int status = -1;
};

// Runs velarczip-cli with Arguments; its standard error joins the output unless SeparateErrors.
inline TRun Cli(const std::string &Arguments, bool SeparateErrors = false)
{
    TRun run;
    if (!SeparateErrors) {
        run.out = RunProgram(std::string(VELARC_CLI) + " " + Arguments + " 2>&1", &run.status);
        return run;
    }
    TTempDir dir;
    run.out =
        RunProgram(std::string(VELARC_CLI) + " " + Arguments + " 2>" + (dir / "err"), &run.status);
    run.err = ReadFileBytes(dir / "err");
    return run;
}

inline std::string Quote(const std::string &Path)
{
    return "'" + Path + "'";
}

inline std::vector<std::string> Lines(const std::string &Text)
{
    std::vector<std::string> lines;
    std::istringstream in(Text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
