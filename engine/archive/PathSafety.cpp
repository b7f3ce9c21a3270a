// The checks that keep an extraction inside its target folder: names with "..", and paths and
// links resolved through what stands on disk.
#include "engine/archive/Archive.h"
#include "engine/archive/ExtractSupport.h"
#include "engine/format/Names.h"
#include "engine/io/FileSystem.h"

#include <string>
#include <vector>

namespace {

// Path with "." and ".." segments taken away as written; ".." at the root stays at the root.
std::string CollapseDots(const std::string &Path)
{
    return "/" + WithoutDotSegments(Path);
}

} // namespace

// Resolves the longest leading part of Path that exists, then appends the rest as text. If only
// "/a" exists, "/a/x/../b" leaves "x/../b" as the rest and gives "/a/b", provided "/a" resolves to
// itself. An empty result means the path could not be resolved, which IsInside treats as outside.
std::string ResolvePath(const std::string &Path)
{
    std::string absolute = Path;
    if (absolute.empty() || absolute[0] != '/') {
        const std::string cwd = CurrentFolder();
        if (cwd.empty())
            return {};
        absolute = cwd + "/" + absolute;
    }
    std::string existing = absolute, rest;
    for (;;) {
        while (existing.size() > 1 && existing.back() == '/')
            existing.pop_back();
        if (LinkInfo(existing).Found) {
            std::string result = RealPath(existing);
            if (result.empty())
                return {};
            if (!rest.empty())
                result = CollapseDots(result + "/" + rest);
            return result;
        }
        const std::size_t slash = existing.rfind('/');
        if (slash == std::string::npos || existing == "/")
            return {};
        const std::string part = existing.substr(slash + 1);
        // Parts are put in front because the walk goes from the end of the path. A ".." is kept
        // for CollapseDots to take away later.
        if (!part.empty() && part != ".")
            rest = rest.empty() ? part : part + "/" + rest;
        existing = FolderOf(existing);
    }
}

// Both paths should be resolved already, and Root must have no trailing slash unless it is "/"
// itself. The character after the prefix must be a slash, so "/out2/f" is not inside "/out".
bool IsInside(const std::string &Resolved, const std::string &Root, bool OrSame)
{
    if (Resolved.empty() || Root.empty())
        return false;
    if (Root == "/" || (OrSame && Resolved == Root))
        return true;
    return Resolved.size() > Root.size() && Resolved.compare(0, Root.size(), Root) == 0
           && Resolved[Root.size()] == '/';
}

// A relative target counts from the folder that holds the link, not from the current folder.
std::string LinkDestination(const std::string &LinkName, const std::string &Target)
{
    return ResolvePath(Target[0] == '/' ? Target : FolderOf(LinkName) + "/" + Target);
}

bool HasParentSegment(const std::string &LocalPath)
{
    std::size_t start = 0;
    // The loop runs one step past the last character so that a final segment with no separator
    // after it, as in "a/..", is tested too. Only whole segments count: "a..b" passes.
    for (std::size_t i = 0; i <= LocalPath.size(); ++i) {
        if (i == LocalPath.size() || LocalPath[i] == '/' || LocalPath[i] == '\\') {
            if (LocalPath.compare(start, i - start, "..") == 0 && i - start == 2)
                return true;
            start = i + 1;
        }
    }
    return false;
}
