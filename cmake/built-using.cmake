# After CPack has made the .deb: its control file gets the Built-Using field
# (CPACK_ZAX_BUILT_USING), which CPack has no variable for.  The package is
# unpacked as it is and packed again, its files owned by root as before.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(READ ${tree}/DEBIAN/control control)
  if(NOT control MATCHES "\nDescription:")
    message(FATAL_ERROR "${deb}: no Description field in its control file")
  endif()
  string(REPLACE "\nDescription:" "\nBuilt-Using: ${CPACK_ZAX_BUILT_USING}\nDescription:"
         control "${control}")
  file(WRITE ${tree}/DEBIAN/control "${control}")
  execute_process(COMMAND dpkg-deb --root-owner-group -b ${tree} ${deb}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
