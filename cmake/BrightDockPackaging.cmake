# Installation and the Debian package of the product build (the target brightdock-desktop).
#
# Everything a desktop needs besides the program (desktop entry, AppStream metainfo, icons in the
# hicolor theme, the package's metadata) is written from the program's configuration,
# desktop/brightdock.json, so that its identity is stated once. The icons are installed under the
# executable's name, which is also the app_icon of its notifications.
include(GNUInstallDirs)

# The program's folder and configuration, as BrightDockProgram.cmake names them.
set(packaging_dir "${BRIGHTDOCK_DESKTOP_DIR}/packaging")
set(config_file "${BRIGHTDOCK_DESKTOP_DIR}/brightdock.json")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${config_file}")
file(READ "${config_file}" config_text)
string(JSON BRIGHTDOCK_IDENTIFIER GET "${config_text}" identifier)
string(JSON BRIGHTDOCK_NAME GET "${config_text}" productName)
string(JSON BRIGHTDOCK_VERSION GET "${config_text}" version)
string(JSON BRIGHTDOCK_EXECUTABLE GET "${config_text}" package name)
string(JSON BRIGHTDOCK_DESCRIPTION GET "${config_text}" package description)
string(JSON authors_count LENGTH "${config_text}" package authors)
set(BRIGHTDOCK_AUTHORS "")
math(EXPR last_author "${authors_count} - 1")
foreach(i RANGE ${last_author})
  string(JSON author GET "${config_text}" package authors ${i})
  list(APPEND BRIGHTDOCK_AUTHORS "${author}")
endforeach()
list(JOIN BRIGHTDOCK_AUTHORS ", " BRIGHTDOCK_AUTHORS)

# The package's long description, which the configuration does not have: one text, wrapped for
# the Debian control file, joined into one paragraph elsewhere.
set(description_file "${packaging_dir}/description.txt")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${description_file}")
file(READ "${description_file}" BRIGHTDOCK_LONG_DESCRIPTION_LINES)
string(STRIP "${BRIGHTDOCK_LONG_DESCRIPTION_LINES}" BRIGHTDOCK_LONG_DESCRIPTION_LINES)
string(REPLACE "\n" " " BRIGHTDOCK_LONG_DESCRIPTION "${BRIGHTDOCK_LONG_DESCRIPTION_LINES}")

# The configuration has no contact address; the package's maintainer field needs one.
set(BRIGHTDOCK_PACKAGE_CONTACT "${BRIGHTDOCK_AUTHORS} <packages@velmora.invalid>" CACHE STRING
  "Maintainer of the Debian package, as \"Name <address>\"")
set(BRIGHTDOCK_MAINTAINER "${BRIGHTDOCK_PACKAGE_CONTACT}")

