// Names of the volumes of a set. A set is numbered in one of two ways:
//   new numbering: name.part1.zof, name.part2.zof, ... (the number is a digit run in the name);
//   old numbering: name.zof, name.z00, name.z01, ... (the number is in the extension).
// A first volume named .exe or .sfx (an installer) or without an extension counts as .zof, so
// setup.part1.exe is followed by setup.part2.zof and, in old numbering, setup.exe by setup.z00.
// These are plain text rules; whether a file exists under a name is the caller's business.
#pragma once
#include <cstddef>
#include <cstdint>

// Turns the name of one volume into that of the next, in place (capacity in characters,
// terminator included). An empty result means no next name can be formed, including when the
// next name would not fit the capacity.
void NextVolumeName(wchar_t* name, size_t capacity, bool oldNumbering);

// Position (index) of the last digit of the volume number in a new-numbering name: the digit
// run ending closest to the end of the name, or, in names like arc.part1of3.zof, the run before
// it. A name without digits gives its first character.
size_t VolumeNumberPosition(const wchar_t* name);

// Total size of the volumes that follow `name` in its set and exist, walking the next names
// until one is missing (progress over a whole set).
int64_t FollowingVolumesSize(const wchar_t* name, bool newNumbering);
