// Finding the archive appended to the module: the signature "Zof!" 0x1A 0x07 and a version byte,
// at the start of the file or within the first 2 MiB. The shell uses this to tell what its own
// file carries before the archive reader takes over the reading. Portable.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/DiskFile.h"

enum SignatureFormat : int32_t {
    SIGNATURE_NONE = 0,
    SIGNATURE_15 = 1,      // version byte 0x00
    SIGNATURE_50 = 2,      // version byte 0x01
    SIGNATURE_FUTURE = 3,  // version bytes 0x02..0x04: a newer format this module cannot read
};

constexpr size_t SIGNATURE_SIZE = 7;
// The search reads this many bytes behind the first seven.
constexpr size_t SIGNATURE_SEARCH_SIZE = 0x200000 - 16;

// The format a signature at data announces (length bytes available).
SignatureFormat TestSignatureBytes(const uint8_t* data, size_t length);

struct FoundSignature {
    SignatureFormat format = SIGNATURE_NONE;
    int64_t offset = 0;  // file offset of the signature
};

// Reads the file from its start; the earliest signature wins. Read failures end the run
// through DiskFile's reporting.
FoundSignature FindArchiveSignature(DiskFile& file);
