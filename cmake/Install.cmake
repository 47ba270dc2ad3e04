# What `cmake --install` puts where (cmake/InstallDirs.cmake has the folders), and the Debian
# package `make package` makes from the same rules. Nothing of the tests or benchmarks is installed.
if(NOT TARGET vireth)
  return()
endif()

set(VIRETH_HOMEPAGE "https://vireth.app" CACHE STRING "the project's home page, named in the package and the software catalogue")
set(VIRETH_SCREENSHOTS "${VIRETH_HOMEPAGE}/screenshots" CACHE STRING "where the software catalogue's screenshots are served")
set(VIRETH_PACKAGE_CONTACT "Vireth <packages@vireth.app>" CACHE STRING "the package's maintainer")
set(VIRETH_RELEASE_DATE "2026-12-30" CACHE STRING "the release date the software catalogue shows")

install(TARGETS vireth vireth-ai-server transcribe-cli knowledge-cli onnx-run
  RUNTIME DESTINATION ${VIRETH_INSTALL_PROGRAM_DIR})
file(RELATIVE_PATH vireth_link_target /${CMAKE_INSTALL_BINDIR} /${VIRETH_INSTALL_PROGRAM_DIR}/vireth)
install(CODE "
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(MAKE_DIRECTORY \"\${bin}\")
  message(STATUS \"Installing: \${bin}/vireth -> ${vireth_link_target}\")
  file(CREATE_LINK \"${vireth_link_target}\" \"\${bin}/vireth\" SYMBOLIC)")

# The resources: sounds, tray pictures, knowledge lists, and what scripts/install-models put into
# resources/models and resources/voice. The desktop files go to their own places below.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/ DESTINATION ${VIRETH_INSTALL_RESOURCE_DIR}
  PATTERN desktop EXCLUDE)
# The third-party notices: the packages of the libraries the two programs link and the data files
# of the resources, with their licences. Made into the build's resources, where the About page
# finds it beside the meaning lists, and installed with them and with the package's documents.
set(third_party_notices ${CMAKE_BINARY_DIR}/resources/THIRD-PARTY-NOTICES)
add_custom_command(OUTPUT ${third_party_notices}
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/cmake/packaging/third_party_notices.py ${third_party_notices}
    ${CMAKE_SOURCE_DIR}/resources $<TARGET_FILE:vireth> $<TARGET_FILE:vireth-ai-server>
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/packaging/third_party_notices.py vireth vireth-ai-server
    ${CMAKE_SOURCE_DIR}/resources/voice/lexicon-licence.txt
  COMMENT "Writing the third-party notices" VERBATIM)
add_custom_target(third_party_notices ALL DEPENDS ${third_party_notices})
# And what the build made beside them (the meaning lists made from WordNet, the notices).
install(DIRECTORY ${CMAKE_BINARY_DIR}/resources/ DESTINATION ${VIRETH_INSTALL_RESOURCE_DIR})
install(FILES ${third_party_notices} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The desktop entry, the icon (the drawing, and pictures of it at the usual sizes), the software
# catalogue's description and the manual pages.
set(desktop_src ${CMAKE_SOURCE_DIR}/resources/desktop)
set(desktop_out ${CMAKE_BINARY_DIR}/desktop)
install(FILES ${desktop_src}/vireth.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${desktop_src}/vireth.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
find_program(VIRETH_RSVG rsvg-convert REQUIRED)
find_program(VIRETH_GZIP gzip REQUIRED)
set(desktop_outputs)
foreach(size 16 24 32 48 64 128 256)
  set(png ${desktop_out}/icons/${size}x${size}/vireth.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${desktop_out}/icons/${size}x${size}
    COMMAND ${VIRETH_RSVG} -w ${size} -h ${size} -o ${png} ${desktop_src}/vireth.svg
    DEPENDS ${desktop_src}/vireth.svg VERBATIM)
  list(APPEND desktop_outputs ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The manual pages name the package's places (/usr); an install under another prefix has the
# same folders below it, as the pages say.
set(VIRETH_PACKAGE_PREFIX /usr)
set(VIRETH_DATA_PATH ${VIRETH_PACKAGE_PREFIX}/${VIRETH_INSTALL_RESOURCE_DIR}/)
set(VIRETH_TOOL_PATH ${VIRETH_PACKAGE_PREFIX}/${VIRETH_INSTALL_PROGRAM_DIR})
configure_file(${desktop_src}/vireth.metainfo.xml.in ${desktop_out}/app.vireth.vireth.metainfo.xml @ONLY)
install(FILES ${desktop_out}/app.vireth.vireth.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(page vireth transcribe-cli knowledge-cli onnx-run)
  configure_file(${desktop_src}/${page}.1 ${desktop_out}/man/${page}.1 @ONLY)
  add_custom_command(OUTPUT ${desktop_out}/man/${page}.1.gz
    COMMAND ${VIRETH_GZIP} -9nf -k ${desktop_out}/man/${page}.1
    DEPENDS ${desktop_out}/man/${page}.1 VERBATIM)
  list(APPEND desktop_outputs ${desktop_out}/man/${page}.1.gz)
  install(FILES ${desktop_out}/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_target(vireth_desktop_files ALL DEPENDS ${desktop_outputs})

# The Debian package (make package): the same files under /usr, the libraries' packages as its
# dependencies (dpkg-shlibdeps), the programs stripped.
configure_file(${CMAKE_SOURCE_DIR}/cmake/packaging/copyright ${desktop_out}/doc/copyright COPYONLY)
execute_process(COMMAND date -u -R -d "${VIRETH_RELEASE_DATE} 12:00" OUTPUT_VARIABLE VIRETH_RELEASE_TIME
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/packaging/changelog.in ${desktop_out}/doc/changelog @ONLY)
add_custom_command(OUTPUT ${desktop_out}/doc/changelog.gz
  COMMAND ${VIRETH_GZIP} -9nf -k ${desktop_out}/doc/changelog
  DEPENDS ${desktop_out}/doc/changelog VERBATIM)
add_custom_target(vireth_package_docs ALL DEPENDS ${desktop_out}/doc/changelog.gz)
install(FILES ${desktop_out}/doc/copyright ${desktop_out}/doc/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vireth)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VIRETH_PACKAGE_CONTACT})
set(CPACK_PACKAGING_INSTALL_PREFIX ${VIRETH_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VIRETH_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not linked, but what the program starts or talks to: the link opener and the accessibility bus.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, at-spi2-core")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "voice dictation into any application, on this computer")
set(CPACK_PACKAGE_DESCRIPTION "Press a shortcut and speak: Vireth records the microphone, turns the speech
into text on this computer with its own speech engine, tidies it up and types
it into the application in front. Spoken commands edit what was just said, a
local AI editor can rewrite a dictation, and questions are answered from local
knowledge packs. Nothing that is said or written leaves the computer.")
include(CPack)
