# SPDX-License-Identifier: GPL-3.0-or-later
# The firmware driver that layout export --driver writes: its C files are
# templates in firmware/, built into the core as resources.
list(APPEND ORVIK_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FirmwareDriver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/firmware/firmware.qrc
)
