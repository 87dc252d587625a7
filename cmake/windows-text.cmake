# cmake -DIN=FILE -DOUT=FILE [-DBOM=ON] -P windows-text.cmake: writes IN to
# OUT with CR LF line ends (Notepad before Windows 10 1809 shows LF alone as
# one long line), led by UTF-8's byte-order mark with BOM (Notepad before
# 1903 reads UTF-8 without it as the ANSI code page).
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
if(BOM)
  string(ASCII 239 187 191 bom)
  string(FIND "${text}" "${bom}" at)
  if(NOT at EQUAL 0)
    string(PREPEND text "${bom}")
  endif()
endif()
file(WRITE "${OUT}" "${text}")
