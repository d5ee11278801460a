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
 * A frame: STX, the device address (never escaped), the command and its
 * parameters (a byte 3 followed by an extra 0), then ETX ETX. The module
 * answers DC4 inside some frames and ACK after every ETX ETX.
 */
#include "orvik.h"

/* Received bytes thrown away when a call begins, at most: a line that
 * never falls quiet must not hold the call forever. */
#define ORVIK_STALE_LIMIT 64u

void orvik_init(orvik_device *dev, orvik_port port, uint8_t address) {
    dev->port = port;
    dev->address = address;
    dev->reply_timeout_ms = ORVIK_REPLY_TIMEOUT_MS;
    dev->reset_timeout_ms = ORVIK_RESET_TIMEOUT_MS;
    dev->frame_begun = 0;
    dev->frame_left_open = 1;
    dev->failure.status = ORVIK_OK;
    dev->failure.command = 0;
    dev->failure.awaited = 0;
    dev->failure.reply = 0;
}

static orvik_status fail(orvik_device *dev, orvik_status status, uint8_t awaited, uint8_t reply) {
    dev->failure.status = status;
    dev->failure.awaited = awaited;
    dev->failure.reply = reply;
    /* A frame broken off stays open at the module until an ETX ETX. */
    if (dev->frame_begun) {
        dev->frame_begun = 0;
        dev->frame_left_open = 1;
    }
    return status;
}

/* A call begins: nothing failed yet, and what came before it is no answer
 * to it. */
static void begin_call(orvik_device *dev, uint8_t command) {
    unsigned stale;
    uint8_t byte;
    dev->failure.status = ORVIK_OK;
    dev->failure.command = command;
    dev->failure.awaited = 0;
    dev->failure.reply = 0;
    for (stale = 0; stale < ORVIK_STALE_LIMIT; ++stale)
        if (dev->port.read_byte(dev->port.context, &byte, 0) <= 0)
            break;
}

static orvik_status refuse(orvik_device *dev, orvik_status status, uint8_t command) {
    dev->failure.status = status;
    dev->failure.command = command;
    dev->failure.awaited = 0;
    dev->failure.reply = 0;
    return status;
}

static orvik_status put(orvik_device *dev, uint8_t byte) {
    if (dev->port.write_byte(dev->port.context, byte) != 0)
        return fail(dev, ORVIK_PORT_ERROR, 0, 0);
    return ORVIK_OK;
}

/* A byte inside a frame: a 3 is followed by 0, so that it cannot end it. */
static orvik_status send_byte(orvik_device *dev, uint8_t byte) {
    orvik_status s = put(dev, byte);
    if (s == ORVIK_OK && byte == ORVIK_ETX)
        s = put(dev, 0);
    return s;
}

/* ETX ETX: the end of the open frame, or else a reset. A reset that closes
 * a frame left open is answered at once, or not at all when the module had
 * already let that frame go; either way the answer is no reply to the next
 * frame, so it is awaited briefly and dropped. */
static orvik_status frame_end(orvik_device *dev) {
    orvik_status s = put(dev, ORVIK_ETX);
    uint8_t answer;
    if (s == ORVIK_OK)
        s = put(dev, ORVIK_ETX);
    if (s != ORVIK_OK)
        return s;
    if (dev->frame_begun) {
        dev->frame_begun = 0;
        return ORVIK_OK;
    }
    if (!dev->frame_left_open)
        return ORVIK_OK;
    dev->frame_left_open = 0;
    if (dev->port.read_byte(dev->port.context, &answer, dev->reset_timeout_ms) < 0)
        return fail(dev, ORVIK_PORT_ERROR, 0, 0);
    return ORVIK_OK;
}

/* STX, the address and the command, after the leading reset when
 * `leading_reset` and after an ETX ETX that closes a frame left open. */
