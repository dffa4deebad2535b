# SPDX-License-Identifier: MIT
# The Python interpreter of the build, chosen before anything looks for one (the name index's
# generator does, for the modules): the package is built for it and its tests run with it.
# The system's interpreter where there is one, not the first python3 on PATH (a pyenv or
# virtualenv shim may come first): the package installs into its site folder, and CI's
# machines have only that one. -DQEL_PYTHON=... chooses another, as does FindPython's own
# -DPython3_EXECUTABLE=... given at the first configure.
if(EXISTS /usr/bin/python3)
  set(qel_python_default /usr/bin/python3)
else()
  set(qel_python_default "")
endif()
set(QEL_PYTHON "${qel_python_default}" CACHE FILEPATH
  "The Python interpreter the package is built for (empty: the first python3 FindPython finds)")
if(QEL_PYTHON AND NOT QEL_PYTHON STREQUAL "${qel_python_applied}")
  # A cache entry: FindPython takes the interpreter from the cache, not from a plain variable.
  if(NOT DEFINED CACHE{Python3_EXECUTABLE} OR DEFINED qel_python_applied)
    set(Python3_EXECUTABLE "${QEL_PYTHON}" CACHE FILEPATH "The Python interpreter" FORCE)
    # FindPython keeps what it found for an interpreter before (its headers) in entries of
    # its own, which a changed interpreter does not renew (a build tree configured before
    # QEL_PYTHON existed has them too).
    get_cmake_property(qel_cache_entries CACHE_VARIABLES)
    foreach(entry ${qel_cache_entries})
      if(entry MATCHES "^_Python3_")
        unset(${entry} CACHE)
      endif()
    endforeach()
  endif()
  set(qel_python_applied "${QEL_PYTHON}" CACHE INTERNAL "The QEL_PYTHON last applied")
endif()
