// Which link targets an archive may set, and the reparse data that makes a symbolic link or a
// junction on NTFS. Link targets come from the archive and are untrusted: a link that points
// out of the destination would let a later entry, or the installed program, write outside it.
// These are plain rules over texts plus lookups of existing folders; creating the links is the
// platform layer's business (platform/Links.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

struct ExtractOptions;

// Links made by this run, by output path (as given to the creation). A target that climbs with
// ".." after passing one of them is refused (the system resolves ".." after following it);
// links that were in the destination before the run are found on disk.
using CreatedLinks = std::set<std::wstring>;

// The number of ".." steps of a target (a ".." at the start or after a separator, followed by
// a separator or the end). Components made only of dots and spaces with two dots or more
// count too: Windows drops trailing dots and spaces and reads them as "..".
uint32_t CountParentSteps(const wchar_t* target);
// The number of separators followed by a component other than "." and "..".
uint32_t PathDepth(const wchar_t* path);

// True when a relative symbolic-link target stays inside the destination: the entry name and
// the target are not absolute; the target climbs with ".." no further than both the entry's own
// folder depth and the link's depth below the destination; and when it climbs at all, no
// existing parent folder of the link is a link or something other than a folder. Beyond that,
// a target that passes through an existing link (one made earlier in this run, listed in
// `created`, or one that was there before) and then climbs is refused, and so is a link whose
// own parent folders include a link.
bool IsSafeLinkTarget(const ExtractOptions& options, const wchar_t* name, const wchar_t* link,
                      const wchar_t* target, const CreatedLinks* created = nullptr);

// The form under which a link path is kept in CreatedLinks: the destination prefix as given,
// then the components below it joined by "\" ("." steps and empty components dropped).
std::wstring LinkKey(const ExtractOptions& options, const wchar_t* link);

// True when `path` (below the destination) or one of the folders on its way is a link: a hard
// link or a copy made from such a path would reach whatever the link leads to.
bool PassesThroughLink(const ExtractOptions& options, const wchar_t* path);

// The name shown for a link target: the target without a leading "\??\", where a following
// "UNC\" turns into a leading "\\".
std::wstring LinkPrintName(const wchar_t* target);

// Reparse tags and the size of the buffer the request is built in.
constexpr uint32_t REPARSE_TAG_SYMLINK = 0xA000000C;
constexpr uint32_t REPARSE_TAG_JUNCTION = 0xA0000003;
constexpr size_t REPARSE_BUFFER_SIZE = 5144;
// Symbolic-link flag: the substitute name is relative to the link's folder.
constexpr uint32_t LINK_FLAG_RELATIVE = 1;

// Builds the reparse data of a symbolic link (junction false) or a junction for `target` (as
// stored, with "\" separators) into `out`: tag, data length, names' offsets and lengths, the
// symbolic link's flags, then the path buffer (substitute name, a zero unit, print name, a
// zero unit), all little-endian. Gives the size of the request (the data length + 8), or 0 when
// the names do not fit the buffer.
size_t BuildReparseData(const wchar_t* target, bool junction, uint8_t* out, size_t capacity);
