// The signature search over the module file: one read of at most SIGNATURE_SEARCH_SIZE bytes
// behind the first seven, compared in full only where the first byte matches.
#include "shell/ModuleArchive.h"

#include <cstring>
#include <vector>

namespace {

const uint8_t SIGNATURE_BYTES[6] = {'Z', 'o', 'f', '!', 0x1A, 0x07};

}  // namespace

SignatureFormat TestSignatureBytes(const uint8_t* data, size_t length)
{
    if (length < SIGNATURE_SIZE || std::memcmp(data, SIGNATURE_BYTES, sizeof SIGNATURE_BYTES) != 0)
        return SIGNATURE_NONE;
    switch (data[6]) {
    case 0x00: return SIGNATURE_15;
    case 0x01: return SIGNATURE_50;
    case 0x02:
    case 0x03:
    case 0x04: return SIGNATURE_FUTURE;
    default: return SIGNATURE_NONE;
    }
}

FoundSignature FindArchiveSignature(DiskFile& file)
{
    FoundSignature found;
    file.Seek(0, FILE_FROM_BEGIN);
    uint8_t head[SIGNATURE_SIZE];
    int32_t got = file.Read(head, SIGNATURE_SIZE);
    if (got < static_cast<int32_t>(SIGNATURE_SIZE)) return found;
    found.format = TestSignatureBytes(head, SIGNATURE_SIZE);
    if (found.format != SIGNATURE_NONE) return found;

    std::vector<uint8_t> buffer(SIGNATURE_SEARCH_SIZE);
    int64_t base = file.Tell();
    int32_t n = file.Read(buffer.data(), buffer.size());
    for (int32_t i = 0; i < n; i++) {
        if (buffer[i] != SIGNATURE_BYTES[0]) continue;
        SignatureFormat format = TestSignatureBytes(&buffer[i], static_cast<size_t>(n - i));
        if (format != SIGNATURE_NONE) {
            found.format = format;
            found.offset = base + i;
            return found;
        }
    }
    return found;
}
