// The built-in string table and the rotating result buffers. The buffer index is advanced
// atomically: texts are also fetched from worker threads (the pool's failure texts), and two
// threads must never be handed the same buffer in the same turn.
#include "platform/StringTable.h"

#include <atomic>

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
    wchar_t* out = resultBuffers[nextBuffer.fetch_add(1) % STRING_RESULT_BUFFERS];
    StringOverride hook = overrideHook.load();
    if (hook != nullptr) {
        out[0] = 0;
        if (hook(id, out, STRING_RESULT_SIZE)) {
            out[STRING_RESULT_SIZE - 1] = 0;
            return out;
        }
    }
    const wchar_t* text = DefaultString(id);
    CopyBounded(out, text != nullptr ? text : L"", STRING_RESULT_SIZE);
    return out;
}

void SetStringOverride(StringOverride hook)
{
    overrideHook.store(hook);
}
