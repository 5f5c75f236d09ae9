// The module's string table: the texts compiled in from resources/Strings.inc (the same list
// the module's STRINGTABLE is built from), with the message catalog's override winning over
// them, and the string of each message kind. The zof tool shows these texts under a Chinese
// locale. Results live in 8 rotating buffers of 1024 characters, so a result stays valid
// until 8 more lookups.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/ErrorState.h"

enum StringId : uint32_t {
#define ZOF_STRING(name, id, text) name = id,
#include "resources/Strings.inc"
#undef ZOF_STRING
};

constexpr size_t STRING_RESULT_SIZE = 1024;
constexpr size_t STRING_RESULT_BUFFERS = 8;

// The text of string id, or an empty text for an id without a string.
const wchar_t* GetString(uint32_t id);
// The built-in default text, or null for an id without a string.
const wchar_t* DefaultString(uint32_t id);

// An override copies its text for id into out (capacity characters) and gives true, or gives
// false to let the default stand. Null removes it. Installed once at start-up.
using StringOverride = bool (*)(uint32_t id, wchar_t* out, size_t capacity);
void SetStringOverride(StringOverride hook);

// The string id of a message kind's text, or 0 for a kind the module shows no text for.
uint32_t MessageKindString(MessageKind kind);
// The module's message text source: GetString of the kind's string id.
bool ModuleMessageText(MessageKind kind, wchar_t* out, size_t capacity);
// Installs ModuleMessageText as the engine's text source.
void InstallModuleMessageTexts();
