# Every library comes from Debian's packages (scripts/install-deps installs them).
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Svg Network Concurrent DBus Test)
find_package(PkgConfig REQUIRED)
pkg_check_modules(GEOM REQUIRED IMPORTED_TARGET 2geom)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
# Other programs' clipboard on X is read over a connection of our own (platform/XSelectionReader).
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
find_package(ZLIB REQUIRED)

# Debian's OpenCV ships no usable CMake config for the split packages: find the pieces directly.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
foreach(part core imgproc photo)
  find_library(OPENCV_${part}_LIBRARY opencv_${part} REQUIRED)
  list(APPEND OPENCV_LIBRARIES ${OPENCV_${part}_LIBRARY})
endforeach()
add_library(tq_opencv INTERFACE)
target_include_directories(tq_opencv SYSTEM INTERFACE ${OPENCV_INCLUDE_DIR})
target_link_libraries(tq_opencv INTERFACE ${OPENCV_LIBRARIES})

if(TQ_BENCH)
  find_package(benchmark REQUIRED)
endif()
