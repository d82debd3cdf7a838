# The engine for the web page: the same libraries as the native build, built
# with emscripten against the libraries scripts/web-deps made from Debian's
# source packages, with the browser's counterparts of the Linux-only files.
# scripts/web configures this; it gives KT_WEB_DEPS and KT_DEMO_SET.

set(KT_WEB_DEPS "${CMAKE_BINARY_DIR}/../web-deps/prefix" CACHE PATH "What scripts/web-deps installed")
set(KT_DEMO_SET "" CACHE PATH "The demo distribution set the native build wrote")
get_filename_component(KT_WEB_DEPS "${KT_WEB_DEPS}" ABSOLUTE)

# wasm32 has a 32-bit size_t: sizes of what is in memory fit it by construction.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Wno-shorten-64-to-32
                    -fexceptions)
add_link_options(-fexceptions)

# Files that work only on Linux; each has a *_browser.cpp beside it.
set(KT_LINUX_ONLY
    "/(host/host_open_beneath|host/image_lock|floppy_formats/isolated_work)\\.cpp$")

function(kt_web_library name library)
  add_library(${name} INTERFACE IMPORTED)
  target_include_directories(${name} INTERFACE ${KT_WEB_DEPS}/include ${ARGN})
  target_link_libraries(${name} INTERFACE ${KT_WEB_DEPS}/lib/${library})
endfunction()
kt_web_library(ZLIB::ZLIB libz.a)
kt_web_library(kt_web_lzma liblzma.a)
kt_web_library(LibArchive::LibArchive libarchive.a)
target_link_libraries(LibArchive::LibArchive INTERFACE ZLIB::ZLIB kt_web_lzma)
kt_web_library(PkgConfig::LHASA liblhasa.a ${KT_WEB_DEPS}/include/liblhasa-1.0)
set(LIBDSK_INCLUDE_DIR ${KT_WEB_DEPS}/include CACHE PATH "")
set(LIBDSK_LIBRARY ${KT_WEB_DEPS}/lib/libdsk.a CACHE FILEPATH "")

# CLI11 is headers only: Debian's, seen through a folder of its own so that
# the host's other headers stay out of sight.
find_path(KT_CLI11_DIR CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(cli11_view ${CMAKE_BINARY_DIR}/cli11-include)
file(MAKE_DIRECTORY ${cli11_view})
file(CREATE_LINK ${KT_CLI11_DIR}/CLI ${cli11_view}/CLI SYMBOLIC)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${cli11_view})

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_subdirectory(src)

# The page runs the program once per installation, in a module of its own
# (MODULARIZE); a key is waited for with Asyncify, so that the engine keeps
# its plain blocking calls and the page needs no cross-origin isolation.
target_link_options(kt-install PRIVATE
  -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=131072
  -sMODULARIZE=1 -sEXPORT_NAME=createKtInstall -sINVOKE_RUN=0 -sEXIT_RUNTIME=1
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432 -sFORCE_FILESYSTEM=1
  "-sEXPORTED_RUNTIME_METHODS=['FS','ENV','callMain']" -sENVIRONMENT=web,worker)
if(KT_DEMO_SET)
  target_link_options(kt-install PRIVATE --preload-file ${KT_DEMO_SET}@/kt/demo-set)
  set_property(TARGET kt-install APPEND PROPERTY LINK_DEPENDS ${KT_DEMO_SET}.stamp)
endif()

# The blank hard-disk image maker for the page's "make an image": the same
# sources as tools/, the image locks being the browser's. It runs to its end
# at once, so it needs no Asyncify.
set(tools ${PROJECT_SOURCE_DIR}/tools)
set(drives ${PROJECT_SOURCE_DIR}/src/platform/drives)
add_executable(kt-make-hdd-image
  ${tools}/make_hdd_image.cpp ${tools}/fat_format.cpp ${tools}/partition_layout.cpp ${tools}/image_writer.cpp
  ${tools}/image_replacement.cpp ${PROJECT_SOURCE_DIR}/src/platform/clock/clock_setting.cpp
  ${drives}/host/image_lock_browser.cpp ${drives}/host/image_lock_messages.cpp
  ${drives}/disk_formats/vhd_format.cpp ${PROJECT_SOURCE_DIR}/src/app/command_line_habits.cpp)
target_include_directories(kt-make-hdd-image PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(kt-make-hdd-image PRIVATE KT_VERSION="${PROJECT_VERSION}")
target_link_options(kt-make-hdd-image PRIVATE
  -sMODULARIZE=1 -sEXPORT_NAME=createKtMakeHddImage -sINVOKE_RUN=0 -sEXIT_RUNTIME=1 -sALLOW_MEMORY_GROWTH=1
  -sFORCE_FILESYSTEM=1 "-sEXPORTED_RUNTIME_METHODS=['FS','ENV','callMain']" -sENVIRONMENT=web,worker)
