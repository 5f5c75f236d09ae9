// The texts of the message kinds. The engine knows kinds, not words: the front end (the
// module's string table and catalog, the zof tool's English and Chinese tables) installs a
// source once at start-up. Without a source, or for a kind the source has no text for, the
// text is empty and the kind shows nothing. Results live in 8 rotating buffers of 1024
// characters, so a result stays valid until 8 more lookups.
#pragma once
#include <cstddef>

#include "platform/ErrorState.h"

constexpr size_t MESSAGE_TEXT_SIZE = 1024;
constexpr size_t MESSAGE_TEXT_BUFFERS = 8;

// A source copies the text pattern of kind into out (capacity characters) and gives true, or
// gives false when it has none.
using MessageTextSource = bool (*)(MessageKind kind, wchar_t* out, size_t capacity);
// Null removes the source.
void SetMessageTextSource(MessageTextSource source);

// The text pattern of kind, or an empty text.
const wchar_t* MessageText(MessageKind kind);
