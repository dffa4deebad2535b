# SPDX-License-Identifier: MIT
# A module is a shared object named after its set or scheme (no "lib" prefix) in the
# module folder. It exports only `iconv_module`, has no static initialisers and needs
# nothing beyond libc and libqeliconv.
set(QEL_MODULE_VERSION_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/module.map)

# QEL_MODULES_FROM: the module folder of another build of the same sources, whose modules
# this build links into its own folder and installs as they are, instead of building them.
# The sanitizer builds use it: the modules are most of the build's time, and instrumented
# ones would carry start-up code and a runtime library, which a module must not have.
set(QEL_MODULES_FROM "" CACHE PATH "Take the modules from this built module folder")

function(qel_add_module name source)
  if(QEL_MODULES_FROM)
    file(MAKE_DIRECTORY ${QEL_MODULE_DIR})
    file(CREATE_LINK ${QEL_MODULES_FROM}/${name}.so ${QEL_MODULE_DIR}/${name}.so SYMBOLIC)
    install(FILES ${QEL_MODULES_FROM}/${name}.so DESTINATION ${CMAKE_INSTALL_LIBDIR}/qeliconv)
    return()
  endif()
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
  install(TARGETS mod_${name} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/qeliconv)
endfunction()

# qel_add_name_index(DIR TARGET): the name index of the module folder DIR (what
# tools/generators/gen_names.py reads from the sources), built by TARGET; the host finds names
# through it without loading a module. Only the module folder's is installed.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
function(qel_add_name_index dir target)
  set(generators ${PROJECT_SOURCE_DIR}/tools/generators)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/charsets/*.cpp
    ${PROJECT_SOURCE_DIR}/schemes/*.cpp ${generators}/table_sets/*.tsv)
  add_custom_command(OUTPUT ${dir}/names.index
    COMMAND Python3::Interpreter -B ${generators}/gen_names.py --out ${dir}
    DEPENDS ${generators}/gen_names.py ${generators}/generator.py ${sources} VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${dir}/names.index)
endfunction()
