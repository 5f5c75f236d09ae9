// Random bytes for salts and initialisation vectors, from the operating system's
// cryptographic generator. Never a seeded pseudo-random generator: a predictable salt or IV
// weakens every archive written with it.
#pragma once
#include <cstddef>

// Fills the buffer; false when the system generator could not deliver (the buffer's contents
// are then unspecified and must not be used).
bool SecureRandomBytes(void* buffer, size_t size);
