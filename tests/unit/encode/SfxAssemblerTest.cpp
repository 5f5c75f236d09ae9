// Assembling module + message block + archive, and the module's own search finding the block
// in the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "encode/SfxAssembler.h"
#include "shell/portable/LoadGuard.h"
#include "ui/portable/MessageCatalog.h"

namespace {

// Copies the characters as raw bytes with no terminator. A std::string built with an explicit
// length keeps its embedded zeros, as ARCHIVE relies on.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Writes each wchar_t as two bytes, low byte first, keeping only its lower 16 bits. The optional
// FF FE prefix is the little-endian byte order mark.
std::vector<uint8_t> Utf16(const std::wstring& s, bool bom)
{
    std::vector<uint8_t> out;
    if (bom) out = {0xFF, 0xFE};
    for (wchar_t c : s) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>((c >> 8) & 0xFF));
    }
    return out;
}

// Serves a byte vector as a CatalogSource, so MessageCatalog::LoadFrom can search an assembled
// file in memory. It holds a reference, so the vector must outlive it.
class VectorSource : public CatalogSource {
public:
    explicit VectorSource(const std::vector<uint8_t>& b) : bytes(b) {}
    bool Seek(uint64_t offset) override
    {
        // Seeking exactly to the end is accepted; a later Read then returns 0.
        if (offset > bytes.size()) return false;
        position = static_cast<size_t>(offset);
        return true;
    }
    size_t Read(void* buffer, size_t size) override
    {
        // Seek never puts position past the end, so this subtraction cannot wrap. Near the end a
        // read returns fewer bytes than asked, and 0 at the end.
        size_t n = std::min(size, bytes.size() - position);
        if (n != 0) std::memcpy(buffer, bytes.data() + position, n);
        position += n;
        return n;
    }
    const std::vector<uint8_t>& bytes;
    size_t position = 0;
};

// The headers the assembler reads: MZ, the pointer to the PE signature, the machine and the
// optional header's magic; the rest is filler.
std::vector<uint8_t> Image(uint16_t machine, uint16_t magic, uint32_t peOffset = 0x80)
{
    // Starts from 1000 bytes of 0x90 filler. The little-endian pointer to the PE signature always
    // goes at 0x3C, even when it points nowhere useful.
    std::vector<uint8_t> m(1000, 0x90);
    m[0] = 'M';
    m[1] = 'Z';
    for (int i = 0; i < 4; ++i) m[0x3C + i] = static_cast<uint8_t>(peOffset >> (8 * i));
    // Headers are written only if the 26 bytes up to the end of the magic fit. For peOffset 980
    // (1000 - 20), 980 > 974, so the filler stays and identification fails. The same happens for
    // 0xFFFFFFF0.
    if (peOffset <= m.size() - 26) {
        std::memcpy(&m[peOffset], "PE\0\0", 4);
        m[peOffset + 4] = static_cast<uint8_t>(machine);
        m[peOffset + 5] = static_cast<uint8_t>(machine >> 8);
        // The magic is 24 bytes past the signature: 4 signature bytes plus the 20-byte file
        // header.
        m[peOffset + 24] = static_cast<uint8_t>(magic);
        m[peOffset + 25] = static_cast<uint8_t>(magic >> 8);
    }
    return m;
}

// Machine 0x14C with magic 0x10B is the pairing the identification test expects to be
// SFX_MODULE_32BIT.
const std::vector<uint8_t> MODULE = Image(0x14C, 0x10B);
// The explicit length of 12 keeps the \x00 inside the signature and the trailing "rest"; without
// it the string would stop at the zero.
const std::vector<uint8_t> ARCHIVE = Bytes(std::string("Zof!\x1A\x07\x01\x00rest", 12));