static orvik_status begin_frame(orvik_device *dev, uint8_t command, int leading_reset) {
    orvik_status s = ORVIK_OK;
    if (leading_reset)
        s = frame_end(dev);
    if (s == ORVIK_OK && dev->frame_left_open)
        s = frame_end(dev);
    if (s == ORVIK_OK)
        s = send_byte(dev, ORVIK_STX);
    if (s == ORVIK_OK)
        s = put(dev, dev->address);
    if (s != ORVIK_OK)
        return s;
    dev->frame_begun = 1;
    return send_byte(dev, command);
}

static orvik_status expect(orvik_device *dev, uint8_t awaited) {
    uint8_t reply = 0;
    const int got = dev->port.read_byte(dev->port.context, &reply, dev->reply_timeout_ms);
    if (got < 0)
        return fail(dev, ORVIK_PORT_ERROR, awaited, 0);
    if (got == 0)
        return fail(dev, ORVIK_NO_REPLY, awaited, 0);
    if (reply == awaited)
        return ORVIK_OK;
    return fail(dev, reply == ORVIK_REPLY_NAK ? ORVIK_NAK : ORVIK_WRONG_REPLY, awaited, reply);
}

/* ETX ETX and its ACK. */
static orvik_status end_frame(orvik_device *dev) {
    const orvik_status s = frame_end(dev);
    return s != ORVIK_OK ? s : expect(dev, ORVIK_REPLY_ACK);
}

/* A frame of fixed parameters, acknowledged at its end; DC4 awaited after
 * them when `dc4`. */
static orvik_status parameter_frame(orvik_device *dev, uint8_t command, int leading_reset,
                                    const uint8_t *parameters, unsigned count, int dc4) {
    unsigned i;
    orvik_status s = begin_frame(dev, command, leading_reset);
    for (i = 0; s == ORVIK_OK && i < count; ++i)
        s = send_byte(dev, parameters[i]);
    if (s == ORVIK_OK && dc4)
        s = expect(dev, ORVIK_REPLY_DC4);
    return s != ORVIK_OK ? s : end_frame(dev);
}

/* A frame whose bytes after `lead` are each confirmed by DC4. */
static orvik_status confirmed_frame(orvik_device *dev, uint8_t command, int leading_reset,
                                    const uint8_t *lead, unsigned lead_count, const uint8_t *bytes,
                                    size_t count) {
    size_t i;
    orvik_status s = begin_frame(dev, command, leading_reset);
    for (i = 0; s == ORVIK_OK && i < lead_count; ++i)
        s = send_byte(dev, lead[i]);
    for (i = 0; s == ORVIK_OK && i < count; ++i) {
        s = send_byte(dev, bytes[i]);
        if (s == ORVIK_OK)
            s = expect(dev, ORVIK_REPLY_DC4);
    }
    return s != ORVIK_OK ? s : end_frame(dev);
}

static void address_bytes(uint32_t address, uint8_t bytes[3]) {
    bytes[0] = (uint8_t)(address & 0xFFu);
    bytes[1] = (uint8_t)((address >> 8) & 0xFFu);
    bytes[2] = (uint8_t)((address >> 16) & 0xFFu);
}

static orvik_status address_frame(orvik_device *dev, uint8_t command, int leading_reset,
                                  uint32_t address) {
    uint8_t bytes[3];
    if (address > ORVIK_ADDRESS_LIMIT)
        return refuse(dev, ORVIK_BAD_VALUE, command);
    address_bytes(address, bytes);
    return parameter_frame(dev, command, leading_reset, bytes, 3, 0);
}

static orvik_status block_frame(orvik_device *dev, uint8_t command, uint16_t width_less1,
                                uint16_t height_less1) {
    uint8_t size[4];
    size[0] = (uint8_t)(width_less1 & 0xFFu);
    size[1] = (uint8_t)(width_less1 >> 8);
    size[2] = (uint8_t)(height_less1 & 0xFFu);
    size[3] = (uint8_t)(height_less1 >> 8);
    return parameter_frame(dev, command, 0, size, 4, 1);
}

