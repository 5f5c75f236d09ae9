// Security descriptors and alternate data streams of files. Windows applies a stored
// self-relative security descriptor with SetFileSecurityW and keeps streams as "file:name";
// POSIX has neither, and says so, so the caller can report the data as not applicable.
#pragma once
#include <cstddef>
#include <cstdint>

bool SystemHasSecurityDescriptors();
bool SystemHasStreams();

// Applies owner, group and DACL (and the SACL when `withSacl`) to the file; the plain name is
// tried first, then its long-path form. On failure *systemError gets the system's code.
bool ApplySecurityDescriptor(const wchar_t* path, const uint8_t* descriptor, size_t size,
                             bool withSacl, uint32_t* systemError);
// True when the system error means access was denied.
bool IsAccessDeniedError(uint32_t systemError);