TEST(SfxAssembler, BlockBetweenModuleAndArchiveIsFound)
{
    struct {
        const char* name;
        std::vector<uint8_t> messages;
    } CASES[] = {
        {"8-bit with marker", Bytes("***messages***\r\n:DIALOG STARTDLG\r\nCAPTION Hello\r\n")},
        {"8-bit without marker", Bytes(":DIALOG STARTDLG\nCAPTION Hello\n")},
        {"UTF-16 with byte order mark", Utf16(L":DIALOG STARTDLG\r\nCAPTION Hello\r\n", true)},
        {"UTF-16 with marker", Utf16(L"***messages***\n:DIALOG STARTDLG\nCAPTION Hello", false)},
    };
    for (auto& c : CASES) {
        std::vector<uint8_t> out;
        // The module must come out unchanged at the front and the archive unchanged at the back,
        // with the message block between them.
        ASSERT_EQ(AssembleSfx(MODULE, c.messages, ARCHIVE, &out), SFX_OK) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + MODULE.size()), MODULE);
        EXPECT_EQ(std::vector<uint8_t>(out.end() - ARCHIVE.size(), out.end()), ARCHIVE);
        VectorSource source(out);
        MessageCatalog catalog;
        // LoadFrom gets only the assembled bytes, so it must find the block itself, whether
        // marked, unmarked or UTF-16.
        ASSERT_TRUE(catalog.LoadFrom(source, nullptr)) << c.name;
        std::wstring caption;
        EXPECT_TRUE(catalog.LookupDialogItem("STARTDLG", "CAPTION", &caption)) << c.name;
        EXPECT_EQ(caption, L"Hello") << c.name;
        EXPECT_EQ(catalog.entries.size(), 1u) << c.name;  // nothing read from the archive
    }
}

TEST(SfxAssembler, WithoutMessagesItIsAPlainJoin)
{
    std::vector<uint8_t> out;
    // An empty message block adds no bytes between the module and the archive.
    ASSERT_EQ(AssembleSfx(MODULE, {}, ARCHIVE, &out), SFX_OK);
    std::vector<uint8_t> expected = MODULE;
    expected.insert(expected.end(), ARCHIVE.begin(), ARCHIVE.end());
    EXPECT_EQ(out, expected);
}

TEST(SfxAssembler, EitherBuildOfTheModuleIsJoinedAndNothingElse)
{
    struct {
        const char* name;
        std::vector<uint8_t> image;
        SfxModuleKind kind;
    } CASES[] = {
        {"32-bit", Image(0x14C, 0x10B), SFX_MODULE_32BIT},
        {"64-bit", Image(0x8664, 0x20B), SFX_MODULE_64BIT},
        {"i386 machine with a PE32+ header", Image(0x14C, 0x20B), SFX_MODULE_UNKNOWN},
        {"x86-64 machine with a PE32 header", Image(0x8664, 0x10B), SFX_MODULE_UNKNOWN},
        {"another processor", Image(0xAA64, 0x20B), SFX_MODULE_UNKNOWN},
        {"PE signature beyond the end", Image(0x14C, 0x10B, 0xFFFFFFF0u), SFX_MODULE_UNKNOWN},
        {"headers cut at the end", Image(0x14C, 0x10B, 1000 - 20), SFX_MODULE_UNKNOWN},
        {"MZ only", Bytes("MZ" + std::string(100, 'x')), SFX_MODULE_UNKNOWN},
    };
    // The assembler refuses exactly the images that IdentifySfxModule cannot place.
    for (auto& c : CASES) {
        EXPECT_EQ(IdentifySfxModule(c.image), c.kind) << c.name;
        std::vector<uint8_t> out;
        EXPECT_EQ(AssembleSfx(c.image, {}, ARCHIVE, &out),
                  c.kind == SFX_MODULE_UNKNOWN ? SFX_BAD_MODULE : SFX_OK) << c.name;
    }
}

TEST(SfxAssembler, RefusesWhatTheModuleCouldNotUse)
{
    std::vector<uint8_t> out;
    EXPECT_EQ(AssembleSfx(Bytes("not a module"), {}, ARCHIVE, &out), SFX_BAD_MODULE);
    EXPECT_EQ(AssembleSfx(MODULE, {}, Bytes("no signature here"), &out), SFX_BAD_ARCHIVE);
    // A zero byte inside the message text gets the block refused.
    std::vector<uint8_t> zero = Bytes("IDS_ERROR a");
    zero.push_back(0);
    zero.push_back('b');
    EXPECT_EQ(AssembleSfx(MODULE, zero, ARCHIVE, &out), SFX_BAD_MESSAGES);
    // Message text that holds the first six bytes of the archive signature is refused as well.
    std::vector<uint8_t> signature = Bytes("IDS_ERROR ");
    signature.insert(signature.end(), ARCHIVE.begin(), ARCHIVE.begin() + 6);
    EXPECT_EQ(AssembleSfx(MODULE, signature, ARCHIVE, &out), SFX_BAD_MESSAGES);
}

}  // namespace

