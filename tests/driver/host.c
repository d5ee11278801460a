/* SPDX-License-Identifier: GPL-3.0-or-later */
/* A host program built with cc from an exported driver: the driver's two
 * port callbacks over a POSIX serial port (termios, poll), as a firmware
 * gives them over its UART.
 *
 *   host PORT [--timeout MS] screen NAME | picture NAME | picture-at NAME X Y
 *
 * Prints "ORVIK_OK", or the driver's description of the failure, on
 * standard output; exits 0 when the driver succeeded, 1 when it failed, 2
 * on a usage error or a port that cannot be opened. */
#define _POSIX_C_SOURCE 200809L

#include "orvik_layout.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

static int write_byte(void* context, uint8_t byte) {
    const int fd = *(const int*)context;
    for (;;) {
        const ssize_t n = write(fd, &byte, 1);
        if (n == 1)
            return 0;
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            return -1;
    }
}

static int read_byte(void* context, uint8_t* byte, uint32_t timeout_ms) {
    const int fd = *(const int*)context;
    for (;;) {
        struct pollfd p;
        int ready;
        ssize_t n;
        p.fd = fd;
        p.events = POLLIN;
        p.revents = 0;
        ready = poll(&p, 1, (int)timeout_ms);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return -1;
        if (ready == 0)
            return 0;
        n = read(fd, byte, 1);
        if (n == 1)
            return 1;
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return -1;
    }
}

static int open_port(const char* path) {
    struct termios t;
    const int fd = open(path, O_RDWR | O_NOCTTY);
    if (fd < 0)
        return -1;
    if (tcgetattr(fd, &t) != 0) {
        close(fd);
        return -1;
    }
    /* Raw 8N1, no flow control: every byte as it is. */
    t.c_iflag &=
        ~(tcflag_t)(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    t.c_oflag &= ~(tcflag_t)OPOST;
    t.c_lflag &= ~(tcflag_t)(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(tcflag_t)(CSIZE | PARENB | CSTOPB);
    t.c_cflag |= CLOCAL | CREAD | CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B19200);
    cfsetospeed(&t, B19200);
    if (tcsetattr(fd, TCSANOW, &t) != 0 || tcflush(fd, TCIOFLUSH) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

static int picture_named(const char* name, orvik_picture_id* id) {
    unsigned i;
    for (i = 0; i < ORVIK_PICTURE_COUNT; ++i)
        if (strcmp(orvik_pictures[i].name, name) == 0) {
            *id = (orvik_picture_id)i;
            return 1;
        }
    return 0;
}

static int screen_named(const char* name, orvik_screen_id* id) {
    unsigned i;
    for (i = 0; i < ORVIK_SCREEN_COUNT; ++i)
        if (strcmp(orvik_screens[i].name, name) == 0) {
            *id = (orvik_screen_id)i;
            return 1;
        }
    return 0;
}

static int usage(void) {
    fputs("usage: host PORT [--timeout MS] screen NAME | picture NAME | picture-at NAME X Y\n",
          stderr);
    return 2;
}

int main(int argc, char** argv) {
    orvik_device dev;
    orvik_port port;
    orvik_status status;
    orvik_picture_id picture;
    orvik_screen_id screen;
    char text[160];
    int fd;
    int a = 2;
    unsigned long timeout = ORVIK_REPLY_TIMEOUT_MS;
    if (argc < 4)
        return usage();
    if (strcmp(argv[a], "--timeout") == 0) {
        if (argc < 6)
            return usage();
        timeout = strtoul(argv[a + 1], NULL, 10);
        a += 2;
    }
    fd = open_port(argv[1]);
    if (fd < 0) {
        fprintf(stderr, "host: cannot open %s: %s\n", argv[1], strerror(errno));
        return 2;
    }
    port.write_byte = write_byte;
    port.read_byte = read_byte;
    port.context = &fd;
    orvik_init(&dev, port, 0);
    dev.reply_timeout_ms = (uint32_t)timeout;
    if (strcmp(argv[a], "screen") == 0 && argc == a + 2 && screen_named(argv[a + 1], &screen))
        status = orvik_show_screen(&dev, screen);
    else if (strcmp(argv[a], "picture") == 0 && argc == a + 2 &&
             picture_named(argv[a + 1], &picture))
        status = orvik_show_picture(&dev, picture);
    else if (strcmp(argv[a], "picture-at") == 0 && argc == a + 4 &&
             picture_named(argv[a + 1], &picture))
        status = orvik_show_picture_at(&dev, picture, (uint32_t)strtoul(argv[a + 2], NULL, 10),
                                       (uint32_t)strtoul(argv[a + 3], NULL, 10));
    else
        return usage();
    /* Every byte written is on the line before the port is closed. */
    tcdrain(fd);
    close(fd);
    orvik_describe_failure(&dev, text, sizeof text);
    printf("%s\n", text);
    return status == ORVIK_OK ? 0 : 1;
}
