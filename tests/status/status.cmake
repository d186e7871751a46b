# The endpoint's store failure case stores on the shared PostgreSQL server of
# the store cases (tests/store/store.cmake starts it when the test script has not).
string(MD5 ZENTHUB_STATUS_BUILD_HASH "${CMAKE_BINARY_DIR}")
string(SUBSTRING ${ZENTHUB_STATUS_BUILD_HASH} 0 12 ZENTHUB_STATUS_BUILD_HASH)
if(TEST TestStatusEndpoint)
  set_tests_properties(TestStatusEndpoint PROPERTIES FIXTURES_REQUIRED StorePgShared)
  set_property(TEST TestStatusEndpoint APPEND PROPERTY ENVIRONMENT
    "ZENTHUB_PG_SHARED=/tmp/zenthub-pgshared-${ZENTHUB_STATUS_BUILD_HASH}/socket")
endif()
