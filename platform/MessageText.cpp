// The installed text source and the rotating result buffers. The buffer index is advanced
// atomically: texts are also fetched from worker threads (the pool's failure texts), and two
// threads must never be handed the same buffer in the same turn.
#include "platform/MessageText.h"

#include <atomic>

namespace {

std::atomic<MessageTextSource> textSource{nullptr};
std::atomic<unsigned> nextBuffer{0};
wchar_t resultBuffers[MESSAGE_TEXT_BUFFERS][MESSAGE_TEXT_SIZE];

}  // namespace

const wchar_t* MessageText(MessageKind kind)
{
    wchar_t* out = resultBuffers[nextBuffer.fetch_add(1) % MESSAGE_TEXT_BUFFERS];
    out[0] = 0;
    MessageTextSource source = textSource.load();
    if (source != nullptr && source(kind, out, MESSAGE_TEXT_SIZE)) out[MESSAGE_TEXT_SIZE - 1] = 0;
    else out[0] = 0;
    return out;
}

void SetMessageTextSource(MessageTextSource source)
{
    textSource.store(source);
}
