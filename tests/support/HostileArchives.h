// Archives that attack the reader's resources rather than its parsing, built with the project's
// writer: a solid archive whose entries announce an ever larger dictionary, and encrypted
// entries that each need their own key at the largest derivation count.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/ArchiveCipher.h"

// The largest dictionary exponent (128 KiB << n) a window can be grown to in this build: 2 GiB
// where the address space allows it, less in a 32-bit process, which cannot find that much
// contiguous memory.
uint32_t LargestTestDictionaryExponent();

// A solid archive of small compressible entries "step00".."stepNN"; entry i records the
// dictionary 256 KiB << i, up to 128 KiB << maxExponent. Each entry's data is StepData(i).
std::vector<uint8_t> BuildSteppedArchive(uint32_t maxExponent);
std::vector<uint8_t> StepData(uint32_t index);

// `count` encrypted entries of 1 KB, each with a salt of its own at the largest derivation
// count. The salts are drawn without deriving their keys, so no password opens the entries;
// a reader given any password must still derive a key per salt to find that out.
// kdfLog2 is the count recorded for every salt.
std::vector<uint8_t> BuildKeyDerivationBomb(uint32_t count, const std::wstring& password,
                                            uint32_t kdfLog2 = MAX_KDF_LOG2);
