// The rate of a line set to one that termios has no constant for (14400, 28800, ...): the kernel's
// termios2 carries it. In its own file because <asm/termbits.h> and <termios.h> cannot share a
// translation unit.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

unsigned CustomLineSpeed(int fd) {
    struct termios2 tio;
    if (ioctl(fd, TCGETS2, &tio) != 0 || (tio.c_cflag & CBAUD) != BOTHER)
        return 0;
    return tio.c_ospeed;
}
