# The site, once the program is linked (cmake -P, from CMakeLists.txt):
#   - index.html with page.css, crt_look.js and page.js inside (the loading screen paints,
#     and the downloads start, after one round trip) and the sizes the loading
#     screen counts against (the page reads the files as they arrive; a server
#     that compresses them says nothing of their size as they unpack);
#   - the page's table of scan codes from the window's (src/viewer/scan_codes.inc);
#   - its Content-Security-Policy, from the hashes of the page's inline script
#     and style: in the page (a meta element, for hosts that send no policy) and
#     in _headers with nosniff and a Referrer-Policy (the headers file that
#     several static hosts read, and tools/serve_site.mjs);
#   - the icon;
#   - next to every file over 1 KiB a gzip twin (.gz) and a brotli twin
#     (.br), for servers that hand the browser
#     the precompressed file it accepts.  A file is compressed again only when
#     its contents change (the program is linked often, the data rarely).
#   - the licence (COPYING.txt) and the notices of what the WebAssembly carries
#     (NOTICES.txt, by tools/notices.sh: libxmp, SoundTouch, glibc's maths, Emscripten's
#     run-time, their licences and where their sources are), which the page's
#     help links to;
# Takes -DSOURCE= (src/web) -DSITE= -DDATA= -DSTAMPS= (a folder for the
# checksums) -DSITE_URL= (may be empty) -DXMP_PREFIX= -DSOUNDTOUCH_PREFIX= -DGLIBC_MATH= -DEMSCRIPTEN_ROOT=.
cmake_minimum_required(VERSION 3.25)

file(REMOVE ${SITE}/page.js ${SITE}/page.js.gz ${SITE}/page.js.br ${SITE}/page.css)  # from older builds
file(COPY_FILE ${DATA}/zaxamator-icon.png ${SITE}/icon.png ONLY_IF_DIFFERENT)
file(COPY_FILE ${SOURCE}/../../COPYING ${SITE}/COPYING.txt ONLY_IF_DIFFERENT)
file(MAKE_DIRECTORY ${STAMPS})
execute_process(COMMAND bash ${SOURCE}/../../tools/notices.sh web ${XMP_PREFIX} ${SOUNDTOUCH_PREFIX}
                             ${GLIBC_MATH} ${EMSCRIPTEN_ROOT} ${STAMPS}/NOTICES.txt
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "tools/notices.sh: ${failed}")
endif()
file(COPY_FILE ${STAMPS}/NOTICES.txt ${SITE}/NOTICES.txt ONLY_IF_DIFFERENT)

file(SIZE ${SITE}/zaxamator.wasm ZAX_WASM_BYTES)
file(SIZE ${SITE}/zaxamator.data ZAX_DATA_BYTES)
set(ZAX_SITE_URL "${SITE_URL}")
file(READ ${SOURCE}/page.css ZAX_PAGE_CSS)
file(READ ${SOURCE}/page.js ZAX_PAGE_JS)
# One key a row: ZAX_KEY(<SDL name>, <browser code>, <make code>).
file(STRINGS ${SOURCE}/../viewer/scan_codes.inc key_rows REGEX "^ZAX_KEY\\(")
set(scan_codes "")
foreach(row IN LISTS key_rows)
  if(NOT row MATCHES "^ZAX_KEY\\([A-Z0-9_]+, ([A-Za-z0-9]+), (0x[0-9A-F]+)\\)$")
    message(FATAL_ERROR "scan_codes.inc: a row the page cannot read: ${row}")
  endif()
  string(APPEND scan_codes " ${CMAKE_MATCH_1}: ${CMAKE_MATCH_2},")
endforeach()
string(FIND "${ZAX_PAGE_JS}" "{ /*SCAN_CODES*/ }" at)
if(at LESS 0 OR NOT scan_codes)
  message(FATAL_ERROR "page.js has no place for the scan codes, or scan_codes.inc no rows")
endif()
string(REPLACE "{ /*SCAN_CODES*/ }" "{${scan_codes} }" ZAX_PAGE_JS "${ZAX_PAGE_JS}")
# The stretches of the show that flash, as zaxamator-flashes found them (its
# table, checked against the show by test_flashes), for the timeline's marks.
file(READ ${SOURCE}/flashing_stretches.json flashing)
string(STRIP "${flashing}" flashing)
string(REGEX REPLACE "[0-9, ]" "" punctuation "${flashing}")  # only brackets may be left
string(REPLACE "[" "" punctuation "${punctuation}")
string(REPLACE "]" "" punctuation "${punctuation}")
string(FIND "${ZAX_PAGE_JS}" "[ /*FLASHING_STRETCHES*/ ]" at)
if(at LESS 0 OR NOT flashing MATCHES "^\\[" OR NOT punctuation STREQUAL "")
  message(FATAL_ERROR "page.js has no place for the flashing stretches, or "
          "flashing_stretches.json is not a list of [from, to] ticks")
