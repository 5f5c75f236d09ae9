// The zof tool's message texts. The engine's messages are looked up by string id; the tool
// shows them in English, and in the catalog's Chinese when the user's locale is Chinese.
#pragma once

// True when LC_ALL, LC_MESSAGES or LANG (the first one set and not empty) starts with "zh".
bool ChineseLocale();
// Installs the English texts unless the locale is Chinese.
void InstallToolMessages();
// The English text of a string id, or null when the tool has none for it.
const wchar_t* EnglishText(unsigned id);
