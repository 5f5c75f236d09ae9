// The one place where the engine's statuses become messages and exit codes. archive/ and
// decode/ return EngineStatus values; whoever drives them (the extraction loop, the module's
// comment reader, the zof tool's listing) hands each one here.
#pragma once
#include "decode/EngineStatus.h"

// Shows the status's message with the archive (and entry) name and records its exit code.
// OUT_OF_MEMORY ends the run (exit code 8); OK and PASSWORD_CANCELLED show nothing.
void ReportStatus(EngineStatus status, const wchar_t* archiveName,
                  const wchar_t* entryName = nullptr, const wchar_t* detail = nullptr);

class ArchiveReader;
// Reports, in order, what the archive reader found since the last call.
void ReportFindings(ArchiveReader& archive);
