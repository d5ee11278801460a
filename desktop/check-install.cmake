# SPDX-License-Identifier: GPL-3.0-or-later
# Runs `cmake --install` of the build BUILD into PREFIX and checks what it put
# there; VALIDATE is desktop-file-validate, or empty when it is not installed.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${rc})")
endif()

foreach(file bin/orvik bin/orvik-sim share/applications/orvik.desktop
             share/metainfo/org.example.orvik.metainfo.xml
             share/icons/hicolor/scalable/apps/orvik.svg
             share/icons/hicolor/48x48/apps/orvik.png
             share/icons/hicolor/128x128/apps/orvik.png
             share/icons/hicolor/256x256/apps/orvik.png
             share/man/man1/orvik.1 share/man/man1/orvik-sim.1
             share/bash-completion/completions/orvik
             share/bash-completion/completions/orvik-sim)
    if(NOT EXISTS ${PREFIX}/${file})
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()

# The installed program runs, and the entry starts it by that name.
execute_process(COMMAND ${PREFIX}/bin/orvik --version RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^orvik [0-9]")
    message(FATAL_ERROR "installed orvik --version gave ${rc}: ${out}")
endif()
file(STRINGS ${PREFIX}/share/applications/orvik.desktop exec REGEX "^Exec=")
file(STRINGS ${PREFIX}/share/applications/orvik.desktop icon REGEX "^Icon=")
if(NOT exec STREQUAL "Exec=orvik" OR NOT icon STREQUAL "Icon=orvik")
    message(FATAL_ERROR "the entry starts \"${exec}\" with \"${icon}\"")
endif()

if(VALIDATE)
    execute_process(COMMAND ${VALIDATE} ${PREFIX}/share/applications/orvik.desktop
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0 OR out MATCHES "error:")
        message(FATAL_ERROR "desktop-file-validate: ${out}")
    endif()
    message(STATUS "desktop-file-validate passed ${out}")
else()
    message(STATUS "desktop-file-validate is not installed (package desktop-file-utils); not run")
endif()
file(REMOVE_RECURSE ${PREFIX})
