// The zof tool's texts: English by message kind, or the module's string table (its Chinese
// texts) under a Chinese locale.
#include "tools/zof/ToolMessages.h"

#include "platform/Environment.h"
#include "platform/MessageText.h"
#include "platform/Text.h"
#include "ui/portable/StringTable.h"

namespace {

// Pairs a message kind with its English text; a kind that has no row here has no English text, and
// EnglishMessageText then returns false for it.
struct EnglishEntry {
    MessageKind kind;
    const wchar_t* text;
};

// EnglishText scans this table from the top and stops at the first match, so if a kind appeared
// twice, its later row would never be used.
const EnglishEntry ENGLISH[] = {
    {MK_CHECKSUM_ERROR, L"Checksum error in %s"},
    {MK_ENCRYPTED_CHECKSUM_ERROR, L"Checksum error in the encrypted file %s. Damaged file or wrong password."},
    {MK_PACKED_CHECKSUM_ERROR, L"Checksum error in the packed data of %s"},
    {MK_WRONG_ENTRY_PASSWORD, L"The password for %s is incorrect"},
    {MK_OUT_OF_MEMORY, L"Not enough memory"},
    {MK_CANNOT_OPEN, L"Cannot open %s"},
    {MK_CANNOT_CREATE, L"Cannot create %s"},
    {MK_CLOSE_ERROR, L"File close error"},
    {MK_READ_ERROR, L"Read error in the file %s"},
    {MK_WRITE_ERROR, L"Write error in the file %s. The disk may be full"},
    {MK_COPY_ERROR, L"Cannot copy %s to %s."},
    {MK_CANNOT_MKDIR, L"Cannot create folder %s"},
    {MK_CANNOT_CREATE_SYMLINK, L"Cannot create the symbolic link %s"},
    {MK_CANNOT_CREATE_HARDLINK, L"Cannot create the hard link %s"},
    {MK_LINK_TARGET_FIRST, L"You need to extract the link target first"},
    {MK_NEED_ADMIN, L"You may need to run this program as administrator"},
    {MK_LINK_IN_PATH, L"Cannot create %s: its path leads through a link this extraction did not make"},
    {MK_OUTPUT_IS_ARCHIVE, L"Cannot create %s: it is an archive being read"},
    {MK_OUTPUT_NOT_FILE, L"Cannot create %s: it is a pipe, device or socket, not a regular file"},
    {MK_NAME_COLLISION, L"The output name of %s, %s, is taken by another file of this extraction"},
    {MK_ARCHIVE_BROKEN, L"The archive is damaged"},
    {MK_HEADER_BROKEN, L"Damaged header found"},
    {MK_MAIN_HEADER_BROKEN, L"The main archive header is damaged"},
    {MK_FILE_HEADER_BROKEN, L"The header of file \"%s\" is damaged"},
    {MK_UNKNOWN_METHOD, L"Unknown method in %s"},
    {MK_UNKNOWN_ENCRYPTION, L"Unknown encryption method in %s"},
    {MK_UNEXPECTED_END, L"Unexpected end of archive"},
    {MK_BAD_ARCHIVE, L"The archive is of an unknown format or damaged"},
    {MK_COMMENT_BROKEN, L"The archive comment is damaged"},
    {MK_MISSING_VOLUME, L"A required volume is missing"},
    {MK_SECURITY_NOT_APPLICABLE, L"The security data of %s does not apply on this system and was skipped"},
    {MK_STREAMS_NOT_APPLICABLE, L"The data streams of %s do not apply on this system and were skipped"},
    {MK_WRONG_PASSWORD, L"The password is incorrect."},
    {MK_ERROR_CAPTION, L"Error"},
};

// This is the text source used under a non-Chinese locale: it finds the kind's English text and
// copies it into out through CopyBounded with the caller's capacity.
bool EnglishMessageText(MessageKind kind, wchar_t* out, size_t capacity)
{
    const wchar_t* text = EnglishText(kind);
    if (text == nullptr) return false;
    CopyBounded(out, text, capacity);
    return true;
}

// Set only by InstallToolMessages, and read by ArchiveLineText; until the install runs it stays
// false, so the English pattern is given.
bool chinese = false;

}  // namespace

const wchar_t* EnglishText(MessageKind kind)
{
    for (const EnglishEntry& e : ENGLISH)
        if (e.kind == kind) return e.text;
    return nullptr;
}

// The variables are checked in order, and an unset or empty one is skipped; the first non-empty
// one alone decides. For example, LC_ALL=C with LANG=zh_CN gives false, because LC_ALL comes
// first.
bool ChineseLocale()
{
    for (const wchar_t* name : {L"LC_ALL", L"LC_MESSAGES", L"LANG"}) {
        wchar_t value[64];
        if (!GetEnvironmentText(name, value, 64) || value[0] == 0) continue;
        // Only the first two characters are compared, without regard to case, so "zh_TW.UTF-8" and
        // "ZH" both count as Chinese.
        return (value[0] == L'z' || value[0] == L'Z') && (value[1] == L'h' || value[1] == L'H');
    }
    return false;
}

void InstallToolMessages()
{
    chinese = ChineseLocale();
    // Chooses between the module's string table and the English table above, and must run before
    // any engine message is shown.
    SetMessageTextSource(chinese ? ModuleMessageText : EnglishMessageText);
}

const wchar_t* ArchiveLineText()
{
    // Both branches give a pattern with one %s for the archive name.
    return chinese ? GetString(IDS_EXTRACTING) : L"Extracting from %s";
}