endif()
string(REPLACE "[ /*FLASHING_STRETCHES*/ ]" "${flashing}" ZAX_PAGE_JS "${ZAX_PAGE_JS}")
file(READ ${SOURCE}/crt_look.js ZAX_CRT_JS)
if(ZAX_PAGE_JS MATCHES "</script" OR ZAX_CRT_JS MATCHES "</script" OR ZAX_PAGE_CSS MATCHES "</style")
  message(FATAL_ERROR "page.js, crt_look.js or page.css would end the element it is put in")
endif()

# The page's policy: its own files, and the inline script and style by their
# SHA-256 (in base64, as CSP writes them); WebAssembly may be compiled.
function(hex_to_base64 hex out)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" length)
  set(result "")
  set(at 0)
  while(at LESS length)
    string(SUBSTRING "${hex}" ${at} 6 group)  # three bytes, or what is left
    string(LENGTH "${group}" digits)
    string(SUBSTRING "${group}000000" 0 6 padded)
    math(EXPR value "0x${padded}")
    math(EXPR shown "(${digits} * 4 + 5) / 6")  # base64 digits that carry bits
    foreach(shift 18 12 6 0)
      if(shown GREATER 0)
        math(EXPR index "(${value} >> ${shift}) & 63")
        string(SUBSTRING "${alphabet}" ${index} 1 digit)
        string(APPEND result "${digit}")
        math(EXPR shown "${shown} - 1")
      else()
        string(APPEND result "=")
      endif()
    endforeach()
    math(EXPR at "${at} + 6")
  endwhile()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# 'sha256-...' for every element `tag` of `text`, by its contents.
function(inline_hashes text tag out)
  set(hashes "")
  set(rest "${text}")
  string(FIND "${rest}" "<${tag}>" open)
  while(open GREATER_EQUAL 0)
    string(LENGTH "<${tag}>" skip)
    math(EXPR open "${open} + ${skip}")
    string(SUBSTRING "${rest}" ${open} -1 rest)
    string(FIND "${rest}" "</${tag}>" close)
    string(SUBSTRING "${rest}" 0 ${close} contents)
    string(SHA256 hex "${contents}")
    hex_to_base64(${hex} base64)
    string(APPEND hashes " 'sha256-${base64}'")
    string(SUBSTRING "${rest}" ${close} -1 rest)
    string(FIND "${rest}" "<${tag}>" open)
  endwhile()
  set(${out} "${hashes}" PARENT_SCOPE)
endfunction()

set(ZAX_CSP "ZAX-CSP-PLACEHOLDER")
configure_file(${SOURCE}/index.html ${SITE}/index.html.in @ONLY)
file(READ ${SITE}/index.html.in page)
file(REMOVE ${SITE}/index.html.in)
inline_hashes("${page}" script script_hashes)
inline_hashes("${page}" style style_hashes)
if(NOT script_hashes OR NOT style_hashes)
  message(FATAL_ERROR "index.html: no inline script or style to hash")
endif()
set(csp "default-src 'self'; script-src 'self'${script_hashes} 'wasm-unsafe-eval'; style-src 'self'${style_hashes}; img-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'")
string(REPLACE "ZAX-CSP-PLACEHOLDER" "${csp}" page "${page}")
file(WRITE ${SITE}/index.html "${page}")
# frame-ancestors works only as a header.
file(CONFIGURE OUTPUT ${SITE}/_headers @ONLY CONTENT "/*
  Content-Security-Policy: ${csp}; frame-ancestors 'self'
  X-Content-Type-Options: nosniff
  Referrer-Policy: no-referrer
")

find_program(GZIP gzip REQUIRED)
find_program(BROTLI brotli REQUIRED)
file(MAKE_DIRECTORY ${STAMPS})
file(GLOB site_files LIST_DIRECTORIES false RELATIVE ${SITE} ${SITE}/*)
foreach(name IN LISTS site_files)
  if(name MATCHES "\\.(gz|br|png)$")
    continue()  # twins, and pictures that are compressed already
  endif()
  file(SIZE ${SITE}/${name} bytes)
  if(bytes LESS_EQUAL 1024)
    file(REMOVE ${SITE}/${name}.gz ${SITE}/${name}.br)
    continue()
  endif()
  file(SHA256 ${SITE}/${name} checksum)
  set(stamp ${STAMPS}/${name}.sha256)
  set(old "")
  if(EXISTS ${stamp})
    file(READ ${stamp} old)
  endif()
  if(old STREQUAL checksum AND EXISTS ${SITE}/${name}.gz AND EXISTS ${SITE}/${name}.br)
    continue()
  endif()
  file(REMOVE ${stamp})
  execute_process(COMMAND ${GZIP} -9 -n -c ${SITE}/${name} OUTPUT_FILE ${SITE}/${name}.gz
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${name}: ${failed}")
  endif()
  execute_process(COMMAND ${BROTLI} -q 11 -w 24 -f -o ${SITE}/${name}.br ${SITE}/${name}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "brotli ${name}: ${failed}")
  endif()
  file(WRITE ${stamp} "${checksum}")
endforeach()
