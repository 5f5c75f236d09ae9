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
    SFX_BAD_MODULE,    // the module is neither build of the module: no PE image for i386 or x86-64
    SFX_BAD_ARCHIVE,   // the archive does not start with the archive signature
    SFX_BAD_MESSAGES,  // the message block holds the archive signature or a zero before its end
    SFX_NO_PRELOAD_FIELD,  // a preload list was given but the module's field is not found once
    SFX_BAD_PRELOAD,   // the preload list is too long, holds a zero or a message-block marker
};

// The two builds of the module: a PE32 image for i386 (for every Windows that runs 32-bit
// programs) and a PE32+ image for x86-64 (also for systems without the 32-bit subsystem).
// Either can be joined.
enum SfxModuleKind {
    SFX_MODULE_UNKNOWN,
    SFX_MODULE_32BIT,
    SFX_MODULE_64BIT,
};

// Reads the image's headers: the MZ header's pointer to the PE signature, the machine and the
// optional header's magic, which must agree.
SfxModuleKind IdentifySfxModule(const std::vector<uint8_t>& module);

// Returns the readable name of a status for messages.
const char* SfxAssembleStatusName(SfxAssembleStatus status);

// The message block as it is stored: a UTF-16 text (with a byte order mark FF FE, or with the
// UTF-16 marker) stays UTF-16, anything else is 8-bit text; the byte order mark is dropped, the
// marker line is put in front when the text lacks it, and a terminating zero unit is added.
SfxAssembleStatus PrepareMessageBlock(const std::vector<uint8_t>& text, std::vector<uint8_t>* block);

// module + preload list (when one is given) + prepared block (when messages is not empty) +
// archive. The preload list is blank-separated library names (quotes allowed) that the module
// loads from the system folder before anything else; it is stored as UTF-16LE with a closing
// zero unit right behind the module image, and the module's preload field (its default text
// "xlistpos", found exactly once in the image) is overwritten with the list's decimal offset,
// padded with zeros.
SfxAssembleStatus AssembleSfx(const std::vector<uint8_t>& module,
                              const std::vector<uint8_t>& messages,
                              const std::vector<uint8_t>& archive, std::vector<uint8_t>* out,
                              const std::wstring& preload = std::wstring());
