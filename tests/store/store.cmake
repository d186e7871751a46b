# The shared PostgreSQL server of the store cases. When the test script has
# exported ZENTHUB_PG_HOST, that server is used and nothing is started here;
# otherwise ctest starts a private cluster in the build tree before the cases
# and stops it after them, so a plain ctest run covers PostgreSQL too.
# In /tmp, since the server's unprivileged user may not enter the build tree
# (a clone under /root, say); one directory per build tree.
string(MD5 ZENTHUB_BUILD_HASH "${CMAKE_BINARY_DIR}")
string(SUBSTRING ${ZENTHUB_BUILD_HASH} 0 12 ZENTHUB_BUILD_HASH)
set(ZENTHUB_PG_SHARED_DIR /tmp/zenthub-pgshared-${ZENTHUB_BUILD_HASH})
set(ZENTHUB_PG_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/store/pgcluster.sh)

add_test(NAME StorePgSharedStart
  COMMAND sh -c "[ -n \"$ZENTHUB_PG_HOST\" ] || bash '${ZENTHUB_PG_SCRIPT}' start '${ZENTHUB_PG_SHARED_DIR}' zenthub >/dev/null")
add_test(NAME StorePgSharedStop
  COMMAND sh -c "[ -n \"$ZENTHUB_PG_HOST\" ] || bash '${ZENTHUB_PG_SCRIPT}' stop '${ZENTHUB_PG_SHARED_DIR}'")
set_tests_properties(StorePgSharedStart PROPERTIES FIXTURES_SETUP StorePgShared TIMEOUT 120)
set_tests_properties(StorePgSharedStop PROPERTIES FIXTURES_CLEANUP StorePgShared TIMEOUT 120)

if(TEST TestSqlStoreCases)
  set_tests_properties(TestSqlStoreCases PROPERTIES FIXTURES_REQUIRED StorePgShared)
  set_property(TEST TestSqlStoreCases APPEND PROPERTY ENVIRONMENT "ZENTHUB_PG_SHARED=${ZENTHUB_PG_SHARED_DIR}/socket")
endif()

if(TEST TestParameterReRead)
  set_tests_properties(TestParameterReRead PROPERTIES FIXTURES_REQUIRED StorePgShared)
  set_property(TEST TestParameterReRead APPEND PROPERTY ENVIRONMENT "ZENTHUB_PG_SHARED=${ZENTHUB_PG_SHARED_DIR}/socket")
endif()
