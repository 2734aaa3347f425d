# The real program under Xvfb, driven with xdotool as a user would (tests/e2e/run.sh). Skipped,
# not failed, where Xvfb, xdotool or a Chinese font is missing. Screenshots, the request log and
# the written files are kept in <build>/e2e-artifacts.
if(TARGET tolvane-reader AND TARGET tolvane-demo-site)
  add_test(NAME e2e
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/run.sh $<TARGET_FILE:tolvane-reader>
                   $<TARGET_FILE:tolvane-demo-site> ${CMAKE_BINARY_DIR}/e2e-artifacts)
  # RUN_SERIAL: keystrokes and timings of a real X session need the machine to itself.
  # About 50 s on a busy two-core machine; the sanitizer build's program is slower.
  math(EXPR e2e_timeout "180 * ${TOLVANE_TIMEOUT_FACTOR}")
  set_tests_properties(e2e PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${e2e_timeout} RUN_SERIAL TRUE LABELS e2e)
  # The window kept alive while the site holds its answer (tests/e2e/alive.sh); about 20 s.
  add_test(NAME e2e_alive
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/alive.sh $<TARGET_FILE:tolvane-reader>
                   $<TARGET_FILE:tolvane-demo-site> ${CMAKE_BINARY_DIR}/e2e-alive-artifacts)
  math(EXPR e2e_alive_timeout "90 * ${TOLVANE_TIMEOUT_FACTOR}")
  set_tests_properties(e2e_alive PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${e2e_alive_timeout} RUN_SERIAL TRUE
                                            LABELS e2e)
  # The program ended by SIGTERM, SIGINT, SIGHUP and a lost X connection right after a chapter
  # move: the chapter shown last is remembered (tests/e2e/ending.sh); about 40 s.
  add_test(NAME e2e_ending
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/ending.sh $<TARGET_FILE:tolvane-reader>
                   $<TARGET_FILE:tolvane-demo-site> ${CMAKE_BINARY_DIR}/e2e-ending-artifacts)
  math(EXPR e2e_ending_timeout "150 * ${TOLVANE_TIMEOUT_FACTOR}")
  set_tests_properties(e2e_ending PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${e2e_ending_timeout} RUN_SERIAL TRUE
                                             LABELS e2e)
  # Keys pressed while the site is slow or holds its answer (tests/e2e/waits.sh); about 40 s.
  add_test(NAME e2e_waits
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/waits.sh $<TARGET_FILE:tolvane-reader>
                   $<TARGET_FILE:tolvane-demo-site> ${CMAKE_BINARY_DIR}/e2e-waits-artifacts)
  math(EXPR e2e_waits_timeout "160 * ${TOLVANE_TIMEOUT_FACTOR}")
  set_tests_properties(e2e_waits PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${e2e_waits_timeout} RUN_SERIAL TRUE
                                             LABELS e2e)
  # The place inside a chapter kept across a restart, under openbox (tests/e2e/place.sh); about 15 s.
  add_test(NAME e2e_place
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/place.sh $<TARGET_FILE:tolvane-reader>
                   $<TARGET_FILE:tolvane-demo-site> ${CMAKE_BINARY_DIR}/e2e-place-artifacts)
  math(EXPR e2e_place_timeout "90 * ${TOLVANE_TIMEOUT_FACTOR}")
  set_tests_properties(e2e_place PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${e2e_place_timeout} RUN_SERIAL TRUE
                                            LABELS e2e)
  # The library read without the site (tests/e2e/library.sh); about 20 s.
  add_test(NAME e2e_library
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/library.sh $<TARGET_FILE:tolvane-reader>
                   $<TARGET_FILE:tolvane-demo-site> ${CMAKE_BINARY_DIR}/e2e-library-artifacts)
  math(EXPR e2e_library_timeout "90 * ${TOLVANE_TIMEOUT_FACTOR}")
  set_tests_properties(e2e_library PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${e2e_library_timeout} RUN_SERIAL TRUE
                                              LABELS e2e)
endif()
