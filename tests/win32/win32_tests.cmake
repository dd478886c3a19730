# The Win32 tests as ctest runs them, all under Wine in one session (the
# fixture wine_session: Xvfb, the prefix, the virtual desktop). The UI and
# end-to-end tests run what is shipped, the .zip unpacked (fixture shipped),
# stripped: run.exe finds the byte through the export table alone. The
# desktop's tests hold its lock and run one at a time; each says the
# resolution it needs, and those at another than 96 pixels per inch run last.
# Each test that runs a program whole writes its results to test-results/.
set(IDELAUNCH_LINUX_BUILD "${PROJECT_SOURCE_DIR}/build/default" CACHE PATH
    "The Linux build whose code page tables the Windows build's are compared with")
set(IDELAUNCH_WIN32_X86_BUILD "${PROJECT_SOURCE_DIR}/build/windows-x86" CACHE PATH
    "The 32-bit Windows build whose programs the 64-bit run.exe starts")

set(_here ${CMAKE_CURRENT_SOURCE_DIR})
set(_emulator ${_here}/wine-emulator)
set(_results ${CMAKE_BINARY_DIR}/test-results)
set(_shipped ${CMAKE_BINARY_DIR}-zip/shipped)
set(_python /usr/bin/python3)

function(_winpath out path)
    string(REPLACE "/" "\\" path "${path}")
    set(${out} "Z:${path}" PARENT_SCOPE)
endfunction()
_winpath(_bin ${_shipped}/bin)
_winpath(_ide ${_shipped}/ide)
_winpath(_run_exe ${_shipped}/ide/run.exe)
_winpath(_win_tests ${CMAKE_CURRENT_BINARY_DIR})

add_test(NAME win32.session COMMAND ${_here}/wine-session start ${CMAKE_BINARY_DIR})
add_test(NAME win32.session_end COMMAND ${_here}/wine-session stop ${CMAKE_BINARY_DIR})
set_tests_properties(win32.session PROPERTIES FIXTURES_SETUP wine_session TIMEOUT 300 LABELS "win32;unit")
set_tests_properties(win32.session_end PROPERTIES FIXTURES_CLEANUP wine_session TIMEOUT 120 LABELS "win32;unit")

add_test(NAME win32.pack COMMAND ${_here}/unpack-zip pack ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}-zip)
set_tests_properties(win32.pack PROPERTIES FIXTURES_SETUP shipped TIMEOUT 300 LABELS "win32;package")

set(_session_tests "")
# _win32_test(NAME LAYER TIMEOUT [DESKTOP PPI] [SHIPPED] [XML] COMMAND...): one
# test in the session; XML adds GoogleTest's report option.
function(_win32_test name layer timeout)
    cmake_parse_arguments(PARSE_ARGV 3 arg "SHIPPED;XML" "DESKTOP" "COMMAND;ENVIRONMENT")
    set(command ${arg_COMMAND})
    if(arg_XML)
        # In Windows' form: GoogleTest on Windows takes /... for a relative path.
        _winpath(xml ${_results}/${name}.xml)
        list(APPEND command --gtest_output=xml:${xml})
    endif()
    add_test(NAME ${name} COMMAND ${command})
    set(fixtures wine_session)
    if(arg_SHIPPED)
        list(APPEND fixtures shipped)
    endif()
    set(environment ${arg_ENVIRONMENT})
    if(arg_DESKTOP)
        list(APPEND environment IDELAUNCH_WINE_PPI=${arg_DESKTOP})
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK desktop)
    endif()
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${fixtures}" TIMEOUT ${timeout}
                         LABELS "win32;${layer}" ENVIRONMENT "${environment}")
    if(arg_DESKTOP AND NOT arg_DESKTOP EQUAL 96)
        # Another resolution restarts Wine: after everything else of the session.
        set_tests_properties(${name} PROPERTIES DEPENDS "${_session_tests}")
    endif()
    set(_session_tests ${_session_tests} ${name} PARENT_SCOPE)
endfunction()

# Runs ui_driver in one mode, at the given resolution.
function(_ui_driver_test name layer timeout ppi)
    _win32_test(${name} ${layer} ${timeout} DESKTOP ${ppi} SHIPPED XML COMMAND ui_driver ${ARGN})
    set(_session_tests ${_session_tests} PARENT_SCOPE)
endfunction()

_win32_test(win32.runtime_cp932 unit 60 XML ENVIRONMENT IDELAUNCH_WINE_LOCALE=ja_JP.UTF-8
            COMMAND runtime_check 932)
_win32_test(win32.runtime_cp1252 unit 60 XML ENVIRONMENT IDELAUNCH_WINE_LOCALE=en_US.UTF-8
            COMMAND runtime_check 1252)
# Windows' own case tables leave the dotless i as it is; the rest of that
# test's rows are in runtime_check.
_win32_test(win32.unit unit 60 XML ENVIRONMENT IDELAUNCH_WINE_LOCALE=en_US.UTF-8
            COMMAND unit_under_wine --gtest_filter=-CaseMapping.OneToOneKeepsLength)
