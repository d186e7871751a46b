# The rule store test runs its PostgreSQL case on the shared server of the
# store cases (tests/store/store.cmake starts it when the test script has not).
string(MD5 ZENTHUB_RULES_BUILD_HASH "${CMAKE_BINARY_DIR}")
string(SUBSTRING ${ZENTHUB_RULES_BUILD_HASH} 0 12 ZENTHUB_RULES_BUILD_HASH)
if(TEST TestRuleStore)
  set_tests_properties(TestRuleStore PROPERTIES FIXTURES_REQUIRED StorePgShared)
  set_property(TEST TestRuleStore APPEND PROPERTY ENVIRONMENT
    "ZENTHUB_PG_SHARED=/tmp/zenthub-pgshared-${ZENTHUB_RULES_BUILD_HASH}/socket")
endif()
