/* SPDX-License-Identifier: MIT-0
 *
 * ORVIK display module: the serial protocol, for a product's firmware.
 * Written by orvik layout export --driver. C99; compiles as C++ too.
 *
 * Permission is hereby granted, free of charge, to any person obtaining a
 * copy of this software and associated documentation files (the
 * "Software"), to deal in the Software without restriction, including
 * without limitation the rights to use, copy, modify, merge, publish,
 * distribute, sublicense, and/or sell copies of the Software, and to permit
 * persons to whom the Software is furnished to do so.
 *
 * THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS
 * OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF
 * MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN
 * NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM,
 * DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR
 * OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE
 * USE OR OTHER DEALINGS IN THE SOFTWARE.
 *
 * The driver keeps everything it knows of one module in an orvik_device:
 * no globals, no allocation, no standard I/O. Two modules on two UARTs are
 * two orvik_device values with two ports. Every function sends the same
 * bytes as the ORVIK utility sends for the same command, and waits for the
 * same replies at the same places.
 */
#ifndef ORVIK_H
#define ORVIK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Frame bytes and the module's replies. */
#define ORVIK_STX 2u
#define ORVIK_ETX 3u
#define ORVIK_REPLY_ACK 6u
#define ORVIK_REPLY_DC4 20u
#define ORVIK_REPLY_NAK 21u

/* The module's commands. */
#define ORVIK_CMD_WRITE_DATA 17u
#define ORVIK_CMD_SET_DISPLAY_ADDRESS 18u
#define ORVIK_CMD_SET_EEPROM_ADDRESS 19u
#define ORVIK_CMD_SHOW_BLOCK 20u
#define ORVIK_CMD_READ_REGISTERS 21u
#define ORVIK_CMD_WRITE_REGISTERS 22u
#define ORVIK_CMD_INITIALISE 23u
#define ORVIK_CMD_WRITE_TEXT 24u
#define ORVIK_CMD_SET_TEXT_POSITION 25u
#define ORVIK_CMD_SET_TEXT_ATTRIBUTE 26u
#define ORVIK_CMD_CLEAR_DISPLAY 27u
#define ORVIK_CMD_SHOW_COMPRESSED_BLOCK 28u

#define ORVIK_REGISTER_COUNT 81u
#define ORVIK_ADDRESS_LIMIT 0xFFFFFFul /* the largest 24-bit address */

/* How a call ended. */
typedef enum orvik_status {
    ORVIK_OK = 0,
    ORVIK_NO_REPLY,         /* the awaited reply did not come within the time-out */
    ORVIK_NAK,              /* the module answered NAK */
    ORVIK_WRONG_REPLY,      /* another reply came than the one awaited */
    ORVIK_PORT_ERROR,       /* the port's callback reported a failure */
    ORVIK_BAD_VALUE,        /* a value the frame cannot carry; nothing was sent */
    ORVIK_NOT_PLACED,       /* the picture has no place in the layout; nothing was sent */
    ORVIK_OFF_PANEL,        /* the picture would not lie wholly on the panel; nothing was sent */
    ORVIK_OFF_BYTE_BOUNDARY /* x is not where a display byte starts; nothing was sent */
} orvik_status;

/* What the last call that failed was doing: the command of its frame (0
 * when it failed before any frame), the reply it awaited (ORVIK_REPLY_ACK,
 * ORVIK_REPLY_DC4, or 0 for a register's value) and the byte that came
 * instead (ORVIK_NAK, ORVIK_WRONG_REPLY). */
typedef struct orvik_failure {
    orvik_status status;
    uint8_t command;
    uint8_t awaited;
    uint8_t reply;
} orvik_failure;

/* The firmware's UART, given as two callbacks and their context.
 *
 * write_byte sends one byte (it may queue it); it returns 0 when the byte
 * is on its way, anything else when it cannot be sent.
 *
 * read_byte takes one received byte into *byte, waiting up to timeout_ms
 * milliseconds for it (0: only a byte that has already come). It returns 1
 * with a byte, 0 when none came in time, and a negative value when the
 * UART failed. The driver reads nothing but replies, so a receive buffer
 * of a few bytes is enough. */
typedef struct orvik_port {
    int (*write_byte)(void *context, uint8_t byte);
    int (*read_byte)(void *context, uint8_t *byte, uint32_t timeout_ms);
    void *context;
} orvik_port;

/* One module on one port. Set up with orvik_init; the fields after
 * reset_timeout_ms are the driver's own. */
