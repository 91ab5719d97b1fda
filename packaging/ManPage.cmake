# cmake -DCOMMAND=drelvox -DHELP2MAN=help2man -DOUTPUT=drelvox.1 -P ManPage.cmake
# The page's SYNOPSIS and DESCRIPTION are `drelvox --help`; each
# subcommand's own --help becomes a subsection of COMMANDS.
set(include_file ${OUTPUT}.include)
set(text "[COMMANDS]\n")
foreach(subcommand info convert play caps)
  execute_process(COMMAND ${COMMAND} ${subcommand} --help
    OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${COMMAND} ${subcommand} --help failed: ${status}")
  endif()
  # roff: a backslash is \e, and a line starting with . or ' would be a request.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(APPEND text ".SS ${subcommand}\n.nf\n${help}.fi\n")
endforeach()
file(WRITE ${include_file} "${text}")
execute_process(COMMAND ${HELP2MAN} --no-info --section=1
    "--name=convert, play and inspect audio files"
    --include=${include_file} --output=${OUTPUT} ${COMMAND}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed: ${status}")
endif()
# Installed compressed, as Debian's pages are; -n keeps the name and time out,
# so the same page gives the same bytes.
execute_process(COMMAND gzip -9nkf ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed: ${status}")
endif()