# Dates honour SOURCE_DATE_EPOCH, for reproducible packages.
string(TIMESTAMP BRIGHTDOCK_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP BRIGHTDOCK_RELEASE_YEAR "%Y" UTC)
string(TIMESTAMP BRIGHTDOCK_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

# Each text as its file format needs it.
function(brightdock_escape_xml out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REPLACE "\"" "&quot;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
function(brightdock_escape_desktop out text)
  # Desktop entry values: backslash and line breaks are escaped.
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
function(brightdock_escape_man out text)
  # roff: a backslash is \e, a minus sign \-, and no line may start with a control character.
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  set(${out} "\\&${text}" PARENT_SCOPE)
endfunction()
brightdock_escape_xml(BRIGHTDOCK_NAME_XML "${BRIGHTDOCK_NAME}")
brightdock_escape_xml(BRIGHTDOCK_LONG_DESCRIPTION_XML "${BRIGHTDOCK_LONG_DESCRIPTION}")
brightdock_escape_xml(BRIGHTDOCK_DESCRIPTION_XML "${BRIGHTDOCK_DESCRIPTION}")
brightdock_escape_xml(BRIGHTDOCK_AUTHORS_XML "${BRIGHTDOCK_AUTHORS}")
brightdock_escape_desktop(BRIGHTDOCK_NAME_DESKTOP "${BRIGHTDOCK_NAME}")
brightdock_escape_desktop(BRIGHTDOCK_DESCRIPTION_DESKTOP "${BRIGHTDOCK_DESCRIPTION}")
foreach(field IN ITEMS EXECUTABLE NAME DESCRIPTION LONG_DESCRIPTION IDENTIFIER)
  brightdock_escape_man(BRIGHTDOCK_${field}_MAN "${BRIGHTDOCK_${field}}")
endforeach()

set(generated "${CMAKE_BINARY_DIR}/packaging")
configure_file("${packaging_dir}/desktop-entry.desktop.in"
  "${generated}/${BRIGHTDOCK_IDENTIFIER}.desktop" @ONLY)
configure_file("${packaging_dir}/metainfo.xml.in"
  "${generated}/${BRIGHTDOCK_IDENTIFIER}.metainfo.xml" @ONLY)
configure_file("${packaging_dir}/copyright.in" "${generated}/copyright" @ONLY)
configure_file("${packaging_dir}/changelog.in" "${generated}/changelog" @ONLY)
configure_file("${packaging_dir}/brightdock-desktop.1.in" "${generated}/${BRIGHTDOCK_EXECUTABLE}.1"
  @ONLY)

install(TARGETS brightdock-desktop RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${generated}/${BRIGHTDOCK_IDENTIFIER}.desktop"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${generated}/${BRIGHTDOCK_IDENTIFIER}.metainfo.xml"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

# The configuration's icon list: the PNGs go into the theme folder of their size; the .ico is for
# other systems.
string(JSON icon_count LENGTH "${config_text}" icons)
math(EXPR last_icon "${icon_count} - 1")
foreach(i RANGE ${last_icon})
  string(JSON icon GET "${config_text}" icons ${i})
  if(icon MATCHES "/([0-9]+x[0-9]+)(@([0-9]+)x)?\\.png$")
    set(theme_folder "${CMAKE_MATCH_1}")
    if(CMAKE_MATCH_3)
      string(APPEND theme_folder "@${CMAKE_MATCH_3}")
    endif()
    install(FILES "${BRIGHTDOCK_DESKTOP_DIR}/${icon}"
      DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${theme_folder}/apps"
      RENAME "${BRIGHTDOCK_EXECUTABLE}.png")
  endif()
endforeach()

# Debian asks every package for its copyright file and changelog.
set(doc_dir "${CMAKE_INSTALL_DATADIR}/doc/${BRIGHTDOCK_EXECUTABLE}")
install(FILES "${generated}/copyright" DESTINATION "${doc_dir}")
# Compressed as Debian wants them, without a time stamp in the gzip header.
foreach(file IN ITEMS changelog ${BRIGHTDOCK_EXECUTABLE}.1)
  add_custom_command(
    OUTPUT "${generated}/${file}.gz"
    COMMAND gzip -9 -n -c "${generated}/${file}" > "${generated}/${file}.gz"
    DEPENDS "${generated}/${file}")
  list(APPEND compressed "${generated}/${file}.gz")
endforeach()
add_custom_target(brightdock_packaging_files ALL DEPENDS ${compressed})
install(FILES "${generated}/changelog.gz" DESTINATION "${doc_dir}")
install(FILES "${generated}/${BRIGHTDOCK_EXECUTABLE}.1.gz"
  DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

# The Debian package (make package).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${BRIGHTDOCK_EXECUTABLE}")
set(CPACK_PACKAGE_VERSION "${BRIGHTDOCK_VERSION}")
set(CPACK_PACKAGE_VENDOR "${BRIGHTDOCK_AUTHORS}")
set(CPACK_PACKAGE_CONTACT "${BRIGHTDOCK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${BRIGHTDOCK_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "${BRIGHTDOCK_LONG_DESCRIPTION_LINES}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "${BRIGHTDOCK_EXECUTABLE}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "web")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The runtime dependencies come from the binary's libraries (WebKitGTK brings the sandbox's
# bubblewrap and xdg-dbus-proxy with it).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
