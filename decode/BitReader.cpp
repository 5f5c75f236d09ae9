// Buffer ownership of the bit reader; the reading itself is inline in the header.
#include "decode/BitReader.h"
#include <new>

void BitReader::Create(bool allocate)
{
    Destroy();
    if (allocate) {
        // Zero-filled: bytes never delivered by the input read as zero bits.
        buffer = new uint8_t[INPUT_WINDOW + INPUT_SLACK]();
    }
    bufferIsExternal = false;
    Reset();
}

void BitReader::Destroy()
{
    if (!bufferIsExternal) delete[] buffer;
    buffer = nullptr;
    bufferIsExternal = false;
}

void BitReader::AttachBuffer(uint8_t* bytes)
{
    Destroy();
    buffer = bytes;
    bufferIsExternal = true;
}