// The preload list: the module's field gets the list's offset, which the module's own reading
// (PreloadListOffset, PreloadListText) turns back into the list; the message block after the
// list is still found.
TEST(SfxAssembler, PreloadListIsFoundThroughTheField)
{
    std::vector<uint8_t> module = MODULE;
    const size_t fieldAt = 300;
    // The eight-byte marker, placed in the filler at 300, is the field the assembler overwrites
    // with the list's offset.
    std::memcpy(&module[fieldAt], "xlistpos", 8);
    std::vector<uint8_t> out;
    const std::wstring names = L"propsys.dll \"my lib.dll\"";
    ASSERT_EQ(AssembleSfx(module, Bytes(":DIALOG STARTDLG\nCAPTION Hi\n"), ARCHIVE, &out, names),
              SFX_OK);
    // The list is inserted right after the module, so its offset is the module size, 1000. It is
    // stored as decimal ASCII padded with zero bytes.
    const uint64_t offset = PreloadListOffset(reinterpret_cast<const char*>(&out[fieldAt]));
    EXPECT_EQ(offset, module.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[fieldAt]), 8),
              std::string("1000\0\0\0\0", 8));
    // The module reads a whole block from the offset: the list ends at its zero unit.
    wchar_t text[100];
    // Reading is capped both by the bytes left in the output and by PRELOAD_LIST_MAX_BYTES.
    PreloadListText(&out[offset], std::min<size_t>(out.size() - offset, PRELOAD_LIST_MAX_BYTES),
                    text, 100);
    EXPECT_EQ(std::wstring(text), names);
    EXPECT_EQ(std::vector<uint8_t>(out.end() - ARCHIVE.size(), out.end()), ARCHIVE);
    VectorSource source(out);
    MessageCatalog catalog;
    ASSERT_TRUE(catalog.LoadFrom(source, nullptr));
    std::wstring caption;
    EXPECT_TRUE(catalog.LookupDialogItem("STARTDLG", "CAPTION", &caption));
    EXPECT_EQ(caption, L"Hi");

    // Without a list the field keeps its default and nothing is inserted.
    ASSERT_EQ(AssembleSfx(module, {}, ARCHIVE, &out), SFX_OK);
    // out is reused; the size check below shows the earlier output was replaced, not appended to.
    EXPECT_EQ(PreloadListOffset(reinterpret_cast<const char*>(&out[fieldAt])), 0u);
    EXPECT_EQ(out.size(), module.size() + ARCHIVE.size());
}

TEST(SfxAssembler, PreloadListRefusals)
{
    std::vector<uint8_t> module = MODULE;
    std::memcpy(&module[300], "xlistpos", 8);
    std::vector<uint8_t> twice = module;
    std::memcpy(&twice[400], "xlistpos", 8);
    std::vector<uint8_t> out;
    // Both cases give SFX_NO_PRELOAD_FIELD: the plain MODULE has no marker, and twice holds it at
    // two places.
    EXPECT_EQ(AssembleSfx(MODULE, {}, ARCHIVE, &out, L"a.dll"), SFX_NO_PRELOAD_FIELD);
    EXPECT_EQ(AssembleSfx(twice, {}, ARCHIVE, &out, L"a.dll"), SFX_NO_PRELOAD_FIELD);
    // 16383 units and the closing zero make 32768 bytes, more than the module reads.
    EXPECT_EQ(AssembleSfx(module, {}, ARCHIVE, &out, std::wstring(16383, L'a')), SFX_BAD_PRELOAD);
    // 16382 units plus the closing zero are 32766 bytes, which is within the limit.
    EXPECT_EQ(AssembleSfx(module, {}, ARCHIVE, &out, std::wstring(16382, L'a')), SFX_OK);
    // A list containing the messages marker is refused.
    EXPECT_EQ(AssembleSfx(module, {}, ARCHIVE, &out, L"a.dll ***messages*** b.dll"),
              SFX_BAD_PRELOAD);
}
