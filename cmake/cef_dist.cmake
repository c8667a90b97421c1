# With QV_CEF_DIST naming an unpacked CEF binary distribution (API 15600), its runtime files go
# beside the built and the installed executable, which then loads libcef.so as its engine.
if(QV_CEF_DIST)
  if(NOT EXISTS "${QV_CEF_DIST}/Release/libcef.so")
    message(FATAL_ERROR "QV_CEF_DIST=${QV_CEF_DIST} holds no Release/libcef.so")
  endif()
  add_custom_target(qv_cef_runtime ALL
    COMMAND ${CMAKE_COMMAND} -DCEF_DIST=${QV_CEF_DIST} -DDEST=${QV_OUTPUT_DIR}
            -P ${CMAKE_SOURCE_DIR}/cmake/copy_cef_runtime.cmake
    COMMENT "Copying the CEF runtime beside qv-html-host")
  install(CODE "execute_process(COMMAND \${CMAKE_COMMAND} -DCEF_DIST=${QV_CEF_DIST}
    -DDEST=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${QV_INSTALL_LIBEXEC}
    -P ${CMAKE_SOURCE_DIR}/cmake/copy_cef_runtime.cmake COMMAND_ERROR_IS_FATAL ANY)")
endif()
