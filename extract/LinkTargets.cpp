// The link target check and the reparse data layout.
#include "extract/LinkTargets.h"

#include <cstring>
#include <cwchar>
#include <vector>

#include "extract/ExtractOptions.h"
#include "extract/OutputNames.h"
#include "platform/DiskFile.h"
#include "platform/Directory.h"
#include "platform/PathNames.h"

namespace {

struct Component {
    const wchar_t* begin;
    size_t length;
};

std::vector<Component> SplitComponents(const wchar_t* path)
{
    std::vector<Component> parts;
    const wchar_t* start = path;
    for (const wchar_t* p = path;; p++) {
        if (*p == 0 || IsPathSeparator(*p)) {
            if (p > start) parts.push_back({start, static_cast<size_t>(p - start)});
            if (*p == 0) break;
            start = p + 1;
        }
    }
    return parts;
}

bool IsCurrentStep(const Component& c)
{
    return c.length == 1 && c.begin[0] == L'.';
}

// ".." itself, or a run of dots and spaces with two dots or more, which Windows reads as "..".
bool IsParentStep(const Component& c)
{
    uint32_t dots = 0;
    for (size_t i = 0; i < c.length; i++) {
        if (c.begin[i] == L'.')
            dots++;
        else if (c.begin[i] != L' ')
            return false;
    }
    return dots >= 2;
}

std::wstring Join(const std::wstring& base, const std::vector<Component>& parts)
{
    std::wstring path = base;
    for (const Component& c : parts) {
        if (!path.empty() && !IsPathSeparator(path.back())) path += L'\\';
        path.append(c.begin, c.length);
    }
    return path;
}

// The part of `link` below the destination, and the destination prefix itself.
const wchar_t* BelowDestination(const ExtractOptions& options, const wchar_t* link)
{
    size_t length = options.destination.size();
    if (length == 0 || wcsncmp(link, options.destination.c_str(), length) != 0) return link;
    link += length;
    while (IsPathSeparator(*link)) link++;
    return link;
}

bool IsLinkOrNotFolder(uint32_t attributes)
{
    return IsReparsePointAttribute(attributes) || !IsDirectoryAttribute(attributes);
}

void PutU16(uint8_t* out, uint32_t value)
{
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(uint8_t* out, uint32_t value)
{
    PutU16(out, value & 0xFFFF);
    PutU16(out + 2, value >> 16);
}

// UTF-16 units, little-endian.
uint8_t* PutUnits(uint8_t* out, const wchar_t* text, size_t count)
{
    for (size_t i = 0; i < count; i++, out += 2) PutU16(out, static_cast<uint32_t>(text[i]) & 0xFFFF);
    return out;
}

}  // namespace

uint32_t CountParentSteps(const wchar_t* target)
{
    uint32_t steps = 0;
    for (const Component& c : SplitComponents(target))
        if (IsParentStep(c)) steps++;
    return steps;
}

uint32_t PathDepth(const wchar_t* path)
{
    uint32_t depth = 0;
    for (const wchar_t* p = path; *p != 0; p++) {
        if (!IsPathSeparator(*p)) continue;
        const wchar_t* end = p + 1;
        while (*end != 0 && !IsPathSeparator(*end)) end++;
        size_t length = static_cast<size_t>(end - (p + 1));
        bool dots = (length == 1 && p[1] == L'.') || (length == 2 && p[1] == L'.' && p[2] == L'.');
        if (length != 0 && !dots) depth++;
    }
    return depth;
}

bool IsSafeLinkTarget(const ExtractOptions& options, const wchar_t* name, const wchar_t* link,
                      const wchar_t* target, const CreatedLinks* created)
{
    // "C:x" is relative to the current folder of drive C on Windows, which is anywhere.
    if (IsAbsolutePath(name) || IsAbsolutePath(target) || StartsWithDrive(target)) return false;
    if (wcslen(link) >= PATH_CAPACITY) return false;
    uint32_t up = CountParentSteps(target);

    // Parent folders of the link, innermost first: none may be a link (the link would be made
    // through it) or anything other than a folder.
    const wchar_t* below = BelowDestination(options, link);
    std::wstring base(link, static_cast<size_t>(below - link));
    std::vector<Component> linkParts;
    for (const Component& c : SplitComponents(below)) {
        if (IsParentStep(c)) return false;  // output paths never climb; this one is not ours
        if (!IsCurrentStep(c)) linkParts.push_back(c);
    }
    if (linkParts.empty()) return false;
    linkParts.pop_back();
    for (size_t n = linkParts.size(); n > 0; n--) {
        std::vector<Component> parent(linkParts.begin(), linkParts.begin() + n);
        uint32_t attributes = GetAttributesByName(Join(base, parent).c_str());
        if (attributes != INVALID_ATTRIBUTES && IsLinkOrNotFolder(attributes)) return false;
    }
    std::wstring depthName(below);
    if (PathDepth(name) < up || PathDepth(depthName.c_str()) < up) return false;

    // Follow the target from the link's folder. The system resolves ".." after following a
    // link, so a ".." behind a link leads wherever that link leads: refused. A link that was
    // there before the run may lead anywhere, so passing it at all is refused.
    std::vector<Component> at = linkParts;
    std::vector<Component> targetParts = SplitComponents(target);
    bool passedLink = false;
    for (size_t i = 0; i < targetParts.size(); i++) {
        const Component& c = targetParts[i];
        if (IsCurrentStep(c)) continue;
        if (IsParentStep(c)) {
            if (passedLink || at.empty()) return false;
            at.pop_back();
            continue;
        }
        at.push_back(c);
        if (i + 1 == targetParts.size()) break;
        std::wstring path = Join(base, at);
        uint32_t attributes = GetAttributesByName(path.c_str());
        if (attributes == INVALID_ATTRIBUTES || !IsReparsePointAttribute(attributes)) continue;
        bool madeHere = created != nullptr && created->count(path) != 0;
        if (!madeHere) return false;
        passedLink = true;
    }
    return true;
}

std::wstring LinkKey(const ExtractOptions& options, const wchar_t* link)
{
    const wchar_t* below = BelowDestination(options, link);
    std::vector<Component> parts;
    for (const Component& c : SplitComponents(below))
        if (!IsCurrentStep(c)) parts.push_back(c);
    return Join(std::wstring(link, static_cast<size_t>(below - link)), parts);
}

bool PassesThroughLink(const ExtractOptions& options, const wchar_t* path)
{
    const wchar_t* below = BelowDestination(options, path);
    std::wstring base(path, static_cast<size_t>(below - path));
    std::vector<Component> at;
    for (const Component& c : SplitComponents(below)) {
        if (IsCurrentStep(c)) continue;
        at.push_back(c);
        uint32_t attributes = GetAttributesByName(Join(base, at).c_str());
        if (attributes == INVALID_ATTRIBUTES) return false;  // nothing further exists
        if (IsReparsePointAttribute(attributes)) return true;
    }
    return false;
}

std::wstring LinkPrintName(const wchar_t* target)
{
    if (wcsncmp(target, L"\\??\\", 4) != 0) return target;
    const wchar_t* rest = target + 4;
    if (wcsncmp(rest, L"UNC\\", 4) == 0) return std::wstring(L"\\\\") + (rest + 4);
    return rest;
}

size_t BuildReparseData(const wchar_t* target, bool junction, uint8_t* out, size_t capacity)
{
    std::wstring print = LinkPrintName(target);
    size_t substituteBytes = 2 * wcslen(target);
    size_t printBytes = 2 * print.size();
    size_t header = junction ? 16 : 20;  // the symbolic link has its flags before the names
    size_t request = header + substituteBytes + 2 + printBytes + 2;
    if (request > capacity || request > REPARSE_BUFFER_SIZE) return 0;
    memset(out, 0, request);
    PutU32(out, junction ? REPARSE_TAG_JUNCTION : REPARSE_TAG_SYMLINK);
    PutU16(out + 4, static_cast<uint32_t>(request - 8));
    PutU16(out + 8, 0);
    PutU16(out + 10, static_cast<uint32_t>(substituteBytes));
    PutU16(out + 12, static_cast<uint32_t>(substituteBytes + 2));
    PutU16(out + 14, static_cast<uint32_t>(printBytes));
    if (!junction) {
        bool absolute = wcsncmp(target, L"\\??\\", 4) == 0;
        PutU32(out + 16, absolute ? 0 : LINK_FLAG_RELATIVE);
    }
    uint8_t* p = PutUnits(out + header, target, wcslen(target));
    p += 2;  // zero unit
    PutUnits(p, print.c_str(), print.size());
    return request;
}
