// Helpers of the extraction and saving tests: random data and an archive's entries read back.
#pragma once

#include "TestSupport.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <map>
#include <random>

inline std::string RandomBytes(std::size_t Size, unsigned Seed)
{
    std::mt19937 random(Seed);
    std::string out(Size, '\0');
    for (char &c : out)
        c = static_cast<char>(random() & 0xFF);
    return out;
}

// Plain bzip2 data, as entries of method 12 hold them.
inline std::string Bzip2(const std::string &Plain)
{
    unsigned size = static_cast<unsigned>(Plain.size() + Plain.size() / 100 + 600);
    std::string out(size, '\0');
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char *>(Plain.data()),
                                       static_cast<unsigned>(Plain.size()), 9, 0, 0),
              BZ_OK);
    out.resize(size);
    return out;
}

inline std::string ExtractBytes(TZipEntry &Entry)
{
    TMemoryStream out;
    Entry.ExtractToStream(out);
    return out.Bytes();
}

// Every entry's name and extracted bytes.
inline std::map<std::string, std::string> ReadAll(TZipArchive &Zip)
{
    std::map<std::string, std::string> all;
    for (int i = 0; i < Zip.Entries().Count(); ++i)
        all[Zip.Entries()[i]->ArchiveName()] = ExtractBytes(*Zip.Entries()[i]);
    return all;
}
