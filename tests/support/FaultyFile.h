// FaultyFile: a DiskFile whose Nth read or write fails, for the disk-full, access-denied and
// lock paths. A failing write may first write part of the block (partialBytes) so the retry
// path's step back is exercised; a failing read sets the system error the test chose.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/DiskFile.h"

class FaultyFile : public DiskFile {
public:
    int failWriteNumber = 0;     // 1-based write call that fails; 0: none
    int failWriteCount = 1;      // how many calls from failWriteNumber on fail
    size_t partialBytes = 0;     // bytes a failing write still writes first
    int failReadNumber = 0;      // 1-based read call that fails; 0: none
    int failReadCount = 1;
    uint32_t readError = 0;      // system error set by a failing read
    size_t failReadsAbove = 0;   // when not 0, only reads larger than this fail
    int writes = 0;              // calls made so far
    int reads = 0;
    std::vector<size_t> readSizes;

protected:
    int32_t ReadOnce(void* buffer, size_t size) override;
    bool WriteOnce(const void* data, size_t size, size_t* done) override;
};
