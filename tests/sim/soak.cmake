# The soak runs: the hub against the simulator on loopback for a bounded time,
# checked from the hub's log and store. Labelled soak, so the sanitizer run of
# the test script leaves them out; serial, as they load the machine.
set(ZENTHUB_SOAK ${PROJECT_SOURCE_DIR}/scripts/soak.sh)
set(ZENTHUB_SOAK_ENV "ZENTHUB_BIN=$<TARGET_FILE:zenthub>;ZENTHUB_SIM_BIN=$<TARGET_FILE:zenthub-sim>")
add_test(NAME SoakMinute COMMAND bash ${ZENTHUB_SOAK} --duration 60 --base-port 18000
  --workdir ${CMAKE_BINARY_DIR}/soak/minute)
add_test(NAME SoakClientDropInBurst COMMAND bash ${ZENTHUB_SOAK} --duration 35 --rate 15 --base-port 18200
  --workdir ${CMAKE_BINARY_DIR}/soak/burst
  --schedule ${PROJECT_SOURCE_DIR}/scripts/soak-schedules/client-drop-in-burst.txt)
add_test(NAME SoakServerReconnectInStoreOutage COMMAND bash ${ZENTHUB_SOAK} --duration 35 --rate 15 --base-port 18400
  --workdir ${CMAKE_BINARY_DIR}/soak/outage
  --schedule ${PROJECT_SOURCE_DIR}/scripts/soak-schedules/server-reconnect-in-store-outage.txt)
# Every part at once, with operator steps applied by SIGHUP.
add_test(NAME SoakEverything COMMAND bash ${ZENTHUB_SOAK} --duration 45 --rate 15 --base-port 18800 --slots 800
  --workdir ${CMAKE_BINARY_DIR}/soak/everything
  --schedule ${PROJECT_SOURCE_DIR}/scripts/soak-schedules/everything.txt)
foreach(name SoakMinute SoakClientDropInBurst SoakServerReconnectInStoreOutage SoakEverything)
  set_tests_properties(${name} PROPERTIES LABELS soak RUN_SERIAL TRUE TIMEOUT 600 ENVIRONMENT "${ZENTHUB_SOAK_ENV}")
endforeach()
