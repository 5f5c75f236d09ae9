// What `zof a` can store of a file besides its data: its security descriptor (-ow) and its
// alternate data streams (-os). Only Windows keeps them; on other systems both readers give
// false and the tool says the switches do not apply there.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Whether this system keeps security descriptors and alternate streams at all.
bool SystemKeepsFileExtras();
// The file's owner, group and DACL as a self-relative security descriptor.
bool ReadSecurityDescriptor(const std::wstring& path, std::vector<uint8_t>* descriptor);
// The names of the file's alternate data streams as ":name" (the file's own data left out).
// False when they cannot be listed; an empty list when there are none.
bool ListStreams(const std::wstring& path, std::vector<std::wstring>* names);
