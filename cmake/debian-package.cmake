# The programs stay in /usr/bin (section misc: Debian's games section
# wants them in /usr/games).
# The Debian package (./zax deb, through CPack): the program and its tools,
# the data, a menu entry with its icon, the manual page and the documents.
if(CMAKE_CROSSCOMPILING)
  return()
endif()

include(GNUInstallDirs)
install(FILES packaging/zaxamator.desktop DESTINATION share/applications)
install(FILES ${ZAX_DATA_DIR}/zaxamator-icon.png DESTINATION share/icons/hicolor/64x64/apps
        RENAME zaxamator.png)
# Manual pages and the changelog are installed compressed, as Debian's
# policy asks; gzip -n leaves out the time, so the package is reproducible.
# The manual page's options and exit statuses come from the program's option
# table (src/viewer/options.cpp), written into the template by make_man_page.
add_executable(make_man_page tools/man/make_man_page.cpp)
target_link_libraries(make_man_page PRIVATE zax_viewer)
set(ZAX_MAN_PAGE ${CMAKE_BINARY_DIR}/zaxamator.6.gz)
add_custom_command(OUTPUT ${ZAX_MAN_PAGE}
  COMMAND make_man_page ${CMAKE_SOURCE_DIR}/packaging/zaxamator.6.in ${CMAKE_BINARY_DIR}/zaxamator.6
  COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/zaxamator.6 > ${ZAX_MAN_PAGE}
  DEPENDS make_man_page packaging/zaxamator.6.in)
install(FILES ${ZAX_MAN_PAGE} DESTINATION share/man/man6)
set(ZAX_CHANGELOG ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${ZAX_CHANGELOG}
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${ZAX_CHANGELOG}
  DEPENDS packaging/changelog)
add_custom_target(package_documents ALL DEPENDS ${ZAX_MAN_PAGE} ${ZAX_CHANGELOG})

# libxmp and SoundTouch are compiled in: the version of Debian's source
# package each was built from (tools/build-libxmp.sh and
# tools/build-soundtouch.sh record it) goes into the copyright file and the
# package's Built-Using field, as Debian's policy asks of a package that
# carries another source package's code.
set(ZAX_XMP_RECORD ${ZAX_XMP_PREFIX}/.zax-libxmp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZAX_XMP_RECORD})
file(STRINGS ${ZAX_XMP_RECORD} xmp_record)
list(LENGTH xmp_record xmp_record_lines)
if(xmp_record_lines LESS 3)
  message(FATAL_ERROR "${ZAX_XMP_RECORD} names no source version: build libxmp again "
          "(rm -rf ${ZAX_XMP_PREFIX}; ./zax does it)")
endif()
list(GET xmp_record 2 ZAX_LIBXMP_VERSION)
# SoundTouch likewise (tools/build-soundtouch.sh records it).
set(ZAX_SOUNDTOUCH_RECORD ${ZAX_SOUNDTOUCH_PREFIX}/.zax-soundtouch)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZAX_SOUNDTOUCH_RECORD})
file(STRINGS ${ZAX_SOUNDTOUCH_RECORD} soundtouch_record)
list(LENGTH soundtouch_record soundtouch_record_lines)
if(soundtouch_record_lines LESS 3)
  message(FATAL_ERROR "${ZAX_SOUNDTOUCH_RECORD} names no source version: build SoundTouch "
          "again (rm -rf ${ZAX_SOUNDTOUCH_PREFIX}; ./zax does it)")
endif()
list(GET soundtouch_record 2 ZAX_SOUNDTOUCH_VERSION)
configure_file(packaging/copyright ${CMAKE_BINARY_DIR}/copyright @ONLY)
install(FILES README.md ${CMAKE_BINARY_DIR}/copyright ${ZAX_CHANGELOG}
        DESTINATION share/doc/zaxamator)

set(CPACK_PACKAGE_NAME zaxamator)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Zaxamator developers <zaxamator@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "1990s PC demo with its own music")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A port of a PC demo: a title, a tunnel, a rotozoomer, a dot\nspiral and an end scroller, in step with a tracker module played by\nlibxmp, in a window drawn with SDL2.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# CPack writes no Built-Using field: a script adds it to the finished package.
set(CPACK_ZAX_BUILT_USING
    "libxmp (= ${ZAX_LIBXMP_VERSION}), soundtouch (= ${ZAX_SOUNDTOUCH_VERSION})")
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/built-using.cmake)
include(CPack)
