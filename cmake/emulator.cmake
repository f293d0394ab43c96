# The programs that the tests start as processes. A native build starts them from bin/. A cross
# build with an emulator (qemu-user) starts them through wrappers in bin-run/ that run the
# target's program under the emulator, so no binfmt registration is needed and a shell or a
# terminal can start them too; bin-run/run starts any target program given as its first
# argument the same way. SUITE_PROGRAM_DIR is where the tests find the programs,
# SUITE_RUN_WRAPPER the generic wrapper (empty on a native build).
set(SUITE_PROGRAM_DIR ${CMAKE_BINARY_DIR}/bin)
set(SUITE_RUN_WRAPPER "")
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR AND NOT WIN32)
  set(SUITE_PROGRAM_DIR ${CMAKE_BINARY_DIR}/bin-run)
  set(SUITE_RUN_WRAPPER ${SUITE_PROGRAM_DIR}/run)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "' '" _suite_emulator)
  file(MAKE_DIRECTORY ${SUITE_PROGRAM_DIR})
  file(WRITE ${SUITE_RUN_WRAPPER}
       "#!/bin/sh\n# Runs a program of the target under the emulator.\nexec '${_suite_emulator}' \"$@\"\n")
  file(CHMOD ${SUITE_RUN_WRAPPER} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
       GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  foreach(prog mapconv gridwin postconv xyzconv)
    file(WRITE ${SUITE_PROGRAM_DIR}/${prog}
         "#!/bin/sh\nexec '${_suite_emulator}' '${CMAKE_BINARY_DIR}/bin/${prog}' \"$@\"\n")
    file(CHMOD ${SUITE_PROGRAM_DIR}/${prog} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
endif()