_win32_test(win32.shell ui 120 XML DESKTOP 96 COMMAND shell_check)
_ui_driver_test(win32.messages_cp932 e2e 60 96 ${_bin} ${_ide} messages)
set_property(TEST win32.messages_cp932 PROPERTY ENVIRONMENT IDELAUNCH_WINE_PPI=96 IDELAUNCH_WINE_LOCALE=ja_JP.UTF-8)
_ui_driver_test(win32.messages_cp1252 e2e 60 96 ${_bin} ${_ide} messages)
set_property(TEST win32.messages_cp1252 PROPERTY ENVIRONMENT IDELAUNCH_WINE_PPI=96 IDELAUNCH_WINE_LOCALE=en_US.UTF-8)
_ui_driver_test(win32.ui ui 300 96 ${_bin} ${_ide})
_win32_test(win32.custom_command e2e 90 SHIPPED XML COMMAND custom_command ${_run_exe}
            ${_win_tests}\\recipe_probe.exe ${_win_tests}\\recipe_probe-stripped.exe)
# gdb on Windows: the shipped hook and batch file in the IDEs' orders, MinGW's
# gdb for this build's platform driving gdbserver.exe.
# Its consoles and those of the message tests hold each other up: it has the
# desktop's lock too.
# pytest runs the module whole and writes a result a recipe.
_win32_test(win32.gdb_recipes e2e 300 DESKTOP 96 SHIPPED COMMAND
            ${_emulator} --build ${CMAKE_BINARY_DIR} ${_python} -m pytest -p no:cacheprovider -q
            ${PROJECT_SOURCE_DIR}/tests/recipes/ide_recipes_test.py --windows
            --probe ${CMAKE_CURRENT_BINARY_DIR}/recipe_probe.exe --ide-dir ${_shipped}/ide
            --profile-commands ${CMAKE_BINARY_DIR}/ide/win32/host/profile_commands
            --junitxml=${_results}/win32.gdb_recipes.xml)
set_tests_properties(win32.gdb_recipes PROPERTIES WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
_ui_driver_test(win32.login_96ppi ui 60 96 ${_bin} ${_ide} login-scaling 96)

# The two platforms together, in the 64-bit build: its run.exe starting the
# 32-bit programs, the 32-bit run.exe refusing a 64-bit program. The 32-bit
# build's .zip, unpacked by the fixture shipped_x86, must be there when the
# runner asks for these tests (IDELAUNCH_WIN32_REQUIRE_X86=1); otherwise a
# missing one is a skip saying so.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(_x86_shipped ${IDELAUNCH_WIN32_X86_BUILD}-zip/shipped)
    _winpath(_x86_bin ${_x86_shipped}/bin)
    add_test(NAME win32.pack_x86 COMMAND ${_here}/unpack-zip unpack ${IDELAUNCH_WIN32_X86_BUILD}
                                         ${IDELAUNCH_WIN32_X86_BUILD}-zip)
    set_tests_properties(win32.pack_x86 PROPERTIES FIXTURES_SETUP shipped_x86 TIMEOUT 120 SKIP_RETURN_CODE 77
                         LABELS "win32;package")
    _win32_test(win32.both.programs_32bit e2e 240 DESKTOP 96 SHIPPED XML COMMAND
                ${_here}/with-x86-build ${_x86_shipped} ${_emulator} $<TARGET_FILE:ui_driver> ${_x86_bin} ${_ide}
                programs)
    _win32_test(win32.both.refuses_64bit e2e 60 SHIPPED COMMAND ${_here}/with-x86-build ${_x86_shipped}
                ${_here}/refuses-64-bit ${CMAKE_BINARY_DIR} ${_x86_shipped}/ide/run.exe
                ${_shipped}/bin/buildnote.exe)
    foreach(name win32.both.programs_32bit win32.both.refuses_64bit)
        set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED shipped_x86)
        set_property(TEST ${name} PROPERTY SKIP_RETURN_CODE 77)
    endforeach()
endif()

# The README's Windows pictures taken afresh (at 96 PPI, as the pictures are)
# and compared with the committed ones; the 64-bit build's. Run alone, in a
# session of its own (./test does): tests in other locales beside it change
# what Wine draws.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    _win32_test(docs.screenshots.windows docs 600 DESKTOP 96 SHIPPED ENVIRONMENT IDELAUNCH_WINE_IN_SESSION=1
                COMMAND ${_python} -m pytest -p no:cacheprovider -q ${PROJECT_SOURCE_DIR}/tests/docs/check_screenshots.py
                        --system windows --build-dir ${CMAKE_BINARY_DIR} --stage ${_shipped}
                        --junitxml=${_results}/docs.screenshots.windows.xml)
endif()

# The same forms on a 120 PPI screen, the login dialog up to 240.
_ui_driver_test(win32.ui_120ppi ui 120 120 ${_bin} ${_ide} scaling)
foreach(ppi 144 192 240)
    _ui_driver_test(win32.login_${ppi}ppi ui 60 ${ppi} ${_bin} ${_ide} login-scaling ${ppi})
endforeach()

# The Linux conversion table of each code page against this build's, one
# result a code page (pytest, a test a locale); in the 64-bit build, in a prefix
# of its own.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    add_test(NAME win32.codepages COMMAND ${_python} -m pytest -p no:cacheprovider -q
                                          ${_here}/codepage_comparison.py --linux-build ${IDELAUNCH_LINUX_BUILD}
                                          --windows-build ${CMAKE_BINARY_DIR}
                                          --junitxml=${_results}/win32.codepages.xml)
    set_tests_properties(win32.codepages PROPERTIES TIMEOUT 600 LABELS "win32;unit")
endif()