orvik_status orvik_set_display_address(orvik_device *dev, uint32_t address) {
    begin_call(dev, ORVIK_CMD_SET_DISPLAY_ADDRESS);
    return address_frame(dev, ORVIK_CMD_SET_DISPLAY_ADDRESS, 1, address);
}

orvik_status orvik_set_eeprom_address(orvik_device *dev, uint32_t address) {
    begin_call(dev, ORVIK_CMD_SET_EEPROM_ADDRESS);
    return address_frame(dev, ORVIK_CMD_SET_EEPROM_ADDRESS, 0, address);
}

orvik_status orvik_write_data(orvik_device *dev, const uint8_t *data, size_t length) {
    if (data == NULL && length > 0)
        return refuse(dev, ORVIK_BAD_VALUE, ORVIK_CMD_WRITE_DATA);
    begin_call(dev, ORVIK_CMD_WRITE_DATA);
    return confirmed_frame(dev, ORVIK_CMD_WRITE_DATA, 0, NULL, 0, data, length);
}

orvik_status orvik_show_block(orvik_device *dev, uint16_t width_less1, uint16_t height_less1) {
    begin_call(dev, ORVIK_CMD_SHOW_BLOCK);
    return block_frame(dev, ORVIK_CMD_SHOW_BLOCK, width_less1, height_less1);
}

orvik_status orvik_show_compressed_block(orvik_device *dev, uint16_t width_less1,
                                         uint16_t height_less1) {
    begin_call(dev, ORVIK_CMD_SHOW_COMPRESSED_BLOCK);
    return block_frame(dev, ORVIK_CMD_SHOW_COMPRESSED_BLOCK, width_less1, height_less1);
}

/* Register numbers first .. first + count - 1 all exist. */
static int registers_exist(uint8_t first, uint8_t count) {
    return (unsigned)first + count <= ORVIK_REGISTER_COUNT;
}

orvik_status orvik_read_registers(orvik_device *dev, uint8_t first, uint8_t count,
                                  uint8_t *values) {
    unsigned i;
    orvik_status s;
    if (!registers_exist(first, count) || (values == NULL && count > 0))
        return refuse(dev, ORVIK_BAD_VALUE, ORVIK_CMD_READ_REGISTERS);
    begin_call(dev, ORVIK_CMD_READ_REGISTERS);
    s = begin_frame(dev, ORVIK_CMD_READ_REGISTERS, 1);
    /* Each index is answered by the register's value at once. */
    for (i = 0; s == ORVIK_OK && i < count; ++i) {
        int got;
        s = send_byte(dev, (uint8_t)(first + i));
        if (s != ORVIK_OK)
            break;
        got = dev->port.read_byte(dev->port.context, &values[i], dev->reply_timeout_ms);
        if (got < 0)
            s = fail(dev, ORVIK_PORT_ERROR, 0, 0);
        else if (got == 0)
            s = fail(dev, ORVIK_NO_REPLY, 0, 0);
    }
    return s != ORVIK_OK ? s : end_frame(dev);
}

orvik_status orvik_write_registers(orvik_device *dev, uint8_t first, const uint8_t *values,
                                   uint8_t count) {
    if (!registers_exist(first, count) || (values == NULL && count > 0))
        return refuse(dev, ORVIK_BAD_VALUE, ORVIK_CMD_WRITE_REGISTERS);
    begin_call(dev, ORVIK_CMD_WRITE_REGISTERS);
    return confirmed_frame(dev, ORVIK_CMD_WRITE_REGISTERS, 1, &first, 1, values, count);
}

orvik_status orvik_initialise(orvik_device *dev) {
    begin_call(dev, ORVIK_CMD_INITIALISE);
    return parameter_frame(dev, ORVIK_CMD_INITIALISE, 1, NULL, 0, 1);
}

