# The routing test stores on the shared PostgreSQL server of the store cases
# (tests/store/store.cmake starts it when the test script has not).
string(MD5 ZENTHUB_APP_BUILD_HASH "${CMAKE_BINARY_DIR}")
string(SUBSTRING ${ZENTHUB_APP_BUILD_HASH} 0 12 ZENTHUB_APP_BUILD_HASH)
if(TEST TestRouting)
  set_tests_properties(TestRouting PROPERTIES FIXTURES_REQUIRED StorePgShared)
  set_property(TEST TestRouting APPEND PROPERTY ENVIRONMENT
    "ZENTHUB_PG_SHARED=/tmp/zenthub-pgshared-${ZENTHUB_APP_BUILD_HASH}/socket")
endif()
