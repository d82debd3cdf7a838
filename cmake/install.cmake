# What `cmake --install` puts under the prefix, and the Debian package CPack
# makes of it. The programs find their data relative to their own file, so
# the prefix can be anywhere: bin/ for the programs, share/kt-install/ for the
# demo set (demo-set/) and the texts it is made from (demo/), the manual
# pages gzipped in share/man/man1, the bash completion in
# share/bash-completion/completions and the package's documents in
# share/doc/kt-install, as Debian keeps them.

install(DIRECTORY ${PROJECT_SOURCE_DIR}/demo/ DESTINATION share/kt-install/demo)
# Where bash-completion loads a command's completion from when it is first used.
install(FILES ${PROJECT_SOURCE_DIR}/docs/bash-completion/kt-install DESTINATION share/bash-completion/completions)

find_program(GZIP_PROGRAM gzip REQUIRED)
set(KT_PACKAGE_MAINTAINER "kt-install developers <kt-install@example.org>"
    CACHE STRING "The Debian package's maintainer, as NAME <ADDRESS>")

# -n: no name or time stamp inside, so a rebuild gives the same bytes.
function(kt_gzip source target)
  add_custom_command(
    OUTPUT ${target}
    COMMAND ${GZIP_PROGRAM} -9n -c ${source} > ${target}
    DEPENDS ${source}
    COMMENT "Compressing ${target}")
endfunction()

set(manual_pages kt-install kt-make-demo-set kt-make-hdd-image)
set(gzipped_docs)
foreach(page IN LISTS manual_pages)
  kt_gzip(${PROJECT_SOURCE_DIR}/docs/man/${page}.1 ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  list(APPEND gzipped_docs ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.1.gz DESTINATION share/man/man1)
endforeach()

# The version has no Debian revision: the package is native, so its
# changelog is changelog.gz.
configure_file(${PROJECT_SOURCE_DIR}/docs/debian/changelog.in ${CMAKE_BINARY_DIR}/package/changelog @ONLY)
kt_gzip(${CMAKE_BINARY_DIR}/package/changelog ${CMAKE_BINARY_DIR}/package/changelog.gz)
list(APPEND gzipped_docs ${CMAKE_BINARY_DIR}/package/changelog.gz)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man ${CMAKE_BINARY_DIR}/package)
# Built with the program, so that what scripts/demo builds can be installed.
add_custom_target(documents ALL DEPENDS ${gzipped_docs})
add_dependencies(kt-install documents)
install(FILES ${CMAKE_BINARY_DIR}/package/changelog.gz ${PROJECT_SOURCE_DIR}/docs/debian/copyright
        DESTINATION share/doc/kt-install)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kt-install)
set(CPACK_PACKAGE_VENDOR "kt-install developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "installer of Kestrel Tallybook on an emulated DOS PC")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "kt-install runs the interactive text-mode installer of Kestrel Tallybook,
a small database application, in a terminal, on an emulated PC of its own:
an 80x25 text console and a DOS whose drives are host folders or FAT disk
images, with floppy drives that hold a stack of disks. It installs a
distribution set of floppy disks key by key, or unattended from a key
script, and expands its ZIP, LHA and ARJ archives.
.
The package holds a demo distribution set, kt-make-demo-set, which writes
it as folders or 1.44 MB floppy images, and kt-make-hdd-image, which makes
blank hard-disk images for PC emulators.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "mtools, dosbox")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
include(CPack)