typedef struct orvik_device {
    orvik_port port;
    uint8_t address;           /* the module's device address; 0 reaches every module */
    uint32_t reply_timeout_ms; /* each reply is awaited this long; 4000 after orvik_init */
    /* How long the answer to an ETX ETX that closes a frame left open is
     * awaited; 250 after orvik_init. */
    uint32_t reset_timeout_ms;
    uint8_t frame_begun;     /* STX written, ETX ETX not yet */
    uint8_t frame_left_open; /* the module may still hold a frame broken off */
    orvik_failure failure;   /* the last failure, or ORVIK_OK */
} orvik_device;

#define ORVIK_REPLY_TIMEOUT_MS 4000u
#define ORVIK_RESET_TIMEOUT_MS 250u

/* Sets up `dev` for the module at `address` on `port`. The driver cannot
 * know where an earlier run of the firmware left the module (reset in the
 * middle of a frame), so its first frame is preceded by an ETX ETX whose
 * answer, if any, is awaited up to reset_timeout_ms and dropped. */
void orvik_init(orvik_device *dev, orvik_port port, uint8_t address);

/* Each command below sends one frame and waits for the module's replies to
 * it. A reply other than the one awaited ends the call at once: nothing
 * more is written, the frame stays open at the module, and the next frame
 * first closes it. dev->failure then says which command and which reply.
 * Replies that came before a call began (late answers to a call that gave
 * up) are thrown away when it begins. The commands that always follow a
 * fresh start at the module (set display address, read and write
 * registers, initialise, write text) begin with an ETX ETX of their own,
 * as the utility sends them. */

/* 18: the display memory address the next block goes to. */
orvik_status orvik_set_display_address(orvik_device *dev, uint32_t address);
/* 19: the EEPROM address the next data, or the next block, is taken from. */
orvik_status orvik_set_eeprom_address(orvik_device *dev, uint32_t address);
/* 17: data bytes written at the EEPROM address, each confirmed. */
orvik_status orvik_write_data(orvik_device *dev, const uint8_t *data, size_t length);
/* 20: a block of (width_less1 + 1) bytes by (height_less1 + 1) rows copied
 * from the EEPROM address to the display address. */
orvik_status orvik_show_block(orvik_device *dev, uint16_t width_less1, uint16_t height_less1);
/* 28: the same from a run-length stream in the EEPROM. */
orvik_status orvik_show_compressed_block(orvik_device *dev, uint16_t width_less1,
                                         uint16_t height_less1);
/* 21: registers first .. first + count - 1 into values[0 .. count - 1]. */
orvik_status orvik_read_registers(orvik_device *dev, uint8_t first, uint8_t count, uint8_t *values);
/* 22: values[0 .. count - 1] into registers first .. first + count - 1. */
orvik_status orvik_write_registers(orvik_device *dev, uint8_t first, const uint8_t *values,
                                   uint8_t count);
/* 23: the registers applied. A changed line speed (register 78) may
 * already apply to the closing ACK: set the UART to the new speed and
 * expect ORVIK_NO_REPLY or ORVIK_WRONG_REPLY here. */
orvik_status orvik_initialise(orvik_device *dev);
/* 24: character codes drawn at the text position. */
orvik_status orvik_write_text(orvik_device *dev, const char *codes, size_t length);
/* 25: the text position in 8 x 8 cells: x 0 to 80, y 0 to 60. */
orvik_status orvik_set_text_position(orvik_device *dev, uint8_t x, uint8_t y);
/* 26: size 1 for 8 x 16 characters, 0 for 8 x 8; colours 0 to 15. */
orvik_status orvik_set_text_attribute(orvik_device *dev, uint8_t size, uint8_t foreground,
                                      uint8_t background);
/* 27: display memory cleared to the background colour. */
orvik_status orvik_clear_display(orvik_device *dev);

/* A stored picture shown: set display address, set EEPROM address and show
 * block (or show compressed block), as the utility's block transfer. */
orvik_status orvik_transfer_block(orvik_device *dev, uint32_t display, uint32_t eeprom,
                                  uint16_t width_less1, uint16_t height_less1, int compressed);
/* Data written into the EEPROM from `eeprom` on: set EEPROM address, then
 * one write data frame, as the utility's download. */
orvik_status orvik_download(orvik_device *dev, uint32_t eeprom, const uint8_t *data, size_t length);

/* "ORVIK_NAK" for ORVIK_NAK; "ORVIK_UNKNOWN" for a value of no status. */
const char *orvik_status_name(orvik_status status);
/* "show block" for ORVIK_CMD_SHOW_BLOCK; "" for no command. */
const char *orvik_command_name(uint8_t command);
/* The last failure in words, NUL-terminated and cut to fit `size`:
 * "ORVIK_NAK: show block: NAK where ACK was awaited". Returns the length
 * the whole text has, as snprintf does. */
size_t orvik_describe_failure(const orvik_device *dev, char *text, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* ORVIK_H */
