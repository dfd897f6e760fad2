# The Windows test programs: built with the Windows build and run under Wine by
# scripts/windows-test (a fresh WINEPREFIX, Xvfb, Qt's windows platform plugin). Left out are
# the tests of Linux backends (PulseAudio and libVLC sound, the desktop integration, logind's
# power-off, the privileged helper and its client, the time service on D-Bus), the fuzz
# targets' replay, and those that need Linux fixtures: a pseudo-terminal as the relay board, a
# child killed by a signal mid-write, an X11 tray (trayer). The cases of the programs run here
# whose fixture only Linux has (FIFOs, device nodes, symbolic links, file modes) skip themselves
# on Windows.
set(WINDOWS_SKIPPED
  "_sound\\.cpp$"
  "/test_desktopintegration\\.cpp$"
  "/test_serialzones\\.cpp$"
  "/test_(poweroff|wakeclient|privhelper|findings|powercut|tray_x11|keepawake|sleeplock_sound|timesync)\\.cpp$")
foreach(pattern IN LISTS WINDOWS_SKIPPED)
  list(FILTER TEST_SOURCES EXCLUDE REGEX "${pattern}")
endforeach()

# Windows has no sqlite3 shell: this one holds a store locked from a process of its own.
add_executable(sqlshell support/sqlshell/sqlshell.cpp)
target_link_libraries(sqlshell PRIVATE Qt6::Sql)
add_dependencies(vododa_testsupport sqlshell)
target_compile_definitions(vododa_testsupport PRIVATE VODODA_SQLSHELL="$<TARGET_FILE:sqlshell>")

set(WINE_RUN ${CMAKE_SOURCE_DIR}/scripts/wine-run)
foreach(src IN LISTS TEST_SOURCES)
  get_filename_component(name ${src} NAME_WE)
  get_filename_component(dir ${src} DIRECTORY)
  get_filename_component(subsystem ${dir} NAME)
  set(target ${subsystem}_${name})
  add_executable(${target} ${src})
  target_link_libraries(${target} PRIVATE vododa_testsupport)
  vododa_precompiled(${target} vododa_testsupport)
  # A test's own file includes its moc output, so the file made for the rest stays empty: it
  # would only pay for loading the precompiled header.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  target_compile_definitions(${target} PRIVATE
    VODODA_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VODODA_BINARY_DIR="${CMAKE_BINARY_DIR}"
    VODODA_PROGRAM="$<TARGET_FILE:vododa>")
  if(name STREQUAL "test_winplayer")
    # Sound needs an output: Wine plays into the PulseAudio null sink of scripts/with-pulse.
    # Repeating a file and stopping a playing one hang inside Wine's Media Foundation player
    # (Wine 8), so those two cases are left to a real Windows.
    add_test(NAME ${target} COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-pulse ${WINE_RUN}
      $<TARGET_FILE:${target}> amplitude playlistEntries missingFileReportsAnError
      "fileIsPlayedToItsEnd:once" aStaleFailureEndsNothing cuedFileStartsWithoutOpening cueIsDropped notCued)
    # Under Wine 8 a process that has played a file through Media Foundation crashes as it
    # ends (in Wine's ntdll, as the process's threads are ended, after Qt Test has written its
    # totals; it does so when the process ends itself at once with TerminateProcess, too). So
    # the run is judged by Qt Test's totals, not by its exit status: any failed case, or a
    # crash before the totals, still fails it.
    set_tests_properties(${target} PROPERTIES
      PASS_REGULAR_EXPRESSION "Totals: [0-9]+ passed, 0 failed"
      FAIL_REGULAR_EXPRESSION "FAIL!  :")
  elseif(name STREQUAL "test_winheardcheck")
    # Plays a bell through Media Foundation as well: judged by its totals, as above.
    add_test(NAME ${target} COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-pulse ${WINE_RUN}
      $<TARGET_FILE:${target}>)
    set_tests_properties(${target} PROPERTIES
      PASS_REGULAR_EXPRESSION "Totals: [0-9]+ passed, 0 failed"
      FAIL_REGULAR_EXPRESSION "FAIL!  :")
  elseif(name STREQUAL "test_mainwindow")
    # All but the store locked by the sqlite3 shell of Linux in another process.
    add_test(NAME ${target} COMMAND ${WINE_RUN} $<TARGET_FILE:${target}>
      labelsAndGridAfterStart clockRedrawsOnlyChangedDigits closeAsksAndNoKeepsRunning runModeMenu
      reasonOfToday gridClickDisablesBell brokenStoreIsReported secondCopyIsRefused)
  else()
    add_test(NAME ${target} COMMAND ${WINE_RUN} $<TARGET_FILE:${target}>)
  endif()
  set_tests_properties(${target} PROPERTIES TIMEOUT 300
    ENVIRONMENT "VODODA_POWER=dry-run;QT_QPA_PLATFORM=windows")
endforeach()

# The command line typed in a console: vododa.com, a console program beside vododa.exe, runs
# the plan commands at Wine's command prompt (needs the staged folder of make windows).
add_test(NAME windows_console
  COMMAND ${CMAKE_SOURCE_DIR}/tests/package/windows_console.sh ${CMAKE_BINARY_DIR})
set_tests_properties(windows_console PROPERTIES TIMEOUT 300)

# The program itself rings two bells of a plan into a PulseAudio null sink and they are
# recorded from its monitor: onsets on their seconds, a fade to its end, a stop at the stop time
# (scripts/wine-bells; needs the staged folder of make windows).
add_test(NAME wine_bells COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-bells ${CMAKE_BINARY_DIR})
set_tests_properties(wine_bells PROPERTIES LABELS wine-bells TIMEOUT 300
  ENVIRONMENT "VODODA_POWER=dry-run")

# scripts/windows-test runs two tests at a time in one prefix. What a Windows machine has once
# for a desktop is shared there: the pipe of the running copy (one per desktop, not per program
# folder), the start entry "bell" and the event sounds in the registry. The tests that take or
# check these run one after another.
set_tests_properties(app_test_status editor_test_calendarcommands editor_test_plancommands
  shell_test_mainwindow settings_test_winintegration wine_bells
  PROPERTIES RESOURCE_LOCK windows-desktop)

# The published holiday year: the program itself asked about each of its 365 days (a Wine
# process each), and the whole year run in virtual time; each took over three minutes under Wine
# on a busy machine. The point editor's cases open some forty windows (about 2 s each there).
set_tests_properties(editor_test_publiccalendar engine_test_holidayyear editor_test_pointeditor
  PROPERTIES TIMEOUT 600)
