# Turns every file listed in resources/dialogs.list and each resources/*.ui into a C++ source
# holding its bytes, so the front ends find the dialog templates without any file beside the program.
function(varesko_embed_resources target)
  file(GLOB ui_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/*.ui)
  set(list_file ${PROJECT_SOURCE_DIR}/resources/dialogs.list)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded_resources.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DLIST=${list_file} -DUI_DIR=${PROJECT_SOURCE_DIR}/resources
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_resources_gen.cmake
    DEPENDS ${ui_files} ${list_file} ${PROJECT_SOURCE_DIR}/cmake/embed_resources_gen.cmake
    COMMENT "Embedding dialog templates")
  target_sources(${target} PRIVATE ${out})
endfunction()
