// The settings of one extraction run. The shell (or the zof tool) fills them before the run;
// the Extractor, the password negotiation and the output-name code read them, and the overwrite
// answers "all" and "never" change overwrite_mode during the run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/ArchiveCipher.h"
#include "crypto/ProtectedPassword.h"
#include "platform/WorkerPool.h"

enum OverwriteMode : uint32_t { OVERWRITE_ASK = 0, OVERWRITE_ALL = 1, OVERWRITE_NONE = 2 };

enum PathMode : uint32_t { PATH_FULL = 0, PATH_NONE = 1, PATH_ABSOLUTE = 4 };

struct ExtractOptions {
    // X extract with folder names, E without, T test; I and P are accepted but never issued.
    wchar_t command = L'X';
    bool test_mode = false;
    std::vector<std::wstring> name_masks{L"*"};
    std::vector<std::wstring> exclusions;
    std::vector<std::wstring> inclusions;
    std::vector<std::wstring> archive_names;
    // The run's password, held obscured. password_set follows it; password_prompted marks a
    // password typed in during this run, which is forgotten before each archive, while one
    // given in advance (the tool's -p) stays for the whole run.
    ProtectedPassword password;
    bool password_set = false;
    bool password_prompted = false;
    void SetPassword(const ProtectedPassword& given)
    {
        password = given;
        password_set = password.IsSet();
    }
    void ClearPassword()
    {
        password.Clear();
        password_set = false;
    }
    uint32_t overwrite_mode = OVERWRITE_ASK;
    bool no_questions = false;
    bool freshen = false;
    bool update = false;
    uint32_t path_mode = PATH_FULL;
    bool keep_trailing_dots = false;
    std::wstring destination;
    bool keep_broken = false;
    bool no_attributes = false;
    uint32_t mtime_mode = 2, ctime_mode = 2, atime_mode = 2;  // nonzero: restore that time
    uint32_t version_mode = 0;
    bool all_names = false;
    bool skip_comment = false;
    bool restore_security = false;
    bool allow_any_link_target = false;
    bool share_archives = false;
    // Decoder and digest threads: the processors this process may run on.
    uint32_t thread_count = ProcessorCount();
    // Largest dictionary a compressed entry may ask for, 0 for no limit. Entries above it are
    // refused like an unknown method instead of reserving their window (fuzzing and tools that
    // must stay within a memory budget set it).
    uint32_t max_dictionary_size = 0;
    // Key derivation iterations one password may spend on new keys in the run (see
    // KDF_WORK_BUDGET); tests lower it to reach the bound with cheap keys.
    uint64_t kdf_work_budget = KDF_WORK_BUDGET;
};
