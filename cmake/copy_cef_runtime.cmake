# Copies the runtime files of an unpacked CEF binary distribution into one directory, beside the
# executable: libcef.so and the other libraries and data files of Release/, and the resource
# packs, ICU data and locales/ of Resources/.
#   cmake -DCEF_DIST=<distribution> -DDEST=<directory> -P copy_cef_runtime.cmake
if(NOT CEF_DIST OR NOT DEST)
  message(FATAL_ERROR "copy_cef_runtime: CEF_DIST and DEST are required")
endif()
if(NOT EXISTS "${CEF_DIST}/Release/libcef.so")
  message(FATAL_ERROR "copy_cef_runtime: ${CEF_DIST}/Release/libcef.so not found; "
                      "QV_CEF_DIST must name an unpacked CEF binary distribution")
endif()
file(MAKE_DIRECTORY "${DEST}")
file(GLOB release_files LIST_DIRECTORIES false "${CEF_DIST}/Release/*")
file(COPY ${release_files} DESTINATION "${DEST}" USE_SOURCE_PERMISSIONS)
if(EXISTS "${CEF_DIST}/Resources")
  file(GLOB resource_entries "${CEF_DIST}/Resources/*")
  file(COPY ${resource_entries} DESTINATION "${DEST}" USE_SOURCE_PERMISSIONS)
endif()
