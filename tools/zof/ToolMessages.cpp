// English texts for the string ids the engine's messages use.
#include "tools/zof/ToolMessages.h"

#include "platform/Environment.h"
#include "platform/StringTable.h"
#include "platform/Text.h"

namespace {

struct EnglishEntry {
    unsigned id;
    const wchar_t* text;
};

const EnglishEntry ENGLISH[] = {
    {IDS_CMDEXTRACTING, L"Extracting %s"},
    {IDS_SKIPPING, L"Skipping %s"},
    {IDS_UNEXPEOF, L"Unexpected end of archive"},
    {IDS_FILEHEADERBROKEN, L"The header of file \"%s\" is damaged"},
    {IDS_HEADERBROKEN, L"Damaged header found"},
    {IDS_MAINHEADERBROKEN, L"The main archive header is damaged"},
    {IDS_CMTHEADERBROKEN, L"The archive comment header is damaged"},
    {IDS_CMTBROKEN, L"The archive comment is damaged"},
    {IDS_OUTOFMEMORYERROR, L"Not enough memory"},
    {IDS_UNKNOWNMETHOD, L"Unknown method in %s"},
    {IDS_CANNOTOPEN, L"Cannot open %s"},
    {IDS_CANNOTCREATE, L"Cannot create %s"},
    {IDS_CANNOTMKDIR, L"Cannot create folder %s"},
    {IDS_ENCRCRCFAILED, L"Checksum error in the encrypted file %s. Damaged file or wrong password."},
    {IDS_EXTRCRCFAILED, L"Checksum error in %s"},
    {IDS_PACKEDDATACRCFAILED, L"Checksum error in the packed data of %s"},
    {IDS_WRITEERROR, L"Write error in the file %s. The disk may be full"},
    {IDS_READERROR, L"Read error in the file %s"},
    {IDS_CLOSEERROR, L"File close error"},
    {IDS_CANNOTFINDVOL, L"A required volume is missing"},
    {IDS_BADARCHIVE, L"The archive is of an unknown format or damaged"},
    {IDS_EXTRACTING, L"Extracting from %s"},
    {IDS_ARCHEADERBROKEN, L"The archive header is damaged"},
    {IDS_ERROR, L"Error"},
    {IDS_ARCBROKEN, L"The archive is damaged"},
    {IDS_MAXPATHLIMIT, L"Path and file name together must not exceed %d characters"},
    {IDS_UNKENCMETHOD, L"Unknown encryption method in %s"},
    {IDS_WRONGPASSWORD, L"The password is incorrect."},
    {IDS_WRONGFILEPASSWORD, L"The password for %s is incorrect"},
    {IDS_COPYERROR, L"Cannot copy %s to %s."},
    {IDS_CANNOTCREATELNKS, L"Cannot create the symbolic link %s"},
    {IDS_CANNOTCREATELNKH, L"Cannot create the hard link %s"},
    {IDS_ERRLNKTARGET, L"You need to extract the link target first"},
    {IDS_NEEDADMIN, L"You may need to run this program as administrator"},
    {IDS_LINKINPATH, L"Cannot create %s: its path leads through a link this extraction did not make"},
    {IDS_OUTPUTISARCHIVE, L"Cannot create %s: it is an archive being read"},
    {IDS_OUTPUTNOTFILE, L"Cannot create %s: it is a pipe, device or socket, not a regular file"},
    {IDS_NAMECOLLISION, L"The output name of %s, %s, is taken by another file of this extraction"},
    {IDS_ACLNOTAPPLICABLE, L"The security data of %s does not apply on this system and was skipped"},
    {IDS_STMNOTAPPLICABLE, L"The data streams of %s do not apply on this system and were skipped"},
};

bool EnglishOverride(uint32_t id, wchar_t* out, size_t capacity)
{
    const wchar_t* text = EnglishText(id);
    if (text == nullptr) return false;
    CopyBounded(out, text, capacity);
    return true;
}

}  // namespace

const wchar_t* EnglishText(unsigned id)
{
    for (const EnglishEntry& e : ENGLISH)
        if (e.id == id) return e.text;
    return nullptr;
}

bool ChineseLocale()
{
    for (const wchar_t* name : {L"LC_ALL", L"LC_MESSAGES", L"LANG"}) {
        wchar_t value[64];
        if (!GetEnvironmentText(name, value, 64) || value[0] == 0) continue;
        return (value[0] == L'z' || value[0] == L'Z') && (value[1] == L'h' || value[1] == L'H');
    }
    return false;
}

void InstallToolMessages()
{
    SetStringOverride(ChineseLocale() ? nullptr : EnglishOverride);
}
