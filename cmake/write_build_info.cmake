# Fills the template INPUT with the facts of this build. OUTPUT is touched only when one changed.

function(ask_git variable fallback)
  set(answer "")
  if(EXISTS ${SOURCE_DIR}/.git)
    execute_process(COMMAND git ${ARGN} WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE failed
                    OUTPUT_VARIABLE answer OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(failed OR answer STREQUAL "")
    set(answer ${fallback})
  endif()
  set(${variable} ${answer} PARENT_SCOPE)
endfunction()

ask_git(NUMBER 0 rev-list --count HEAD)
ask_git(COMMIT unknown rev-parse --short=12 HEAD)
ask_git(BRANCH unknown rev-parse --abbrev-ref HEAD)
string(TIMESTAMP DATE "%Y-%m-%d" UTC)

configure_file(${INPUT} ${OUTPUT} @ONLY ESCAPE_QUOTES)
