// getrandom() where the kernel has it; /dev/urandom otherwise. Both block only until the
// kernel's generator is seeded, which is what a salt needs.
#include "platform/SecureRandom.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace {

bool ReadUrandom(uint8_t* out, size_t size)
{
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    while (size > 0) {
        const ssize_t got = read(fd, out, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            close(fd);
            return false;
        }
        out += got;
        size -= size_t(got);
    }
    close(fd);
    return true;
}

}  // namespace

bool SecureRandomBytes(void* buffer, size_t size)
{
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        const ssize_t got = getrandom(out, size, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return ReadUrandom(out, size);  // no system call (old kernel)
        out += got;
        size -= size_t(got);
    }
    return true;
}
