/*
 * Overrides DiskFile's single-call read and write so that a chosen window of calls fails. Every
 * call is counted, so the window runs across the whole life of the file object.
 */
#include "tests/support/FaultyFile.h"

#include "platform/SystemError.h"

int32_t FaultyFile::ReadOnce(void* buffer, size_t size)
{
    reads++;
    readSizes.push_back(size);
    // With failReadNumber 3 and failReadCount 2, calls 3 and 4 fail and call 5 reads normally
    // again.
    bool inRange = failReadNumber != 0 && reads >= failReadNumber && reads < failReadNumber + failReadCount;
    if (inRange && (failReadsAbove == 0 || size > failReadsAbove)) {
        SetLastSystemError(readError);
        return -1;
    }
    return DiskFile::ReadOnce(buffer, size);
}

bool FaultyFile::WriteOnce(const void* data, size_t size, size_t* done)
{
    writes++;
    if (failWriteNumber != 0 && writes >= failWriteNumber && writes < failWriteNumber + failWriteCount) {
        *done = 0;
        // The partial write happens only when it is smaller than the block, and done reports what
        // it really wrote.
        if (partialBytes != 0 && partialBytes < size) {
            size_t written = 0;
            DiskFile::WriteOnce(data, partialBytes, &written);
            *done = written;
        }
        SetLastSystemError(SYSTEM_ERROR_FILE_NOT_FOUND);
        return false;
    }
    return DiskFile::WriteOnce(data, size, done);
}
