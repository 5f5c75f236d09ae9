// The built-in string table and the rotating result buffers. The buffer index is advanced
// atomically: texts are also fetched from worker threads (the pool's failure texts), and two
// threads must never be handed the same buffer in the same turn.
#include "ui/portable/StringTable.h"

#include <atomic>

#include "platform/MessageText.h"
#include "platform/Text.h"

namespace {

struct DefaultText {
    uint32_t id;
    const wchar_t* text;
};

const DefaultText DEFAULT_TEXTS[] = {
#define ZOF_STRING(name, id, text) {id, L"" text},
#include "resources/Strings.inc"
#undef ZOF_STRING
};

// The strings of the message kinds that show a text; the other kinds show nothing.
struct KindString {
    MessageKind kind;
    uint32_t id;
};

const KindString KIND_STRINGS[] = {
    {MK_CHECKSUM_ERROR, IDS_EXTRCRCFAILED},
    {MK_ENCRYPTED_CHECKSUM_ERROR, IDS_ENCRCRCFAILED},
    {MK_PACKED_CHECKSUM_ERROR, IDS_PACKEDDATACRCFAILED},
    {MK_WRONG_ENTRY_PASSWORD, IDS_WRONGFILEPASSWORD},
    {MK_OUT_OF_MEMORY, IDS_OUTOFMEMORYERROR},
    {MK_CANNOT_OPEN, IDS_CANNOTOPEN},
    {MK_CANNOT_CREATE, IDS_CANNOTCREATE},
    {MK_CLOSE_ERROR, IDS_CLOSEERROR},
    {MK_READ_ERROR, IDS_READERROR},
    {MK_WRITE_ERROR, IDS_WRITEERROR},
    {MK_COPY_ERROR, IDS_COPYERROR},
    {MK_CANNOT_MKDIR, IDS_CANNOTMKDIR},
    {MK_CANNOT_CREATE_SYMLINK, IDS_CANNOTCREATELNKS},
    {MK_CANNOT_CREATE_HARDLINK, IDS_CANNOTCREATELNKH},
    {MK_LINK_TARGET_FIRST, IDS_ERRLNKTARGET},
    {MK_NEED_ADMIN, IDS_NEEDADMIN},
    {MK_LINK_IN_PATH, IDS_LINKINPATH},
    {MK_OUTPUT_IS_ARCHIVE, IDS_OUTPUTISARCHIVE},
    {MK_OUTPUT_NOT_FILE, IDS_OUTPUTNOTFILE},
    {MK_NAME_COLLISION, IDS_NAMECOLLISION},
    {MK_ARCHIVE_BROKEN, IDS_ARCBROKEN},
    {MK_HEADER_BROKEN, IDS_HEADERBROKEN},
    {MK_MAIN_HEADER_BROKEN, IDS_MAINHEADERBROKEN},
    {MK_FILE_HEADER_BROKEN, IDS_FILEHEADERBROKEN},
    {MK_UNKNOWN_METHOD, IDS_UNKNOWNMETHOD},
    {MK_UNKNOWN_ENCRYPTION, IDS_UNKENCMETHOD},
    {MK_UNEXPECTED_END, IDS_UNEXPEOF},
    {MK_BAD_ARCHIVE, IDS_BADARCHIVE},
    {MK_COMMENT_BROKEN, IDS_CMTBROKEN},
    {MK_MISSING_VOLUME, IDS_CANNOTFINDVOL},
    {MK_SECURITY_NOT_APPLICABLE, IDS_ACLNOTAPPLICABLE},
    {MK_STREAMS_NOT_APPLICABLE, IDS_STMNOTAPPLICABLE},
    {MK_WRONG_PASSWORD, IDS_WRONGPASSWORD},
    {MK_ERROR_CAPTION, IDS_ERROR},
};

// Read with load() on every GetString, so a hook stored later by SetStringOverride is used from
// the next lookup on, including lookups on worker threads.
std::atomic<StringOverride> overrideHook{nullptr};
std::atomic<unsigned> nextBuffer{0};
wchar_t resultBuffers[STRING_RESULT_BUFFERS][STRING_RESULT_SIZE];

}  // namespace

const wchar_t* DefaultString(uint32_t id)
{
    for (const DefaultText& d : DEFAULT_TEXTS)
        if (d.id == id) return d.text;
    return nullptr;
}

const wchar_t* GetString(uint32_t id)
{
    // fetch_add hands each caller its own slot for this turn; the ninth call reuses the first
    // caller's buffer (count 9 gives 9 % 8 = 1). When the unsigned counter wraps at 2^32, which is
    // a multiple of 8, the slot sequence continues without a jump.
    wchar_t* out = resultBuffers[nextBuffer.fetch_add(1) % STRING_RESULT_BUFFERS];
    StringOverride hook = overrideHook.load();
    if (hook != nullptr) {
        // Clearing the first unit means a hook that returns true without writing anything yields
        // an empty text rather than what an earlier turn left in this buffer.
        out[0] = 0;
        if (hook(id, out, STRING_RESULT_SIZE)) {
            // Terminates the last unit even if the hook filled all 1024 characters, so the result
            // always ends inside the buffer.
            out[STRING_RESULT_SIZE - 1] = 0;
            return out;
        }
    }
    // Without a hook, or when the hook declines, the compiled-in text is used; an unknown id gives
    // an empty text, never null.
    const wchar_t* text = DefaultString(id);
    CopyBounded(out, text != nullptr ? text : L"", STRING_RESULT_SIZE);
    return out;
}

void SetStringOverride(StringOverride hook)
{
    overrideHook.store(hook);
}

// Linear search of KIND_STRINGS; 0 doubles as "no text" because it is the value returned when no
// row matches.
uint32_t MessageKindString(MessageKind kind)
{
    for (const KindString& k : KIND_STRINGS)
        if (k.kind == kind) return k.id;
    return 0;
}

bool ModuleMessageText(MessageKind kind, wchar_t* out, size_t capacity)
{
    uint32_t id = MessageKindString(kind);
    // False tells the engine this kind has no text, so nothing is shown for it.
    if (id == 0) return false;
    // The text passes through GetString, so a catalog override also replaces message texts.
    CopyBounded(out, GetString(id), capacity);
    return true;
}

void InstallModuleMessageTexts()
{
    SetMessageTextSource(ModuleMessageText);
}