orvik_status orvik_write_text(orvik_device *dev, const char *codes, size_t length) {
    if (codes == NULL && length > 0)
        return refuse(dev, ORVIK_BAD_VALUE, ORVIK_CMD_WRITE_TEXT);
    begin_call(dev, ORVIK_CMD_WRITE_TEXT);
    return confirmed_frame(dev, ORVIK_CMD_WRITE_TEXT, 1, NULL, 0, (const uint8_t *)codes, length);
}

orvik_status orvik_set_text_position(orvik_device *dev, uint8_t x, uint8_t y) {
    uint8_t p[2];
    if (x > 80 || y > 60)
        return refuse(dev, ORVIK_BAD_VALUE, ORVIK_CMD_SET_TEXT_POSITION);
    begin_call(dev, ORVIK_CMD_SET_TEXT_POSITION);
    p[0] = x;
    p[1] = y;
    return parameter_frame(dev, ORVIK_CMD_SET_TEXT_POSITION, 0, p, 2, 0);
}

orvik_status orvik_set_text_attribute(orvik_device *dev, uint8_t size, uint8_t foreground,
                                      uint8_t background) {
    uint8_t p[3];
    if (size > 1 || foreground > 15 || background > 15)
        return refuse(dev, ORVIK_BAD_VALUE, ORVIK_CMD_SET_TEXT_ATTRIBUTE);
    begin_call(dev, ORVIK_CMD_SET_TEXT_ATTRIBUTE);
    p[0] = size;
    p[1] = foreground;
    p[2] = background;
    return parameter_frame(dev, ORVIK_CMD_SET_TEXT_ATTRIBUTE, 0, p, 3, 0);
}

orvik_status orvik_clear_display(orvik_device *dev) {
    begin_call(dev, ORVIK_CMD_CLEAR_DISPLAY);
    return parameter_frame(dev, ORVIK_CMD_CLEAR_DISPLAY, 0, NULL, 0, 1);
}

orvik_status orvik_transfer_block(orvik_device *dev, uint32_t display, uint32_t eeprom,
                                  uint16_t width_less1, uint16_t height_less1, int compressed) {
    const uint8_t show = compressed ? ORVIK_CMD_SHOW_COMPRESSED_BLOCK : ORVIK_CMD_SHOW_BLOCK;
    orvik_status s;
    if (display > ORVIK_ADDRESS_LIMIT)
        return refuse(dev, ORVIK_BAD_VALUE, ORVIK_CMD_SET_DISPLAY_ADDRESS);
    if (eeprom > ORVIK_ADDRESS_LIMIT)
        return refuse(dev, ORVIK_BAD_VALUE, ORVIK_CMD_SET_EEPROM_ADDRESS);
    begin_call(dev, ORVIK_CMD_SET_DISPLAY_ADDRESS);
    s = address_frame(dev, ORVIK_CMD_SET_DISPLAY_ADDRESS, 1, display);
    if (s != ORVIK_OK)
        return s;
    dev->failure.command = ORVIK_CMD_SET_EEPROM_ADDRESS;
    s = address_frame(dev, ORVIK_CMD_SET_EEPROM_ADDRESS, 0, eeprom);
    if (s != ORVIK_OK)
        return s;
    dev->failure.command = show;
    return block_frame(dev, show, width_less1, height_less1);
}

orvik_status orvik_download(orvik_device *dev, uint32_t eeprom, const uint8_t *data,
                            size_t length) {
    orvik_status s;
    if (eeprom > ORVIK_ADDRESS_LIMIT)
        return refuse(dev, ORVIK_BAD_VALUE, ORVIK_CMD_SET_EEPROM_ADDRESS);
    if (data == NULL && length > 0)
        return refuse(dev, ORVIK_BAD_VALUE, ORVIK_CMD_WRITE_DATA);
    begin_call(dev, ORVIK_CMD_SET_EEPROM_ADDRESS);
    s = address_frame(dev, ORVIK_CMD_SET_EEPROM_ADDRESS, 1, eeprom);
    if (s != ORVIK_OK)
        return s;
    dev->failure.command = ORVIK_CMD_WRITE_DATA;
    return confirmed_frame(dev, ORVIK_CMD_WRITE_DATA, 0, NULL, 0, data, length);
}

