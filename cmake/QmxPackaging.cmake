# What an installation holds beside the programs, and the Debian package
# built from it by CPack (scripts/package.sh).
include(GNUInstallDirs)

set(QMX_APP_ID com.qmx.qmxterm)
set(QMX_DATA_OUT ${CMAKE_BINARY_DIR}/data)

install(FILES data/${QMX_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(data/${QMX_APP_ID}.metainfo.xml ${QMX_DATA_OUT}/${QMX_APP_ID}.metainfo.xml @ONLY)
install(FILES ${QMX_DATA_OUT}/${QMX_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

install(FILES data/icons/qmxterm.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 32 48 64 128 256)
    install(FILES data/icons/${size}x${size}/qmxterm.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Manual pages and the changelog go in compressed the way Debian wants them:
# gzip -9 without a name or time stamp, so the same sources give the same bytes.
find_program(QMX_GZIP gzip REQUIRED)
set(QMX_GZIPPED)
function(qmx_gzip source output)
    add_custom_command(OUTPUT ${output}
        COMMAND ${QMX_GZIP} -9nc ${source} > ${output}
        DEPENDS ${source} VERBATIM)
    list(APPEND QMX_GZIPPED ${output})
    set(QMX_GZIPPED ${QMX_GZIPPED} PARENT_SCOPE)
endfunction()
foreach(page qmxterm qmx-devsim)
    configure_file(data/man/${page}.1 ${QMX_DATA_OUT}/${page}.1 @ONLY)
    qmx_gzip(${QMX_DATA_OUT}/${page}.1 ${QMX_DATA_OUT}/${page}.1.gz)
    install(FILES ${QMX_DATA_OUT}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
configure_file(data/changelog ${QMX_DATA_OUT}/changelog @ONLY)
qmx_gzip(${QMX_DATA_OUT}/changelog ${QMX_DATA_OUT}/changelog.gz)
install(FILES ${QMX_DATA_OUT}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES data/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
add_custom_target(qmx_data ALL DEPENDS ${QMX_GZIPPED})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qmxterm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "QMX")
set(CPACK_PACKAGE_CONTACT "QMX Terminal developers <qmxterm@qmx.example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "talk to, program and upgrade serial motion controllers")
set(CPACK_PACKAGE_DESCRIPTION
    "QMX Terminal is a desktop utility for serial motion controllers and drives:
interactive terminals with function keys, a program editor with keyword
highlighting, line-paced download and sectioned upload of device programs, a
firmware-upgrade wizard over the controllers' boot loader, CAN-interface
configuration and an SPI window. It reads and writes the preferences files
operators already have. The device simulator qmx-devsim comes with it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The platform plugins are loaded at run time, not linked, so no binary names them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
