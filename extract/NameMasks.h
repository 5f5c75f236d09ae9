// Selecting entries by wildcard masks. Matching ignores case; "?" is one character, "*" any run.
// A mask that names a folder selects everything inside it.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

struct ExtractOptions;

// Wildcard match of one name part (no separators considered).
bool MatchWildcardName(const wchar_t* mask, const wchar_t* name);
// Match of a mask against a whole entry path.
bool MatchMaskPath(const wchar_t* mask, const wchar_t* path);

struct MaskMatch {
    size_t number = 0;     // 1-based number of the mask that selected the entry; 0 for none
    bool literal = false;  // that mask equals the name, ignoring case
};

MaskMatch MatchEntry(const ExtractOptions& options, const wchar_t* name, bool isDirectory);