const char *orvik_status_name(orvik_status status) {
    switch (status) {
    case ORVIK_OK:
        return "ORVIK_OK";
    case ORVIK_NO_REPLY:
        return "ORVIK_NO_REPLY";
    case ORVIK_NAK:
        return "ORVIK_NAK";
    case ORVIK_WRONG_REPLY:
        return "ORVIK_WRONG_REPLY";
    case ORVIK_PORT_ERROR:
        return "ORVIK_PORT_ERROR";
    case ORVIK_BAD_VALUE:
        return "ORVIK_BAD_VALUE";
    case ORVIK_NOT_PLACED:
        return "ORVIK_NOT_PLACED";
    case ORVIK_OFF_PANEL:
        return "ORVIK_OFF_PANEL";
    case ORVIK_OFF_BYTE_BOUNDARY:
        return "ORVIK_OFF_BYTE_BOUNDARY";
    }
    return "ORVIK_UNKNOWN";
}

const char *orvik_command_name(uint8_t command) {
    static const char *const names[] = {
        "write data",        "set display address", "set EEPROM address", "show block",
        "read registers",    "write registers",     "initialise",         "write text",
        "set text position", "set text attribute",  "clear display",      "show compressed block"};
    if (command < ORVIK_CMD_WRITE_DATA || command > ORVIK_CMD_SHOW_COMPRESSED_BLOCK)
        return "";
    return names[command - ORVIK_CMD_WRITE_DATA];
}

/* The text being written by orvik_describe_failure: what fits is kept, the
 * whole length is counted. */
typedef struct orvik_text {
    char *at;
    size_t size;
    size_t length;
} orvik_text;

static void append(orvik_text *t, const char *s) {
    for (; *s != '\0'; ++s, ++t->length)
        if (t->length + 1 < t->size)
            t->at[t->length] = *s;
}

static void append_number(orvik_text *t, unsigned n) {
    char digits[4];
    unsigned i = 0;
    do {
        digits[i++] = (char)('0' + n % 10);
        n /= 10;
    } while (n > 0 && i < 3);
    while (i > 0) {
        const char one[2] = {digits[--i], '\0'};
        append(t, one);
    }
}

static const char *reply_name(uint8_t reply) {
    switch (reply) {
    case ORVIK_REPLY_ACK:
        return "ACK";
    case ORVIK_REPLY_DC4:
        return "DC4";
    case ORVIK_REPLY_NAK:
        return "NAK";
    }
    return "register value";
}

size_t orvik_describe_failure(const orvik_device *dev, char *text, size_t size) {
    const orvik_failure *f = &dev->failure;
    orvik_text t;
    t.at = text;
    t.size = size;
    t.length = 0;
    append(&t, orvik_status_name(f->status));
    if (f->status != ORVIK_OK && f->command != 0) {
        append(&t, ": ");
        append(&t, orvik_command_name(f->command));
    }
    switch (f->status) {
    case ORVIK_OK:
        break;
    case ORVIK_NO_REPLY:
        append(&t, ": no ");
        append(&t, reply_name(f->awaited));
        append(&t, " came in time");
        break;
    case ORVIK_NAK:
    case ORVIK_WRONG_REPLY:
        append(&t, ": ");
        if (f->status == ORVIK_NAK) {
            append(&t, "NAK");
        } else {
            append(&t, "reply ");
            append_number(&t, f->reply);
        }
        append(&t, " where ");
        append(&t, reply_name(f->awaited));
        append(&t, " was awaited");
        break;
    case ORVIK_PORT_ERROR:
        append(&t, ": the port failed");
        break;
    default:
        append(&t, ": nothing was sent");
        break;
    }
    if (size > 0)
        text[t.length < size ? t.length : size - 1] = '\0';
    return t.length;
}
