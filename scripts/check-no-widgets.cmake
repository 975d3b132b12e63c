# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a file of the core library includes a Qt Widgets header, or a
# header of the widget folders (app/, ui/, browser/), so that the engine
# stays usable without a window. Compiling alone would not always
# catch it: the Qt include root is on the core library's path, so
# <QtWidgets/QWidget> would be found even though the library does not link
# Qt Widgets.
#   cmake -DWIDGETS_DIR=<Qt>/QtWidgets -DFILES=<list file> -DSTAMP=<file> -P check-no-widgets.cmake
file(STRINGS "${FILES}" sources)
set(offending "")
foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]+[>\"]")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" header "${line}")
        if(header MATCHES "^QtWidgets(/|$)" OR header MATCHES "^(app|ui|browser)/"
           OR EXISTS "${WIDGETS_DIR}/${header}")
            list(APPEND offending "${source}: ${header}")
        endif()
    endforeach()
endforeach()
if(offending)
    list(JOIN offending "\n  " report)
    message(FATAL_ERROR "The core library needs no widget, yet these include a widget header:\n  ${report}")
endif()
file(TOUCH "${STAMP}")
