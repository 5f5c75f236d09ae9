// The zof tool's message texts. The engine's messages are looked up by message kind; the tool
// shows them in English, and in the module's Chinese texts when the user's locale is Chinese.
#pragma once
#include "platform/ErrorState.h"

// True when LC_ALL, LC_MESSAGES or LANG (the first one set and not empty) starts with "zh".
bool ChineseLocale();
// Installs the tool's text source for the engine's messages: Chinese or English by the locale.
void InstallToolMessages();
// The English text of a message kind, or null when the tool has none for it.
const wchar_t* EnglishText(MessageKind kind);
// The pattern of the line that names the archive being read (one %s).
const wchar_t* ArchiveLineText();
