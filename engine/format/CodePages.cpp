#include "engine/format/CodePages.h"

#include "engine/format/Names.h"
#include "engine/format/ZipFormat.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <map>
#include <stdexcept>

namespace {

struct TCodePageEntry
{
    TCodePage Page;
    const char *IconvName;
};

// Shift_JIS is read as Windows' code page 932, its superset: glibc's SHIFT_JIS turns 0x5C into
// a yen sign, and names written on Japanese Windows use that byte as the path separator.
const TCodePageEntry kCodePages[] = {
    {{kAutoCodePage, "Automatica (UTF-8 o CP437)"}, nullptr},
    {{"CP437", "DOS Stati Uniti (CP437)"}, "CP437"},
    {{"CP850", "DOS Europa occidentale (CP850)"}, "CP850"},
    {{"CP852", "DOS Europa centrale (CP852)"}, "CP852"},
    {{"CP866", "DOS cirillico (CP866)"}, "CP866"},
    {{"CP1250", "Windows Europa centrale (CP1250)"}, "CP1250"},
    {{"CP1251", "Windows cirillico (CP1251)"}, "CP1251"},
    {{"CP1252", "Windows Europa occidentale (CP1252)"}, "CP1252"},
    {{"CP1253", "Windows greco (CP1253)"}, "CP1253"},
    {{"CP1254", "Windows turco (CP1254)"}, "CP1254"},
    {{"CP1255", "Windows ebraico (CP1255)"}, "CP1255"},
    {{"CP1256", "Windows arabo (CP1256)"}, "CP1256"},
    {{"CP1257", "Windows baltico (CP1257)"}, "CP1257"},
    {{"ISO-8859-1", "Europa occidentale (ISO-8859-1)"}, "ISO-8859-1"},
    {{"ISO-8859-2", "Europa centrale (ISO-8859-2)"}, "ISO-8859-2"},
    {{"ISO-8859-5", "Cirillico (ISO-8859-5)"}, "ISO-8859-5"},
    {{"ISO-8859-7", "Greco (ISO-8859-7)"}, "ISO-8859-7"},
    {{"KOI8-R", "Cirillico (KOI8-R)"}, "KOI8-R"},
    {{"SHIFT_JIS", "Giapponese (Shift_JIS)"}, "CP932"},
    {{"EUC-JP", "Giapponese (EUC-JP)"}, "EUC-JP"},
    {{"GBK", "Cinese semplificato (GBK)"}, "GBK"},
    {{"GB18030", "Cinese semplificato (GB18030)"}, "GB18030"},
    {{"BIG5", "Cinese tradizionale (Big5)"}, "BIG5"},
    {{"EUC-KR", "Coreano (EUC-KR)"}, "EUC-KR"},
};

const TCodePageEntry *FindCodePage(const std::string &Id)
{
    for (const TCodePageEntry &entry : kCodePages)
        if (Id == entry.Page.Id)
            return &entry;
    return nullptr;
}

// One converter per code page and thread, opened on first use: an archive's names are decoded
// one by one, and opening a converter costs far more than converting a name.
class TConverters
{
public:
    ~TConverters()
    {
        for (auto &[name, cd] : FOpen)
            iconv_close(cd);
    }
    iconv_t Get(const char *IconvName)
    {
        auto it = FOpen.find(IconvName);
        if (it != FOpen.end())
            return it->second;
        const iconv_t cd = iconv_open("UTF-8", IconvName);
        if (cd == reinterpret_cast<iconv_t>(-1))
            throw std::invalid_argument(std::string("Code page not available: ") + IconvName);
        FOpen.emplace(IconvName, cd);
        return cd;
    }

private:
    std::map<std::string, iconv_t> FOpen;
};

std::string Convert(const std::string &Bytes, const char *IconvName)
{
    thread_local TConverters converters;
    const iconv_t cd = converters.Get(IconvName);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    // A byte of any of these code pages gives at most four UTF-8 bytes; the block is refilled
    // whenever it runs short anyway.
    char block[1024];
    char *in = const_cast<char *>(Bytes.data());
    std::size_t inLeft = Bytes.size();
    while (inLeft > 0) {
        char *outPtr = block;
        std::size_t outLeft = sizeof block;
        const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(block, static_cast<std::size_t>(outPtr - block));
        if (rc != static_cast<std::size_t>(-1))
            break;
        if (errno == E2BIG)
            continue;
        // EILSEQ: a byte the code page does not define; EINVAL: a sequence cut off at the end.
        // Either way one byte stands for U+FFFD and decoding goes on behind it.
        out += "\xEF\xBF\xBD";
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

} // namespace

const std::vector<TCodePage> &SupportedCodePages()
{
    static const std::vector<TCodePage> pages = [] {
        std::vector<TCodePage> list;
        for (const TCodePageEntry &entry : kCodePages)
            list.push_back(entry.Page);
        return list;
    }();
    return pages;
}

bool IsSupportedCodePage(const std::string &Id)
{
    return FindCodePage(Id) != nullptr;
}

std::string DecodeNameBytes(const std::string &Bytes, const std::string &CodePage,
                            std::uint16_t Flags)
{
    const TCodePageEntry *entry = FindCodePage(CodePage);
    if (!entry)
        throw std::invalid_argument("Unknown code page: " + CodePage);
    if (NameBytesAreText(Bytes, !entry->IconvName, Flags))
        return Bytes;
    if (!entry->IconvName || (Flags & kFlagUtf8))
        return DecodeStoredName(Bytes, Flags);
    return Convert(Bytes, entry->IconvName);
}

bool NameBytesAreText(const std::string &Bytes, bool AutomaticCodePage, std::uint16_t Flags)
{
    if (IsAsciiText(Bytes))
        return true;
    return (AutomaticCodePage || (Flags & kFlagUtf8) != 0) && IsValidUtf8(Bytes);
}
