/* The pictures in the ORVIK module's EEPROM, as orvik layout export planned
 * them from layout.json for a 320 x 240 panel at 4 bits a pixel.
 *
 * To show a picture, send: set display address (command 18) with its
 * display address (the pixel x, y is at y * 160 + x * 4 / 8), set EEPROM
 * address (command 19) with NAME_EEPROM, then show block (command 20), or
 * show compressed block (command 28) when NAME_COMPRESSED is 1, with
 * NAME_WIDTH_LESS1 and NAME_HEIGHT_LESS1: the block's width in bytes and
 * its height in rows, each less 1, low byte first. */
#ifndef LAYOUT_H
#define LAYOUT_H

#define ORVIK_EEPROM_SIZE 131072UL
#define ORVIK_EEPROM_USED 46787UL
#define ORVIK_PANEL_PITCH 160U /* bytes a display line */

/* background: 320 x 240 pixels, 38400 bytes raw, shown at 0, 0, shown at power-up */
#define ORVIK_BACKGROUND_EEPROM 0x000000UL
#define ORVIK_BACKGROUND_BYTES 38400UL
#define ORVIK_BACKGROUND_WIDTH_LESS1 159U
#define ORVIK_BACKGROUND_HEIGHT_LESS1 239U
#define ORVIK_BACKGROUND_COMPRESSED 0
#define ORVIK_BACKGROUND_DISPLAY 0x000000UL

/* logo: 160 x 80 pixels, 5266 bytes compressed, shown at 80, 24 */
#define ORVIK_LOGO_EEPROM 0x009600UL
#define ORVIK_LOGO_BYTES 5266UL
#define ORVIK_LOGO_WIDTH_LESS1 79U
#define ORVIK_LOGO_HEIGHT_LESS1 79U
#define ORVIK_LOGO_COMPRESSED 1
#define ORVIK_LOGO_DISPLAY 0x000F28UL

/* icon_play: 48 x 48 pixels, 1048 bytes compressed, shown at 56, 168 */
#define ORVIK_ICON_PLAY_EEPROM 0x00AA92UL
#define ORVIK_ICON_PLAY_BYTES 1048UL
#define ORVIK_ICON_PLAY_WIDTH_LESS1 23U
#define ORVIK_ICON_PLAY_HEIGHT_LESS1 47U
#define ORVIK_ICON_PLAY_COMPRESSED 1
#define ORVIK_ICON_PLAY_DISPLAY 0x00691CUL

/* icon_pause: 48 x 48 pixels, 1022 bytes compressed, shown at 136, 168 */
#define ORVIK_ICON_PAUSE_EEPROM 0x00AEAAUL
#define ORVIK_ICON_PAUSE_BYTES 1022UL
#define ORVIK_ICON_PAUSE_WIDTH_LESS1 23U
#define ORVIK_ICON_PAUSE_HEIGHT_LESS1 47U
#define ORVIK_ICON_PAUSE_COMPRESSED 1
#define ORVIK_ICON_PAUSE_DISPLAY 0x006944UL

/* icon_stop: 48 x 48 pixels, 1051 bytes compressed, shown at 216, 168 */
#define ORVIK_ICON_STOP_EEPROM 0x00B2A8UL
#define ORVIK_ICON_STOP_BYTES 1051UL
#define ORVIK_ICON_STOP_WIDTH_LESS1 23U
#define ORVIK_ICON_STOP_HEIGHT_LESS1 47U
#define ORVIK_ICON_STOP_COMPRESSED 1
#define ORVIK_ICON_STOP_DISPLAY 0x00696CUL

#endif /* LAYOUT_H */
