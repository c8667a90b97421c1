# qv_subsystem_library(NAME) makes the static library qv_NAME from every .cpp of the calling
# folder.
function(qv_subsystem_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(qv_${name} STATIC ${sources})
  target_include_directories(qv_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qv_${name} PUBLIC qv_base Threads::Threads)
endfunction()
