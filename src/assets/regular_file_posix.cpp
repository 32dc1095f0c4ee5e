// Opening a data file only when it is a regular file, on POSIX systems.
#include "assets/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

File open_regular_file(const char* file_name, long long& size) {
    // Non-blocking, so that opening a named pipe does not wait for a writer.
    const int fd = open(file_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    File f(fdopen(fd, "rb"));
    if (!f) {
        close(fd);
        return nullptr;
    }
    size = static_cast<long long>(st.st_size);
    return f;
}
