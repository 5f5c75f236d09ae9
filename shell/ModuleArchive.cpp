// The signature search over the module file: one read of at most SIGNATURE_SEARCH_SIZE bytes
// behind the first seven, compared in full only where the first byte matches.
#include "shell/ModuleArchive.h"

#include <vector>

namespace {

// The signature is kept masked: the module searches its own file, and a plain copy of the
// bytes in its data would be found before the real archive behind it.
constexpr uint8_t SIGNATURE_MASK = 0xA5;
const uint8_t MASKED_SIGNATURE[6] = {'Z' ^ SIGNATURE_MASK, 'o' ^ SIGNATURE_MASK, 'f' ^ SIGNATURE_MASK,
                                     '!' ^ SIGNATURE_MASK, 0x1A ^ SIGNATURE_MASK, 0x07 ^ SIGNATURE_MASK};

bool HasSignaturePrefix(const uint8_t* data)
{
    for (size_t i = 0; i < sizeof MASKED_SIGNATURE; i++)
        if (data[i] != static_cast<uint8_t>(MASKED_SIGNATURE[i] ^ SIGNATURE_MASK)) return false;
    return true;
}

}  // namespace

SignatureFormat TestSignatureBytes(const uint8_t* data, size_t length)
{
    if (length < SIGNATURE_SIZE || !HasSignaturePrefix(data)) return SIGNATURE_NONE;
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
        if (buffer[i] != static_cast<uint8_t>(MASKED_SIGNATURE[0] ^ SIGNATURE_MASK)) continue;
        SignatureFormat format = TestSignatureBytes(&buffer[i], static_cast<size_t>(n - i));
        if (format != SIGNATURE_NONE) {
            found.format = format;
            found.offset = base + i;
            return found;
        }
    }
    return found;
}
