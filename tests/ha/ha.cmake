# The two-machine test in network namespaces: root only (it skips with one line
# otherwise), one run per case, serial since it is timing-bound.
add_test(NAME HaFailover
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/ha/ha-test.sh --build ${CMAKE_BINARY_DIR}
    --figures ${CMAKE_BINARY_DIR}/ha-figures.tsv)
set_tests_properties(HaFailover PROPERTIES LABELS ha SKIP_RETURN_CODE 77 RUN_SERIAL TRUE TIMEOUT 900)
