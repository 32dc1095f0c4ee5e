// Descriptors 0 to 2 reopened on /dev/null when a launcher left them closed.
#pragma once

#include <fcntl.h>
#include <unistd.h>

// Call first in main(), before anything opens a file: a file that took descriptor 1 or 2 would
// receive the program's console text and messages. open() returns the lowest free descriptor,
// so going up from 0 fills each gap in turn.
inline void open_missing_std_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) continue;
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened > fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}
