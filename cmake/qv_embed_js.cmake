# qv_embed_js(TARGET HEADER VARIABLE JS_FILE): a JavaScript program kept as a .js file in the tree
# (to read, lint and diff as JavaScript) becomes a generated header, HEADER under the target's
# generated include root, defining `inline constexpr char VARIABLE[]` in namespace NAMESPACE.
# The build is configured again whenever the file changes.
function(qv_embed_js target namespace header variable js_file)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${js_file})
  file(READ ${js_file} QV_EMBED_JS_TEXT)
  string(FIND "${QV_EMBED_JS_TEXT}" ")qvjs\"" qv_embed_js_clash)
  if(NOT qv_embed_js_clash EQUAL -1)
    message(FATAL_ERROR "${js_file} holds the raw string's end marker")
  endif()
  set(QV_EMBED_JS_NAMESPACE ${namespace})
  set(QV_EMBED_JS_VARIABLE ${variable})
  get_filename_component(QV_EMBED_JS_SOURCE ${js_file} NAME)
  set(generated_root ${CMAKE_CURRENT_BINARY_DIR}/generated)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/embedded_js.h.in ${generated_root}/${header} @ONLY)
  target_include_directories(${target} PRIVATE ${generated_root})
endfunction()
