// Assembling a self-extracting archive: the module, then an optional message block, then the
// archive. The block must stand between the two, because the module searches for it from the
// end of its own image and gives up at the archive's signature; it is closed with a zero so
// that its text can never run on into the archive's bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum SfxAssembleStatus {
    SFX_OK,
    SFX_BAD_MODULE,    // the module is no Windows executable image
    SFX_BAD_ARCHIVE,   // the archive does not start with the archive signature
    SFX_BAD_MESSAGES,  // the message block holds the archive signature or a zero before its end
};

// Returns the readable name of a status for messages.
const char* SfxAssembleStatusName(SfxAssembleStatus status);

// The message block as it is stored: a UTF-16 text (with a byte order mark FF FE, or with the
// UTF-16 marker) stays UTF-16, anything else is 8-bit text; the byte order mark is dropped, the
// marker line is put in front when the text lacks it, and a terminating zero unit is added.
SfxAssembleStatus PrepareMessageBlock(const std::vector<uint8_t>& text, std::vector<uint8_t>* block);

// module + prepared block (when messages is not empty) + archive.
SfxAssembleStatus AssembleSfx(const std::vector<uint8_t>& module,
                              const std::vector<uint8_t>& messages,
                              const std::vector<uint8_t>& archive, std::vector<uint8_t>* out);
