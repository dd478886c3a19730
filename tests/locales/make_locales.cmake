# cmake -DOUT=DIR -P make_locales.cmake
# Compiles the locales the tests run under into DIR, for use through LOCPATH,
# so that no locale has to be set up on the machine. Each entry: NAME SOURCE
# CHARMAP. The last one's character set is one the converter does not know.
set(locales
    "C.UTF-8|C|UTF-8"
    "en_US.ISO-8859-1|en_US|ISO-8859-1"
    "ja_JP.SJIS|ja_JP|SHIFT_JIS"
    "xx_XX.IDL-NO-SUCH-8|C|${OUT}/IDL-NO-SUCH-8.charmap")

find_program(LOCALEDEF localedef)
if(NOT LOCALEDEF)
    message(FATAL_ERROR "localedef not found (Debian: libc-bin, with the sources in the locales package)")
endif()
file(MAKE_DIRECTORY "${OUT}")

# ASCII only, under a name of our own.
set(charmap "<code_set_name> IDL-NO-SUCH-8\n<comment_char> %\n<escape_char> /\n<mb_cur_min> 1\n<mb_cur_max> 1\nCHARMAP\n")
foreach(code RANGE 0 127)
    math(EXPR hex "${code}" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${hex}" 2 -1 digits)
    string(LENGTH "${digits}" length)
    if(length EQUAL 1)
        set(digits "0${digits}")
    endif()
    string(TOUPPER "${digits}" upper)
    string(APPEND charmap "<U00${upper}> /x${digits}\n")
endforeach()
string(APPEND charmap "END CHARMAP\n")
file(WRITE "${OUT}/IDL-NO-SUCH-8.charmap" "${charmap}")

foreach(entry IN LISTS locales)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 name)
    list(GET fields 1 source)
    list(GET fields 2 map)
    file(REMOVE_RECURSE "${OUT}/${name}")
    # Exit status 1 means warnings only (Shift_JIS is not ASCII-compatible in
    # the C library's sense); the locale is written all the same.
    execute_process(COMMAND "${LOCALEDEF}" -c --no-archive -i "${source}" -f "${map}" "${OUT}/${name}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT EXISTS "${OUT}/${name}/LC_CTYPE" OR result GREATER 1)
        message(FATAL_ERROR "localedef ${name} failed (${result}):\n${output}")
    endif()
endforeach()
file(TOUCH "${OUT}/.done")
