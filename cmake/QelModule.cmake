# A module is a shared object named after its set or scheme (no "lib" prefix) in the
# module folder. It exports only `iconv_module`, has no static initialisers and needs
# nothing beyond libc and libqeliconv.
set(QEL_MODULE_VERSION_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/module.map)

function(qel_add_module name source)
  add_library(mod_${name} MODULE ${source})
  set_target_properties(mod_${name} PROPERTIES
    OUTPUT_NAME ${name}
    PREFIX ""
    SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${QEL_MODULE_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(mod_${name} PRIVATE -fno-exceptions -fno-rtti -Wall -Wextra)
  target_link_options(mod_${name} PRIVATE
    -Wl,--version-script=${QEL_MODULE_VERSION_SCRIPT} -Wl,--as-needed -Wl,-z,defs -nostartfiles
    -Wl,-z,now)
  target_link_libraries(mod_${name} PRIVATE qeliconv_common qeliconv)
  set_property(GLOBAL APPEND PROPERTY QEL_MODULES ${name})
  install(TARGETS mod_${name} LIBRARY DESTINATION lib/qeliconv)
endfunction()
